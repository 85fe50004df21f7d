// TMetaManager::GetMeta and the mirror fetch beneath every catalogue load.
// Kept apart from the file form because it needs the HTTP client, which the
// Windows build of the catalogue library does without.
#include <chrono>
#include <cstdio>
#include <regex>

#include "api/proxy_env.h"
#include "api/rest_request.h"
#include "catalogue/catalogue_address.h"
#include "catalogue/meta_json.h"
#include "catalogue/meta_manager.h"
#include "catalogue/mirror_fetch.h"
#include "core/utf8.h"

namespace orva {
namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(Clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

// A failed GET of `address` as the user reads it: the failure, then where it
// went and, after retries, the attempts and the time they took together.
// libcurl's "after 0 ms" speaks of the last attempt alone, so it gives way
// to the whole time then.
std::string InContext(std::string failure, const std::string& address, int attempts,
                      Clock::duration elapsed) {
  std::string context = address;
  if (const auto proxy = api::ProxyFor(address)) context += " through the proxy " + *proxy;
  if (attempts > 1) {
    static const std::regex kLastAttemptOnly(" after [0-9]+ ms");
    failure = std::regex_replace(failure, kLastAttemptOnly, "");
    context += ", " + std::to_string(attempts) + " attempts in " + Seconds(elapsed);
  }
  return failure + " (" + context + ")";
}

// One GET through `request` with the failure put in context.
std::string Get(api::TRestRequest& request, const std::string& address, bool json) {
  const Clock::time_point start = Clock::now();
  try {
    return json ? request.GetJSONBytes(address, {}) : request.Get(address, {});
  } catch (const api::TBodyTooLarge&) {
    throw;
  } catch (const Error& e) {
    if (e.what() == std::string(api::kOperationAborted)) throw;
    throw Error(InContext(e.what(), address, request.LastRetries() + 1, Clock::now() - start));
  }
}

}  // namespace

std::string AttemptText(const TCatalogueRetry& Retry) {
  const auto seconds = (Retry.Wait.count() + 999) / 1000;
  return "attempt " + std::to_string(Retry.Attempt) + " of " + std::to_string(Retry.Attempts) +
         ", waiting " + std::to_string(seconds) + " s";
}

TFetchedCatalogue FetchMirrorCatalogue(const std::string& Mirror, bool WithSignature,
                                       const TCatalogueFetch& How) {
  TFetchedCatalogue fetched;
  fetched.Address = CatalogueAddress(Mirror);
  const auto holder = api::RestRequest(How.Client);
  api::TRestRequest& request = holder->Ref();
  request.StopOn(How.Stop);
  request.LimitBody(How.SizeLimit);
  // With no retries the client takes exactly its one-attempt path.
  std::string current;  // the address being fetched, for the retry callback
  if (How.Retry.Retries > 0)
    request.Retrying(How.Retry, [&](const api::TRetryNotice& n) {
      if (How.OnRetry) How.OnRetry({current, n.Retry + 1, n.Retries + 1, n.Delay, n.Reason});
    });
  try {
    current = fetched.Address;
    fetched.Bytes = Get(request, current, /*json=*/true);
  } catch (const api::TBodyTooLarge&) {
    throw Error(TMetaManager::TooLargeMessage("from the mirror", How.SizeLimit));
  }
  if (!WithSignature) return fetched;
  current = SignatureAddress(fetched.Address);
  try {
    fetched.Signature = Get(request, current, /*json=*/false);
  } catch (const Error& e) {
    if (e.what() == std::string(api::kOperationAborted)) throw;
    throw Error("Catalogue " + fetched.Address + " is not signed: " + current +
                " could not be fetched (" + e.what() + ")");
  }
  return fetched;
}

TMeta TMetaManager::GetMeta(std::shared_ptr<api::THttpClient> Client, const std::string& Mirror,
                            std::stop_token Stop, std::uint64_t Limit) {
  // Failures in passing are retried; the caller hears only of the last one.
  TCatalogueFetch how;
  how.Retry = Client->RetryPolicy();
  how.Client = std::move(Client);
  how.SizeLimit = Limit;
  how.Stop = std::move(Stop);
  return orva::FromJSON(utf8::Decode(FetchMirrorCatalogue(Mirror, false, how).Bytes));
}

}  // namespace orva
