/*
 * Checks how the five sound slots are read from and saved to a real Taktora.ini, and which values
 * that file can hold. Each test gets a folder of its own, passed to the code under test as
 * exe_dir. A test puts raw bytes there with WriteSettings or saves through sounds::WriteSlots,
 * then compares what Read parses or the exact bytes from ReadSettings.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sounds/SoundSlots.h"
#include "tests/support/FileTestSupport.h"
#include "vcl/SysUtils.h"

namespace {

namespace fs = std::filesystem;

class SoundSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps parallel runs apart and the test name keeps tests apart. IDs come round
    // again, so a leftover folder is cleared first.
    dir = fs::path(testing::TempDir()) / ("slots-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The closing slash is needed: the tests form paths by plain joining, as in exe_dir +
    // "Click1.wav".
    exe_dir = dir.string() + "/";
  }
  void TearDown() override {
    // A read-only file cannot be removed on Windows.
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty walk instead of an
    // exception.
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  // Binary mode keeps "\r\n" as given, and the temporary stream closes the file at the end of the
  // statement, before the code under test opens it.
  void WriteSettings(const std::string& text) {
    std::ofstream(dir / "Taktora.ini", std::ios::binary) << text;
  }
  // Gives an empty string for a missing file too.
  std::string ReadSettings() {
    std::ifstream in(dir / "Taktora.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Read() {
    std::vector<std::string> slots(5);
    sounds::ReadSlots(slots, exe_dir);
    return slots;
  }

  fs::path dir;
  std::string exe_dir;
};

TEST_F(SoundSlotsTest, WithoutASettingsFileTheDefaultsStand) {
  EXPECT_EQ(Read(), (std::vector<std::string>{exe_dir + "Click1.wav", exe_dir + "Click2.wav",
                                              exe_dir + "Click3.wav", "Unused", "Unused"}));
  EXPECT_FALSE(fs::exists(dir / "Taktora.ini"));  // reading creates nothing
}

TEST_F(SoundSlotsTest, AFirstSaveWritesExactlyTheFiveKeys) {
  sounds::WriteSlots(Read(), exe_dir);
  // Compares the whole file, so key order, line ends and the lack of blanks around "=" all count.
  EXPECT_EQ(ReadSettings(), "[Names]\r\nFile1=" + exe_dir + "Click1.wav\r\nFile2=" + exe_dir +
                                "Click2.wav\r\nFile3=" + exe_dir + "Click3.wav\r\nFile4=Unused\r\nFile5=Unused\r\n");
}

TEST_F(SoundSlotsTest, ValuesAreReadByTheProfileRules) {
  WriteSettings(
      "; kept by hand\r\n"
      "[other]\r\nFile1=not this one\r\n"
      "[nAmEs]\r\n"
      "file1=Unused\r\n"             // a free slot, though its caption stays
      "FILE2=unused\r\n"             // differs in case: a path
      "  File3  =  \"/a b/c.wav\"  \r\n"
      "File4=\r\n"                   // present and empty: empty, not the default
      "\r\n");
  // File5 isn't in the section, so its default returns, while the empty File4 stays empty. The
  // File1 under [other] must not show.
  EXPECT_EQ(Read(), (std::vector<std::string>{"Unused", "unused", "/a b/c.wav", "", "Unused"}));
}

TEST_F(SoundSlotsTest, ASaveKeepsWhatItDoesNotOwnAndRoundTrips) {
  WriteSettings("; comment\r\n[Window]\r\nLeft=3\r\n[Names]\r\nFile2=old\r\nExtra=x\r\n");
  const std::vector<std::string> slots = {"/m/one.wav", "/m/two.WAV", "Unused", "/m/four", "/m/five.wav"};
  sounds::WriteSlots(slots, exe_dir);
  EXPECT_EQ(Read(), slots);
  const std::string text = ReadSettings();
  // A starts-with test: File2 must change in place with its neighbours kept, but where the keys
  // that were missing go is left open.
  EXPECT_EQ(text.rfind("; comment\r\n[Window]\r\nLeft=3\r\n[Names]\r\nFile2=/m/two.WAV\r\nExtra=x\r\n", 0), 0u) << text;
}

TEST_F(SoundSlotsTest, AReadOnlySettingsFileRaisesTheWriteErrorAndStaysAsItWas) {
  WriteSettings("[Names]\r\nFile1=keep\r\n");
  // Replaces the whole mode, leaving no write bit; TearDown gives the owner's back.
  fs::permissions(dir / "Taktora.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    sounds::WriteSlots(Read(), exe_dir);
    FAIL() << "no error";
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + exe_dir + "Taktora.ini");
  }
  EXPECT_EQ(ReadSettings(), "[Names]\r\nFile1=keep\r\n");
}

// Only where the system has a file-size limit.
#ifndef _WIN32
// A write that fails part way (a file-size limit, as a full disk): the save stops at the failing
// key, so the keys before it are in the file and the ones after it are not.
TEST_F(SoundSlotsTest, AFailedSaveStopsAtTheFailingKey) {
  WriteSettings("[Other]\r\nA=1\r\n");
  // The third path has 65,539 characters, well over the 16,384-byte limit set below, while the
  // keys before it fit easily.
  const std::vector<std::string> slots = {"/m/one.wav", "/m/two.wav", "/m/" + std::string(64 * 1024, 'z'),
                                          "/m/four.wav", "/m/five.wav"};
  const std::string target = exe_dir + "Taktora.ini";
  // The limit and the ignored signal would otherwise stay with the test program, so they are set
  // in a child, which reports by its exit code.
  const int code = filetest::RunInChild(
      [&] {
        // By default this signal ends the process; ignored, it lets the write fail with an error.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        try {
          sounds::WriteSlots(slots, exe_dir);
        } catch (const vcl::Exception& e) {
          return e.Message() == "Unable to write to " + target ? 0 : 2;
        }
        return 1;
      },
      /*unprivileged=*/false);
  EXPECT_EQ(code, 0) << "1: no error, 2: wrong message, 3: no limit";
  // File4 would have fitted by itself, so its absence shows that the save stopped rather than
  // skipped a key.
  EXPECT_EQ(ReadSettings(), "[Other]\r\nA=1\r\n[Names]\r\nFile1=/m/one.wav\r\nFile2=/m/two.wav\r\n");
}
#endif

