/*
 * Tests token signing and verification against a fixed secret and clock. It covers one accepted
 * token, a table of rejected tokens each paired with its expected error, expiry leeway, and tokens
 * without an audience. It also covers the base64url, password-hashing and UUID helpers.
 */
#include "jwt.h"

#include <gtest/gtest.h>

#include "crypto.h"

using namespace pagora::cloud;
using json = nlohmann::json;

namespace {

const std::string kSecret = "0123456789abcdef0123456789abcdef-test";
// Every verification receives this fixed time, so expiry results never depend on the real clock.
const int64_t kNow = 1'800'000'000;

json claims() {
  return {{"sub", "11111111-1111-4111-8111-111111111111"},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"exp", kNow + 3600},
          {"iat", kNow}};
}

// Assembles a token from any header and payload, letting tests choose the header, which signJwt
// takes no argument for.
std::string rawToken(const json& header, const json& payload, const std::string& key) {
  std::string input = base64urlEncode(header.dump()) + "." + base64urlEncode(payload.dump());
  return input + "." + base64urlEncode(hmacSha256(key, input));
}

}  // namespace

TEST(Jwt, SignedTokenVerifies) {
  auto r = verifyJwt(signJwt(claims(), kSecret), kSecret, kNow, "authenticated");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.claims["sub"], "11111111-1111-4111-8111-111111111111");
}

TEST(Jwt, RefusesEveryBadToken) {
  json hs = {{"alg", "HS256"}, {"typ", "JWT"}};
  std::string good = signJwt(claims(), kSecret);
  // Keeps the signed header and payload but swaps the signature for 32 encoded 'x' bytes, the
  // length of an HMAC-SHA256 output.
  std::string forged = good.substr(0, good.rfind('.') + 1) + base64urlEncode(std::string(32, 'x'));
  json expired = claims();
  // 31 seconds past expiry is one second beyond the 30-second leeway noted further down, so this
  // must fail.
  expired["exp"] = kNow - 31;
  json noExp = claims();
  noExp.erase("exp");
  json anon = claims();
  anon["aud"] = "anon";
  json service = claims();
  service["role"] = "service_role";
  // Claims alg none and leaves the signature part empty after the final dot.
  std::string none = base64urlEncode(R"({"alg":"none"})") + "." + base64urlEncode(claims().dump()) + ".";

  struct Case {
    const char* name;
    std::string token;
    JwtError expected;
  } cases[] = {
      {"other secret", rawToken(hs, claims(), "another-secret-of-enough-length!!"), JwtError::Signature},
      {"forged signature", forged, JwtError::Signature},
      {"alg none", none, JwtError::Algorithm},
      {"alg RS256 with the secret", rawToken({{"alg", "RS256"}}, claims(), kSecret), JwtError::Algorithm},
      {"alg lower-case", rawToken({{"alg", "hs256"}}, claims(), kSecret), JwtError::Algorithm},
      {"expired beyond leeway", rawToken(hs, expired, kSecret), JwtError::Expired},
      {"no expiry", rawToken(hs, noExp, kSecret), JwtError::MissingExpiry},
      {"wrong audience", rawToken(hs, anon, kSecret), JwtError::Audience},
      {"service role", rawToken(hs, service, kSecret), JwtError::Role},
      {"two parts", "abc.def", JwtError::Malformed},
      {"four parts", good + ".x", JwtError::Malformed},
      {"not base64", "a$b.c.d", JwtError::Malformed},
      {"payload not JSON", base64urlEncode(hs.dump()) + "." + base64urlEncode("nope") + ".xx",
       JwtError::Signature},
      {"publishable key", "pagora-local-publishable-key", JwtError::Malformed},
  };
  // Each case is checked for its specific error, not mere failure, so a token refused for the
  // wrong reason fails the test.
  for (const auto& c : cases) {
    auto r = verifyJwt(c.token, kSecret, kNow, "authenticated");
    EXPECT_EQ(r.error, c.expected) << c.name;
  }
}

TEST(Jwt, LeewayAndAudienceFreeTokens) {
  json soon = claims();
  soon["exp"] = kNow - 10;  // within the 30 s leeway
  EXPECT_TRUE(verifyJwt(signJwt(soon, kSecret), kSecret, kNow, "authenticated").ok());
  // A leeway of 0 as the last argument makes the same 10-second-old expiry fail.
  EXPECT_FALSE(verifyJwt(signJwt(soon, kSecret), kSecret, kNow, "authenticated", 0).ok());
  // Signed storage links carry no audience and are checked without one, and never pass as a user token.
  json link = {{"url", "files/x"}, {"exp", kNow + 60}};
  EXPECT_TRUE(verifyJwt(signJwt(link, kSecret), kSecret, kNow, "").ok());
  // A token with no aud claim is refused as soon as an audience is required.
  EXPECT_EQ(verifyJwt(signJwt(link, kSecret), kSecret, kNow, "authenticated").error, JwtError::Audience);
}

TEST(Crypto, Base64urlRoundTripAndPasswords) {
  for (const std::string& s :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
    EXPECT_EQ(base64urlDecode(base64urlEncode(s)).value(), s);
  // One character carries only six bits, not a whole byte, so decoding fails.
  EXPECT_FALSE(base64urlDecode("a").has_value());
  std::string hash = hashPassword("correct horse");
  EXPECT_TRUE(verifyPassword(hash, "correct horse"));
  EXPECT_FALSE(verifyPassword(hash, "correct horsE"));
  EXPECT_TRUE(isUuid(newUuid()));
}
