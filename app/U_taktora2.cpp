/*
 * Drives the main window: it keeps a path for each sound slot, loads the selected slot's file into
 * SoundStream and plays that memory as the click. FormCreate fills the slot table and loads the
 * first sound; FormClose writes the table back. The start and rate handlers pass the clock fields
 * and the window itself to the beat functions, which reach the sound, the timer and the controls
 * through the ClockHost overrides at the end.
 */
#include "app/U_taktora2.h"

#include "app/TaktoraTexts.h"
#include "sounds/SoundNames.h"
#include "sounds/SoundSlots.h"
#include "textutil/PellixUtils.h"
#include "vcl/FormLoader.h"
#include "vcl/ShellApi.h"
#include "vcl/SysUtils.h"
#include "winapi/Kernel.h"
#include "winapi/sound/Sound.h"

TForm1* Form1 = nullptr;
std::vector<std::string> SoundFiles;

TForm1::TForm1() {
  // The handlers the layout binds by name.
  RegisterHandler("FormCreate", &TForm1::FormCreate);
  RegisterHandler("FormCloseQuery", &TForm1::FormCloseQuery);
  RegisterHandler("FormClose", &TForm1::FormClose);
  RegisterHandler("StartBtnClick", &TForm1::StartBtnClick);
  RegisterHandler("BeatRateChange", &TForm1::BeatRateChange);
  RegisterHandler("BeatRateClick", &TForm1::BeatRateClick);
  RegisterHandler("SoundGrpClick", &TForm1::SoundGrpClick);
  RegisterHandler("Open1Click", &TForm1::Open1Click);
  RegisterHandler("Replace1Click", &TForm1::Replace1Click);
  RegisterHandler("StaticText1Click", &TForm1::StaticText1Click);
}

void TForm1::CreateControls() {
  // The layout has to be loaded first: the lookups below find by name the controls it creates.
  vcl::LoadFormResource(*this, "TFORM1");
  Bevel1 = Find<vcl::TBevel>("Bevel1");
  Label1 = Find<vcl::TLabel>("Label1");
  StaticText1 = Find<vcl::TStaticText>("StaticText1");
  StartBtn = Find<vcl::TButton>("StartBtn");
  SoundGrp = Find<vcl::TRadioGroup>("SoundGrp");
  Memo1 = Find<vcl::TMemo>("Memo1");
  BeatRate = Find<vcl::TSpinEdit>("BeatRate");
  Memo2 = Find<vcl::TMemo>("Memo2");
  Memo3 = Find<vcl::TMemo>("Memo3");
  OpenDialog1 = Find<vcl::TOpenDialog>("OpenDialog1");
  Popup1 = Find<vcl::TPopupMenu>("Popup1");
  Open1 = Find<vcl::TMenuItem>("Open1");
  Replace1 = Find<vcl::TMenuItem>("Replace1");
}

// The order matters: ReadSlots needs ExeDir and the sized table, and the closing SoundGrpClick
// loads into SoundStream, so the stream must exist by then.
void TForm1::FormCreate(vcl::TObject* Sender) {
  textutil::ApplyMemoMargins(*Memo1, 20, 20, 20, 20);
  textutil::ReflowMemo(*Memo1);
  ExeDir = vcl::ExtractFilePath(vcl::Application->ExeName());
  OpenDialog1->InitialDir = ExeDir;
  SoundFiles.assign(static_cast<std::size_t>(SoundGrp->Items.Count()), std::string());
  LoadSoundSlots();
  SoundStream = new vcl::TMemoryStream;
  SoundGrpClick(Sender);
}

void TForm1::FormCloseQuery(vcl::TObject*, bool& CanClose) { beat::FormCloseQuery(Clock(), CanClose); }

void TForm1::FormClose(vcl::TObject*, vcl::TCloseAction&) { SaveSoundSlots(); }

void TForm1::LoadSoundSlots() {
  sounds::ReadSlots(SoundFiles, ExeDir);
  // The table is indexed unchecked here, so it must hold at least kSlotCount entries. An unused
  // slot leaves its radio item with the caption it had.
  for (int i = 0; i < sounds::kSlotCount; ++i) {
    const std::string& entry = SoundFiles[static_cast<std::size_t>(i)];
    if (entry != sounds::kUnused) SoundGrp->Items.Set(i, sounds::SoundDisplayName(entry));
  }
}

void TForm1::SaveSoundSlots() { sounds::WriteSlots(SoundFiles, ExeDir); }

