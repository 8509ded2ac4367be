/*
 * Signs and checks compact HS256 tokens. signJwt joins a fixed header and the claims as base64url
 * parts and appends their HMAC-SHA256 under the secret. verifyJwt checks a token in a fixed order
 * (shape, decoding, algorithm, signature, then claims) and returns the first failure as a
 * JwtError, which jwtErrorText turns into a message.
 */
#include "jwt.h"

#include "crypto.h"

namespace pagora::cloud {

std::string signJwt(const nlohmann::json& claims, const std::string& secret) {
  // Built once, so every token signed here carries the same header part.
  static const std::string header = base64urlEncode(R"({"alg":"HS256","typ":"JWT"})");
  std::string input = header + "." + base64urlEncode(claims.dump());
  return input + "." + base64urlEncode(hmacSha256(secret, input));
}

JwtResult verifyJwt(const std::string& token, const std::string& secret, int64_t now,
                    const std::string& audience, int64_t leeway) {
  JwtResult r;
  auto d1 = token.find('.');
  auto d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
  // Exactly two dots are required: "a.b.c" passes, while "a.b" or "a.b.c.d" is Malformed, as is
  // any token over 16384 bytes.
  if (d1 == std::string::npos || d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos ||
      token.size() > 16384) {
    r.error = JwtError::Malformed;
    return r;
  }
  auto header = base64urlDecode(std::string_view(token).substr(0, d1));
  auto payload = base64urlDecode(std::string_view(token).substr(d1 + 1, d2 - d1 - 1));
  auto sig = base64urlDecode(std::string_view(token).substr(d2 + 1));
  if (!header || !payload || !sig) {
    r.error = JwtError::Malformed;
    return r;
  }
  nlohmann::json h = nlohmann::json::parse(*header, nullptr, false);
  if (!h.is_object()) {
    r.error = JwtError::Malformed;
    return r;
  }
  // The algorithm is fixed by the server, never chosen by the token.
  if (!h.contains("alg") || h["alg"] != "HS256") {
    r.error = JwtError::Algorithm;
    return r;
  }
  // The MAC covers the header and payload text as sent, up to the second dot, so the claims are
  // parsed only after the signature holds.
  std::string expected = hmacSha256(secret, std::string_view(token).substr(0, d2));
  if (!constantTimeEqual(expected, *sig)) {
    r.error = JwtError::Signature;
    return r;
  }
  nlohmann::json c = nlohmann::json::parse(*payload, nullptr, false);
  if (!c.is_object()) {
    r.error = JwtError::Malformed;
    return r;
  }
  if (!c.contains("exp") || !c["exp"].is_number()) {
    r.error = JwtError::MissingExpiry;
    return r;
  }
  // Expired when exp plus leeway is not past now: exp 1000 with leeway 30 fails at now 1030 and
  // passes at now 1029.
  if (c["exp"].get<double>() + static_cast<double>(leeway) <= static_cast<double>(now)) {
    r.error = JwtError::Expired;
    return r;
  }
  if (!audience.empty()) {
    bool match = false;
    if (c.contains("aud")) {
      const auto& a = c["aud"];
      if (a.is_string()) match = a == audience;
      // An array aud matches when any one element equals the audience.
      if (a.is_array())
        for (const auto& x : a) match = match || x == audience;
    }
    if (!match) {
      r.error = JwtError::Audience;
      return r;
    }
    // Only when an audience is asked for must the claims also carry role "authenticated" and a
    // string sub.
    if (!c.contains("role") || c["role"] != "authenticated" || !c.contains("sub") || !c["sub"].is_string()) {
      r.error = JwtError::Role;
      return r;
    }
  }
  r.claims = std::move(c);
  return r;
}

const char* jwtErrorText(JwtError e) {
  switch (e) {
    case JwtError::None:
      return "ok";
    case JwtError::Malformed:
      return "invalid JWT: unable to parse";
    case JwtError::Algorithm:
      return "invalid JWT: signing method not allowed";
    case JwtError::Signature:
      return "invalid JWT: signature is invalid";
    case JwtError::Expired:
      return "JWT expired";
    case JwtError::MissingExpiry:
      return "invalid JWT: missing expiry";
    case JwtError::Audience:
      return "invalid JWT: wrong audience";
    case JwtError::Role:
      return "invalid JWT: role not allowed";
  }
  // Reached only for a value outside the listed enumerators.
  return "invalid JWT";
}

}  // namespace pagora::cloud
