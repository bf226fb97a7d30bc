// Files read whole and rewritten: what the callers are told when it fails, and what a failure
// leaves behind. The messages built on these are the component layer's and tested there.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/FileTestSupport.h"
#include "winapi/File.h"

namespace {

using filetest::Leftovers;
using filetest::ReadBytes;
using filetest::ScratchDirTest;
using filetest::WriteBytes;
using winapi::ReadFailure;
using namespace std::string_literals;
namespace fs = filetest::fs;

// Every test's folder holds these besides its own files: none is a file that can be read. (A
// FIFO and a link that leads nowhere only where a user makes them, on Linux.)
class NonFiles : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    fs::create_directory(Path("folder"));
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_symlink(Path("nowhere/x"), Path("dangling"));
#endif
  }
};

#ifdef _WIN32
// Device names resolve in every folder; no separator in a path given to the layer is special.
constexpr const char* kDevice = "NUL";
constexpr const char* kSep = "\\";
#else
constexpr const char* kDevice = "/dev/zero";
constexpr const char* kSep = "/";
#endif

using ReadWholeFile = NonFiles;

TEST_F(ReadWholeFile, ARegularFileComesWholeAndAnEmptyOneAsNoBlock) {
  const std::string bytes = "RIFF\0\x01\xFF tail"s + std::string(100000, 'x');
  WriteBytes(Path("sound.wav"), bytes);
  WriteBytes(Path("empty.wav"), "");
  std::vector<const char*> names = {"sound.wav"};
#ifndef _WIN32
  fs::create_symlink(Path("sound.wav"), Path("link.wav"));
  names.push_back("link.wav");
#endif

  for (const char* name : names) {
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
  const std::vector<Case> cases = {
      {Path("gone.wav").string(), ReadFailure::kOpen, ENOENT},
      {"", ReadFailure::kOpen, ENOENT},
#ifdef _WIN32
      // Windows says only that the path is not there.
      {Path("file.wav").string() + kSep + "x.wav", ReadFailure::kOpen, ENOENT},
#else
      {Path("file.wav").string() + kSep + "x.wav", ReadFailure::kOpen, ENOTDIR},
      {Path("dangling").string(), ReadFailure::kOpen, ENOENT},
      // Without a writer an open for reading would wait for one.
      {Path("fifo").string(), ReadFailure::kNotRegular, EINVAL},
#endif
      {Path("folder").string(), ReadFailure::kOpen, EISDIR},
      {kDevice, ReadFailure::kNotRegular, EINVAL},
  };
  for (const Case& c : cases) {
    const winapi::WholeFile file = winapi::ReadWholeFile(c.path);
    EXPECT_EQ(file.failure, c.failure) << c.path;
    EXPECT_EQ(file.error, c.error) << c.path << ": " << std::strerror(file.error);
    EXPECT_FALSE(file.data) << c.path;
    EXPECT_EQ(file.size, 0u) << c.path;
  }
}

#ifndef _WIN32
TEST_F(ReadWholeFile, AFileWeMayNotReadIsAnOpenFailure) {
  WriteBytes(Path("locked.wav"), "RIFF");
  fs::permissions(Path("locked.wav"), fs::perms::owner_write);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
  const std::string path = Path("locked.wav").string();
  const int code = filetest::RunInChild(
      [&] {
        const winapi::WholeFile file = winapi::ReadWholeFile(path);
        return file.failure == ReadFailure::kOpen && file.error == EACCES && !file.data ? 0 : 1;
      },
      /*unprivileged=*/true, dir_);
  if (code == filetest::kCannotDrop) GTEST_SKIP() << filetest::kNoUnprivileged << dir_;
  EXPECT_EQ(code, 0);
}
#endif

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

  // Another writer takes the folder's turn; a lock still held would make it wait forever.
  const std::string path = Path("kept.ini").string();
#ifdef _WIN32
  // The lock is a mutex, which its owner thread could take again: another thread asks.
  auto other = std::async(std::launch::async, [&] {
    return winapi::RewriteFile(path, [](std::string_view) { return std::string("new"); });
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the folder stayed locked";
  const int code = other.get();
  EXPECT_EQ(code, 0) << std::strerror(code);
#else
  const int code = filetest::RunInChild(
      [&] {
        ::alarm(20);
        return winapi::RewriteFile(path, [](std::string_view) { return std::string("new"); });
      },
      /*unprivileged=*/false);
  EXPECT_EQ(code, 0) << (code == 128 + SIGALRM ? "the folder stayed locked" : std::strerror(code));
#endif
  EXPECT_EQ(ReadBytes(Path("kept.ini")), "new");
}

// Each refusal gives an errno that says why, and leaves the folder as it was.
TEST_F(RewriteFile, ARefusalSaysWhyAndChangesNothing) {
  WriteBytes(Path("ReadOnly.ini"), "keep");
  // On Windows the read-only attribute.
  fs::permissions(Path("ReadOnly.ini"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    std::string path;
    int error;
  };
  const std::vector<Case> cases = {
      {Path("ReadOnly.ini").string(), EACCES},  // refused even for root
      {Path("folder").string(), EISDIR},
      {Path("folder").string() + kSep, EISDIR},
#ifndef _WIN32
      {Path("fifo").string(), EINVAL},
      {Path("dangling").string(), ENOENT},
#endif
      {Path("missing").string() + kSep + "x.ini", ENOENT},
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
#ifdef _WIN32
  EXPECT_NE(GetFileAttributesW(Path("ReadOnly.ini").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
#else
  EXPECT_EQ(filetest::ModeOf(Path("ReadOnly.ini")), 0444u);
#endif
}

#ifdef _WIN32
// Another program's handle on the file, with the access and the sharing it asks for.
class OtherHandle {
 public:
  OtherHandle(const fs::path& path, DWORD access, DWORD share)
      : h_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

using ShareModes = ScratchDirTest;

// A file is read while others may read it too, never while one writes it; a rewrite waits for
// no one and is refused, the file untouched, while another program writes it or reads it without
// letting it be replaced.
TEST_F(ShareModes, ReadersShareWithReadersAndNoneWithAWriter) {
  const fs::path file = Path("Taktora.ini");
  struct Case {
    const char* other;
    DWORD access;
    DWORD share;
    bool read_ok;
    int rewrite_error;
  };
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const Case cases[] = {
      {"a reader that lets others read", GENERIC_READ, FILE_SHARE_READ, true, EACCES},
      {"a reader that lets others do anything", GENERIC_READ, kAll, true, 0},
      {"a writer that lets others do anything", GENERIC_WRITE, kAll, false, EACCES},
      {"a reader that lets no one in", GENERIC_READ, 0, false, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    WriteBytes(file, "[Sounds]\r\n");
    {
      const OtherHandle other(file, c.access, c.share);
      ASSERT_TRUE(other.valid());
      const winapi::WholeFile read = winapi::ReadWholeFile(Utf8(file));
      EXPECT_EQ(read.ok(), c.read_ok) << std::strerror(read.error);
      if (!c.read_ok) {
        EXPECT_EQ(read.failure, ReadFailure::kOpen);
        EXPECT_EQ(read.error, EACCES);
      }
      const int error = winapi::RewriteFile(Utf8(file), [](std::string_view) { return std::string("new"); });
      EXPECT_EQ(error, c.rewrite_error) << std::strerror(error);
    }
    EXPECT_EQ(ReadBytes(file), c.rewrite_error == 0 ? "new" : "[Sounds]\r\n");
    EXPECT_TRUE(Leftovers(dir_, "Taktora.ini").empty());
  }
}

// Names outside any ANSI code page, in the folder and in the file's own name, reach the
// system intact: the file written is found, read and rewritten under the same name.
TEST_F(ShareModes, NamesOutsideTheAnsiCodePageRoundTrip) {
  const fs::path folder = dir_ / fs::path(u8"Ordner \u00dc\u20ac");
  fs::create_directory(folder);
  const fs::path file = folder / fs::path(u8"\u00dc\u20ac\u65e5\u672c.ini");
  const std::string path = Utf8(file);
  EXPECT_FALSE(winapi::IsExistingFile(path));
  ASSERT_EQ(winapi::RewriteFile(path, [](std::string_view current) { return std::string(current) + "one"; }), 0);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(winapi::IsExistingFile(path));
  EXPECT_FALSE(winapi::IsExistingFile(Utf8(folder)));
  ASSERT_EQ(winapi::RewriteFile(path, [](std::string_view current) { return std::string(current) + "+two"; }), 0);
  const winapi::WholeFile read = winapi::ReadWholeFile(path);
  ASSERT_TRUE(read.ok()) << std::strerror(read.error);
  EXPECT_EQ(read.Text(), "one+two");
  EXPECT_TRUE(Leftovers(folder, Utf8(file.filename())).empty());
  // One file in the folder, under exactly that name.
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<fs::path>{file.filename()});
}
#endif

}  // namespace
