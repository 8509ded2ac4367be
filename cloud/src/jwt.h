#pragma once
// HS256 JSON Web Tokens. Only HS256 is ever accepted; signatures are compared in constant time.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pagora::cloud {

enum class JwtError { None, Malformed, Algorithm, Signature, Expired, MissingExpiry, Audience, Role };

struct JwtResult {
  JwtError error = JwtError::None;
  nlohmann::json claims;
  bool ok() const { return error == JwtError::None; }
};

std::string signJwt(const nlohmann::json& claims, const std::string& secret);

// `audience` empty skips the audience check (signed storage links carry none). `leeway` seconds are
// allowed past `exp` for clock drift.
JwtResult verifyJwt(const std::string& token, const std::string& secret, int64_t now,
                    const std::string& audience, int64_t leeway = 30);

const char* jwtErrorText(JwtError e);

}  // namespace pagora::cloud
