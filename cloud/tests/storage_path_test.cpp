/*
 * Tests checkObjectPath, which sorts a storage path for a given user into Ok, NotOwner or
 * Malformed. It also tests objectFile, which maps such a path to a file under a storage root or
 * refuses it. The cases show the one accepted shape: owner uuid / file uuid / object uuid, then
 * ".pdf", all lower case, joined by single forward slashes. No dot segments, percent encodings,
 * NUL bytes, or leading or trailing slashes are allowed.
 */
#include "crypto.h"
#include "storage_path.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pagora::cloud;

namespace {
const std::string kUid = "11111111-1111-4111-8111-111111111111";
const std::string kFile = "22222222-2222-4222-8222-222222222222";
const std::string kObj = "33333333-3333-4333-8333-333333333333";
const std::string kOther = "44444444-4444-4444-8444-444444444444";
}  // namespace

// Only the first case is Ok. A well-formed path under another user's id is NotOwner, not
// Malformed. A NUL byte, a backslash, an upper-case extension, a non-hex digit or an upper-case
// hex digit all make the path Malformed.
TEST(StoragePath, TableOfPaths) {
  struct Case {
    std::string path;
    PathVerdict expected;
  } cases[] = {
      {kUid + "/" + kFile + "/" + kObj + ".pdf", PathVerdict::Ok},
      {kOther + "/" + kFile + "/" + kObj + ".pdf", PathVerdict::NotOwner},
      {kUid + "/../" + kOther + "/" + kObj + ".pdf", PathVerdict::Malformed},
      {kUid + "/" + kFile + "/../../" + kObj + ".pdf", PathVerdict::Malformed},
      {kUid + "/%2e%2e/" + kFile + "/" + kObj + ".pdf", PathVerdict::Malformed},
      {kUid + "/" + kFile + "/%252e%252e%252f" + kObj.substr(9) + ".pdf", PathVerdict::Malformed},
      {kUid + "\\" + kFile + "\\" + kObj + ".pdf", PathVerdict::Malformed},
      {kUid + "/" + kFile + "/" + kObj.substr(0, 35) + std::string(1, '\0') + ".pdf", PathVerdict::Malformed},
      {"/" + kUid + "/" + kFile + "/" + kObj + ".pd", PathVerdict::Malformed},
      {kUid + "//" + kFile + "/" + kObj + ".pdf", PathVerdict::Malformed},
      {kUid + "/" + kFile + "/" + kObj + ".pdf/", PathVerdict::Malformed},
      {kUid + "/" + kFile + "/" + kObj + ".PDF", PathVerdict::Malformed},
      {kUid + "/" + kFile + "/" + kObj + ".exe", PathVerdict::Malformed},
      {kUid + "/" + kFile + "/" + kObj, PathVerdict::Malformed},
      {"", PathVerdict::Malformed},
      {kUid + "/" + kFile + "/" + "3333333G-3333-4333-8333-333333333333.pdf", PathVerdict::Malformed},
      {"11111111-1111-4111-8111-11111111111A/" + kFile + "/" + kObj + ".pdf", PathVerdict::Malformed},
  };
  for (const auto& c : cases) EXPECT_EQ(checkObjectPath(c.path, kUid), c.expected) << c.path;
}

TEST(StoragePath, ResolvesOnlyUnderTheRoot) {
  // A fresh uuid in the name gives each run its own root.
  auto root = std::filesystem::temp_directory_path() / ("pagora-path-test-" + newUuid());
  std::filesystem::create_directories(root);
  auto ok = objectFile(root, kUid + "/" + kFile + "/" + kObj + ".pdf");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->filename(), kObj + ".pdf");
  // A leading ".." is refused, and this path also lacks the .pdf extension.
  EXPECT_FALSE(objectFile(root, "../" + kUid + "/" + kFile + "/" + kObj).has_value());
  // A symbolic link planted as a user folder must not lead outside the root.
  std::filesystem::remove(root / kOther);
  std::filesystem::create_directory_symlink("/tmp", root / kOther);
  EXPECT_FALSE(objectFile(root, kOther + "/" + kFile + "/" + kObj + ".pdf").has_value());
  // remove_all deletes the link itself and does not follow it into /tmp.
  std::filesystem::remove_all(root);
}
