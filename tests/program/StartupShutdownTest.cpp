#include <sys/stat.h>

#include "ProgramHarness.h"
// After the test framework: the X headers define macros such as Bool.
#include "FakeSessionManager.h"

namespace {

using program::kAppTitle;
using program::kDialogTitle;
using program::kMainTitle;
using program::Program;
namespace fs = std::filesystem;

class StartupShutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program::HaveDesktop()) GTEST_SKIP() << "needs an X server with a window manager in DISPLAY";
  }
};

TEST_F(StartupShutdown, EndingSignalsRunTheNormalCloseAndSave) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Program p;
    program::SettingsWatch watch(p.dir);
    p.Start();
    ASSERT_TRUE(p.WaitWindow(kMainTitle));
    p.Signal(sig);
    EXPECT_EQ(p.WaitExit(), 0);
    EXPECT_EQ(p.Settings(), p.DefaultSettings());
    EXPECT_EQ(watch.Replacements(), 5);  // one save: a rename per key
  }
}

TEST_F(StartupShutdown, CloseWhileTheBeatRunsSavesOnceAndEnds) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "idle");
    Program p;
    program::SettingsWatch watch(p.dir);
    p.Start();
    const auto window = p.WaitWindow(kMainTitle);
    ASSERT_TRUE(window);
    if (running) {
      p.Keys(*window, {"space"});  // the Start button has the focus
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    p.Keys(*window, {"alt+F4"});
    EXPECT_EQ(p.WaitExit(), 0);
    EXPECT_EQ(p.Settings(), p.DefaultSettings());
    EXPECT_EQ(watch.Replacements(), 5);
  }
}

TEST_F(StartupShutdown, SignalWhileTheBeatRunsSavesOnce) {
  Program p;
  program::SettingsWatch watch(p.dir);
  p.Start();
  const auto window = p.WaitWindow(kMainTitle);
  ASSERT_TRUE(window);
  p.Keys(*window, {"space"});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_EQ(watch.Replacements(), 5);
}

