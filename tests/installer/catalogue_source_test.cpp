// Loading a catalogue from a mirror, against the fixture server: every
// document (the catalogue and its signature) is retried alike, a failure
// names what it was about, and a stop ends the wait between attempts.
#include "installer/catalogue_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/meta_json.h"
#include "core/error.h"
#include "integrity/crypto.h"
#include "integrity/minisign.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"

namespace orva {
namespace {

using test::HttpFixture;
using test::HttpRequest;
using test::HttpResponse;
using ::testing::HasSubstr;
using ::testing::Not;

// The loader appends this path to the mirror's base URL. The failure messages show it as mirror +
// kPath.
constexpr const char* kPath = "/download/orvadll/meta.json";
// One main exe entry with a 64-digit sha256. This same text is what gets signed and what
// loaded.Meta must parse to.
const std::string kCatalogue = R"({"modules":[{"name":"Desk","moduleType":"exe","isMain":true,)"
                               R"("url":"http://m/Desk.exe","sha256":")" +
                               std::string(64, 'a') + R"("}]})";

// A fixed key: id bytes 1 to 8, a seed of all 7s, and a public key derived from that seed. Every
// run therefore signs alike.
integrity::TSecretKey TestKey() {
  integrity::TSecretKey key;
  key.KeyId = {1, 2, 3, 4, 5, 6, 7, 8};
  key.Seed.fill(7);
  key.PublicKey = integrity::Ed25519PublicKeyOf(key.Seed);
  return key;
}

// Answers 503 with Retry-After to the first `failures` requests, then `body`.
test::HttpHandler Flaky(std::string body, int failures) {
  // The counter is shared through a shared_ptr, so every copy of the handler counts down the same
  // number. Being atomic, concurrent requests each take a distinct value.
  auto left = std::make_shared<std::atomic<int>>(failures);
  return [body = std::move(body), left](const HttpRequest&) {
    // fetch_sub returns the value before the decrement. With failures 1, the first request sees 1
    // and gets 503, and the second sees 0 and gets the body. With failures 0, every request gets
    // the body.
    if (left->fetch_sub(1) > 0) {
      HttpResponse busy = HttpResponse::Failure(503, "Service Unavailable");
      // The server asks for a one-second wait, but Settings caps DelayMax at zero, so the retry
      // reports "waiting 0 s".
      busy.Headers.push_back({"Retry-After", "1"});
      return busy;
    }
    return HttpResponse::Text(body, "application/json");
  };
}

// Retries at once: the waits themselves are not under test here.
TCatalogueLoadSettings Settings(int retries) {
  // Retries counts the attempts after the first. Settings(3) therefore allows 4 attempts, as
  // "attempt 2 of 4" shows.
  TCatalogueLoadSettings settings;
  settings.Client = std::make_shared<api::THttpClient>();
  settings.Retry.Retries = retries;
  settings.Retry.DelayMax = std::chrono::milliseconds(0);
  return settings;
}

// Returns the Error's message. If the load succeeds instead, it records a test failure and returns
// an empty string.
std::string FailureOf(const TCatalogueLoader& loader, const std::string& mirror) {
  try {
    loader.Load(TCatalogueLocation::OfMirror(mirror));
  } catch (const Error& e) {
    return e.what();
  }
  ADD_FAILURE() << mirror << " gave a catalogue";
  return {};
}

class CatalogueSourceTest : public test::Sandbox {};

TEST_F(CatalogueSourceTest, TheCatalogueAndItsSignatureAreRetriedAlike) {
  const integrity::TSecretKey key = TestKey();
  // The signing time goes into the trusted comment as "timestamp:<seconds>". The loader must hand
  // it back as SignedAt.
  const int64_t signedAt = static_cast<int64_t>(std::time(nullptr)) - 60;
  const std::string signature = integrity::FormatSignature(integrity::Sign(
      kCatalogue, key, "timestamp:" + std::to_string(signedAt) + "\tfile:meta.json", "test"));
  const std::string signaturePath = std::string(kPath) + ".minisig";
  struct Case {
    const char* name;
    bool signedCatalogue;
    std::string flaky;  // the document answering 503 once
  };
  const Case cases[] = {{"unsigned", false, kPath},
                        {"signed, catalogue busy", true, kPath},
                        {"signed, signature busy", true, signaturePath}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpFixture server;
    // Only the document named by c.flaky answers 503, and only once. The other document answers at
    // once.
    server.Route(kPath, Flaky(kCatalogue, c.flaky == kPath ? 1 : 0));
    server.Route(signaturePath, Flaky(signature, c.flaky == signaturePath ? 1 : 0));
    server.Start();
    TCatalogueLoadSettings settings = Settings(3);
    // Without a trust key the signature is never asked for, as the zero request count for the
    // unsigned case shows.
    if (c.signedCatalogue) settings.Trust.Key = key.Public();
    std::vector<TCatalogueRetry> retries;
    const TLoadedCatalogue loaded =
        TCatalogueLoader(settings).Load(TCatalogueLocation::OfMirror(server.BaseUrl()), {},
                                        [&](const TCatalogueRetry& r) { retries.push_back(r); });

    EXPECT_EQ(loaded.Meta, FromJSON(kCatalogue));
    EXPECT_EQ(loaded.Origin, integrity::TCatalogueOrigin::Mirror);
    EXPECT_EQ(loaded.Source, server.Url(kPath));
    EXPECT_EQ(loaded.SignedAt, c.signedCatalogue ? std::optional<int64_t>(signedAt) : std::nullopt);
    EXPECT_NE(loaded.Downloads, nullptr);
    EXPECT_EQ(server.RequestCount(c.flaky), 2u);
    // When the catalogue is the busy document, the signature is fetched once. When the signature
    // is the busy one, it is fetched twice. The unsigned case never fetches it.
    EXPECT_EQ(server.RequestCount(signaturePath),
              c.signedCatalogue ? (c.flaky == kPath ? 1u : 2u) : 0u);
    ASSERT_EQ(retries.size(), 1u);
    EXPECT_EQ(retries[0].Address, server.Url(c.flaky));
    EXPECT_EQ(retries[0].Reason, "HTTP/1.1 503 Service Unavailable");
    // The 503 is followed by the second of 4 attempts, after a zero wait because DelayMax is 0
    // even though Retry-After says 1.
    EXPECT_EQ(AttemptText(retries[0]), "attempt 2 of 4, waiting 0 s");
  }
}

