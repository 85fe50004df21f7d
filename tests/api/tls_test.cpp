// HTTPS for every operation: verified against trusted roots, with the host
// name checked; nothing is sent over a connection that fails either check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "tests/api/rest_test_base.h"

namespace orva::api::testing {
namespace {

using orva::test::HttpFixture;
using orva::test::HttpRequest;
using orva::test::HttpResponse;
using orva::test::TlsMode;
using ::testing::HasSubstr;

// Adds nothing to RestTest; it only groups these tests under their own suite name.
class RestRequestTls : public RestTest {};

TEST_F(RestRequestTls, TrustedCertificateServesEveryOperation) {
  HttpFixture server(TlsMode::Trusted);
  server.Route("/data", [](const HttpRequest&) { return HttpResponse::Text("secure body"); });
  server.Start();
  Trust(server);
  std::string upper = server.Url("/data");
  upper.replace(0, 5, "HTTPS");
  for (const std::string& url : {server.Url("/data"), upper}) {
    for (const auto& op : AllOperations()) {
      const Outcome out = op.run(RestRequest()->Ref(), url, Target());
      EXPECT_TRUE(out.ok) << op.name << " " << url << ": " << out.message;
      EXPECT_EQ(out.body, "secure body") << op.name << " " << url;
    }
  }
  // Each operation sends one request per URL: 7 operations times 2 URLs gives 14 requests, so no
  // operation repeats or skips a request.
  EXPECT_EQ(server.RequestCount("/data"), 2 * AllOperations().size());
}

TEST_F(RestRequestTls, UnknownAuthorityOrWrongHostFailsBeforeAnyRequest) {
  struct Case {
    const char* name;
    TlsMode mode;
    bool trustCa;
    const char* message;
  };
  // The first case leaves the fixture's CA untrusted. The second case trusts the CA, but the
  // served certificate does not match the host, so the message must name 127.0.0.1.
  for (const Case c : {Case{"unknown CA", TlsMode::Trusted, false, "certificate"},
                       Case{"wrong host", TlsMode::WrongHost, true, "127.0.0.1"}}) {
    HttpFixture server(c.mode);
    server.Route("/data", HttpResponse::Text("must not arrive"));
    server.Start();
    if (c.trustCa) Trust(server);
    for (const auto& op : AllOperations()) {
      const Outcome out = op.run(RestRequest()->Ref(), server.Url("/data"), Target());
      EXPECT_FALSE(out.ok) << c.name << " " << op.name;
      EXPECT_THAT(out.message, HasSubstr(c.message)) << c.name << " " << op.name;
      EXPECT_EQ(out.body, "") << c.name << " " << op.name;
    }
    // Zero requests means that no operation sent anything over a connection that failed its check.
    EXPECT_EQ(server.RequestCount(), 0u) << c.name;
    // Resets the client so that the next case does not inherit this case's trust.
    UseSettings(TClientSettings{});
  }
}

TEST_F(RestRequestTls, UnreadableAuthorityFileFailsClearly) {
  // A CA file that cannot be read fails clearly instead of trusting nothing
  // or everything.
  HttpFixture server(TlsMode::Trusted);
  server.Start();
  TClientSettings s;
  s.CAFile = (Dir() / "missing-ca.pem").string();
  UseSettings(s);
  // Operation 0 is Get, a text operation, so the failure arrives as a thrown Error whose text
  // becomes the message.
  const Outcome out = AllOperations()[0].run(RestRequest()->Ref(), server.Url("/"), Target());
  EXPECT_FALSE(out.ok);
  EXPECT_THAT(out.message, HasSubstr("missing-ca.pem"));
}

TEST_F(RestRequestTls, LaterConnectionsResumeTheSessionOnlyWhileTheTrustStaysTheSame) {
  // A resumed session skips the certificate check, so one made under trust
  // that has since been withdrawn must never be resumed.
  struct Case {
    const char* name;
    bool tls12;
    std::function<void(const HttpFixture& server)> change;  // between the operations
    bool secondSucceeds;
  };
  // Each case fetches once under trust, applies its change, then fetches again. Only the two
  // unchanged cases, one of them limited to TLS 1.2, expect the second fetch to succeed on a
  // resumed session.
  const std::vector<Case> cases = {
      {"nothing changed", false, [](const HttpFixture&) {}, true},
      {"nothing changed, TLS 1.2", true, [](const HttpFixture&) {}, true},
      {"CA setting cleared", false, [this](const HttpFixture&) { UseSettings(TClientSettings{}); },
       false},
      {"CA file rewritten with another authority", false,
       [](const HttpFixture& server) {
         HttpFixture other(TlsMode::Trusted);
         other.Start();
         // Overwrites the trusted CA file in place with an unrelated authority, so the path in the
         // settings stays the same while its contents change.
         std::filesystem::copy_file(other.CaFile(), server.CaFile(),
                                    std::filesystem::copy_options::overwrite_existing);
       },
       false},
  };
  for (const Case& c : cases) {
    HttpFixture server(TlsMode::Trusted);
    server.Route("/data", HttpResponse::Text("secure body"));
    if (c.tls12) server.LimitToTls12();
    server.Start();
    Trust(server);
    std::string first, error;
    // The first fetch sets up the TLS session that the second fetch may resume.
    EXPECT_TRUE(RestRequest()->Ref().GetMemStream(server.Url("/data"), first, {}, error))
        << c.name << ": " << error;
    c.change(server);
    std::string body;
    const bool ok = RestRequest()->Ref().GetMemStream(server.Url("/data"), body, {}, error);
    EXPECT_EQ(ok, c.secondSucceeds) << c.name << ": " << error;
    const auto requests = server.Requests();
    if (c.secondSucceeds) {
      ASSERT_EQ(requests.size(), 2u) << c.name;
      EXPECT_FALSE(requests[0].TlsResumed) << c.name;
      EXPECT_TRUE(requests[1].TlsResumed) << c.name;
      EXPECT_EQ(body, "secure body") << c.name;
    } else {
      // Only the first request reaches the server, because the second connection fails
      // verification before anything is sent.
      EXPECT_EQ(requests.size(), 1u) << c.name;
      EXPECT_THAT(error, HasSubstr("certificate")) << c.name;
    }
    // Back to default settings, so that the next case starts without this server's trust.
    UseSettings(TClientSettings{});
  }
}

TEST_F(RestRequestTls, DownloadsReuseAConnectionOnlyWhileTheTrustStaysTheSame) {
  HttpFixture server(TlsMode::Trusted);
  HttpResponse withCookie = HttpResponse::Text("secure body");
  withCookie.Headers.emplace_back("Set-Cookie", "session=abc123; Path=/");
  server.Route("/data", withCookie);
  // Keeps connections open so the client can reuse one; the Connection ids compared below show
  // whether it did.
  server.KeepConnectionsOpen();
  server.Start();
  Trust(server);
  const auto download = [&] {
    std::string body, error;
    const bool ok = RestRequest()->Ref().GetMemStream(server.Url("/data"), body, {}, error);
    return ok ? body : "failed: " + error;
  };

  EXPECT_EQ(download(), "secure body");
  EXPECT_EQ(download(), "secure body");
  // A text operation keeps cookies for its redirects: it gets a handle and a
  // connection of its own, and the downloads keep theirs.
  EXPECT_EQ(RestRequest()->Ref().Get(server.Url("/data"), {}), "secure body");
  EXPECT_EQ(download(), "secure body");
  UseSettings(TClientSettings{});
  // The client is replaced by one with default settings, so the fixture's CA is no longer trusted
  // and the open connection must not carry this download.
  EXPECT_THAT(download(), HasSubstr("certificate"));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].Connection, requests[0].Connection);
  EXPECT_NE(requests[2].Connection, requests[0].Connection);
  EXPECT_EQ(requests[3].Connection, requests[0].Connection);
  // Every response sets a cookie, yet none of the four requests sends one back, including the
  // downloads made after the Get.
  for (const auto& r : requests) EXPECT_FALSE(r.Header("Cookie")) << r.HeaderBlock;
}

}  // namespace
}  // namespace orva::api::testing
