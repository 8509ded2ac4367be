#include "json_limit.h"

#include <gtest/gtest.h>

#include <string>

using namespace pagora::cloud;

TEST(JsonLimit, ParsesOrdinaryDocumentsWhole) {
  auto j = parseJsonLimited(R"({"a":[1,2.5,"x",null,true,{"b":{}}],"c":"d"})");
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["a"][4], true);
  EXPECT_EQ((*j)["a"][5]["b"], nlohmann::json::object());
  EXPECT_EQ((*j)["c"], "d");
  EXPECT_EQ(*parseJsonLimited("[]"), nlohmann::json::array());
  EXPECT_EQ(*parseJsonLimited("7"), 7);
}

TEST(JsonLimit, RefusesDepthDuplicatesSizeAndBadText) {
  std::string atLimit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parseJsonLimited(atLimit));
  std::string over = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_FALSE(parseJsonLimited(over));
  EXPECT_FALSE(parseJsonLimited(R"({"a":1,"a":2})"));
  EXPECT_TRUE(parseJsonLimited(R"({"a":{"a":1}})"));  // the same key in another object is fine
  EXPECT_FALSE(parseJsonLimited(R"({"a":)"));
  EXPECT_FALSE(parseJsonLimited("[1] x"));
  EXPECT_FALSE(parseJsonLimited("[1,2,3]", kMaxJsonDepth, 6));
}

TEST(JsonLimit, StopsAtTheDepthLimitWithoutReadingTheRest) {
  // Twenty million '[' would build a huge document; the parser stops at the 17th, so what follows is never
  // looked at (a broken tail makes no difference to the answer).
  std::string deep(20'000'000, '[');
  deep += "not json at all";
  EXPECT_FALSE(parseJsonLimited(deep));
}
