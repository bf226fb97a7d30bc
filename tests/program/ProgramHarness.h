#pragma once
// Runs the real program file in a program folder of its own on the X server in $DISPLAY, and
// drives it with xdotool as a person would.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace program {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a command to its end and returns what it printed (stdout).
inline std::string Output(std::vector<std::string> argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

inline void Xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  Output(std::move(args));
}

// Counts the settings file being put in place: every key written is one rename onto it.
class SettingsWatch {
 public:
  explicit SettingsWatch(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~SettingsWatch() { close(fd_); }
  int Replacements() {
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len && std::string(e->name) == "Taktora.ini" && (e->mask & IN_MOVED_TO)) ++renames_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return renames_;
  }

 private:
  int fd_;
  int renames_ = 0;
};

class Program {
 public:
  // A program folder with the program file and, unless told otherwise, the bundled clicks.
  explicit Program(bool with_clicks = true) {
    dir = fs::temp_directory_path() / ("taktora-program-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(TAKTORA_BIN_DIR) / "Taktora2", dir / "Taktora2");
    if (with_clicks)
      for (const char* c : {"Click1.wav", "Click2.wav", "Click3.wav"})
        fs::copy_file(fs::path(TAKTORA_BIN_DIR) / c, dir / c);
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
  }

  // Starts the program file with these arguments after its name.
  void Start(std::vector<std::string> args = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // Sound is not what these tests listen to: a server that is not there sends the program to
    // SDL's output, and the dummy driver keeps that apart from any device.
    std::vector<std::string> settings = {"PULSE_SERVER=unix:/nonexistent/taktora-no-server", "SDL_AUDIODRIVER=dummy"};
    settings.insert(settings.end(), this->env.begin(), this->env.end());
    // A later entry wins over an earlier one of the same name.
    for (const std::string& own : settings) {
      const std::string name = own.substr(0, own.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(own);
    }
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string exe = (dir / "Taktora2").string();
      std::vector<char*> argv{exe.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execve(exe.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }

  // The id of a visible window of the program with exactly this title, once there is one.
  std::optional<std::string> WaitWindow(const std::string& title, double seconds = 10) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      const std::string ids = Output({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid_), "--name",
                                      "^" + Escape(title) + "$"});
      if (!ids.empty()) return ids.substr(0, ids.find('\n'));
      if (Exited()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  bool IsShown(const std::string& title) {
    return !Output({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid_), "--name",
                    "^" + Escape(title) + "$"}).empty();
  }
  // Gives the window the keyboard and presses keys in it.
  void Keys(const std::string& window, std::vector<std::string> keys) {
    Xdo({"windowactivate", "--sync", window});
    keys.insert(keys.begin(), "key");
    Xdo(keys);
  }

  // The window's size as xdotool reports it ("Geometry: 865x642").
  static std::string Size(const std::string& window) {
    const std::string out = Output({"xdotool", "getwindowgeometry", window});
    const auto at = out.find("Geometry:");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  }

  void Signal(int sig) { kill(pid_, sig); }
  // The exit code, or -signal when a signal ended it; nullopt while it still runs.
  std::optional<int> WaitExit(double seconds = 10) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      if (Exited()) return status_;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  std::string Settings() { return ReadFile(dir / "Taktora.ini"); }
  std::string DefaultSettings() {
    const std::string d = dir.string() + "/";
    return "[Names]\r\nFile1=" + d + "Click1.wav\r\nFile2=" + d + "Click2.wav\r\nFile3=" + d +
           "Click3.wav\r\nFile4=Unused\r\nFile5=Unused\r\n";
  }

  fs::path dir;
  // NAME=value entries for the program's environment, over the test's own.
  std::vector<std::string> env;

 private:
  bool Exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      pid_ = -1;
    }
    return pid_ <= 0;
  }
  static std::string Escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
      out += c;
    }
    return out;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  static inline int counter_ = 0;
};

inline const std::string kMainTitle = "Taktora  Version 2.1";
inline const std::string kAppTitle = "Taktora2";
inline const std::string kDialogTitle = "Select a \"tick-tock\" file";

// The X server and window manager these tests need; without them they are skipped.
inline bool HaveDesktop() {
  return std::getenv("DISPLAY") && !Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).empty() &&
         Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
}

}  // namespace program
