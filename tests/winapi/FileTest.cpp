// Files read whole and rewritten: what the callers are told when it fails, and what a failure
// leaves behind. The messages built on these are the component layer's and tested there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/FileTestSupport.h"
#include "winapi/File.h"

namespace {

using filetest::Leftovers;
using filetest::ReadBytes;
using filetest::RunInChild;
using filetest::ScratchDirTest;
using filetest::WriteBytes;
using winapi::ReadFailure;
using namespace std::string_literals;
namespace fs = filetest::fs;

// Every test's folder holds these besides its own files: none is a file that can be read.
class NonFiles : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    fs::create_directory(Path("folder"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_symlink(Path("nowhere/x"), Path("dangling"));
  }
};

using ReadWholeFile = NonFiles;

TEST_F(ReadWholeFile, ARegularFileComesWholeAndAnEmptyOneAsNoBlock) {
  const std::string bytes = "RIFF\0\x01\xFF tail"s + std::string(100000, 'x');
  WriteBytes(Path("sound.wav"), bytes);
  WriteBytes(Path("empty.wav"), "");
  fs::create_symlink(Path("sound.wav"), Path("link.wav"));

  for (const char* name : {"sound.wav", "link.wav"}) {
    const winapi::WholeFile file = winapi::ReadWholeFile(Path(name).string());
    ASSERT_TRUE(file.ok()) << name << ": " << std::strerror(file.error);
    EXPECT_EQ(file.error, 0) << name;
    EXPECT_EQ(file.Text(), bytes) << name;
    EXPECT_EQ(file.size, bytes.size()) << name;
  }
  const winapi::WholeFile empty = winapi::ReadWholeFile(Path("empty.wav").string());
  EXPECT_TRUE(empty.ok());
  EXPECT_FALSE(empty.data);
  EXPECT_EQ(empty.size, 0u);
}

// Each failure gives its kind and errno, and never a part of the content.
TEST_F(ReadWholeFile, AFailureSaysWhyAndHoldsNothing) {
  WriteBytes(Path("file.wav"), "RIFF");
  struct Case {
    std::string path;
    ReadFailure failure;
    int error;
  };
  const Case cases[] = {
      {Path("gone.wav").string(), ReadFailure::kOpen, ENOENT},
      {Path("dangling").string(), ReadFailure::kOpen, ENOENT},
      {"", ReadFailure::kOpen, ENOENT},
      {Path("file.wav/x.wav").string(), ReadFailure::kOpen, ENOTDIR},
      {Path("folder").string(), ReadFailure::kOpen, EISDIR},
      // Without a writer an open for reading would wait for one.
      {Path("fifo").string(), ReadFailure::kNotRegular, EINVAL},
      {"/dev/zero", ReadFailure::kNotRegular, EINVAL},
  };
  for (const Case& c : cases) {
    const winapi::WholeFile file = winapi::ReadWholeFile(c.path);
    EXPECT_EQ(file.failure, c.failure) << c.path;
    EXPECT_EQ(file.error, c.error) << c.path << ": " << std::strerror(file.error);
    EXPECT_FALSE(file.data) << c.path;
    EXPECT_EQ(file.size, 0u) << c.path;
  }
}

TEST_F(ReadWholeFile, AFileWeMayNotReadIsAnOpenFailure) {
  WriteBytes(Path("locked.wav"), "RIFF");
  fs::permissions(Path("locked.wav"), fs::perms::owner_write);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
  const std::string path = Path("locked.wav").string();
  const int code = RunInChild(
      [&] {
        const winapi::WholeFile file = winapi::ReadWholeFile(path);
        return file.failure == ReadFailure::kOpen && file.error == EACCES && !file.data ? 0 : 1;
      },
      /*unprivileged=*/true, dir_);
  if (code == filetest::kCannotDrop) GTEST_SKIP() << filetest::kNoUnprivileged << dir_;
  EXPECT_EQ(code, 0);
}

using RewriteFile = NonFiles;

// The edit gets what is on disk at its turn, NUL bytes and all, or nothing for a new file.
TEST_F(RewriteFile, TheEditGetsTheCurrentContentAndItsResultIsTheFile) {
  const std::string before = "a\0b\r\n"s;
  WriteBytes(Path("kept.ini"), before);
  for (const char* name : {"kept.ini", "new.ini"}) {
    std::vector<std::string> seen;
    const int error = winapi::RewriteFile(Path(name).string(), [&](std::string_view current) {
      seen.emplace_back(current);
      return "edited:" + std::string(current);
    });
    EXPECT_EQ(error, 0) << name << ": " << std::strerror(error);
    const std::string expected = name == std::string("kept.ini") ? before : "";
    EXPECT_EQ(seen, std::vector<std::string>{expected}) << name;
    EXPECT_EQ(ReadBytes(Path(name)), "edited:" + expected) << name;
    EXPECT_TRUE(Leftovers(dir_, name).empty()) << name;
  }
}

// An edit that throws (no memory for the new content, say) must leave the old file, no
// temporary file, and the folder free for the next writer.
TEST_F(RewriteFile, AnEditThatThrowsLeavesNoTraceAndFreesTheFolder) {
  WriteBytes(Path("kept.ini"), "old");
  for (const char* name : {"kept.ini", "new.ini"}) {
    EXPECT_THROW(winapi::RewriteFile(Path(name).string(),
                                     [](std::string_view) -> std::string { throw std::runtime_error("edit"); }),
                 std::runtime_error)
        << name;
    EXPECT_TRUE(Leftovers(dir_, name).empty()) << name;
  }
  EXPECT_EQ(ReadBytes(Path("kept.ini")), "old");
  EXPECT_FALSE(fs::exists(Path("new.ini")));

  // Another process takes the folder's turn; a lock still held would make it wait forever.
  const std::string path = Path("kept.ini").string();
  const int code = RunInChild(
      [&] {
        ::alarm(20);
        return winapi::RewriteFile(path, [](std::string_view) { return std::string("new"); });
      },
      /*unprivileged=*/false);
  EXPECT_EQ(code, 0) << (code == 128 + SIGALRM ? "the folder stayed locked" : std::strerror(code));
  EXPECT_EQ(ReadBytes(Path("kept.ini")), "new");
}

// Each refusal gives an errno that says why, and leaves the folder as it was.
TEST_F(RewriteFile, ARefusalSaysWhyAndChangesNothing) {
  WriteBytes(Path("ReadOnly.ini"), "keep");
  ASSERT_EQ(::chmod(Path("ReadOnly.ini").c_str(), 0444), 0);
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {Path("ReadOnly.ini").string(), EACCES},  // refused even for root
      {Path("folder").string(), EISDIR},
      {Path("folder").string() + "/", EISDIR},
      {Path("fifo").string(), EINVAL},
      {Path("dangling").string(), ENOENT},
      {Path("missing/x.ini").string(), ENOENT},
      {"", ENOENT},
  };
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  for (const Case& c : cases) {
    const int error = winapi::RewriteFile(c.path, [](std::string_view) { return std::string("new"); });
    EXPECT_EQ(error, c.error) << c.path << ": " << std::strerror(error);
  }
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(ReadBytes(Path("ReadOnly.ini")), "keep");
  EXPECT_EQ(filetest::ModeOf(Path("ReadOnly.ini")), 0444u);
}

}  // namespace
