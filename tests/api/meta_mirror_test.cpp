// The catalogue fetched from a mirror, against the fixture server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue/meta_manager.h"
#include "tests/api/rest_test_base.h"

namespace orva::api::testing {
namespace {

using orva::test::HttpFixture;
using orva::test::HttpResponse;
using orva::test::TlsMode;

// Appended to the mirror base URL exactly as written; see MirrorIsInsertedUnchanged.
constexpr const char* kPath = "/download/orvadll/meta.json";
// The description holds a non-ASCII dash. It is served at 178 under an ISO-8859-1 charset and must
// still come back as the same UTF-8 text.
constexpr const char* kCatalogue = R"({
  "modules": [
    {"name": "core", "description": "Kern – Grundmodul", "isMain": true,
     "url": "http://mirror/core.exe", "version": "1.2.3"},
    {"name": "reports", "description": "Reports", "required": true}
  ],
  "services": [{"name": "svc", "winservicename": "OrvaSvc"}]
})";

// Fields missing from the JSON keep their defaults. The services entry is read into a TModuleInfo
// as well.
TMeta ExpectedCatalogue() {
  TMeta m;
  TModuleInfo core;
  core.name = "core";
  core.description = "Kern – Grundmodul";
  core.isMain = true;
  core.url = "http://mirror/core.exe";
  core.version = "1.2.3";
  TModuleInfo reports;
  reports.name = "reports";
  reports.description = "Reports";
  reports.required = true;
  TModuleInfo svc;
  svc.name = "svc";
  svc.winservicename = "OrvaSvc";
  m.Modules = {core, reports};
  m.Services = {svc};
  return m;
}

class GetMetaTest : public RestTest {};

TEST_F(GetMetaTest, FetchesTheCatalogueAsJsonAndReadsIt) {
  HttpFixture server(TlsMode::Trusted);
  server.Route(kPath, HttpResponse::Text(kCatalogue, "text/plain; charset=ISO-8859-1"));
  server.Start();
  // Makes the fixture's CA known to the client; the untrusted server at 209 skips this step.
  Trust(server);
  EXPECT_EQ(TMetaManager::GetMeta(Client(), server.BaseUrl()), ExpectedCatalogue());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "GET");
  // The catalogue is fetched with GET, sends a JSON Content-Type, and sends no Accept header.
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("Accept"), std::nullopt);
}

TEST_F(GetMetaTest, MirrorIsInsertedUnchanged) {
  HttpFixture server;
  server.Route(std::string("/base/") + kPath, HttpResponse::Text(kCatalogue));
  server.Start();
  EXPECT_EQ(TMetaManager::GetMeta(Client(), server.Url("/base/")), ExpectedCatalogue());
  // "/base/" followed by kPath gives a double slash, because the mirror is not normalised.
  EXPECT_EQ(server.Requests().at(0).Target, std::string("/base//download/orvadll/meta.json"));
}

TEST_F(GetMetaTest, EmptyBodyIsAnEmptyCatalogue) {
  HttpFixture server;
  server.Route(kPath, HttpResponse::Text(""));
  server.Start();
  // An empty body gives a default TMeta, not an error.
  EXPECT_EQ(TMetaManager::GetMeta(Client(), server.BaseUrl()), TMeta{});
}

TEST_F(GetMetaTest, FailuresReachTheCallerWithTheirMessage) {
  HttpFixture server;
  server.Route("/broken" + std::string(kPath), HttpResponse::Text("{\"modules\": [}"));
  server.Route("/list" + std::string(kPath), HttpResponse::Text("[]"));
  server.Start();
  HttpFixture untrusted(TlsMode::Trusted);  // its CA is not made known
  untrusted.Start();
  struct Case {
    std::string mirror;
    std::string message;  // a part of it
  };
  // The broken-JSON case matches any text, so only the non-empty check at 227 applies to it. The
  // untrusted server fails in TLS before any request reaches it, so it records none.
  const Case cases[] = {
      {server.Url("/missing"), "HTTP/1.1 404 Not Found"},
      {server.Url("/broken"), ""},
      {server.Url("/list"), "not an object"},
      {untrusted.BaseUrl(), "SSL"},
  };
  for (const auto& c : cases) {
    try {
      TMetaManager::GetMeta(Client(), c.mirror);
      ADD_FAILURE() << c.mirror << " gave a catalogue";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.mirror;
      EXPECT_STRNE(e.what(), "") << c.mirror;
    }
  }
  EXPECT_EQ(untrusted.RequestCount(), 0u);
}

TEST_F(GetMetaTest, CatalogueOverTheSizeLimitIsRefusedNamingTheLimit) {
  // The catalogue text padded with blanks to a size.
  const auto padded = [](size_t size) {
    std::string text = kCatalogue;
    text.resize(size, ' ');
    return text;
  };
  HttpFixture server;
  // One byte over 1 MiB. Chunked framing declares no length, so the limit has to hold while the
  // body is read, not only against Content-Length.
  HttpResponse chunked = HttpResponse::Text(padded((1 << 20) + 1));
  chunked.Framing = HttpResponse::BodyFraming::Chunked;  // no length declared
  server.Route("/declared" + std::string(kPath), HttpResponse::Text(padded((1 << 20) + 1)));
  server.Route("/chunked" + std::string(kPath), chunked);
  // A body of exactly 1 MiB is accepted, so the limit is inclusive.
  server.Route("/exact" + std::string(kPath), HttpResponse::Text(padded(1 << 20)));
  server.Start();
  for (const char* mirror : {"/declared", "/chunked"}) {
    try {
      // The fourth argument is the limit in bytes; its message names it in MiB and points at
      // MaxCatalogueMiB.
      TMetaManager::GetMeta(Client(), server.Url(mirror), {}, 1 << 20);
      ADD_FAILURE() << mirror << " gave a catalogue";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("larger than the limit of 1 MiB")) << mirror;
      EXPECT_THAT(e.what(), ::testing::HasSubstr("MaxCatalogueMiB")) << mirror;
    }
  }
  EXPECT_EQ(TMetaManager::GetMeta(Client(), server.Url("/exact"), {}, 1 << 20),
            ExpectedCatalogue());
}

}  // namespace
}  // namespace orva::api::testing
