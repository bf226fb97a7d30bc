// The program module.
#include "app/U_taktora2.h"
#include "vcl/Forms.h"
#include "winapi/Sound.h"

int main(int argc, char** argv) {
  // The toolkit takes its own options from the command line; the program reads none.
  vcl::TApplication application(argc, argv);
  winapi::SetSoundOutput(winapi::MakeSdlSoundOutput());

  vcl::Application->Initialize();
  vcl::Application->CreateForm(Form1);
  vcl::Application->Run();

  winapi::SetSoundOutput(nullptr);
  return 0;
}
