#pragma once
// The slot table's defaults and its trip to and from the settings file.
#include <string>
#include <vector>

namespace sounds {

// ExeDir followed by "Taktora.ini".
std::string SettingsPath(const std::string& ExeDir);
// A slot's value when the settings file gives none: the bundled clicks for slots 0 to 2, free
// slots after them.
std::string SlotDefault(int slot, const std::string& ExeDir);
// Fills all five entries from the settings file; a missing file, section or key gives the
// slot's default, silently.
void ReadSlots(std::vector<std::string>& SoundFiles, const std::string& ExeDir);
// What keeps the settings file from giving this value back as it was ("a path with a line
// break", "a path that ends in a blank", ...), or "" when nothing does. Written as it stands,
// a line break would cut the value and start lines of its own, keys of other slots among them.
std::string SettingsCannotHold(const std::string& value);
// Writes all five entries, in slot order, each on its own; a failing key throws "Unable to
// write to <path>" and leaves the keys before it written.
void WriteSlots(const std::vector<std::string>& SoundFiles, const std::string& ExeDir);

}  // namespace sounds
