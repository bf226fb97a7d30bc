// Loading a whole file into the sound buffer: exact bytes for any regular file, and for
// everything else a user can pick, the right message with the old sound still in place.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/FileTestSupport.h"
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string Contents(const vcl::TMemoryStream& s) {
  if (s.Size() == 0) return {};
  return std::string(static_cast<const char*>(s.Memory()), s.Size());
}

// Bytes that differ at every position, so a chunk read twice or out of order shows.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Child processes with limits of their own: Linux only.
#ifndef _WIN32
std::uint64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
  }
  return 0;
}

enum class Child {
  kPlain,
  kUnprivileged,       // as "nobody", so permission bits bind even when the tests run as root
  kSmallAddressSpace,  // RLIMIT_AS a little above what the process maps already
  kSmallDataLimit,     // RLIMIT_DATA likewise: the allocation itself fails
};

// Runs body in a forked child and returns what it produced, or a description of how it died.
// A watchdog turns a hang into a failure instead of a stuck test run.
std::string InChild(Child mode, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "<no pipe>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);
    std::string result;
    if (mode == Child::kUnprivileged && ::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0) {
        result = "<skip: cannot become nobody>";
      }
    }
    if (mode == Child::kSmallAddressSpace) {
      const rlim_t limit = (StatusKb("VmSize:") << 10) + (256u << 20);
      const struct rlimit rl {limit, limit};
      if (::setrlimit(RLIMIT_AS, &rl) != 0) result = "<skip: cannot lower RLIMIT_AS>";
    }
    if (mode == Child::kSmallDataLimit) {
      const rlim_t limit = (StatusKb("VmData:") << 10) + (64u << 20);
      const struct rlimit rl {limit, limit};
      if (::setrlimit(RLIMIT_DATA, &rl) != 0) result = "<skip: cannot lower RLIMIT_DATA>";
    }
    if (result.empty()) {
      try {
        result = body();
      } catch (...) {
        result = "<unexpected exception>";
      }
    }
    const char* p = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "<no child>";
  if (WIFSIGNALED(status)) return "<child killed by signal " + std::to_string(WTERMSIG(status)) + ">";
  return out;
}
#endif

class MemoryStreamTest : public filetest::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // "nobody" must reach the files that are meant to be readable.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    previous_ = Pattern(1234, 1);
    WriteFile(dir_ / "previous.wav", previous_);
  }

  // Loads path into a buffer that holds an earlier sound; returns the error message, or
  // "loaded", and whether the earlier sound was kept.
  std::string LoadOverPrevious(const std::string& path) const {
    vcl::TMemoryStream s;
    s.LoadFromFile((dir_ / "previous.wav").string());
    std::string outcome = "loaded";
    try {
      s.LoadFromFile(path);
    } catch (const vcl::Exception& e) {
      outcome = e.Message();
    }
    return outcome + (Contents(s) == previous_ ? " / previous kept" : " / buffer changed");
  }

  std::string previous_;
};

#ifdef _WIN32
// The picks that fail on Windows, each with the text of its cause; the device and the file
// another program writes stand for the FIFO and the unreadable file of Linux.
TEST_F(MemoryStreamTest, EveryBadPickRaisesItsMessageAndKeepsThePreviousSound) {
  const auto open_error = [](const std::string& path, const std::string& text) {
    return "Cannot open file \"" + path + "\". " + text + " / previous kept";
  };
  fs::create_directory(dir_ / "folder.wav");
  WriteFile(dir_ / "written.wav", "RIFF");
  const HANDLE writer = CreateFileW((dir_ / "written.wav").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"missing file", (dir_ / "gone.wav").string(), "No such file or directory"},
      {"missing folder on the way", (dir_ / "no" / "such.wav").string(), "No such file or directory"},
      {"empty name", "", "No such file or directory"},
      {"folder", (dir_ / "folder.wav").string(), "Is a directory"},
      {"a file another program writes", (dir_ / "written.wav").string(), "Permission denied"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadOverPrevious(c.path), open_error(c.path, c.text)) << c.what;
  }
  EXPECT_EQ(LoadOverPrevious("NUL"), "Cannot open file \"NUL\". Not a regular file / previous kept");
  CloseHandle(writer);
}
#else
// A sysfs attribute: a regular file that claims 4096 bytes and yields a few. It stands for a
// file that shrinks between the size check and the read, which no test can time reliably.
std::string ShortSysfsFile() {
  for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
                           "/sys/kernel/profiling", "/sys/power/state"}) {
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (!bytes.empty() && bytes.size() < static_cast<std::size_t>(st.st_size)) return path;
  }
  return {};
}