TEST_F(StartupShutdown, AReadOnlySettingsFileIsReportedAndTheProgramStillEnds) {
  Program p;
  const std::string before = "[Names]\r\nFile1=" + p.dir.string() + "/Click2.wav\r\n";
  std::ofstream(p.dir / "Taktora.ini", std::ios::binary) << before;
  chmod((p.dir / "Taktora.ini").c_str(), 0444);
  p.Start();
  const auto window = p.WaitWindow(kMainTitle);
  ASSERT_TRUE(window);
  p.Keys(*window, {"space"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  p.Keys(*window, {"alt+F4"});
  const auto report = p.WaitWindow(kAppTitle);
  ASSERT_TRUE(report) << "no error report";
  EXPECT_FALSE(p.WaitExit(0.3)) << "ended before the report was answered";
  p.Keys(*report, {"Return"});
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_EQ(p.Settings(), before);
}

TEST_F(StartupShutdown, AMissingFirstSoundAsksBeforeTheWindowShows) {
  Program p(/*with_clicks=*/false);
  p.Start();
  const auto notice = p.WaitWindow(kAppTitle);
  ASSERT_TRUE(notice);
  EXPECT_FALSE(p.IsShown(kMainTitle));
  p.Keys(*notice, {"Return"});
  const auto dialog = p.WaitWindow(kDialogTitle);
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(p.IsShown(kMainTitle));
  p.Keys(*dialog, {"Escape"});
  const auto window = p.WaitWindow(kMainTitle);
  ASSERT_TRUE(window) << "the window did not open after the dialog";
  p.Signal(SIGTERM);
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_EQ(p.Settings(), p.DefaultSettings());  // cancelled: the slot stays as it was
}

TEST_F(StartupShutdown, AnUnreadableFirstSoundIsReportedBeforeTheWindowShows) {
  Program p(/*with_clicks=*/false);
  // Present, but not a file that can be read whole: a pipe nobody writes to.
  ASSERT_EQ(mkfifo((p.dir / "Click1.wav").c_str(), 0644), 0);
  p.Start();
  const auto report = p.WaitWindow(kAppTitle);
  ASSERT_TRUE(report);
  EXPECT_FALSE(p.IsShown(kMainTitle));
  p.Keys(*report, {"Return"});
  ASSERT_TRUE(p.WaitWindow(kMainTitle));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.WaitExit(), 0);
}

TEST_F(StartupShutdown, ASignalDuringTheStartUpNoticeStillSavesAndEnds) {
  Program p(/*with_clicks=*/false);
  program::SettingsWatch watch(p.dir);
  p.Start();
  ASSERT_TRUE(p.WaitWindow(kAppTitle));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_EQ(watch.Replacements(), 5);
}

TEST_F(StartupShutdown, ArgumentsOtherThanTheToolkitsOwnChangeNothing) {
  std::string size;
  {
    Program p;
    p.Start();
    const auto window = p.WaitWindow(kMainTitle);
    ASSERT_TRUE(window);
    size = Program::Size(*window);
    p.Signal(SIGTERM);
    ASSERT_EQ(p.WaitExit(), 0);
  }
  ASSERT_NE(size, "");
  const std::vector<std::vector<std::string>> cases = {
      {"Click2.wav"}, {"--help"}, {"-h"}, {"--version"}, {"-v", "-x", "foo"}, {"/nowhere/Bell.wav", "240"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    Program p;
    program::SettingsWatch watch(p.dir);
    p.Start(args);
    const auto window = p.WaitWindow(kMainTitle);
    ASSERT_TRUE(window) << "no main window";
    EXPECT_EQ(Program::Size(*window), size);
    EXPECT_FALSE(p.IsShown(kAppTitle)) << "a notice or report came up";
    p.Signal(SIGTERM);
    EXPECT_EQ(p.WaitExit(), 0);
    EXPECT_EQ(p.Settings(), p.DefaultSettings());
    EXPECT_EQ(watch.Replacements(), 5);
  }
  // The toolkit's own options still work, as users of its programs expect.
  Program p;
  p.Start({"-qwindowtitle", "Other title"});
  EXPECT_TRUE(p.WaitWindow("Other title"));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.WaitExit(), 0);
}

// Whether the program played anything since the sound file had that many bytes; the disk
// driver writes silence as zeros. Returns the file's size now through *size.
bool SoundSince(const fs::path& file, std::uintmax_t* size) {
  const std::string bytes = program::ReadFile(file);
  const std::size_t from = std::min<std::size_t>(*size, bytes.size());
  *size = bytes.size();
  return bytes.find_first_not_of('\0', from) != std::string::npos;
}

TEST_F(StartupShutdown, ALogOffSavesAndHaltsTheBeatAndOnlyTheSessionsEndEndsTheProgram) {
  auto& manager = program::FakeSessionManager::Get();
  ASSERT_TRUE(manager.Ready());
  Program p;
  const fs::path sound = p.dir / "sound.raw";
  p.env = {"SESSION_MANAGER=" + manager.Address(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound.string()};
  program::SettingsWatch watch(p.dir);
  p.Start();
  // The toolkit joins the session while it starts, and waits for the manager's answers.
  ASSERT_TRUE(manager.WaitClient()) << "the program did not join the session";
  const auto window = p.WaitWindow(kMainTitle);
  ASSERT_TRUE(window);
  p.Keys(*window, {"space"});  // Start
  std::uintmax_t heard = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_TRUE(SoundSince(sound, &heard)) << "no beat before the log-off";

  bool saved = false;
  ASSERT_TRUE(manager.SaveYourselfForShutdown(&saved));
  EXPECT_TRUE(saved);
  EXPECT_EQ(watch.Replacements(), 5);  // the slot table, saved once
  EXPECT_EQ(p.Settings(), p.DefaultSettings());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a click already started may end
  SoundSince(sound, &heard);
  manager.ShutdownCancelled();
  // Called off: the window stays, the beat halted.
  EXPECT_FALSE(p.WaitExit(1.2)) << "the program ended though the log-off was called off";
  EXPECT_TRUE(p.IsShown(kMainTitle));
  EXPECT_FALSE(SoundSince(sound, &heard)) << "the beat went on after the save request";

  // The next log-off goes through: the program ends only when the session does.
  ASSERT_TRUE(manager.SaveYourselfForShutdown());
  EXPECT_FALSE(p.WaitExit(0.3));
  EXPECT_EQ(watch.Replacements(), 10);
  manager.Die();
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_EQ(watch.Replacements(), 15);  // and its normal close saves once more
  manager.Reset();
}

}  // namespace
