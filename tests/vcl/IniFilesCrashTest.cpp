// A writer killed at any moment, and writers racing each other: the file is always whole.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>

#include "IniTestSupport.h"
#include "vcl/IniFiles.h"

namespace {

using initest::Leftovers;
using initest::ReadBytes;
using initest::ScratchDirTest;

using IniCrash = ScratchDirTest;

// A child rewrites the file over and over, alternating two large values; it is killed at
// random moments. Each time, the file must be exactly one of the two versions: never empty,
// cut short or a blend, and at most the one temporary file in flight may be left behind.
TEST_F(IniCrash, KilledWriterLeavesOldOrNewFile) {
  const auto path = Path("Taktora.ini");
  const std::string a(300 * 1024, 'a');
  const std::string b(200 * 1024, 'b');
  vcl::TIniFile ini(path.string());
  ini.WriteString("Other", "Keep", "1");
  ini.WriteString("Names", "File1", a);
  ini.WriteString("Tail", "Keep", "2");
  const std::string withA = ReadBytes(path);
  const std::string withB = vcl::ini::SetValue(withA, "Names", "File1", b);

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delayUs(0, 30000);
  int killedMidWrite = 0;
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        vcl::TIniFile writer(path.string());
        for (;;) {
          writer.WriteString("Names", "File1", b);
          writer.WriteString("Names", "File1", a);
        }
      } catch (...) {
      }
      ::_exit(3);
    }
    ::usleep(static_cast<useconds_t>(delayUs(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own in round " << round;

    const std::string now = ReadBytes(path);
    ASSERT_TRUE(now == withA || now == withB)
        << "round " << round << ": " << now.size() << " bytes, neither version";
    const auto left = Leftovers(dir_, "Taktora.ini");
    ASSERT_LE(left.size(), 1u) << "round " << round;
    killedMidWrite += static_cast<int>(left.size());

    // A leftover must not disturb reading.
    const std::string value = ini.ReadString("Names", "File1", "-");
    ASSERT_TRUE(value == std::string(2047, 'a') || value == std::string(2047, 'b'));
    ASSERT_EQ(ini.ReadString("Tail", "Keep", "-"), "2");
  }
  ini.WriteString("Names", "File2", "x");
  EXPECT_TRUE(Leftovers(dir_, "Taktora.ini").empty());
  RecordProperty("KilledMidWrite", killedMidWrite);
  std::printf("%d of %d kills hit a write in progress\n", killedMidWrite, kRounds);
}

// Two processes each save their own key many times at once. Each save reads, changes one key
// and replaces the file; without taking turns, one would rename its copy over the other's and
// undo the other's key. Neither may ever fail either.
TEST_F(IniCrash, ConcurrentWritersLoseNoKey) {
  const auto path = Path("Taktora.ini");
  constexpr int kWrites = 200;
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = ::fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      int code = 0;
      try {
        vcl::TIniFile writer(path.string());
        const std::string key = "File" + std::to_string(w + 1);
        for (int i = 0; i < kWrites; ++i) {
          writer.WriteString("Names", key, std::to_string(i));
          // Our own key, just written, must not be undone by the other's save.
          if (writer.ReadString("Names", key, "-") != std::to_string(i)) code = 4;
        }
      } catch (...) {
        code = 3;
      }
      ::_exit(code);
    }
  }
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  const vcl::TIniFile ini(path.string());
  EXPECT_EQ(ini.ReadString("Names", "File1", "-"), std::to_string(kWrites - 1));
  EXPECT_EQ(ini.ReadString("Names", "File2", "-"), std::to_string(kWrites - 1));
  const std::string content = ReadBytes(path);
  EXPECT_EQ(content.find("[Names]"), content.rfind("[Names]")) << content;
  EXPECT_TRUE(Leftovers(dir_, "Taktora.ini").empty());
}

}  // namespace