TEST_F(MemoryStreamTest, EveryBadPickRaisesItsMessageAndKeepsThePreviousSound) {
  using Make = std::function<std::string(const fs::path& dir)>;
  const auto open_error = [](const std::string& text) {
    return [text](const std::string& path) { return "Cannot open file \"" + path + "\". " + text; };
  };
  const auto exactly = [](const std::string& text) { return [text](const std::string&) { return text; }; };
  struct Case {
    const char* what;
    Make make;
    std::function<std::string(const std::string& path)> expected;
    Child child;
  };
  const std::string oom = "Out of memory while expanding memory stream";
  const std::vector<Case> cases = {
      {"missing file", [](const fs::path& d) { return (d / "gone.wav").string(); },
       open_error("No such file or directory"), Child::kPlain},
      {"missing folder on the way", [](const fs::path& d) { return (d / "no" / "such.wav").string(); },
       open_error("No such file or directory"), Child::kPlain},
      {"empty name", [](const fs::path&) { return std::string(); }, open_error("No such file or directory"),
       Child::kPlain},
      {"a file used as a folder", [](const fs::path& d) { return (d / "previous.wav" / "x.wav").string(); },
       open_error("Not a directory"), Child::kPlain},
      {"folder",
       [](const fs::path& d) {
         fs::create_directory(d / "folder.wav");
         return (d / "folder.wav").string();
       },
       open_error("Is a directory"), Child::kPlain},
      {"dangling symlink",
       [](const fs::path& d) {
         fs::create_symlink(d / "nowhere.wav", d / "dangling.wav");
         return (d / "dangling.wav").string();
       },
       open_error("No such file or directory"), Child::kPlain},
      {"symlink loop",
       [](const fs::path& d) {
         fs::create_symlink(d / "loop2.wav", d / "loop1.wav");
         fs::create_symlink(d / "loop1.wav", d / "loop2.wav");
         return (d / "loop1.wav").string();
       },
       open_error("Too many levels of symbolic links"), Child::kPlain},
      {"FIFO without a writer",
       [](const fs::path& d) {
         const auto p = d / "fifo.wav";
         EXPECT_EQ(::mkfifo(p.c_str(), 0644), 0);
         return p.string();
       },
       open_error("Not a regular file"), Child::kPlain},
      {"socket",
       [](const fs::path& d) {
         const auto p = d / "socket.wav";
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << p;
         ::close(fd);  // the socket file stays behind
         return p.string();
       },
       open_error("Not a regular file"), Child::kPlain},
      {"/dev/zero", [](const fs::path&) { return std::string("/dev/zero"); }, open_error("Not a regular file"),
       Child::kPlain},
      {"/dev/urandom", [](const fs::path&) { return std::string("/dev/urandom"); },
       open_error("Not a regular file"), Child::kPlain},
      {"symlink to /dev/zero",
       [](const fs::path& d) {
         fs::create_symlink("/dev/zero", d / "zero.wav");
         return (d / "zero.wav").string();
       },
       open_error("Not a regular file"), Child::kPlain},
      {"no read permission",
       [](const fs::path& d) {
         const auto p = d / "locked.wav";
         WriteFile(p, "RIFF");
         fs::permissions(p, fs::perms::owner_write);
         return p.string();
       },
       open_error("Permission denied"), Child::kUnprivileged},
      {"folder without search permission",
       [](const fs::path& d) {
         fs::create_directory(d / "private");
         WriteFile(d / "private" / "in.wav", "RIFF");
         fs::permissions(d / "private", fs::perms::owner_all);
         return (d / "private" / "in.wav").string();
       },
       open_error("Permission denied"), Child::kUnprivileged},
      {"64 GiB sparse file, more than the process may map",
       [](const fs::path& d) {
         const auto p = d / "huge.wav";
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         EXPECT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
         ::close(fd);
         return p.string();
       },
       exactly(oom), Child::kSmallAddressSpace},
  };

  for (const auto& c : cases) {
    const std::string path = c.make(dir_);
    const std::string got = InChild(c.child, [&] { return LoadOverPrevious(path); });
    if (got.rfind("<skip:", 0) == 0) {
      std::printf("[ SKIPPED  ] %s: %s\n", c.what, got.c_str());
      continue;
    }
    EXPECT_EQ(got, c.expected(path) + " / previous kept") << c.what;
  }
}

