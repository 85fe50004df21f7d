// The text operations against the fixture server: what goes out, what comes
// back, what counts as failure.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "tests/api/rest_test_base.h"

namespace orva::api::testing {
namespace {

using orva::test::EchoHeaders;
using orva::test::HttpFixture;
using orva::test::HttpRequest;
using orva::test::HttpResponse;
using ::testing::HasSubstr;

// Collects header names only, so comparisons ignore order and repeats.
std::set<std::string> HeaderNames(const HttpRequest& request) {
  std::set<std::string> names;
  for (const auto& [name, value] : request.Headers) names.insert(name);
  return names;
}

class RestRequestText : public RestTest {
 protected:
  void SetUp() override {
    RestTest::SetUp();
    // Every test in this fixture can call /echo, which returns the headers it received.
    server.Route("/echo", EchoHeaders);
    server.Start();
  }
  HttpFixture server;
};

// The factory returns a shared holder. The TRestRequest is that same IARC object, and Ref returns
// it each time.
TEST_F(RestRequestText, FactoryHandsOutAnObjectThatHoldsItself) {
  std::shared_ptr<IARC<TRestRequest>> holder = RestRequest();
  TRestRequest& request = holder->Ref();
  EXPECT_EQ(static_cast<IARC<TRestRequest>*>(&request), holder.get());
  EXPECT_EQ(&holder->Ref(), &request);
  EXPECT_THAT(request.Get(server.Url("/echo"), {}), HasSubstr("Host: 127.0.0.1"));
}

TEST(TARC, DestroysTheHeldObjectWithTheLastReference) {
  struct Probe {
    explicit Probe(int& d) : destroyed(d) {}
    ~Probe() { ++destroyed; }
    int& destroyed;
  };
  int destroyed = 0;
  // TARC owns the Probe through a unique_ptr. The Probe is destroyed only when the last shared_ptr
  // goes: 0 after the first reset, 1 after the second.
  std::shared_ptr<IARC<Probe>> holder =
      std::make_shared<TARC<Probe>>(std::make_unique<Probe>(destroyed));
  std::shared_ptr<IARC<Probe>> second = holder;
  EXPECT_EQ(&holder->Ref().destroyed, &destroyed);
  holder.reset();
  EXPECT_EQ(destroyed, 0);
  second.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(RestRequestText, SendsCustomHeaderPairsInOrder) {
  struct Case {
    TCustomHeader custom;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // TCustomHeader is a flat list of alternating names and values. Pairs go out in the given order,
  // empty values are sent, and a trailing name without a value is dropped.
  const Case cases[] = {
      {{}, {}},
      {{"A", "1", "B", "2"}, {{"A", "1"}, {"B", "2"}}},
      {{"B", "2", "A", "1"}, {{"B", "2"}, {"A", "1"}}},
      {{"X-Empty", "", "X-Token", "a b;c"}, {{"X-Empty", ""}, {"X-Token", "a b;c"}}},
      {{"A", "1", "Dangling"}, {{"A", "1"}}},  // a name without a value is dropped
  };
  for (const auto& c : cases) {
    // The count taken before the call picks out this case's request from the server's log.
    const size_t before = server.RequestCount();
    RestRequest()->Ref().Get(server.Url("/echo"), c.custom);
    const HttpRequest sent = server.Requests().at(before);
    std::vector<std::pair<std::string, std::string>> custom;
    for (const auto& h : sent.Headers)
      if (h.first != "Host" && h.first != "Accept") custom.push_back(h);
    EXPECT_EQ(custom, c.expected);
  }
}

TEST_F(RestRequestText, JsonFlavoursSetTheContentTypeAndNoAccept) {
  RestRequest()->Ref().Get(server.Url("/echo"), {});
  RestRequest()->Ref().GetJSON(server.Url("/echo"), {});
  RestRequest()->Ref().Post(server.Url("/echo"), "a=1", {});
  RestRequest()->Ref().PostJSON(server.Url("/echo"), "{}", {});
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);

  // Plain Get sends only Host and Accept. GetJSON swaps Accept for a JSON Content-Type.
  EXPECT_EQ(HeaderNames(requests[0]), (std::set<std::string>{"Host", "Accept"}));
  EXPECT_EQ(HeaderNames(requests[1]), (std::set<std::string>{"Host", "Content-Type"}));
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/json");
  // A plain post declares no type of its own.
  EXPECT_EQ(requests[2].Method, "POST");
  EXPECT_EQ(requests[2].Header("Content-Type"), std::nullopt);
  EXPECT_EQ(requests[3].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[3].Header("Accept"), std::nullopt);
}

TEST_F(RestRequestText, PostSendsTheTextAsUtf8AndReturnsTheRawBody) {
  const std::string json = R"({"a": [1, 2], "t": "Gr\u00fc\u00dfe"})";
  server.Route("/post", [&](const HttpRequest& r) { return HttpResponse::Text("got:" + r.Body); });
  const std::string data = "Grüße, 日本語";
  EXPECT_EQ(RestRequest()->Ref().Post(server.Url("/post"), data, {}), "got:" + data);
  EXPECT_EQ(RestRequest()->Ref().PostJSON(server.Url("/post"), json, {}), "got:" + json);
  // Content-Length counts UTF-8 bytes, so the multi-byte characters make it larger than the
  // character count.
  EXPECT_EQ(server.Requests().at(0).Header("Content-Length"), std::to_string(data.size()));
}

TEST_F(RestRequestText, BodyIsReadAsUtf8WhateverTheDeclaredCharset) {
  const std::string text = "Grüße – 日本語 ✓ {\"k\":\"v\"}";
  // Each declared charset, and a binary type, must leave the bytes exactly as the server sent
  // them.
  for (const char* type : {"text/plain; charset=ISO-8859-1",
                           "application/json; charset=windows-1251", "application/octet-stream"}) {
    server.Route("/text", HttpResponse::Text(text, type));
    EXPECT_EQ(RestRequest()->Ref().Get(server.Url("/text"), {}), text) << type;
    EXPECT_EQ(RestRequest()->Ref().GetJSON(server.Url("/text"), {}), text) << type;
  }
}

TEST_F(RestRequestText, BodiesOfEveryFramingArriveWhole) {
  const std::string body(100000, 'x');
  for (auto framing : {HttpResponse::BodyFraming::Length, HttpResponse::BodyFraming::Chunked,
                       HttpResponse::BodyFraming::Close}) {
    HttpResponse r = HttpResponse::Text(body);
    r.Framing = framing;
    // The body is written in separate pieces with each framing and must still arrive whole.
    r.Pieces = {10, 70000};
    server.Route("/framed", r);
    EXPECT_EQ(RestRequest()->Ref().Get(server.Url("/framed"), {}), body);
  }
}

TEST_F(RestRequestText, ErrorStatusRaisesWithTheStatusLineAsReceived) {
  struct Case {
    int status;
    const char* reason;
  };
  // 418 with the reason "Kaputt" shows the status line is passed on as received, not rebuilt from
  // the code.
  for (const Case c : {Case{404, "Not Found"}, Case{500, "Internal Server Error"},
                       Case{503, "Service Temporarily Unavailable"}, Case{418, "Kaputt"}}) {
    server.Route("/fail", HttpResponse::Failure(c.status, c.reason));
    for (const auto& op : AllOperations()) {
      if (!op.text) continue;
      const Outcome out = op.run(RestRequest()->Ref(), server.Url("/fail"), Target());
      EXPECT_FALSE(out.ok) << op.name;
      EXPECT_EQ(out.message, "HTTP/1.1 " + std::to_string(c.status) + " " + c.reason) << op.name;
    }
  }
}

TEST_F(RestRequestText, RedirectsAreFollowedWithTheirCookies) {
  for (const auto& [status, reason] :
       {std::pair{301, "Moved Permanently"}, std::pair{302, "Found"}}) {
    HttpResponse moved = HttpResponse::Redirect(status, reason, "/echo");
    // The cookie is set on the redirect itself. Finding it in the echoed headers shows the
    // follow-up request sent it back.
    moved.Headers.emplace_back("Set-Cookie", "session=abc123; Path=/");
    server.Route("/moved", moved);
    const std::string echoed = RestRequest()->Ref().Get(server.Url("/moved"), {});
    EXPECT_THAT(echoed, HasSubstr("Cookie: session=abc123")) << status;
  }
  // A cookie lives only as long as the operation that received it.
  EXPECT_THAT(RestRequest()->Ref().Get(server.Url("/echo"), {}),
              ::testing::Not(HasSubstr("Cookie")));
}

TEST_F(RestRequestText, EndlessRedirectsEndAtTheLimit) {
  server.Route("/loop", HttpResponse::Redirect(302, "Found", "/loop"));
  TClientSettings s = Settings();
  // With a limit of 3, the first request plus three follow-ups make the 4 hits counted at 1048.
  s.MaxRedirects = 3;
  UseSettings(s);
  const Outcome out = AllOperations()[0].run(RestRequest()->Ref(), server.Url("/loop"), "");
  EXPECT_FALSE(out.ok);
  EXPECT_THAT(out.message, HasSubstr("redirects"));
  EXPECT_EQ(server.RequestCount("/loop"), 4u);
}

TEST_F(RestRequestText, SchemeIsReadWithoutRegardToCase) {
  std::string url = server.Url("/echo");
  // Replaces the leading "http" with mixed case.
  url.replace(0, 4, "HtTp");
  EXPECT_THAT(RestRequest()->Ref().Get(url, {}), HasSubstr("Host:"));
}

TEST_F(RestRequestText, AddressWithoutSchemeGoesOutAsPlainHttpThroughTheProxy) {
  // The fixture plays an environment proxy: a plain request in absolute form
  // reaching it proves both the default scheme and proxy support.
  setenv("http_proxy", server.BaseUrl().c_str(), 1);
  const std::string body = RestRequest()->Ref().Get("mirror.invalid/echo", {});
  unsetenv("http_proxy");
  EXPECT_THAT(body, HasSubstr("Host: mirror.invalid"));
  EXPECT_EQ(server.Requests().at(0).Target, "http://mirror.invalid/echo");
}

TEST_F(RestRequestText, ConnectionFailureRaisesWithLibcurlsMessage) {
  HttpFixture closed;
  closed.Start();
  // The port is taken from a started server, which is then stopped so nothing listens there.
  // "onnect" matches both "Connect" and "connect" in the message.
  const std::string url = closed.Url("/x");
  closed.Stop();
  for (const auto& op : AllOperations()) {
    const Outcome out = op.run(RestRequest()->Ref(), url, Target());
    EXPECT_FALSE(out.ok) << op.name;
    EXPECT_THAT(out.message, HasSubstr("onnect")) << op.name;
  }
}

TEST_F(RestRequestText, OnlyHttpAndHttpsAreFetched) {
  const std::string file = WriteFile("secret.txt", "secret").string();
  server.Route("/to-file", HttpResponse::Redirect(302, "Found", "file://" + file));
  // Covers file in both cases, ftp and gopher, and a redirect that points at a file URL.
  const std::string urls[] = {"file://" + file, "FILE://" + file,
                              "ftp://127.0.0.1:" + std::to_string(server.Port()),
                              "gopher://127.0.0.1/", server.Url("/to-file")};
  for (const auto& url : urls) {
    for (const auto& op : AllOperations()) {
      const Outcome out = op.run(RestRequest()->Ref(), url, Target());
      EXPECT_FALSE(out.ok) << op.name << " " << url;
      // Stream operations do not follow the redirect at all.
      const bool redirect = url == server.Url("/to-file");
      // Text operations follow the redirect and then refuse the file scheme. Stream operations
      // stop at the 302 itself. The secret text never appears in the body either way.
      EXPECT_THAT(out.message,
                  HasSubstr(redirect && !op.text ? "302 Found" : "only http and https"))
          << op.name << " " << url;
      EXPECT_THAT(out.body, ::testing::Not(HasSubstr("secret"))) << op.name << " " << url;
    }
  }
}

TEST_F(RestRequestText, OversizedResponseHeadersAreNamedAsSuch) {
  HttpResponse huge = HttpResponse::Text("body");
  // 200 KiB in a single header, over the 100 KiB the client accepts.
  huge.Headers.emplace_back("X-Padding", std::string(200 * 1024, 'p'));
  server.Route("/huge", huge);
  for (const auto& op : AllOperations()) {
    const Outcome out = op.run(RestRequest()->Ref(), server.Url("/huge"), Target());
    EXPECT_FALSE(out.ok) << op.name;
    EXPECT_EQ(out.message,
              "The server's response headers are larger than the 100 KiB the HTTP client accepts")
        << op.name;
  }
}

// A server that answers without a status line fails with libcurl's own words,
// not as a refused address scheme (libcurl reports both with one code).
TEST_F(RestRequestText, AnswerWithoutStatusLineKeepsLibcurlsMessage) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose; getsockname then reads the chosen port back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  // Accepts one connection, reads the request, and answers with a line that is not a status line
  // before closing.
  std::thread answer([listener] {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    char request[4096];
    (void)::recv(connection, request, sizeof request, 0);
    const char reply[] = "just some words\r\n";
    (void)::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
    ::close(connection);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  std::string message;
  try {
    RestRequest()->Ref().Get(url, {});
    ADD_FAILURE() << "no failure";
  } catch (const Error& e) {
    message = e.what();
  }
  // The thread is joined before the listener is closed, so accept never runs on a closed
  // descriptor.
  answer.join();
  ::close(listener);
  EXPECT_THAT(message, HasSubstr("HTTP/0.9"));
  EXPECT_THAT(message, ::testing::Not(HasSubstr("scheme")));
}

}  // namespace
}  // namespace orva::api::testing
