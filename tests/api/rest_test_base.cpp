/*
 * Builds the table of seven operations that the client tests loop over, and puts each one behind a
 * single call shape that returns an Outcome. Text operations report failure by throwing Error, so
 * Text catches it and turns it into a failed Outcome that carries the message. File downloads
 * report through a bool and an error string, so ToFile runs them and then reads the target file
 * back as the body. The memory stream fills its own string, which becomes the body.
 */
#include "tests/api/rest_test_base.h"

#include <fstream>
#include <sstream>

namespace orva::api::testing {

namespace {

// Only Error is caught; any other exception escapes to the test.
Outcome Text(const std::function<std::string()>& call) {
  try {
    return {true, "", call()};
  } catch (const Error& e) {
    return {false, e.what(), ""};
  }
}

std::string Slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Outcome ToFile(const std::string& file, const std::function<bool(std::string&)>& call) {
  std::string error;
  const bool ok = call(error);
  // The file is read after the call whether or not it succeeded, so a failed download reports
  // whatever the file holds. A file that was never created reads as empty.
  return {ok, error, Slurp(file)};
}

}  // namespace

const std::vector<Operation>& AllOperations() {
  static const std::vector<Operation> ops = {
      {"Get", true,
       [](TRestRequest& r, const std::string& url, const std::string&) {
         return Text([&] { return r.Get(url, {}); });
       }},
      {"GetJSON", true,
       [](TRestRequest& r, const std::string& url, const std::string&) {
         return Text([&] { return r.GetJSON(url, {}); });
       }},
      {"Post", true,
       [](TRestRequest& r, const std::string& url, const std::string&) {
         return Text([&] { return r.Post(url, "data", {}); });
       }},
      {"PostJSON", true,
       [](TRestRequest& r, const std::string& url, const std::string&) {
         return Text([&] { return r.PostJSON(url, "{}", {}); });
       }},
      {"GetFileStream", false,
       [](TRestRequest& r, const std::string& url, const std::string& file) {
         return ToFile(file, [&](std::string& e) { return r.GetFileStream(url, file, {}, e); });
       }},
      {"GetFileStreamProgress", false,
       [](TRestRequest& r, const std::string& url, const std::string& file) {
         return ToFile(file, [&](std::string& e) {
           return r.GetFileStreamProgress(url, file, {}, e, nullptr);
         });
       }},
      {"GetMemStream", false,
       [](TRestRequest& r, const std::string& url, const std::string&) {
         std::string stream, error;
         const bool ok = r.GetMemStream(url, stream, {}, error);
         return Outcome{ok, error, stream};
       }},
  };
  return ops;
}

}  // namespace orva::api::testing