TEST_F(SoundSlotsTest, OnlyValuesTheFileGivesBackAsTheyWereAreHeld) {
  struct Case {
    std::string value;
    std::string problem;
  };
  // An empty problem means the value can be held. The two long rows sit on either side of the
  // limit: "/m/" plus 2044 characters makes 2047, which is held, and one more is refused.
  const std::vector<Case> cases = {
#ifdef _WIN32
      // Not UTF-8: the file would give it back in the system's code page, as other text.
      {"/m/caf\xE9.wav", "this path"},
#else
      {"/m/caf\xE9.wav", ""},   // not UTF-8: kept byte for byte
#endif
      {"/m/a=b;c\"d'.wav", ""}, // "=", ";" and quotes inside
      {"/m/ x\t.wav", ""},      // blanks inside
      {"/m/" + std::string(2047 - 3, 'x'), ""},
      {"/m/a\nb.wav", "a path with a line break"},
      {"/m/a\rb.wav", "a path with a line break"},
      {"/m/x\r\nFile5=/evil.wav", "a path with a line break"},
      {"/m/" + std::string(2048 - 3, 'x'), "a path longer than 2047 characters"},
      {"/m/x.wav ", "a path that ends in a blank"},
      {"/m/x.wav\t", "a path that ends in a blank"},
      {"\"/m/x.wav\"", "this path"},  // its quotes would be taken off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(sounds::SettingsCannotHold(c.value), c.problem);
    // Refused values are not saved; the others must also survive a real save and read.
    if (!c.problem.empty()) continue;
    const std::vector<std::string> slots = {c.value, "Unused", "Unused", "Unused", "Unused"};
    sounds::WriteSlots(slots, exe_dir);
    EXPECT_EQ(Read(), slots);
  }
}

}  // namespace
