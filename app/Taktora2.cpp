// The program module.
#include "app/U_taktora2.h"
#include "vcl/Forms.h"
#include "winapi/Sound.h"

int main(int argc, char** argv) {
  // Sound first, while the process has one thread: opening it may set the sound server's
  // environment variable, which is unsafe once the toolkit's threads read the environment.
  winapi::SetSoundOutput(winapi::MakeSdlSoundOutput());
  // The toolkit takes its own options from the command line; the program reads none.
  vcl::TApplication application(argc, argv);

  vcl::Application->Initialize();
  vcl::Application->CreateForm(Form1);
  vcl::Application->Run();

  winapi::SetSoundOutput(nullptr);
  return 0;
}
