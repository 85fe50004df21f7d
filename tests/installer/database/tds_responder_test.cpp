// The login responder's own behaviour on input the FreeTDS driver never sends:
// malformed LOGIN7 messages and clients that stay connected at shutdown.
#include "tests/support/tds/tds_responder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "tests/support/tds/tds_messages.h"

namespace orva::test::tds {
namespace {

// Writes v little-endian at byte offset at, which must already exist in b.
void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, so the 32-bit value is little-endian too.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  PutU16(b, at, static_cast<std::uint16_t>(v));
  PutU16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A LOGIN7 as a TDS 7.4 client builds it, with only the fields the responder reads.
Bytes MakeLogin7(const std::string& user, const std::string& password, const std::string& db) {
  // The 94-byte fixed part, all zero. Variable data is appended after it.
  Bytes b(94, 0);
  // Read back as TdsVersion by the test below.
  PutU32(b, 4, 0x74000004);
  PutU32(b, 8, 4096);
  // Stores the offset where the text will begin and its length in UTF-16 units, then appends each
  // unit low byte first. For user "app" the offset is 94 and the length 3 (6 bytes), so the
  // password starts at 100.
  auto add = [&b](std::size_t field, const std::u16string& text, bool obfuscate) {
    PutU16(b, field, static_cast<std::uint16_t>(b.size()));
    PutU16(b, field + 2, static_cast<std::uint16_t>(text.size()));
    for (char16_t c : text) {
      for (auto byte : {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)})
        b.push_back(obfuscate ? ObfuscatePasswordByte(byte) : byte);
    }
  };
  add(40, Utf8ToUtf16(user), false);
  add(44, Utf8ToUtf16(password), true);
  add(68, Utf8ToUtf16(db), false);
  // The total length goes in last, once all variable data is appended.
  PutU32(b, 0, static_cast<std::uint32_t>(b.size()));
  return b;
}

TEST(Login7, DecodesUserDatabaseAndObfuscatedPassword) {
  // Non-ASCII, ";" and "}" in the password must come back unchanged after decoding.
  const auto login = ParseLogin7(MakeLogin7("app", "Pässwörd;1}", "Bücher"));
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->UserName, "app");
  EXPECT_EQ(login->Password, "Pässwörd;1}");
  EXPECT_EQ(login->Database, "Bücher");
  EXPECT_EQ(login->TdsVersion, 0x74000004u);
}

