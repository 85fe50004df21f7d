// The few TDS messages a SQL Server login needs, from the server's side:
// decoding a client's LOGIN7 and building the PRELOGIN answer, the login
// answers (LOGINACK or ERROR 4060 / 18456) and DONE, cut into packets.
// Everything read from the wire is bounds-checked; malformed input yields
// std::nullopt, never a read past the buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orva::test::tds {

using Bytes = std::vector<std::uint8_t>;

// Client message types (first byte of a packet header).
inline constexpr std::uint8_t kSqlBatch = 0x01;
inline constexpr std::uint8_t kAttention = 0x06;
inline constexpr std::uint8_t kLogin7 = 0x10;
inline constexpr std::uint8_t kPrelogin = 0x12;
inline constexpr std::uint8_t kTabularResult = 0x04;

// DONE status bits.
inline constexpr std::uint16_t kDoneFinal = 0x00;
inline constexpr std::uint16_t kDoneError = 0x02;
inline constexpr std::uint16_t kDoneAttention = 0x20;

struct Login7 {
  std::uint32_t TdsVersion = 0;  // as the client sent it, e.g. 0x74000004
  std::uint32_t PacketSize = 0;
  std::string UserName;  // UTF-8
  std::string Password;  // UTF-8, de-obfuscated
  std::string Database;  // UTF-8, empty when the client named none
};

// Decodes a whole LOGIN7 payload (packet headers removed).
std::optional<Login7> ParseLogin7(std::span<const std::uint8_t> payload);

// The obfuscation a client applies to every byte of the UTF-16LE password.
std::uint8_t ObfuscatePasswordByte(std::uint8_t b);

std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes);
std::u16string Utf8ToUtf16(const std::string& text);

// PRELOGIN answer: no encryption, MARS off.
Bytes PreloginReply();

// Token streams of the login answers. `wide` is true for TDS 7.2 and later
// (64-bit DONE row count, 32-bit ERROR line number).
Bytes LoginSuccessTokens(const Login7& login, const std::string& database,
                         std::uint32_t packetSize);
Bytes ErrorToken(std::int32_t number, std::uint8_t state, std::uint8_t severity,
                 const std::string& message, bool wide);
Bytes DoneToken(std::uint16_t status, bool wide);

bool IsTds72OrLater(std::uint32_t tdsVersion);

// Cuts a message into packets of at most `packetSize` bytes, headers included.
Bytes Packetize(std::uint8_t type, const Bytes& payload, std::uint16_t spid,
                std::uint32_t packetSize);

}  // namespace orva::test::tds
