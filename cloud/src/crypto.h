#pragma once
// Small cryptographic and encoding helpers shared by the whole server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pagora::cloud {

std::string base64urlEncode(std::string_view bytes);
std::optional<std::string> base64urlDecode(std::string_view text);
std::optional<std::string> base64Decode(std::string_view text);  // standard alphabet, padded

std::string sha256(std::string_view data);  // raw 32 bytes
std::string sha256Hex(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);  // raw 32 bytes
std::string randomBytes(size_t n);
std::string randomToken(size_t n = 32);  // base64url of n random bytes
std::string newUuid();                   // lower-case version-4 UUID
bool isUuid(std::string_view s);
std::string urlEncode(std::string_view s);  // every byte but unreserved ones as %XX
bool constantTimeEqual(std::string_view a, std::string_view b);

// Passwords: argon2id at libsodium's interactive limits. Hashing is memory hungry, so at most a
// few run at once; the rest wait their turn.
std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);
// A fixed, valid hash to verify against when the account does not exist, so timing gives nothing away.
const std::string& dummyPasswordHash();

int64_t nowSeconds();
int64_t nowMillis();
std::string isoTime(int64_t millis);  // 2026-12-13T10:00:00.123Z
std::string nowIso();
std::optional<int64_t> parseIsoMillis(std::string_view iso);

}  // namespace pagora::cloud
