// Common ground for the client's tests: a sandbox folder, client settings
// restored after each test, and one call shape for all seven operations.
#pragma once

#include <gtest/gtest.h>

#include <functional>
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
  void TearDown() override {
    SetClientSettings(TClientSettings{});
    Sandbox::TearDown();
  }

  static void Trust(const orva::test::HttpFixture& server) {
    TClientSettings s = ClientSettings();
    s.CAFile = server.CaFile();
    SetClientSettings(s);
  }
  std::string Target() const { return (Dir() / "download.bin").string(); }
};

}  // namespace orva::api::testing
