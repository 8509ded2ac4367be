/*
 * Exercises FileGrants, the persisted table that maps random grant ids to the files and folders
 * the user picked, together with the entry-name, containment and picker-glob helpers. Each
 * FilesTest case gets its own temporary tree: a docs folder, an outside folder, and symbolic links
 * that either stay inside docs or lead out of it. The tests cover permission that survives a
 * restart only as a prompt, reuse of a grant for the same path, and disk work done outside the
 * table's lock. They also cover writes that keep the original on failure and the confinement of
 * folder children, checked again at use time.
 */
#include "files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using pagora::EntryKind;
using pagora::FsError;
using pagora::FileGrants;
using pagora::GrantTable;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and cases apart; remove_all clears
    // anything left from an earlier run.
    dir_ = fs::temp_directory_path() / ("pagora-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "docs" / "sub");
    fs::create_directories(dir_ / "outside");
    put(dir_ / "docs" / "a.pdf", "%PDF-a");
    put(dir_ / "outside" / "secret.txt", "secret");
    put(dir_ / "report.pdf", "%PDF-original");
    // escape.txt and escape-dir lead outside docs, while inside.pdf stays within it; the folder
    // test tells these apart.
    fs::create_symlink(dir_ / "outside" / "secret.txt", dir_ / "docs" / "escape.txt");
    fs::create_symlink(dir_ / "outside", dir_ / "docs" / "escape-dir");
    fs::create_symlink(dir_ / "docs" / "a.pdf", dir_ / "docs" / "inside.pdf");
  }
  void TearDown() override {
    // Owner permissions are added back to dir_ before removal so remove_all can enter and clear
    // it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string tableFile() const { return (dir_ / "data" / "grants.json").string(); }

  // The error name an operation fails with, or "" when it succeeds.
  template <class Fn>
  static std::string errorOf(Fn&& fn) {
    // Only FsError is caught; any other exception escapes and fails the test.
    try {
      fn();
    } catch (const FsError& e) {
      return e.name();
    }
    return "";
  }

  fs::path dir_;
};

}  // namespace

TEST(EntryNames, OnlyPlainNamesAreSafe) {
  // Only ".", "..", the empty name, and names with a separator or a NUL are refused, so dots
  // inside a name ("..a", "a..b") pass; 256 characters is too long.
  for (const char* ok : {"a.pdf", "Report 2026.PDF", "تقرير.pdf", "..a", "a..b", ".hidden"}) {
    EXPECT_TRUE(pagora::isSafeEntryName(ok)) << ok;
  }
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "../x", "/abs",
                                                         std::string("a\0b", 3), std::string(256, 'x')}) {
    EXPECT_FALSE(pagora::isSafeEntryName(bad)) << bad;
  }
  EXPECT_TRUE(pagora::isWithin("/a/b", "/a"));
  EXPECT_TRUE(pagora::isWithin("/a", "/a"));
  // isWithin compares whole path components: "/ab" is not inside "/a" though it starts with it,
  // and a path counts as within itself.
  EXPECT_FALSE(pagora::isWithin("/ab", "/a"));
  EXPECT_FALSE(pagora::isWithin("/", "/a"));
}

