#pragma once
// The main window unit: the window, its handlers and the slot table.
#include <cstdint>
#include <string>
#include <vector>

#include "beat/BeatClock.h"
#include "vcl/Classes.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"

class TForm1 : public vcl::TForm, private beat::ClockHost {
 public:
  TForm1();

  vcl::TBevel* Bevel1 = nullptr;
  vcl::TLabel* Label1 = nullptr;
  vcl::TStaticText* StaticText1 = nullptr;
  vcl::TButton* StartBtn = nullptr;
  vcl::TRadioGroup* SoundGrp = nullptr;
  vcl::TMemo* Memo1 = nullptr;
  vcl::TSpinEdit* BeatRate = nullptr;
  vcl::TMemo* Memo2 = nullptr;
  vcl::TMemo* Memo3 = nullptr;
  vcl::TOpenDialog* OpenDialog1 = nullptr;
  vcl::TPopupMenu* Popup1 = nullptr;
  vcl::TMenuItem* Open1 = nullptr;
  vcl::TMenuItem* Replace1 = nullptr;

  void FormCreate(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
  void StartBtnClick(vcl::TObject* Sender);
  void BeatRateChange(vcl::TObject* Sender);
  void BeatRateClick(vcl::TObject* Sender);
  void SoundGrpClick(vcl::TObject* Sender);
  void Open1Click(vcl::TObject* Sender);
  void Replace1Click(vcl::TObject* Sender);
  void StaticText1Click(vcl::TObject* Sender);

  void LoadSoundSlots();
  void SaveSoundSlots();
  void replacefile();

  // Created by FormCreate and never released: a click may still be sounding from it while the
  // window is destroyed.
  vcl::TMemoryStream* SoundStream = nullptr;
  std::int64_t CounterFrequency = 0;
  std::int64_t BeatInterval = 0;
  std::int32_t BeatsPerMinute = 0;
  std::string ExeDir;

 protected:
  // Builds the window from its layout, the resource TFORM1, and finds the fields' controls.
  void CreateControls() override;

 private:
  beat::ClockFields Clock() { return {Tag, CounterFrequency, BeatInterval, BeatsPerMinute}; }

  std::int64_t QueryPerformanceFrequency() override;
  std::int64_t QueryPerformanceCounter() override;
  void Sleep(std::uint32_t milliseconds) override;
  void StopSound() override;
  void StartClick() override;
  void ProcessMessages() override;
  std::int64_t PumpStallMicros() override;
  std::string StartCaption() override;
  void SetStartCaption(const std::string& caption) override;
  std::string BeatRateText() override;
  std::int32_t BeatRateValue() override;
  std::int32_t BeatRateMinValue() override;
  std::int32_t BeatRateMaxValue() override;
};

extern TForm1* Form1;

// The sound slot table: one entry per item of SoundGrp, each a full path or "Unused".
extern std::vector<std::string> SoundFiles;
