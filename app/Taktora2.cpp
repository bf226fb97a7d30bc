// The program module.
#include "app/U_taktora2.h"
#include "vcl/Forms.h"
#include "winapi/sound/SystemOutput.h"

int main(int argc, char** argv) {
  // Sound first: the window's creation loads the first sound, decoded for the output's format.
  // The output is chosen on a thread of its own, so the window does not wait for a server.
  winapi::SetSoundOutput(winapi::MakeChoosingSoundOutput());
  // The toolkit takes its own options from the command line; the program reads none.
  vcl::TApplication application(argc, argv);
  // The menu entry is taktora.desktop: a Wayland shell shows its name and icon for the window.
  vcl::Application->SetDesktopEntry("taktora");

  vcl::Application->Initialize();
  vcl::Application->CreateForm(Form1);
  vcl::Application->Run();

  winapi::SetSoundOutput(nullptr);
  return 0;
}
