#include "app/U_taktora2.h"

#include <span>

#include <QFont>
#include <QWidget>

#include "sounds/SoundNames.h"
#include "sounds/SoundSlots.h"
#include "textutil/PellixUtils.h"
#include "vcl/SysUtils.h"
#include "winapi/Kernel.h"
#include "winapi/Sound.h"

TForm1* Form1 = nullptr;
std::vector<std::string> SoundFiles;

namespace {

const char* const kMemo1Lines[] = {
    " Taktora sounds an even beat for musicians",
    "at practice, or for paced exercise such as",
    "a step test, in which you step on and off ",
    "a step a given number of times at a given",
    "rate. Set the tempo, choose a sound and ",
    "press Start.",
    "",
    "The tempo can be set from 40 to 240 beats",
    "per minute. Three click sounds come with ",
    "the program, and two more slots are free",
    "for wave files of your own. Right click the",
    "sounds and browse to replace the file of ",
    "any slot; your choices are kept from run to run.",
    "",
    "The program needs little processor time,",
    "but it needs it at every beat. On a slow ",
    "machine, other programs that keep the",
    "processor busy at the same time can spoil",
    "the beat, so close them while you",
    "practise.",
};

std::string JoinLines(std::span<const char* const> lines) {
  std::string text;
  for (const char* line : lines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

}  // namespace

TForm1::TForm1() {
  OnCreate = [this](vcl::TObject* s) { FormCreate(s); };
  OnCloseQuery = [this](vcl::TObject* s, bool& c) { FormCloseQuery(s, c); };
  OnClose = [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); };
}

void TForm1::CreateControls() {
  SetCaption("Taktora  Version 2.1");
  SetClientSize(847, 597);
  QFont font("Arial");
  font.setPixelSize(18);
  Widget()->setFont(font);

  Bevel1 = AddControl<vcl::TBevel>("Bevel1");
  Bevel1->SetBounds(0, 0, 847, 574);

  Label1 = AddControl<vcl::TLabel>("Label1");
  Label1->SetBounds(511, 35, 135, 42);
  Label1->SetWordWrap(true);
  Label1->SetCaption("Beats per minute (40 to 240)");

  StaticText1 = AddControl<vcl::TLabel>("StaticText1");
  StaticText1->SetBounds(0, 574, 847, 23);

  StartBtn = AddControl<vcl::TButton>("StartBtn");
  StartBtn->SetBounds(703, 400, 105, 75);
  StartBtn->SetCaption("Start");
  StartBtn->OnClick = [this](vcl::TObject* s) { StartBtnClick(s); };

  Popup1 = AddComponent<vcl::TPopupMenu>("Popup1");
  Open1 = Popup1->Add("Open1", "Open");
  Open1->OnClick = [this](vcl::TObject* s) { Open1Click(s); };
  Replace1 = Popup1->Add("Replace1", "Replace");
  Replace1->OnClick = [this](vcl::TObject* s) { Replace1Click(s); };

  SoundGrp = AddControl<vcl::TRadioGroup>("SoundGrp");
  SoundGrp->SetBounds(511, 176, 314, 201);
  SoundGrp->SetFont("Arial", 18);
  SoundGrp->SetCaption("Sound");
  for (const char* item : {"Click1", "Click2", "Click3", "Unused", "Unused"}) SoundGrp->Items.Add(item);
  SoundGrp->SetItemIndex(0);
  SoundGrp->PopupMenu = Popup1;
  SoundGrp->OnClick = [this](vcl::TObject* s) { SoundGrpClick(s); };

  Memo1 = AddControl<vcl::TMemo>("Memo1");
  Memo1->SetBounds(16, 16, 489, 537);
  Memo1->SetFont("Arial", 17);
  Memo1->SetColor(14548991);
  Memo1->SetScrollBars(vcl::TScrollStyle::ssVertical);
  Memo1->SetText(JoinLines(kMemo1Lines));

  BeatRate = AddControl<vcl::TSpinEdit>("BeatRate");
  BeatRate->SetBounds(672, 32, 57, 32);
  BeatRate->MinValue = 40;
  BeatRate->MaxValue = 240;
  BeatRate->SetValue(120);
  BeatRate->OnChange = [this](vcl::TObject* s) { BeatRateChange(s); };
  BeatRate->OnClick = [this](vcl::TObject* s) { BeatRateClick(s); };

  Memo2 = AddControl<vcl::TMemo>("Memo2");
  Memo2->SetBounds(511, 113, 314, 57);
  static const char* const kMemo2Lines[] = {"Click the wave file to play.  Right click ", "to replace a file. "};
  Memo2->SetText(JoinLines(kMemo2Lines));

  Memo3 = AddControl<vcl::TMemo>("Memo3");
  Memo3->SetBounds(511, 400, 186, 75);
  static const char* const kMemo3Lines[] = {"Click the button to ", "Start or Stop the ", "taktora."};
  Memo3->SetText(JoinLines(kMemo3Lines));

  OpenDialog1 = AddComponent<vcl::TOpenDialog>("OpenDialog1");
  OpenDialog1->Filter = "wav files (*.wav)|*.wav";
  OpenDialog1->Title = "Select a \"tick-tock\" file";

  QWidget::setTabOrder(StartBtn->Widget(), SoundGrp->Widget());
  QWidget::setTabOrder(SoundGrp->Widget(), Memo1->Widget());
  QWidget::setTabOrder(Memo1->Widget(), BeatRate->Widget());
  QWidget::setTabOrder(BeatRate->Widget(), Memo2->Widget());
  QWidget::setTabOrder(Memo2->Widget(), Memo3->Widget());
  StartBtn->SetFocus();
}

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
  for (int i = 0; i < sounds::kSlotCount; ++i) {
    const std::string& entry = SoundFiles[static_cast<std::size_t>(i)];
    if (entry != sounds::kUnused) SoundGrp->Items.Set(i, sounds::SoundDisplayName(entry));
  }
}