TEST_F(CatalogueSourceTest, AFailureNamesTheAddressTheProxyAndTheAttempts) {
  HttpFixture server;
  // A thousand failures is more than any retry count used here, so every attempt at /busy fails.
  server.Route("/busy" + std::string(kPath), Flaky(kCatalogue, 1000));
  server.Start();
  // The server is started only to get a port, then stopped, so connections to that address are
  // refused.
  HttpFixture gone;  // a port where nothing listens any more
  gone.Start();
  const std::string closed = gone.BaseUrl();
  gone.Stop();

  // The catalogue address in context, as the message ends.
  EXPECT_EQ(FailureOf(TCatalogueLoader(Settings(3)), server.Url("/missing")),
            "HTTP/1.1 404 Not Found (" + server.Url("/missing") + kPath + ")");
  // Two retries give three attempts, which the message counts.
  const std::string busy = FailureOf(TCatalogueLoader(Settings(2)), server.Url("/busy"));
  EXPECT_THAT(busy, HasSubstr("HTTP/1.1 503 Service Unavailable (" + server.Url("/busy") + kPath +
                              ", 3 attempts in "));
  // libcurl's "after 0 ms" was the last attempt alone.
  const std::string refused = FailureOf(TCatalogueLoader(Settings(1)), closed);
  // One retry gives two attempts. The message reports the time over all attempts.
  EXPECT_THAT(refused, HasSubstr(closed + kPath + ", 2 attempts in "));
  EXPECT_THAT(refused, Not(HasSubstr(" ms")));

  // Through an unreachable proxy the message says it was the proxy.
  for (const char* name : {"no_proxy", "NO_PROXY"}) unsetenv(name);
  // With no_proxy unset, the request goes through http_proxy to the closed port. The variable is
  // removed again right after the load.
  setenv("http_proxy", closed.c_str(), 1);
  // With no retries there is a single attempt. The mirror's own host is reached only through the
  // proxy.
  const std::string proxied =
      FailureOf(TCatalogueLoader(Settings(0)), "http://mirror.example.invalid/orva");
  unsetenv("http_proxy");
  EXPECT_THAT(proxied, HasSubstr("(http://mirror.example.invalid/orva" + std::string(kPath) +
                                 " through the proxy " + closed + ")"));
}

TEST_F(CatalogueSourceTest, AStopEndsTheWaitBeforeTheNextAttempt) {
  HttpFixture server;
  server.Route(kPath, [](const HttpRequest&) {
    HttpResponse busy = HttpResponse::Failure(503, "Service Unavailable");
    // Retry-After asks for an hour, and raising DelayMax to one hour lets the full wait stand, so
    // the retry reports 3600 s.
    busy.Headers.push_back({"Retry-After", "3600"});
    return busy;
  });
  server.Start();
  TCatalogueLoadSettings settings = Settings(3);
  settings.Retry.DelayMax = std::chrono::hours(1);
  std::stop_source stop;
  // Requested as the hour's wait begins: the load must end without it.
  const TCatalogueRetryEvent cancel = [&stop](const TCatalogueRetry& r) {
    EXPECT_EQ(AttemptText(r), "attempt 2 of 4, waiting 3600 s");
    // The stop is requested from the retry callback, before the wait starts. The load must then
    // end with "Operation aborted" instead of waiting the hour.
    stop.request_stop();
  };
  try {
    TCatalogueLoader(settings).Load(TCatalogueLocation::OfMirror(server.BaseUrl()),
                                    stop.get_token(), cancel);
    ADD_FAILURE() << "loaded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Operation aborted");
  }
  // Only the first request reached the server: the second attempt was never sent.
  EXPECT_EQ(server.RequestCount(kPath), 1u);
}

TEST_F(CatalogueSourceTest, AFileHonoursTheSizeLimitItIsGiven) {
  std::string text = kCatalogue;
  // Spaces pad the text to 1 MiB + 1 = 1048577 bytes. Trailing blanks still leave valid JSON.
  text.resize((1 << 20) + 1, ' ');
  const std::string file = WriteFile("meta.json", text).string();
  TCatalogueLoadSettings settings = Settings(0);
  // A limit of 1048576 bytes is one byte short of the file, so the load fails.
  settings.SizeLimit = 1 << 20;
  EXPECT_THAT(
      [&] {
        try {
          TCatalogueLoader(settings).Load(TCatalogueLocation::OfFile(file));
        } catch (const Error& e) {
          return std::string(e.what());
        }
        return std::string("loaded");
      }(),
      HasSubstr("is larger than the limit of 1 MiB (MaxCatalogueMiB"));
  // At 2 MiB the same file loads, and its origin and source name the file.
  settings.SizeLimit = 2 << 20;
  const TLoadedCatalogue loaded = TCatalogueLoader(settings).Load(TCatalogueLocation::OfFile(file));
  EXPECT_EQ(loaded.Origin, integrity::TCatalogueOrigin::File);
  EXPECT_EQ(loaded.Source, file);
  EXPECT_EQ(loaded.Meta, FromJSON(kCatalogue));
}

}  // namespace
}  // namespace orva
