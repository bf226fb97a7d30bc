#include "app/U_taktora2.h"

#include <QFont>
#include <QWidget>

#include "vcl/SysUtils.h"
#include "winapi/Kernel.h"
#include "winapi/Sound.h"

TForm1* Form1 = nullptr;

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

  Label1 = AddControl<vcl::TLabel>("Label1");
  Label1->SetBounds(511, 35, 135, 42);
  Label1->SetWordWrap(true);
  Label1->SetCaption("Beats per minute (40 to 240)");

  StartBtn = AddControl<vcl::TButton>("StartBtn");
  StartBtn->SetBounds(703, 400, 105, 75);
  StartBtn->SetCaption("Start");
  StartBtn->OnClick = [this](vcl::TObject* s) { StartBtnClick(s); };

  BeatRate = AddControl<vcl::TSpinEdit>("BeatRate");
  BeatRate->SetBounds(672, 32, 57, 32);
  BeatRate->MinValue = 40;
  BeatRate->MaxValue = 240;
  BeatRate->SetValue(120);
  BeatRate->OnChange = [this](vcl::TObject* s) { BeatRateChange(s); };
  BeatRate->OnClick = [this](vcl::TObject* s) { BeatRateClick(s); };

  StartBtn->SetFocus();
}

void TForm1::FormCreate(vcl::TObject*) {
  ExeDir = vcl::ExtractFilePath(vcl::Application->ExeName());
  SoundStream = new vcl::TMemoryStream;
  const std::string first = ExeDir + "Click1.wav";
  if (vcl::FileExists(first)) SoundStream->LoadFromFile(first);
}

void TForm1::FormCloseQuery(vcl::TObject*, bool& CanClose) { beat::FormCloseQuery(Clock(), CanClose); }

void TForm1::FormClose(vcl::TObject*, vcl::TCloseAction&) {}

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
