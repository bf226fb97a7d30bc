// The program module.
#include <QGuiApplication>

#include "app/U_taktora2.h"
#include "vcl/Forms.h"
#include "winapi/sound/SystemOutput.h"

int main(int argc, char** argv) {
  // Sound first: the window's creation loads the first sound, decoded for the output's format.
  // The output is chosen on a thread of its own, so the window does not wait for a server.
  winapi::SetSoundOutput(winapi::MakeChoosingSoundOutput());
  // The toolkit takes its own options from the command line; the program reads none.
  vcl::TApplication application(argc, argv);
  // A Wayland desktop ties a window to its menu entry (the entry's name and icon in the shell)
  // by the window's app id, which the toolkit takes from the entry's name: taktora.desktop.
  QGuiApplication::setDesktopFileName(QStringLiteral("taktora"));

  vcl::Application->Initialize();
  vcl::Application->CreateForm(Form1);
  vcl::Application->Run();

  winapi::SetSoundOutput(nullptr);
  return 0;
}