void TForm1::SaveSoundSlots() { sounds::WriteSlots(SoundFiles, ExeDir); }

void TForm1::SoundGrpClick(vcl::TObject*) {
  const std::string path = SoundFiles.at(static_cast<std::size_t>(SoundGrp->ItemIndex()));
  if (vcl::FileExists(path)) {
    winapi::PlaySound(nullptr, 0, winapi::SND_SYNC);
    SoundStream->LoadFromFile(path);
    return;
  }
  vcl::ShowMessage("File " + path + " not found. Click OK to continue");
  replacefile();
  if (StartBtn->Caption() == "Stop") Tag = 1;
}

void TForm1::replacefile() {
  if (!OpenDialog1->Execute()) return;
  const int index = SoundGrp->ItemIndex();
  SoundFiles.at(static_cast<std::size_t>(index)) = OpenDialog1->FileName;
  SoundGrp->Items.Set(index, sounds::SoundDisplayName(OpenDialog1->FileName));
  winapi::PlaySound(nullptr, 0, winapi::SND_SYNC);
  SoundStream->LoadFromFile(OpenDialog1->FileName);
}

void TForm1::Open1Click(vcl::TObject* Sender) { SoundGrpClick(Sender); }

void TForm1::Replace1Click(vcl::TObject*) { replacefile(); }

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

void TForm1::StartClick() {
  const void* block = SoundStream ? SoundStream->Memory() : nullptr;
  const std::size_t size = SoundStream ? SoundStream->Size() : 0;
  winapi::PlaySound(block, size, winapi::SND_MEMORY | winapi::SND_ASYNC);
}

void TForm1::ProcessMessages() { vcl::Application->ProcessMessages(); }
std::string TForm1::StartCaption() { return StartBtn->Caption(); }
void TForm1::SetStartCaption(const std::string& caption) { StartBtn->SetCaption(caption); }
std::string TForm1::BeatRateText() { return BeatRate->Text(); }
std::int32_t TForm1::BeatRateValue() { return BeatRate->Value(); }
std::int32_t TForm1::BeatRateMinValue() { return BeatRate->MinValue; }
std::int32_t TForm1::BeatRateMaxValue() { return BeatRate->MaxValue; }
