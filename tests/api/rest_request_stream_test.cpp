// The stream operations against the fixture server: the target file, what
// counts as failure, and the progress reported along the way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <stdexcept>
#include <stop_token>

#include "tests/api/rest_test_base.h"

namespace orva::api::testing {
namespace {

using orva::test::HttpFixture;
using orva::test::HttpRequest;
using orva::test::HttpResponse;
using ::testing::HasSubstr;

// The repeating a–z pattern makes a shifted or truncated body differ from the expected one.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

class RestRequestStream : public RestTest {
 protected:
  // The server starts before any route exists; each test adds its routes afterwards.
  void SetUp() override {
    RestTest::SetUp();
    server.Start();
  }

  // Runs GetFileStreamProgress and records every percentage it reports.
  bool Download(const std::string& path, std::string& error, std::vector<int32_t>& seen,
                const std::function<void(int32_t)>& also = nullptr) {
    // Each call builds a new request object, so no state carries over between downloads.
    return RestRequest()->Ref().GetFileStreamProgress(server.Url(path), Target(), {}, error,
                                                      [&](int32_t p) {
                                                        seen.push_back(p);
                                                        if (also) also(p);
                                                      });
  }

  HttpFixture server;
};

TEST_F(RestRequestStream, SuccessDeliversTheBodyAndLeavesErrorStrAlone) {
  const std::string body = Bytes(300000);
  server.Route("/file", HttpResponse::Text(body, "application/octet-stream"));
  // The old file is longer than the body, so an exact match afterwards shows the target was
  // truncated.
  WriteFile("download.bin", std::string(500000, 'z'));  // truncated, not overwritten in place
  for (const auto& op : AllOperations()) {
    if (op.text) continue;
    std::string errorStr = "kept";
    const std::string name = op.name;
    bool ok = false;
    std::string got;
    if (name == "GetMemStream") {
      // GetMemStream appends to the string it is given, so the prefix must survive.
      got = "prefix:";  // appended to, not rewound
      ok = RestRequest()->Ref().GetMemStream(server.Url("/file"), got, {}, errorStr);
      EXPECT_EQ(got, "prefix:" + body);
    } else {
      ok = name == "GetFileStream"
               ? RestRequest()->Ref().GetFileStream(server.Url("/file"), Target(), {}, errorStr)
               : RestRequest()->Ref().GetFileStreamProgress(server.Url("/file"), Target(), {},
                                                            errorStr, nullptr);
      EXPECT_EQ(ReadFile(Target()), body) << name;
    }
    EXPECT_TRUE(ok) << name;
    // On success the error string is never written.
    EXPECT_EQ(errorStr, "kept") << name;
  }
}

// The sockets of this process connected to `port`, each with whether it is
// close-on-exec.
std::vector<bool> SocketsToPort(uint16_t port) {
  std::vector<bool> found;
  // Every descriptor is tried. getpeername fails on non-sockets, including the directory's own
  // descriptor, and those are skipped, as are peers that are not IPv4 on the given port.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.ss_family != AF_INET || ntohs(reinterpret_cast<sockaddr_in&>(peer).sin_port) != port)
      continue;
    found.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  return found;
}

TEST_F(RestRequestStream, ConnectionsAreCloseOnExec) {
  server.Route("/file", HttpResponse::Text(Bytes(300000), "application/octet-stream"));
  std::vector<bool> sockets;
  std::string error;
  std::vector<int32_t> seen;
  // Sampled from inside the progress callback, while the transfer's connection is still open.
  ASSERT_TRUE(Download("/file", error, seen, [&](int32_t) {
    if (sockets.empty()) sockets = SocketsToPort(server.Port());
  })) << error;
  ASSERT_FALSE(sockets.empty());
  for (const bool closeOnExec : sockets) EXPECT_TRUE(closeOnExec);
}

TEST_F(RestRequestStream, ErrorStatusGivesFalseAndKeepsTheErrorBodyOut) {
  struct Case {
    int status;
    const char* reason;
  };
  for (const Case c : {Case{404, "Not Found"}, Case{500, "Internal Server Error"},
                       Case{301, "Moved Permanently"}, Case{302, "Found"}}) {
    HttpResponse r = HttpResponse::Failure(c.status, c.reason);
    r.Body = "error page body";
    // 3xx answers carry a Location header, and the check at 729 shows stream operations never
    // follow it.
    if (c.status / 100 == 3) r.Headers.emplace_back("Location", "/elsewhere");
    server.Route("/fail", r);
    for (const auto& op : AllOperations()) {
      if (op.text) continue;
      // The target holds old content before each run, yet the body is expected empty and the error
      // page never reaches it.
      WriteFile("download.bin", "old content");
      const Outcome out = op.run(RestRequest()->Ref(), server.Url("/fail"), Target());
      EXPECT_FALSE(out.ok) << op.name << " " << c.status;
      EXPECT_EQ(out.message, "HTTP/1.1 " + std::to_string(c.status) + " " + c.reason) << op.name;
      EXPECT_EQ(out.body, "") << op.name << " " << c.status;
    }
  }
  EXPECT_EQ(server.RequestCount("/elsewhere"), 0u);  // redirects are not followed
}

// With 1000 bytes declared, pieces of 400, 400 and 200 give 40, 80 and 100, and the end repeats
// 100.
TEST_F(RestRequestStream, DeclaredLengthReportsEachPieceThenOneHundredTwice) {
  HttpResponse r = HttpResponse::Text(Bytes(1000));
  r.Pieces = {400, 400, 200};
  server.Route("/pieces", r);
  std::string error;
  std::vector<int32_t> seen;
  ASSERT_TRUE(Download("/pieces", error, seen)) << error;
  EXPECT_EQ(ReadFile(Target()), Bytes(1000));
  // Pieces that arrive together are reported once, so 40 or 80 may be
  // missing, but nothing else may appear and the end is reported twice.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_THAT(seen, ::testing::Each(::testing::AnyOf(40, 80, 100)));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::vector<int32_t>(seen.end() - 2, seen.end()), (std::vector<int32_t>{100, 100}));
}

TEST_F(RestRequestStream, UndeclaredLengthReportsOnlyTheEnd) {
  // Neither chunked nor close-delimited framing declares a length, so only the end's 100 is
  // reported.
  for (auto framing : {HttpResponse::BodyFraming::Chunked, HttpResponse::BodyFraming::Close}) {
    HttpResponse r = HttpResponse::Text(Bytes(1000));
    r.Framing = framing;
    r.Pieces = {400, 400};
    server.Route("/undeclared", r);
    std::string error;
    std::vector<int32_t> seen;
    ASSERT_TRUE(Download("/undeclared", error, seen)) << error;
    EXPECT_EQ(seen, std::vector<int32_t>{100});
    EXPECT_EQ(ReadFile(Target()), Bytes(1000));
  }
}

TEST_F(RestRequestStream, RaisingCallbackEndsTheTransferAndKeepsThePartialFile) {
  HttpResponse r = HttpResponse::Text(Bytes(1000));
  r.Pieces = {400, 400, 200};
  server.Route("/pieces", r);
  std::string error = "untouched";
  std::vector<int32_t> seen;
  const bool ok = Download("/pieces", error, seen, [&](int32_t) {
    // Throws on the first report; the transfer stops, the message becomes the error, and the end
    // still reports 100.
    if (seen.size() == 1) throw std::runtime_error("Installation cancelled");
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "Installation cancelled");
  ASSERT_EQ(seen.size(), 2u);  // the raise, then the end
  EXPECT_EQ(seen[1], 100);
  // Everything up to the piece that raised is on disk, nothing after it.
  EXPECT_EQ(ReadFile(Target()), Bytes(static_cast<size_t>(seen[0]) * 10));
}

TEST_F(RestRequestStream, RaiseAtTheEndReplacesTheEarlierOne) {
  HttpResponse r = HttpResponse::Text(Bytes(1000));
  r.Pieces = {400, 600};
  server.Route("/pieces", r);
  std::string error;
  std::vector<int32_t> seen;
  // The first report throws "first" and the end throws "second". The error keeps the later one.
  EXPECT_FALSE(Download("/pieces", error, seen, [&](int32_t) {
    throw std::runtime_error(seen.size() == 1 ? "first" : "second");
  }));
  EXPECT_EQ(error, "second");

  // A raise at the end alone fails an otherwise complete download.
  error.clear();
  seen.clear();
  EXPECT_FALSE(Download("/pieces", error, seen, [&](int32_t p) {
    // Throws only at the second 100 in a row, which is the final report after a complete body.
    if (p == 100 && seen.size() >= 2 && seen[seen.size() - 2] == 100)
      throw std::runtime_error("late");
  }));
  EXPECT_EQ(error, "late");
}

TEST_F(RestRequestStream, UncreatableTargetRaisesBeforeAnyRequest) {
  // The folder does not exist, so the target cannot be created. The call raises an Error naming
  // the path, leaves the error string alone and sends nothing.
  const std::string missing = (Dir() / "no" / "such" / "folder" / "file.bin").string();
  std::string error = "untouched";
  EXPECT_THROW(RestRequest()->Ref().GetFileStream(server.Url("/x"), missing, {}, error), Error);
  try {
    RestRequest()->Ref().GetFileStreamProgress(server.Url("/x"), missing, {}, error, nullptr);
    ADD_FAILURE() << "no raise";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr(missing));
  }
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(RestRequestStream, ResetMidBodyFailsAndLeavesWhatArrived) {
  HttpResponse r = HttpResponse::Text(Bytes(1000));
  r.Pieces = {500};
  // The 200 ms gap lets the first 500 bytes land before the reset. Stream operations keep those
  // bytes, and text operations report only the failure.
  r.ResetAfter = 500;
  server.Route("/reset", r);
  server.SetPieceGap(std::chrono::milliseconds(200));  // let the first piece land first
  for (const auto& op : AllOperations()) {
    const Outcome out = op.run(RestRequest()->Ref(), server.Url("/reset"), Target());
    EXPECT_FALSE(out.ok) << op.name;
    EXPECT_FALSE(out.message.empty()) << op.name;
    if (!op.text) {
      EXPECT_EQ(out.body, Bytes(500)) << op.name;
    }
  }
}

TEST_F(RestRequestStream, StalledTransferEndsAtTheLowSpeedLimit) {
  HttpResponse r = HttpResponse::Text(Bytes(1000));
  // After 100 of 1000 bytes the server goes silent. With a one-second low-speed limit the transfer
  // ends with 10 and then the end's 100.
  r.StallAfter = 100;
  server.Route("/stall", r);
  TClientSettings s = Settings();
  s.LowSpeedTimeSeconds = 1;
  UseSettings(s);
  std::string error;
  std::vector<int32_t> seen;
  EXPECT_FALSE(Download("/stall", error, seen));
  EXPECT_THAT(error, HasSubstr("too slow"));
  EXPECT_EQ(ReadFile(Target()), Bytes(100));
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 100}));
}

TEST_F(RestRequestStream, StopEndsATransferThatReceivesNothing) {
  // Headers, then silence: without the stop only the low-speed limit (far
  // beyond this test) would end these. The stop is requested once the
  // request has reached the server.
  HttpResponse r = HttpResponse::Text(Bytes(1000));
  r.StallAfter = 0;
  TClientSettings s = Settings();
  s.LowSpeedTimeSeconds = 120;
  UseSettings(s);
  for (const auto& op : AllOperations()) {
    std::stop_source stop;
    // The route is replaced for each operation, and the handler requests the stop only once the
    // request has arrived. r is captured by copy, so the handler does not depend on the loop's
    // local. StallAfter 0 means headers only, so only the stop can end the wait.
    server.Route("/silent", [&stop, r](const HttpRequest&) {
      stop.request_stop();
      return r;
    });
    auto holder = RestRequest();
    holder->Ref().StopOn(stop.get_token());
    const Outcome out = op.run(holder->Ref(), server.Url("/silent"), Target());
    EXPECT_FALSE(out.ok) << op.name;
    EXPECT_EQ(out.message, kOperationAborted) << op.name;
    EXPECT_EQ(out.body, "") << op.name;
  }
}

}  // namespace
}  // namespace orva::api::testing
