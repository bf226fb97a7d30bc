// How the open dialog copes with a large folder: when it shows, when its list holds every file,
// and the longest the window's loop went without a turn meanwhile (a 5 ms timer's longest gap),
// for folders of empty .wav files. Runs on the offscreen platform unless told otherwise.
//
//   dialog_folder_bench [--files 1000,10000,50000] [--runs 3]
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

namespace {

struct Run {
  qint64 shown_ms = -1;
  qint64 listed_ms = -1;
  qint64 longest_gap_ms = 0;
};

Run Measure(const std::string& folder, int files) {
  vcl::TOpenDialog dialog;
  dialog.Filter = "wav files (*.wav)|*.wav";
  dialog.InitialDir = folder;
  Run run;
  QElapsedTimer clock;
  qint64 last = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    run.longest_gap_ms = std::max(run.longest_gap_ms, now - last);
    last = now;
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    if (run.shown_ms < 0 && d->isVisible()) run.shown_ms = now;
    auto* view = d->findChild<QListView*>("listView");
    const int rows = view && view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
    if (run.listed_ms < 0 && rows >= files) run.listed_ms = now;
    // A while after the list is whole, or at 20 s all the same.
    if ((run.listed_ms >= 0 && now > run.listed_ms + 300) || now > 20000) d->reject();
  });
  clock.start();
  tick.start();
  dialog.Execute();
  return run;
}

std::vector<int> Numbers(const char* list) {
  std::vector<int> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1000, 10000, 50000};
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--files")) sizes = Numbers(argv[i + 1]);
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  char name[] = "dialog_folder_bench";
  char* qt_argv[] = {name, nullptr};
  vcl::TApplication app(qt_argc, qt_argv);

  namespace fs = std::filesystem;
  std::printf("%8s %4s %10s %12s %16s\n", "files", "run", "shown ms", "listed ms", "longest gap ms");
  for (const int files : sizes) {
    const fs::path folder = fs::temp_directory_path() / ("taktora-dialog-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    char file[32];
    for (int i = 0; i < files; ++i) {
      std::snprintf(file, sizeof file, "f%06d.wav", i);
      std::ofstream(folder / file);
    }
    for (int r = 1; r <= runs; ++r) {
      const Run run = Measure(folder.string(), files);
      std::printf("%8d %4d %10lld %12lld %16lld\n", files, r, static_cast<long long>(run.shown_ms),
                  static_cast<long long>(run.listed_ms), static_cast<long long>(run.longest_gap_ms));
      std::fflush(stdout);
    }
    fs::remove_all(folder);
  }
  return 0;
}