TEST_F(MemoryStreamTest, AFileShorterThanItsSizeIsAReadError) {
  const std::string path = ShortSysfsFile();
  if (path.empty()) GTEST_SKIP() << "no sysfs file that yields fewer bytes than its size";
  // Either outcome for the buffer is allowed here; this one keeps the previous sound.
  EXPECT_EQ(LoadOverPrevious(path), "Stream read error / previous kept");
}

TEST_F(MemoryStreamTest, AnAllocationThatFailsIsOutOfMemory) {
  // The sanitizer's allocator aborts on a failed allocation instead of returning null.
  if (kAddressSanitizer) GTEST_SKIP() << "needs the plain allocator";
  // Little enough to pass the address-space check, more than the data limit allows.
  const auto p = dir_ / "big.wav";
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
  ::close(fd);
  EXPECT_EQ(InChild(Child::kSmallDataLimit, [&] { return LoadOverPrevious(p.string()); }),
            "Out of memory while expanding memory stream / previous kept");
}
#endif

// Loaded one after the other into the same buffer: each load replaces the whole buffer.
TEST_F(MemoryStreamTest, RegularFilesLoadExactlyAndReplaceTheBuffer) {
  struct Case {
    const char* what;
    std::size_t size;
  };
  const Case cases[] = {
      {"50 MB", 50'000'000},       {"one byte", 1},           {"just over a read chunk", (1u << 20) + 1},
      {"zero bytes", 0},           {"a few bytes after empty", 7},
  };
  vcl::TMemoryStream s;
  unsigned seed = 10;
  for (const auto& c : cases) {
    const std::string bytes = Pattern(c.size, ++seed);
    const auto path = dir_ / ("file" + std::to_string(seed) + ".bin");
    WriteFile(path, bytes);
    s.LoadFromFile(path.string());
    ASSERT_EQ(s.Size(), c.size) << c.what;
    EXPECT_TRUE(Contents(s) == bytes) << c.what;
    if (c.size == 0) {
      EXPECT_EQ(s.Memory(), nullptr) << c.what;
    }
  }
}

#ifndef _WIN32
TEST_F(MemoryStreamTest, ASymlinkLoadsItsTargetAndTheNameEndingDoesNotMatter) {
  using namespace std::string_literals;
  const std::string bytes = "not a wave file at all\0\x01\x02"s;
  WriteFile(dir_ / "notes.txt", bytes);
  fs::create_symlink(dir_ / "notes.txt", dir_ / "link.wav");
  for (const char* name : {"notes.txt", "link.wav"}) {
    vcl::TMemoryStream s;
    s.LoadFromFile((dir_ / name).string());
    EXPECT_EQ(Contents(s), bytes) << name;
  }
}
#endif

// Whoever the hooks serve (the sound layer) hears of every block filled, and of every block
// before it is let go, so that nothing it keeps points at freed memory; a failed load lets go of
// nothing.
struct HookEvent {
  bool filled;
  const void* block;
  std::size_t size;
  bool operator==(const HookEvent&) const = default;
};
std::vector<HookEvent>& HookEvents() {
  static std::vector<HookEvent> events;
  return events;
}

TEST_F(MemoryStreamTest, TheHooksHearOfEveryBlockFilledAndOfEachBeforeItGoes) {
  vcl::SetStreamHooks({[](const void* block, std::size_t size) { HookEvents().push_back({true, block, size}); },
                       [](const void* block) { HookEvents().push_back({false, block, 0}); }});
  HookEvents().clear();
  const void* last = nullptr;
  const std::string other = Pattern(99, 2);
  WriteFile(dir_ / "other.wav", other);
  {
    vcl::TMemoryStream s;
    s.LoadFromFile((dir_ / "previous.wav").string());
    const void* first = s.Memory();
    EXPECT_THROW(s.LoadFromFile((dir_ / "missing.wav").string()), vcl::Exception);
    s.LoadFromFile((dir_ / "other.wav").string());
    const void* second = s.Memory();
    s.Clear();
    s.LoadFromFile((dir_ / "other.wav").string());
    const void* third = s.Memory();
    const std::vector<HookEvent> expected = {{true, first, previous_.size()}, {false, first, 0},
                                             {true, second, other.size()},   {false, second, 0},
                                             {true, third, other.size()}};
    EXPECT_EQ(HookEvents(), expected);
    HookEvents().clear();
    last = s.Memory();
  }
  const std::vector<HookEvent> at_the_end = {{false, last, 0}};
  EXPECT_EQ(HookEvents(), at_the_end) << "the destructor lets the block go";
  vcl::SetStreamHooks({});
}

}  // namespace
