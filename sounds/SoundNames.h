#pragma once
// The sound slots' fixed names and the caption shown for a slot's path.
#include <array>
#include <string>
#include <string_view>

namespace sounds {

inline constexpr int kSlotCount = 5;

// The settings file's section and its key per slot (slot 0 is "File1").
inline constexpr std::string_view kSection = "Names";
inline constexpr std::array<std::string_view, kSlotCount> kSlotKeys = {"File1", "File2", "File3",
                                                                       "File4", "File5"};

// Marks a free slot; compared with the whole entry, letter case included.
inline constexpr std::string_view kUnused = "Unused";

// The clicks that come with the program, in its folder: the defaults of slots 0 to 2.
inline constexpr std::array<std::string_view, 3> kDefaultClicks = {"Click1.wav", "Click2.wav",
                                                                   "Click3.wav"};

// The file name of the path without a final ".wav" in any letter case; a name that is only
// ".wav" stays whole, and a path ending in a separator gives "".
std::string SoundDisplayName(const std::string& Path);

}  // namespace sounds
