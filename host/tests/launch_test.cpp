/*
 * Tests for launch-file handling: which command-line arguments count as PDFs to open, and how
 * their names and bytes reach the page through handleProgramCommand. The paths that
 * findLaunchPaths keeps feed a LaunchFile queue. launch_file_name reads the front entry without
 * removing it, while take_launch_file removes that entry and returns its bytes. The tests also
 * cover read errors, a poisoned lock and racing threads. Most tests run in a fresh working
 * directory because the arguments are relative paths.
 */
#include "launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using pagora::LaunchFile;
using pagora::Reply;

namespace {

// Runs each test in a scratch directory holding a few files, since arguments are relative.
class LaunchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // The directory name joins the process id and the test name, so separate runs and separate
    // tests never share files; remove_all first clears anything left by an earlier aborted run.
    dir_ = fs::temp_directory_path() / ("pagora-launch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // The files cover each case the walk must decide: mixed-case PDF names, a name that is only
    // ".pdf", near misses, a directory named like a PDF, a dangling symlink and a symlink to a
    // real PDF.
    write("notes.txt", "hello");
    write("Report.PDF", "%PDF-1.7 report");
    write("a.pdf", "%PDF-1.7 a");
    write("b.Pdf", "%PDF-1.7 b");
    write(".pdf", "%PDF hidden");
    write("x.pdfx", "no");
    write("file.", "no");
    fs::create_directories("folder.pdf");
    fs::create_symlink("missing-target.pdf", "dangling.pdf");
    fs::create_symlink("a.pdf", "link.pdf");
  }
  void TearDown() override {
    // The old working directory is restored before the scratch directory is removed, so later
    // tests never run inside a deleted path.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void write(const std::string& name, const std::string& data) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before anything reads it.
    std::ofstream(name, std::ios::binary) << data;
  }

  fs::path previous_, dir_;
};

}  // namespace