TEST(PickerFilters, ExtensionsMatchInAnyCase) {
  // Each letter becomes a two-case bracket class while dots and digits stay, so ".mp3" gives
  // "*.[mM][pP]3"; the page's own ?, * and [ are removed first.
  const std::pair<const char*, const char*> cases[] = {
      {".pdf", "*.[pP][dD][fF]"},
      {".PDF", "*.[pP][dD][fF]"},
      {".mp3", "*.[mM][pP]3"},
      {".tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {".p?d*f[", "*.[pP][dD][fF]"},  // the page's own wildcard characters are dropped
  };
  for (const auto& [extension, glob] : cases) EXPECT_EQ(pagora::anyCaseGlob(extension), glob) << extension;
}

TEST_F(FilesTest, GrantsPersistAndComeBackAsPromptAfterRestart) {
  std::string fileId, dirId;
  {
    FileGrants table(tableFile());
    fileId = table.addPicked((dir_ / "report.pdf").string(), EntryKind::File, true).id;
    dirId = table.addPicked((dir_ / "docs").string(), EntryKind::Directory, false).id;
    EXPECT_TRUE(table.allowed(fileId));
    EXPECT_EQ(table.read(fileId), "%PDF-original");
    EXPECT_NE(fileId, dirId);
    EXPECT_GE(fileId.size(), 32u);
  }
  // Checked after the first table is destroyed: the saved grants file must have no group or other
  // permission bits.
  EXPECT_EQ(fs::status(tableFile()).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none)
      << "the table is private to the user";
  FileGrants reloaded(tableFile());
  EXPECT_EQ(reloaded.size(), 2u);
  EXPECT_EQ(reloaded.get(fileId).name, "report.pdf");
  EXPECT_EQ(reloaded.get(dirId).kind, EntryKind::Directory);
  // After reloading, the grants still exist but are no longer allowed; reading fails with
  // NotAllowedError until allow() is called for that id.
  EXPECT_FALSE(reloaded.allowed(fileId));
  EXPECT_EQ(errorOf([&] { reloaded.read(fileId); }), "NotAllowedError");
  reloaded.allow(fileId);
  EXPECT_EQ(reloaded.read(fileId), "%PDF-original");
}

TEST_F(FilesTest, PickingTheSameFileAgainReusesItsGrant) {
  FileGrants table(tableFile());
  const auto first = table.addPicked((dir_ / "report.pdf").string(), EntryKind::File, true).id;
  // The same path and kind give back the same id, and a path is recorded only once, so the table
  // holds 2 entries, not 3.
  EXPECT_EQ(table.addPicked((dir_ / "report.pdf").string(), EntryKind::File, true).id, first);
  EXPECT_NE(table.addPicked((dir_ / "docs").string(), EntryKind::Directory, false).id, first);
  EXPECT_EQ(table.size(), 2u);
  FileGrants reloaded(tableFile());
  EXPECT_FALSE(reloaded.allowed(first));
  // Picking again after a restart returns the stored id and allows it without a separate allow()
  // call.
  EXPECT_EQ(reloaded.addPicked((dir_ / "report.pdf").string(), EntryKind::File, true).id, first);
  EXPECT_TRUE(reloaded.allowed(first)) << "picking it again is the user's permission";
}

TEST_F(FilesTest, DiskWorkRunsOutsideTheTableLock) {
  using namespace std::chrono_literals;
  FileGrants table(tableFile());
  // Reading a pipe waits until something is written into it, as a slow disk or a hung network
  // mount would.
  const fs::path pipe = dir_ / "slow.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto slow = table.addPicked(pipe.string(), EntryKind::File, true).id;
  const auto other = table.addPicked((dir_ / "report.pdf").string(), EntryKind::File, true).id;
  auto reading = std::async(std::launch::async, [&] { return table.read(slow); });
  // The write end opens once the reader holds the pipe open: it is inside its disk work now.
  int writer = -1;
  // Polling up to 1000 times at 10ms gives the reader about 10s to open the pipe; each failed
  // non-blocking open leaves writer at -1.
  for (int i = 0; i < 1000 && writer < 0; ++i) {
    writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(writer, 0);
  auto others = std::async(std::launch::async, [&] {
    EXPECT_TRUE(table.allowed(other));
    EXPECT_EQ(table.read(other), "%PDF-original");
    table.write(other, "%PDF-changed");
    EXPECT_EQ(table.describe(other).size, 12u);
    table.addPicked((dir_ / "docs").string(), EntryKind::Directory, false);
  });
  // The other requests are timed while the slow read is still blocked, and only then is the pipe
  // fed. If they waited on the table's lock, finished would be false, and the test would then
  // complete instead of hanging.
  const bool finished = others.wait_for(10s) == std::future_status::ready;
  ASSERT_EQ(::write(writer, "%PDF-slow", 9), 9);
  ::close(writer);
  EXPECT_TRUE(finished) << "a request waited for another request's disk work";
  EXPECT_EQ(reading.get(), "%PDF-slow");
  others.get();
}

TEST_F(FilesTest, ConcurrentChangesAllReachTheStoredTable) {
  // Saving runs outside the table's lock; a slower save of an older state must never overwrite a
  // newer one.
  std::vector<std::string> ids(16);
  {
    FileGrants table(tableFile());
    std::vector<std::thread> threads;
    // Sixteen threads each add and write their own file at the same time against one table.
    for (size_t i = 0; i < ids.size(); ++i) {
      threads.emplace_back([&, i] {
        const fs::path p = dir_ / ("f" + std::to_string(i) + ".pdf");
        put(p, "%PDF");
        ids[i] = table.addPicked(p.string(), EntryKind::File, false).id;
        table.write(ids[i], "%PDF-" + std::to_string(i));
      });
    }
    for (auto& t : threads) t.join();
  }
  FileGrants reloaded(tableFile());
  EXPECT_EQ(reloaded.size(), ids.size());
  // Each grant was added with false and then written, and the reloaded table reports mustExist
  // true for every one, so the state after all the writes reached the stored file.
  for (const auto& id : ids) EXPECT_EQ(reloaded.get(id).mustExist, true) << id;
}

TEST_F(FilesTest, UnknownAndForgedIdsAreRefused) {
  FileGrants table(tableFile());
  auto id = table.addPicked((dir_ / "report.pdf").string(), EntryKind::File, true).id;
  // Only ids the table issued are accepted: altered ids, an empty one, a relative path and the
  // file's real path are all unknown.
  for (const std::string& forged :
       std::vector<std::string>{std::string("g0"), std::string(""), id + "x", id.substr(1),
                                std::string("../report.pdf"), (dir_ / "report.pdf").string()}) {
    EXPECT_EQ(errorOf([&] { table.read(forged); }), "NotFoundError") << forged;
    EXPECT_EQ(errorOf([&] { table.write(forged, "x"); }), "NotFoundError") << forged;
  }
  // A damaged table file loads as empty rather than failing.
  put(tableFile(), "{not json");
  FileGrants damaged(tableFile());
  EXPECT_EQ(damaged.size(), 0u);
}

TEST_F(FilesTest, AtomicWriteReplacesContentAndKeepsMode) {
  FileGrants table(tableFile());
  auto id = table.addPicked((dir_ / "report.pdf").string(), EntryKind::File, true).id;
  // Mode 0640 (owner read-write, group read), which the write must carry over to the replacing
  // file.
  fs::permissions(dir_ / "report.pdf",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  table.write(id, "%PDF-changed");
  EXPECT_EQ(slurp(dir_ / "report.pdf"), "%PDF-changed");
  EXPECT_EQ(fs::status(dir_ / "report.pdf").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // 12 is the length of "%PDF-changed"; describe reports the new size.
  EXPECT_EQ(table.describe(id).size, 12u);
}

TEST_F(FilesTest, FailedWriteMidwayLeavesOriginalIntact) {
  const std::string original(4096, 'o');
  put(dir_ / "big.pdf", original);
  FileGrants table(tableFile());
  auto id = table.addPicked((dir_ / "big.pdf").string(), EntryKind::File, true).id;

  // A file size limit makes the write fail part-way, as a full disk would.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ is ignored so that exceeding the limit fails the write instead of ending the process;
  // the previous handler and limit are restored before any check runs.
  auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The 1024-byte limit is far below the 8192-byte replacement, so that write cannot finish.
  small.rlim_cur = 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string name;
  try {
    table.write(id, std::string(8192, 'n'));
  } catch (const FsError& e) {
    name = e.name();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(name, "QuotaExceededError");
  EXPECT_EQ(slurp(dir_ / "big.pdf"), original);
  // Any name in dir_ containing ".pagora-" would be the write's temporary file, left over after
  // the failure.
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".pagora-"), std::string::npos)
        << "temporary file left behind";
  }
}

TEST_F(FilesTest, ReadOnlyOrDeletedTargetsFailClearly) {
  FileGrants table(tableFile());
  auto id = table.addPicked((dir_ / "report.pdf").string(), EntryKind::File, true).id;
  fs::permissions(dir_ / "report.pdf", fs::perms::owner_read);
  try {
    table.write(id, "x");
    FAIL() << "read-only file written";
  } catch (const FsError& e) {
    EXPECT_EQ(e.name(), "NoModificationAllowedError");
    // The message names the file between curly quotation marks, written here as UTF-8 bytes.
    EXPECT_STREQ(e.what(), "The file \xE2\x80\x9Creport.pdf\xE2\x80\x9D is read-only.");
  }
  EXPECT_EQ(slurp(dir_ / "report.pdf"), "%PDF-original");

  fs::permissions(dir_ / "report.pdf", fs::perms::owner_all);
  fs::remove(dir_ / "report.pdf");
  // A file that existed when picked and has since been deleted is refused rather than written.
  EXPECT_EQ(errorOf([&] { table.write(id, "x"); }), "NotFoundError");
  EXPECT_FALSE(fs::exists(dir_ / "report.pdf")) << "a deleted file is not silently recreated";

  // A file chosen in the save dialog does not exist yet: the first write creates it.
  auto fresh = table.addPicked((dir_ / "new.pdf").string(), EntryKind::File, false).id;
  table.write(fresh, "%PDF-new");
  EXPECT_EQ(slurp(dir_ / "new.pdf"), "%PDF-new");
}

TEST_F(FilesTest, FolderChildrenAreConfinedToTheGrantedFolder) {
  FileGrants table(tableFile());
  auto docs = table.addPicked((dir_ / "docs").string(), EntryKind::Directory, false).id;

  // child takes the granted folder's id, a single entry name, the expected kind and whether to
  // create the entry, and returns a grant of its own.
  auto a = table.child(docs, "a.pdf", EntryKind::File, false);
  EXPECT_EQ(table.read(a.id), "%PDF-a");
  EXPECT_EQ(table.read(table.child(docs, "inside.pdf", EntryKind::File, false).id), "%PDF-a")
      << "links that stay inside are fine";

  struct Case {
    std::string name;
    EntryKind kind;
    bool create;
    const char* error;
  } refused[] = {
      {"..", EntryKind::Directory, false, "TypeError"},
      {"../outside", EntryKind::Directory, false, "TypeError"},
      {"sub/../../outside", EntryKind::Directory, false, "TypeError"},
      {std::string("a.pdf\0x", 7), EntryKind::File, false, "TypeError"},
      {"escape.txt", EntryKind::File, false, "NotAllowedError"},
      {"escape-dir", EntryKind::Directory, false, "NotAllowedError"},
      {"missing.pdf", EntryKind::File, false, "NotFoundError"},
      {"sub", EntryKind::File, false, "TypeMismatchError"},
  };
  // Names that are not a single plain entry give TypeError, links leading out of docs give
  // NotAllowedError, a missing entry gives NotFoundError, and a folder asked for as a file gives
  // TypeMismatchError.
  for (const auto& c : refused) {
    EXPECT_EQ(errorOf([&] { table.child(docs, c.name, c.kind, c.create); }), c.error) << c.name;
  }

  // Creating a subfolder and a file inside it.
  auto out = table.child(docs, "out", EntryKind::Directory, true);
  auto file = table.child(out.id, "page-1.png", EntryKind::File, true);
  table.write(file.id, "png");
  EXPECT_EQ(slurp(dir_ / "docs" / "out" / "page-1.png"), "png");
  auto entries = table.list(docs);
  std::set<std::string> names;
  for (const auto& e : entries) names.insert(e.name + (e.kind == EntryKind::Directory ? "/" : ""));
  EXPECT_TRUE(names.contains("a.pdf"));
  EXPECT_TRUE(names.contains("out/"));
  EXPECT_TRUE(names.contains("escape-dir/")) << "listed, but opening it is refused";

  // A link planted after the grant was issued is caught at use time.
  fs::remove(dir_ / "docs" / "a.pdf");
  fs::create_symlink(dir_ / "outside" / "secret.txt", dir_ / "docs" / "a.pdf");
  // The grant for a.pdf was issued while it was a regular file. The link now in its place leads
  // outside, so reading through it is refused and the target stays unchanged.
  EXPECT_EQ(errorOf([&] { table.read(a.id); }), "NotAllowedError");
  EXPECT_EQ(slurp(dir_ / "outside" / "secret.txt"), "secret");

  // Children share the folder's permission after a restart.
  FileGrants reloaded(tableFile());
  // file was created two levels down (docs, then out). After reloading it is refused until the top
  // folder docs is allowed, and then it reads.
  EXPECT_EQ(errorOf([&] { reloaded.read(file.id); }), "NotAllowedError");
  reloaded.allow(docs);
  EXPECT_EQ(reloaded.read(file.id), "png");
}