void TForm1::SoundGrpClick(vcl::TObject*) {
  // Without a selection ItemIndex is -1, which the cast turns into the largest size_t, so at()
  // throws instead of reading outside the table.
  const std::string path = SoundFiles.at(static_cast<std::size_t>(SoundGrp->ItemIndex()));
  if (vcl::FileExists(path)) {
    // Silence first: an asynchronous click may still be reading the stream's memory, which the
    // load replaces.
    winapi::PlaySound(nullptr, 0, winapi::SND_SYNC);
    SoundStream->LoadFromFile(path);
    return;
  }
  vcl::ShowMessage("File " + path + " not found. Click OK to continue");
  replacefile();
  // Tag is one of the clock's fields, so this reaches the beat code. It is set even if the dialog
  // was cancelled, but not when replacefile throws.
  if (StartBtn->Caption() == "Stop") Tag = 1;
}

// Cancelling the dialog leaves slot, caption and loaded sound as they were. An accepted name
// changes the table in memory; FormClose writes it out.
void TForm1::replacefile() {
  const std::string last = OpenDialog1->FileName;
  if (!OpenDialog1->Execute()) return;
  // Refused here, where the name enters: the settings file could not give it back.
  if (const std::string problem = sounds::SettingsCannotHold(OpenDialog1->FileName); !problem.empty()) {
    // Copied before the dialog gets its previous name back, since the message still needs the
    // refused one.
    const std::string chosen = OpenDialog1->FileName;
    OpenDialog1->FileName = last;
    throw vcl::Exception("Cannot use the file \"" + chosen + "\": " + problem + " cannot be kept in " +
                         vcl::ExtractFileName(sounds::SettingsPath(ExeDir)));
  }
  const int index = SoundGrp->ItemIndex();
  SoundFiles.at(static_cast<std::size_t>(index)) = OpenDialog1->FileName;
  SoundGrp->Items.Set(index, sounds::SoundDisplayName(OpenDialog1->FileName));
  winapi::PlaySound(nullptr, 0, winapi::SND_SYNC);
  SoundStream->LoadFromFile(OpenDialog1->FileName);
}

// Same as selecting the item again: its file is reloaded, or asked for if it is gone.
void TForm1::Open1Click(vcl::TObject* Sender) { SoundGrpClick(Sender); }

void TForm1::Replace1Click(vcl::TObject*) { replacefile(); }

// The browser is started and the call returns; whatever goes wrong there is not reported.
void TForm1::StaticText1Click(vcl::TObject*) { vcl::ShellOpen(kTaktoraCreditUrl); }

// ClockHost is a private base, so the window can be passed as host only from inside the class, as
// these three handlers do.
void TForm1::StartBtnClick(vcl::TObject*) { beat::StartBtnClick(Clock(), *this); }
void TForm1::BeatRateChange(vcl::TObject*) { beat::BeatRateChange(Clock(), *this); }
void TForm1::BeatRateClick(vcl::TObject*) { beat::BeatRateClick(Clock(), *this); }

std::int64_t TForm1::QueryPerformanceFrequency() {
  std::int64_t f = 0;
  winapi::QueryPerformanceFrequency(&f);
  return f;
}

std::int64_t TForm1::QueryPerformanceCounter() {
  std::int64_t c = 0;
  winapi::QueryPerformanceCounter(&c);
  return c;
}

void TForm1::Sleep(std::uint32_t milliseconds) { winapi::Sleep(milliseconds); }

void TForm1::StopSound() { winapi::PlaySound(nullptr, 0, winapi::SND_SYNC); }

// SND_ASYNC returns while the click still plays, so the block must stay unchanged until it ends or
// is stopped. Before FormCreate has made the stream, null and size 0 are passed.
void TForm1::StartClick() {
  const void* block = SoundStream ? SoundStream->Memory() : nullptr;
  const std::size_t size = SoundStream ? SoundStream->Size() : 0;
  winapi::PlaySound(block, size, winapi::SND_MEMORY | winapi::SND_ASYNC);
}

// Pending events are dispatched here, so this form's own handlers may run before the call returns
// to the beat code.
void TForm1::ProcessMessages() { vcl::Application->ProcessMessages(); }
std::int64_t TForm1::PumpStallMicros() { return vcl::Application->PumpStallMicros(); }
std::string TForm1::StartCaption() { return StartBtn->Caption(); }
void TForm1::SetStartCaption(const std::string& caption) { StartBtn->SetCaption(caption); }
std::string TForm1::BeatRateText() { return BeatRate->Text(); }
std::int32_t TForm1::BeatRateValue() { return BeatRate->Value(); }
std::int32_t TForm1::BeatRateMinValue() { return BeatRate->MinValue; }
std::int32_t TForm1::BeatRateMaxValue() { return BeatRate->MaxValue; }