// A name whose only dot is its first character has no extension, a trailing dot gives an empty
// extension rather than none, a trailing "/" or "/." is ignored, and the extension keeps its case.
TEST(LaunchPathRules, ExtensionOfFinalComponent) {
  struct Case {
    const char* path;
    std::optional<std::string> ext;
  } cases[] = {
      {"a.pdf", "pdf"},     {"dir/Report.PDF", "PDF"}, {"a.b.pdf", "pdf"},  {".pdf", std::nullopt},
      {"..", std::nullopt}, {"dir/..", std::nullopt},  {"/", std::nullopt}, {"", std::nullopt},
      {"file.", ""},        {"noext", std::nullopt},   {"a.pdf/", "pdf"},   {"a.pdf/.", "pdf"},
      {"..pdf", "pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(pagora::extensionOf(c.path), c.ext) << c.path;
}

TEST(LaunchPathRules, LossyUtf8ReplacesInvalidSequences) {
  EXPECT_EQ(pagora::lossyUtf8("Report.PDF"), "Report.PDF");
  EXPECT_EQ(pagora::lossyUtf8("\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.pdf"),
            "\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.pdf");
  // A single invalid byte becomes one U+FFFD, and the bytes around it are kept.
  EXPECT_EQ(pagora::lossyUtf8("a\xFF"
                              "b.pdf"),
            "a\xEF\xBF\xBD"
            "b.pdf");
  EXPECT_EQ(pagora::lossyUtf8("a\xE2\x82.pdf"), "a\xEF\xBF\xBD.pdf");  // truncated sequence: one U+FFFD
  // Each byte of an encoded surrogate is replaced on its own, giving three replacements where the
  // truncated sequence above gives only one.
  EXPECT_EQ(pagora::lossyUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // encoded surrogate
}

// Only existing regular files whose extension is "pdf" in any case are kept, also when reached
// through a symlink. Directories, missing files, dangling links, ".pdf", "pdfx", empty extensions
// and arguments naming no file are dropped. Kept paths keep their order and spelling, as "./a.pdf"
// shows.
TEST_F(LaunchPathTest, WalkKeepsEveryExistingPdfInOrderExactlyAsPassed) {
  using List = std::vector<std::string>;
  struct Case {
    List args;
    List expected;
  } cases[] = {
      {{}, {}},
      {{"notes.txt"}, {}},
      {{"notes.txt", "Report.PDF"}, {"Report.PDF"}},
      {{"a.pdf", "Report.PDF"}, {"a.pdf", "Report.PDF"}},
      {{"Report.PDF", "notes.txt", "a.pdf"}, {"Report.PDF", "a.pdf"}},
      {{"b.Pdf"}, {"b.Pdf"}},
      {{"folder.pdf", "missing.pdf", "a.pdf"}, {"a.pdf"}},
      {{".pdf"}, {}},
      {{"x.pdfx", "file."}, {}},
      {{"dangling.pdf", "Report.PDF"}, {"Report.PDF"}},
      {{"link.pdf"}, {"link.pdf"}},
      {{"./a.pdf"}, {"./a.pdf"}},
      {{"--automation", "notes.txt", "Report.PDF"}, {"Report.PDF"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The arguments are joined so that a failing case shows its whole input.
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(pagora::findLaunchPaths(c.args), c.expected) << shown;
  }
  // Absolute paths are accepted too and handed over unchanged.
  const std::string absolute = (dir_ / "a.pdf").string();
  EXPECT_EQ(pagora::findLaunchPaths({absolute}), List{absolute});
}

TEST_F(LaunchPathTest, CommandsHandOverEachFileOnceInOrder) {
  // notes.txt is filtered out, so the queue starts as Report.PDF then a.pdf; the name comes back
  // as a JSON string, or "null" once the queue is empty.
  LaunchFile launch(pagora::findLaunchPaths({"notes.txt", "Report.PDF", "a.pdf"}));
  for (int i = 0; i < 2; ++i) {  // the name is read any number of times
    auto name = pagora::handleProgramCommand(launch, "launch_file_name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->body, "\"Report.PDF\"");
  }
  auto first = pagora::handleProgramCommand(launch, "take_launch_file");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, Reply::Kind::Bytes);
  EXPECT_EQ(first->body, "%PDF-1.7 report");
  EXPECT_EQ(pagora::handleProgramCommand(launch, "launch_file_name")->body, "\"a.pdf\"");
  EXPECT_EQ(pagora::handleProgramCommand(launch, "take_launch_file")->kind, Reply::Kind::Bytes);

  auto empty = pagora::handleProgramCommand(launch, "take_launch_file");
  EXPECT_EQ(empty->kind, Reply::Kind::Error);
  EXPECT_EQ(empty->body, "no launch file");
  EXPECT_EQ(pagora::handleProgramCommand(launch, "launch_file_name")->body, "null");

  // A later launch hands its files over to the same state.
  launch.add({"Report.PDF"});
  EXPECT_EQ(pagora::handleProgramCommand(launch, "launch_file_name")->body, "\"Report.PDF\"");
  // takeAll drains every entry at once, leaving the name answer at "null" again.
  EXPECT_EQ(launch.takeAll(), std::vector<std::string>{"Report.PDF"});
  EXPECT_EQ(pagora::handleProgramCommand(launch, "launch_file_name")->body, "null");

  // A command that is not a launch command gives an empty optional, which leaves it for other
  // handlers.
  EXPECT_FALSE(pagora::handleProgramCommand(launch, "window.minimize")) << "other commands pass through";
}

// Only the final path component is sent as the name, and a LaunchFile built with no paths answers
// exactly like an emptied one.
TEST_F(LaunchPathTest, NameOfPathInSubdirectoryIsItsFinalComponent) {
  fs::create_directories("sub");
  write("sub/Deep.pdf", "%PDF");
  LaunchFile launch({"sub/Deep.pdf"});
  EXPECT_EQ(pagora::handleProgramCommand(launch, "launch_file_name")->body, "\"Deep.pdf\"");
  LaunchFile none;
  EXPECT_EQ(pagora::handleProgramCommand(none, "launch_file_name")->body, "null");
  EXPECT_EQ(pagora::handleProgramCommand(none, "take_launch_file")->body, "no launch file");
}

// The entry is removed even when reading it fails, so the error is reported once and the next take
// finds the queue empty. The error text pairs the system message with the system's error number.
TEST_F(LaunchPathTest, FileRemovedAfterStartReportsTheSystemErrorAndEmptiesTheState) {
  LaunchFile launch(pagora::findLaunchPaths({"a.pdf"}));
  fs::remove("a.pdf");
  auto reply = pagora::handleProgramCommand(launch, "take_launch_file");
  EXPECT_EQ(reply->kind, Reply::Kind::Error);
  EXPECT_EQ(reply->body, "No such file or directory (os error 2)");
  EXPECT_EQ(pagora::handleProgramCommand(launch, "take_launch_file")->body, "no launch file");
}

TEST_F(LaunchPathTest, UnreadableFileReportsPermissionError) {
  // Root bypasses file mode bits, so the permission error could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ::chmod("a.pdf", 0);
  LaunchFile launch({"a.pdf"});
  auto reply = pagora::handleProgramCommand(launch, "take_launch_file");
  EXPECT_EQ(reply->body, "Permission denied (os error 13)");
}

// An exception thrown inside a callback passed to with() poisons the lock. After that the name
// answer is "null" and every take gets the fixed poisoned-lock error. No fixture is needed because
// no file is ever read.
TEST(LaunchFileLock, PoisonedLockAnswersNullAndTheFixedError) {
  LaunchFile launch({"whatever.pdf"});
  EXPECT_THROW(launch.with([](std::deque<std::string>&) -> int { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  EXPECT_EQ(pagora::handleProgramCommand(launch, "launch_file_name")->body, "null");
  auto take = pagora::handleProgramCommand(launch, "take_launch_file");
  EXPECT_EQ(take->kind, Reply::Kind::Error);
  EXPECT_EQ(take->body, "poisoned lock: another task failed inside");
  // Poisoning is permanent.
  EXPECT_EQ(pagora::handleProgramCommand(launch, "take_launch_file")->body,
            "poisoned lock: another task failed inside");
}

// Eight threads race for a single entry; because a take removes the entry and returns it as one
// step, exactly one thread gets the bytes and the other seven get the empty-queue error.
TEST_F(LaunchPathTest, ConcurrentTakesHandTheFileToExactlyOneCaller) {
  LaunchFile launch({"Report.PDF"});
  std::atomic<int> bytes{0}, empty{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto r = pagora::handleProgramCommand(launch, "take_launch_file");
      (r->kind == Reply::Kind::Bytes ? bytes : empty)++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(bytes.load(), 1);
  EXPECT_EQ(empty.load(), 7);
}
