#pragma once
// Fixtures for tests of files on disk: a scratch folder per test, whole-file helpers, and a
// way to run a piece of code in a child process (unprivileged, or with resource limits; POSIX).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace filetest {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

#ifndef _WIN32
inline mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}
#endif

// Files in the folder whose names start with the prefix of a rewrite's temporary file for name.
inline std::vector<std::string> Leftovers(const fs::path& folder, const std::string& name) {
  std::vector<std::string> found;
  const std::string prefix = "." + name + ".new-";
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::u8string u = entry.path().filename().u8string();
    const std::string n(u.begin(), u.end());
    if (n.rfind(prefix, 0) == 0) found.push_back(n);
  }
  return found;
}

// A fresh folder under the temp dir, removed afterwards whatever its modes.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    std::uniform_int_distribution<unsigned> any(0, 0xFFFFFF);
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path dir = fs::temp_directory_path() / ("taktora-file-" + std::to_string(any(seed)));
      std::error_code ec;
      if (fs::create_directory(dir, ec)) dir_ = dir;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
      // Not through a link: one may lead to /dev/zero.
      if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path Path(const std::string& name) const { return dir_ / name; }

  fs::path dir_;
};

#ifndef _WIN32
// Exit code of a child that could not become an unprivileged user.
inline constexpr int kCannotDrop = 77;
inline constexpr const char* kNoUnprivileged = "no unprivileged user can reach ";

// Runs body in a forked child and returns its exit code (or 128 + signal). With unprivileged
// set, the child first becomes "nobody" when it runs as root, so permission bits bind it; if
// that user can't even reach the test's folder, the result would prove nothing, so it reports
// kCannotDrop too. The body must not use gtest assertions: it reports through its return value.
inline int RunInChild(const std::function<int()>& body, bool unprivileged,
                      const fs::path& mustReach = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (unprivileged && ::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0) {
        ::_exit(kCannotDrop);
      }
    }
    if (!mustReach.empty() && ::access(mustReach.c_str(), X_OK) != 0) ::_exit(kCannotDrop);
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
#endif

}  // namespace filetest
