#include "api/url_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::api {
namespace {

// Every character RFC 3986 allows in a URL's userinfo, each in the user name
// and in the password, in the middle of a log line.
TEST(UrlMask, EveryUserInfoCharacterIsMasked) {
  const std::string allowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"  // ALPHA DIGIT
      "-._~"                                                            // unreserved
      "!$&'()*+,;=";                                                    // sub-delims
  std::vector<std::string> pieces;
  for (const char c : allowed) pieces.push_back(std::string(1, c));
  pieces.push_back("%41");  // pct-encoded
  pieces.push_back("%3a");
  for (const std::string& piece : pieces) {
    const std::string secrets[] = {
        "us" + piece + "erSecret1:pw", "user:pa" + piece + "Secret2",
        "user:pa" + piece + ":Secret3"};  // ":" is allowed after the first
    for (const std::string& userinfo : secrets) {
      const std::string line =
          "download of http://" + userinfo + "@mirror.example:8080/x.zip failed";
      const std::string masked = MaskUrlCredentials(line);
      EXPECT_EQ(masked, "download of http://***@mirror.example:8080/x.zip failed") << line;
    }
  }
}

TEST(UrlMask, FindsEveryUrlAndLeavesTheRestAlone) {
  struct Case {
    const char* text;
    const char* masked;
  };
  const Case cases[] = {
      {"no address here", "no address here"},
      {"http://host/a@b?c=d@e", "http://host/a@b?c=d@e"},  // "@" after the authority
      {"https://user@host", "https://***@host"},
      {"HTTPS://User:P@Host/", "HTTPS://***@Host/"},
      {"http://:pw@host/", "http://***@host/"},
      {"http://user:@host/", "http://***@host/"},
      {"http://u:p@[::1]:80/x", "http://***@[::1]:80/x"},
      {"Cannot fetch \"http://u:p@h/x\": 404", "Cannot fetch \"http://***@h/x\": 404"},
      {"'ftp://a:b@h' and http://c:d@i/j\tthen https://e@f",
       "'ftp://***@h' and http://***@i/j\tthen https://***@f"},
      {"http://u:p@h/go?to=http://v:q@i/", "http://***@h/go?to=http://***@i/"},
      {"imap://u:p;AUTH=x@h/", "imap://***@h/"},
      // Unreadable for the parser: everything up to the last "@" goes.
      {"http://u@h@x/", "http://***@x/"},
      {"http://u:p/q@host/", "http://***@host/"},
      {"://u:p@h", "://***@h"},
      {"http://u:p@", "http://***@"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskUrlCredentials(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace orva::api
