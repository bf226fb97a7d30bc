/*
 * Maps the sound slots to the settings file and back, one key per slot. Reading falls back to the
 * slot's default, while a separate check tries a value in memory before anyone relies on the file
 * to keep it.
 */
#include "sounds/SoundSlots.h"

#include "sounds/SoundNames.h"
#include "vcl/IniFiles.h"

namespace sounds {

namespace {
const std::string kSettingsFile = "Taktora.ini";
}

// Joined without a separator, so ExeDir must end in one: "/opt/x/" gives "/opt/x/Taktora.ini".
std::string SettingsPath(const std::string& ExeDir) { return ExeDir + kSettingsFile; }

std::string SlotDefault(int slot, const std::string& ExeDir) {
  if (slot >= 0 && slot < static_cast<int>(kDefaultClicks.size()))
    return ExeDir + std::string(kDefaultClicks[static_cast<std::size_t>(slot)]);
  return std::string(kUnused);
}

void ReadSlots(std::vector<std::string>& SoundFiles, const std::string& ExeDir) {
  vcl::TIniFile ini(SettingsPath(ExeDir));
  for (int i = 0; i < kSlotCount; ++i) {
    // at() throws std::out_of_range if the caller's vector has fewer than five entries; it is
    // never resized here.
    SoundFiles.at(static_cast<std::size_t>(i)) =
        ini.ReadString(std::string(kSection), std::string(kSlotKeys[static_cast<std::size_t>(i)]), SlotDefault(i, ExeDir));
  }
}

std::string SettingsCannotHold(const std::string& value) {
  const std::string key(kSlotKeys[0]);
  const std::string section(kSection);
  const std::string file = vcl::ini::EditText("", section, key, value);
  // The round trip itself decides; the tests below only choose the wording, so a value with a
  // break and a trailing blank is reported for its break.
  if (vcl::ini::FindValue(vcl::ini::DecodeText(file), section, key) == value) return "";
  if (value.find_first_of("\r\n") != std::string::npos) return "a path with a line break";
  if (value.size() > vcl::ini::kMaxValueLength)
    return "a path longer than " + std::to_string(vcl::ini::kMaxValueLength) + " characters";
  const char last = value.empty() ? '\0' : value.back();
  if (last == ' ' || last == '\t') return "a path that ends in a blank";
  return "this path";
}

void WriteSlots(const std::vector<std::string>& SoundFiles, const std::string& ExeDir) {
  vcl::TIniFile ini(SettingsPath(ExeDir));
  for (int i = 0; i < kSlotCount; ++i) {
    ini.WriteString(std::string(kSection), std::string(kSlotKeys[static_cast<std::size_t>(i)]),
                    SoundFiles.at(static_cast<std::size_t>(i)));
  }
}

}  // namespace sounds