TEST(Login7, OutOfBoundsFieldsAreRejected) {
  const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> corruptions = {
      {"shorter than the fixed part", [](Bytes& b) { b.resize(60); }},
      {"declared length past the end", [](Bytes& b) { PutU32(b, 0, 0xFFFF); }},
      {"declared length below the fixed part", [](Bytes& b) { PutU32(b, 0, 10); }},
      {"user offset past the end", [](Bytes& b) { PutU16(b, 40, 0xFFF0); }},
      {"password length past the end", [](Bytes& b) { PutU16(b, 46, 0x7FFF); }},
      {"database runs one byte over",
       [](Bytes& b) {
         // Database text starts at the last byte, and one UTF-16 unit needs two bytes, so it runs
         // one byte past the end.
         PutU16(b, 68, static_cast<std::uint16_t>(b.size() - 1));
         PutU16(b, 70, 1);
       }},
  };
  // Each corruption is applied to a fresh, valid message.
  for (const auto& [what, corrupt] : corruptions) {
    Bytes b = MakeLogin7("app", "secret", "Sales");
    corrupt(b);
    EXPECT_FALSE(ParseLogin7(b).has_value()) << what;
  }
}

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // The result is kept rather than asserted, so each test decides how to react.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool Connected() const { return connected_; }
  void Send(const Bytes& b) {
    // MSG_NOSIGNAL makes a closed peer give an error here instead of raising SIGPIPE.
    ASSERT_EQ(::send(fd_, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
  }
  // Half-closes: the server sees the end of input while replies can still be read.
  void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
  // One packet: its header, then as many bytes as the header announces.
  Bytes ReceivePacket() {
    Bytes packet(8);
    if (!ReceiveExact(packet.data(), 8)) return {};
    // The packet length is big-endian in header bytes 2 and 3 and counts the 8-byte header.
    // Anything shorter than the header is rejected.
    const std::size_t length = (std::size_t{packet[2]} << 8) | packet[3];
    if (length < 8) return {};
    packet.resize(length);
    if (!ReceiveExact(packet.data() + 8, length - 8)) return {};
    return packet;
  }
  // Everything the server sends until it closes the connection.
  Bytes ReceiveAll() {
    Bytes all;
    std::uint8_t buf[4096];
    // Reads until recv returns 0 (the peer closed) or an error.
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) all.insert(all.end(), buf, buf + n);
    return all;
  }

 private:
  bool ReceiveExact(std::uint8_t* out, std::size_t n) {
    // recv may return fewer bytes than asked, so it loops until all n have arrived. An early close
    // or error gives false.
    for (ssize_t got; n > 0; out += got, n -= static_cast<std::size_t>(got)) {
      if ((got = ::recv(fd_, out, n, 0)) <= 0) return false;
    }
    return true;
  }

  int fd_;
  bool connected_ = false;
};

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// The first client sends a login whose user offset points past the end. It must get an error
// reply, after which the server closes. A second client on the same responder must still be
// served.
TEST(TdsResponder, MalformedLoginIsRefusedAndTheNextClientStillServed) {
  TdsResponder responder({{"app", "secret", "Sales"}});
  {
    RawClient client(responder.Port());
    ASSERT_TRUE(client.Connected());
    Bytes login = MakeLogin7("app", "secret", "Sales");
    PutU16(login, 40, 0xFFF0);
    client.Send(Packetize(kLogin7, login, 0, 4096));
    // ReceiveAll ends only because the server closes after the failed login.
    const Bytes reply = client.ReceiveAll();  // ends: the server closes after a failed login
    ASSERT_GE(reply.size(), 8u);
    EXPECT_EQ(reply[0], kTabularResult);
    // The malformed login yields no user name, so the message names an empty user.
    EXPECT_TRUE(Contains(reply, ErrorToken(18456, 1, 14, "Login failed for user ''.", true)));
    EXPECT_TRUE(Contains(reply, DoneToken(kDoneError, true)));
  }
  {
    RawClient client(responder.Port());
    // Upper-case user and lower-case database still match the account "app"/"Sales".
    client.Send(Packetize(kLogin7, MakeLogin7("APP", "secret", "sales"), 0, 4096));
    client.Send(Packetize(kSqlBatch, Bytes{'s', 0}, 0, 4096));
    // After the batch, the half-close lets the server finish, so ReceiveAll returns.
    client.ShutdownWrite();
    const Bytes reply = client.ReceiveAll();
    // LOGINACK: T-SQL interface, the TDS version the client asked for (big-endian)
    EXPECT_TRUE(Contains(reply, Bytes{0x01, 0x74, 0x00, 0x00, 0x04}));
    EXPECT_TRUE(Contains(reply, DoneToken(kDoneFinal, true)));
  }
  EXPECT_EQ(responder.LoginCount(), 2);
  const auto attempts = responder.Attempts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_FALSE(attempts[0].Accepted);
  EXPECT_TRUE(attempts[1].Accepted);  // user and database names ignore case
}

TEST(TdsResponder, StopsWhileAClientStaysConnected) {
  // Held on the heap so it can be destroyed while the client is still connected.
  auto responder = std::make_unique<TdsResponder>(std::vector<Account>{{"app", "pw", "Sales"}});
  RawClient idle(responder->Port());
  ASSERT_TRUE(idle.Connected());
  // A prelogin is answered first, so the connection is known to be served before the stop.
  idle.Send(Packetize(kPrelogin, Bytes{0xFF}, 0, 4096));
  const Bytes answer = idle.ReceivePacket();
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer[0], kTabularResult);
  responder->Stop();  // must not wait for the client to hang up
  responder.reset();
  // An empty read means the server closed the connection without sending anything more.
  EXPECT_TRUE(idle.ReceiveAll().empty());  // the server closed the connection
}

}  // namespace
}  // namespace orva::test::tds
