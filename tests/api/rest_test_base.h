// Common ground for the client's tests: a sandbox folder, an HTTP client of
// the test's own (new settings make a new one), and one call shape for all
// seven operations.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/rest_request.h"
#include "core/error.h"
#include "tests/support/http/http_fixture.h"
#include "tests/support/sandbox.h"

namespace orva::api::testing {

// What an operation ended with, whichever way it reports.
struct Outcome {
  bool ok = false;
  std::string message;  // the raised error's or ErrorStr
  std::string body;     // text result, or what reached the file or stream
};

struct Operation {
  const char* name;
  bool text;  // raises on failure and follows redirects
  std::function<Outcome(TRestRequest&, const std::string& url, const std::string& file)> run;
};

// The seven operations, each with no custom headers.
const std::vector<Operation>& AllOperations();

class RestTest : public orva::test::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    GlobalInit();
  }

  // A request on the test's client.
  std::shared_ptr<IARC<TRestRequest>> RestRequest() const { return api::RestRequest(client_); }
  const std::shared_ptr<THttpClient>& Client() const { return client_; }
  const TClientSettings& Settings() const { return client_->Settings(); }
  // Requests from now on go through a new client with `settings`.
  void UseSettings(const TClientSettings& settings) {
    client_ = std::make_shared<THttpClient>(settings);
  }
  void Trust(const orva::test::HttpFixture& server) {
    TClientSettings s = Settings();
    s.CAFile = server.CaFile();
    UseSettings(s);
  }
  std::string Target() const { return (Dir() / "download.bin").string(); }

 private:
  std::shared_ptr<THttpClient> client_ = std::make_shared<THttpClient>();
};

}  // namespace orva::api::testing
