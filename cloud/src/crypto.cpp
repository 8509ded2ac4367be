/*
 * Encoding, hashing, randomness, ID and time helpers for the server, built on OpenSSL and
 * libsodium. Base64url and base64 decoding share one bit-accumulating decoder driven by
 * compile-time byte-to-value tables, one per alphabet. Random bytes and password hashing first
 * make sure libsodium has been initialised, once per process. Password hashing and verification
 * both pass through one process-wide gate of four slots, so at most four run at once and other
 * callers block until a slot frees. Time helpers convert between milliseconds since the epoch and
 * UTC ISO-8601 text.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace pagora::cloud {
namespace {

constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kB64Std[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every request's token is decoded, so each alphabet has a table from byte to value (-1: not in it).
struct DecodeTable {
  // Bytes outside the alphabet keep -1, which decodeWith treats as invalid input.
  std::array<int8_t, 256> value{};
  explicit constexpr DecodeTable(const char* alphabet) {
    value.fill(-1);
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kB64UrlTable(kB64Url);
constexpr DecodeTable kB64StdTable(kB64Std);

std::optional<std::string> decodeWith(std::string_view text, const DecodeTable& table) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  // Each character adds 6 bits; a byte is emitted whenever 8 are held, so "TWE" (18 bits) gives 2
  // bytes with 2 bits left over.
  for (char c : text) {
    int v = table.value[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Lengths of 4k+1 characters leave 6 unused bits, e.g. 5 characters make 30 bits, 3 bytes and 6
  // left, and are refused.
  if (bits >= 6) return std::nullopt;  // a lone trailing character carries no whole byte
  return out;
}

struct SodiumInit {
  SodiumInit() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  }
};
const SodiumInit& sodium() {
  // A function-local static runs sodium_init once, even with concurrent callers; if it throws, the
  // next call tries again.
  static SodiumInit init;
  return init;
}

// A counting semaphore: acquire blocks while no slot is free, release returns one and wakes one
// waiter.
class HashGate {
 public:
  explicit HashGate(int slots) : free_(slots) {}
  void acquire() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void release() {
    {
      std::lock_guard lock(m_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int free_;
};
HashGate& hashGate() {
  static HashGate gate(4);
  return gate;
}
// Holding the slot for the object's lifetime returns it even when hashing throws.
struct GateHold {
  GateHold() { hashGate().acquire(); }
  ~GateHold() { hashGate().release(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
};

}  // namespace

std::string base64urlEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  uint32_t acc = 0;
  int bits = 0;
  // Emits a character per 6 bits and writes no '=' padding: one byte (8 bits) gives one character
  // plus a second from the last 2 bits shifted up with zeros.
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kB64Url[(acc >> bits) & 0x3F]);
    }
  }
  if (bits > 0) out.push_back(kB64Url[(acc << (6 - bits)) & 0x3F]);
  return out;
}

std::optional<std::string> base64urlDecode(std::string_view text) {
  return decodeWith(text, kB64UrlTable);
}

std::optional<std::string> base64Decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return decodeWith(text, kB64StdTable);
}

std::string sha256(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string sha256Hex(std::string_view data) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string raw = sha256(data), out;
  for (unsigned char c : raw) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string randomBytes(size_t n) {
  sodium();
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::string randomToken(size_t n) {
  return base64urlEncode(randomBytes(n));
}

// Sets the version nibble to 4 and the top two bits of byte 8 to 10, then prints hex with dashes
// before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 form.
std::string newUuid() {
  std::string b = randomBytes(16);
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    unsigned char c = static_cast<unsigned char>(b[i]);
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

// Accepts lower-case hex only, the form newUuid produces.
bool isUuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Everything but letters, digits and "-_.~" becomes %XX with upper-case hex: a space becomes
// "%20".
std::string urlEncode(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Different lengths return at once; equal lengths are compared without stopping at the first
// difference.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hashPassword(std::string_view password) {
  sodium();
  GateHold hold;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  // The result is a NUL-terminated string that records its own parameters, which verifyPassword
  // reads back.
  return out;
}

bool verifyPassword(const std::string& hash, std::string_view password) {
  sodium();
  GateHold hold;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& dummyPasswordHash() {
  // Made on first call through hashPassword, so that first call waits for a gate slot like any
  // hash.
  static const std::string hash = hashPassword(randomToken(16));
  return hash;
}

int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
int64_t nowSeconds() {
  return nowMillis() / 1000;
}

std::string isoTime(int64_t millis) {
  time_t secs = static_cast<time_t>(millis / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis % 1000));
  return buf;
}

std::string nowIso() {
  return isoTime(nowMillis());
}

std::optional<int64_t> parseIsoMillis(std::string_view iso) {
  int y, mo, d, h, mi;
  double s;
  std::string copy(iso);
  char tail[16] = {0};
  int n = std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%15s", &y, &mo, &d, &h, &mi, &s, tail);
  // The six fields through the seconds must parse; any suffix such as "Z" is read into tail but
  // optional.
  if (n < 6) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = 0;
  int64_t secs = timegm(&tm);
  // Whole minutes come from timegm, and the seconds with their fraction are added:
  // "…T10:00:00.123Z" adds 123 ms.
  return secs * 1000 + static_cast<int64_t>(s * 1000);
}

}  // namespace pagora::cloud
