#include "http.h"

#include <gtest/gtest.h>

using namespace pagora::cloud::http;

TEST(HttpQuery, DecodesPercentAndPlusAndKeepsRepeats) {
  Params p = parseQueryText("a=1&b=x%20y+z&a=2&flag&e=%zz&=v");
  EXPECT_EQ(p.count("a"), 2u);
  EXPECT_EQ(p.find("b")->second, "x y z");
  EXPECT_EQ(p.find("flag")->second, "");
  EXPECT_EQ(p.find("e")->second, "%zz");  // not an escape: kept as written
  EXPECT_EQ(percentDecode("%2e%2E%2f", false), "../");
  EXPECT_EQ(percentDecode("a+b", false), "a+b");
}
