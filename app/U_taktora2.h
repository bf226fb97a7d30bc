#pragma once
// The main window unit: the window, its handlers and the slot table.
#include <cstdint>
#include <string>

#include "beat/BeatClock.h"
#include "vcl/Classes.h"
#include "vcl/Forms.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"

class TForm1 : public vcl::TForm, private beat::ClockHost {
 public:
  TForm1();

  vcl::TLabel* Label1 = nullptr;
  vcl::TButton* StartBtn = nullptr;
  vcl::TSpinEdit* BeatRate = nullptr;

  void FormCreate(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void StartBtnClick(vcl::TObject* Sender);
  void BeatRateChange(vcl::TObject* Sender);
  void BeatRateClick(vcl::TObject* Sender);

  // Created by FormCreate and never released: a click may still be sounding from it while the
  // window is destroyed.
  vcl::TMemoryStream* SoundStream = nullptr;
  std::int64_t CounterFrequency = 0;
  std::int64_t BeatInterval = 0;
  std::int32_t BeatsPerMinute = 0;
  std::string ExeDir;

 protected:
  void CreateControls() override;

 private:
  beat::ClockFields Clock() { return {Tag, CounterFrequency, BeatInterval, BeatsPerMinute}; }

  std::int64_t QueryPerformanceFrequency() override;
  std::int64_t QueryPerformanceCounter() override;
  void Sleep(std::uint32_t milliseconds) override;
  void StopSound() override;
  void StartClick() override;
  void ProcessMessages() override;
  std::string StartCaption() override;
  void SetStartCaption(const std::string& caption) override;
  std::string BeatRateText() override;
  std::int32_t BeatRateValue() override;
  std::int32_t BeatRateMinValue() override;
  std::int32_t BeatRateMaxValue() override;
};

extern TForm1* Form1;
