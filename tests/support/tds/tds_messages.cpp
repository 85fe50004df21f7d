/*
 * Decodes a client's LOGIN7 and builds the server's PRELOGIN answer, login token streams and
 * packet framing for a TDS login responder. Every reply is assembled with the local Writer, which
 * appends little- or big-endian integers and UTF-16LE text to one byte vector and back-fills u16
 * token lengths. Token builders (LoginSuccessTokens, ErrorToken, DoneToken) each return a bare
 * token stream; callers concatenate them and pass the whole message to Packetize, which adds the
 * 8-byte packet headers. Reads from the wire are bounded by ParseLogin7's size checks before any
 * field is touched.
 */
#include "tests/support/tds/tds_messages.h"

#include <algorithm>
#include <cstddef>

#include "core/utf8.h"

namespace orva::test::tds {
namespace {

// Fixed part of LOGIN7 up to and including the Database field (TDS 7.0 has 86
// bytes in all, later versions 94; only the fields below offset 72 are read).
constexpr std::size_t kLogin7MinFixed = 72;

// No bounds check here: callers must guarantee at and at + 1 are inside p.
std::uint16_t ReadU16Le(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

// Like ReadU16Le, requires four readable bytes from at; each byte is widened before shifting so
// bit 31 is set without signed overflow.
std::uint32_t ReadU32Le(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
         (static_cast<std::uint32_t>(p[at + 2]) << 16) |
         (static_cast<std::uint32_t>(p[at + 3]) << 24);
}

// A LOGIN7 string field: (offset u16, length u16 in UTF-16 units) at `at`.
std::optional<std::span<const std::uint8_t>> StringField(std::span<const std::uint8_t> p,
                                                         std::size_t at) {
  // The offset is relative to the start of the LOGIN7 payload, which is why the span passed in
  // must begin there.
  const std::size_t offset = ReadU16Le(p, at);
  const std::size_t bytes = std::size_t{ReadU16Le(p, at + 2)} * 2;
  // An empty field is accepted whatever its offset, so a client may leave the offset at zero or
  // anywhere.
  if (bytes == 0) return std::span<const std::uint8_t>{};
  // Checking offset first keeps p.size() - offset from wrapping below zero.
  if (offset > p.size() || bytes > p.size() - offset) return std::nullopt;
  return p.subspan(offset, bytes);
}

// Appends to one owned buffer; Data() hands it out, so each builder moves it away once it has
// finished writing.
class Writer {
 public:
  void U8(std::uint8_t v) { b_.push_back(v); }
  void U16Le(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U16Be(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
  }
  void U32Le(std::uint32_t v) {
    U16Le(static_cast<std::uint16_t>(v));
    U16Le(static_cast<std::uint16_t>(v >> 16));
  }
  void U32Be(std::uint32_t v) {
    U16Be(static_cast<std::uint16_t>(v >> 16));
    U16Be(static_cast<std::uint16_t>(v));
  }
  void U64Le(std::uint64_t v) {
    U32Le(static_cast<std::uint32_t>(v));
    U32Le(static_cast<std::uint32_t>(v >> 32));
  }
  void Utf16(const std::u16string& s) {
    for (char16_t c : s) U16Le(static_cast<std::uint16_t>(c));
  }
  // B_VARCHAR: length in UTF-16 units as one byte; longer texts are cut.
  void BVarchar(std::u16string s) {
    if (s.size() > 255) s.resize(255);
    U8(static_cast<std::uint8_t>(s.size()));
    Utf16(s);
  }
  void UsVarchar(std::u16string s) {
    if (s.size() > 0xFFFF) s.resize(0xFFFF);
    U16Le(static_cast<std::uint16_t>(s.size()));
    Utf16(s);
  }
  // Tokens carry a u16 length of what follows; Begin/End fill it in afterwards.
  std::size_t BeginLength() {
    U16Le(0);
    return b_.size();
  }
  // Writes the byte count since start into the two placeholder bytes before it, low byte first.
  void EndLength(std::size_t start) {
    const auto len = static_cast<std::uint16_t>(b_.size() - start);
    b_[start - 2] = static_cast<std::uint8_t>(len);
    b_[start - 1] = static_cast<std::uint8_t>(len >> 8);
  }
  Bytes& Data() { return b_; }

 private:
  Bytes b_;
};

// Writes token 0xE3 whose u16 length covers the type byte and both B_VARCHAR values;
// LoginSuccessTokens uses type 1 with the database and type 4 with the packet size.
void EnvChange(Writer& w, std::uint8_t type, const std::string& newValue,
               const std::string& oldValue) {
  w.U8(0xE3);
  const auto start = w.BeginLength();
  w.U8(type);
  w.BVarchar(Utf8ToUtf16(newValue));
  w.BVarchar(Utf8ToUtf16(oldValue));
  w.EndLength(start);
}

}  // namespace

// Swaps the two nibbles, then XORs with 0xA5: 0x12 becomes 0x21, then 0x84. ParseLogin7 undoes the
// steps in reverse order.
std::uint8_t ObfuscatePasswordByte(std::uint8_t b) {
  return static_cast<std::uint8_t>(((b << 4) | (b >> 4)) ^ 0xA5);
}

// Compares only the top byte: 0x74000004 gives 0x74, so true; 0x71000001 gives false.
bool IsTds72OrLater(std::uint32_t tdsVersion) { return (tdsVersion >> 24) >= 0x72; }

std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes) {
  // An odd trailing byte is dropped, since the unit count is bytes.size() / 2.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(ReadU16Le(bytes, i * 2));
  return utf8::FromUtf16(units);
}

std::u16string Utf8ToUtf16(const std::string& text) { return utf8::ToUtf16(text); }

std::optional<Login7> ParseLogin7(std::span<const std::uint8_t> payload) {
  // Offsets 4, 8, 40, 44 and 68 are all read below, the last field ending at byte 72, so this
  // check covers every read.
  if (payload.size() < kLogin7MinFixed) return std::nullopt;
  // The declared length may be shorter than what arrived, never longer.
  const std::uint32_t declared = ReadU32Le(payload, 0);
  if (declared < kLogin7MinFixed || declared > payload.size()) return std::nullopt;
  // Field offsets are then validated against the declared length, not the bytes that arrived, so
  // data past the message is never picked up.
  const auto p = payload.first(declared);

  Login7 login;
  login.TdsVersion = ReadU32Le(p, 4);
  login.PacketSize = ReadU32Le(p, 8);
  const auto user = StringField(p, 40);
  const auto password = StringField(p, 44);
  const auto database = StringField(p, 68);
  if (!user || !password || !database) return std::nullopt;

  login.UserName = Utf16LeToUtf8(*user);
  Bytes clear(password->begin(), password->end());
  for (auto& b : clear) {
    b ^= 0xA5;
    b = static_cast<std::uint8_t>((b << 4) | (b >> 4));
  }
  login.Password = Utf16LeToUtf8(clear);
  login.Database = Utf16LeToUtf8(*database);
  return login;
}

Bytes PreloginReply() {
  // Options: VERSION, ENCRYPTION, INSTOPT, THREADID (empty), MARS, terminator.
  constexpr std::uint16_t kHeader = 5 * 5 + 1;
  struct Option {
    std::uint8_t token;
    Bytes data;
  };
  const Option options[] = {
      {0, {16, 0, 0x0F, 0xA0, 0, 0}},  // server version 16.0.4000, sub-build 0
      {1, {2}},                        // ENCRYPTION: not supported
      {2, {0}},                        // INSTOPT: empty, NUL-terminated
      {3, {}},                         // THREADID
      {4, {0}},                        // MARS: off
  };
  Writer w;
  // Offsets are cumulative from the header end: VERSION at 26 (6 bytes), ENCRYPTION 32, INSTOPT
  // 33, THREADID 34 (empty), MARS also 34; total 35 bytes.
  std::uint16_t offset = kHeader;
  for (const auto& o : options) {
    w.U8(o.token);
    w.U16Be(offset);
    w.U16Be(static_cast<std::uint16_t>(o.data.size()));
    offset = static_cast<std::uint16_t>(offset + o.data.size());
  }
  w.U8(0xFF);
  // Option data follows the header in the same order as the entries, matching the offsets computed
  // above.
  for (const auto& o : options) w.Data().insert(w.Data().end(), o.data.begin(), o.data.end());
  return std::move(w.Data());
}

// The stream is database change, LOGINACK, packet-size change, then a final DONE sized for the
// client's TDS version.
Bytes LoginSuccessTokens(const Login7& login, const std::string& database,
                         std::uint32_t packetSize) {
  Writer w;
  EnvChange(w, 1, database, "master");

  w.U8(0xAD);  // LOGINACK
  const auto start = w.BeginLength();
  w.U8(1);  // T-SQL
  // Echoes the client's version back in big-endian order, unlike the other little-endian fields.
  w.U32Be(login.TdsVersion);
  w.BVarchar(u"Microsoft SQL Server");
  w.U8(16);  // program version 16.0.4000
  w.U8(0);
  w.U8(0x0F);
  w.U8(0xA0);
  w.EndLength(start);

  const auto size = std::to_string(packetSize);
  // Old and new packet size are the same string, the size the caller settled on.
  EnvChange(w, 4, size, size);
  auto tokens = std::move(w.Data());
  const auto done = DoneToken(kDoneFinal, IsTds72OrLater(login.TdsVersion));
  tokens.insert(tokens.end(), done.begin(), done.end());
  return tokens;
}

Bytes ErrorToken(std::int32_t number, std::uint8_t state, std::uint8_t severity,
                 const std::string& message, bool wide) {
  Writer w;
  w.U8(0xAA);
  const auto start = w.BeginLength();
  w.U32Le(static_cast<std::uint32_t>(number));
  w.U8(state);
  w.U8(severity);
  w.UsVarchar(Utf8ToUtf16(message));
  w.BVarchar(u"ORVA-TDS");  // server name
  w.BVarchar(u"");          // procedure name
  // The line number field is 4 bytes for TDS 7.2 and later, 2 bytes before.
  if (wide)
    w.U32Le(1);
  else
    w.U16Le(1);
  w.EndLength(start);
  return std::move(w.Data());
}

Bytes DoneToken(std::uint16_t status, bool wide) {
  Writer w;
  w.U8(0xFD);
  w.U16Le(status);
  w.U16Le(0);  // current command
  // The row count is 8 bytes when wide, otherwise 4.
  if (wide)
    w.U64Le(0);
  else
    w.U32Le(0);
  return std::move(w.Data());
}

Bytes Packetize(std::uint8_t type, const Bytes& payload, std::uint16_t spid,
                std::uint32_t packetSize) {
  // The size is clamped to 512..32767 before the 8-byte header is taken off: 100 gives 504 payload
  // bytes per packet, 4096 gives 4088.
  const std::size_t room = std::clamp<std::uint32_t>(packetSize, 512, 32767) - 8;
  Bytes out;
  std::size_t pos = 0;
  std::uint8_t packetId = 1;
  // A do-while so an empty payload still yields one header-only packet marked last.
  do {
    // With room 4088 and a 5000-byte payload, the first packet carries 4088 bytes with status 0
    // and length 4096, the second 912 bytes with status 1 and length 920.
    const std::size_t n = std::min(room, payload.size() - pos);
    const bool last = pos + n == payload.size();
    const auto length = static_cast<std::uint16_t>(n + 8);
    out.insert(out.end(), {type, static_cast<std::uint8_t>(last ? 1 : 0),
                           static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(spid >> 8),
                           static_cast<std::uint8_t>(spid), packetId++, 0});
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(pos),
               payload.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < payload.size());
  return out;
}

}  // namespace orva::test::tds
