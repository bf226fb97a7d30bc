// Captions of the sound choice list, from a slot's path.
#include <gtest/gtest.h>

#include <string>

#include "sounds/SoundNames.h"

namespace {

struct NameCase {
  const char* path;
  const char* caption;
};

const NameCase kNameCases[] = {
    {"/opt/taktora/Click1.wav", "Click1"},
    {"Click2.wav", "Click2"},                    // no separator: the whole path is the name
    {"/sounds/BELL.WAV", "BELL"},                // capitals lose the ending too
    {"/sounds/MyClick.WaV", "MyClick"},          // mixed case; the name keeps its own case
    {"/sounds/x.wav", "x"},                      // five characters: just long enough
    {"/sounds/.wav", ".wav"},                    // only the ending: kept whole
    {"/sounds/.WAV", ".WAV"},
    {"/sounds/", ""},                            // ends in a separator
    {"/", ""},
    {"", ""},
    {"/sounds/x.wav.wav", "x.wav"},              // one ending removed, not all
    {"/sounds/song.mp3", "song.mp3"},            // other endings stay
    {"/sounds/click.wave", "click.wave"},
    {"/sounds/clickwav", "clickwav"},            // no dot, no ending
    {"/sounds/click.wa", "click.wa"},
    {"/sounds/click.wav ", "click.wav "},        // a trailing blank is part of the name
    {"/sounds/click.w\xC0v", "click.w\xC0v"},   // only a to z change case
    {"/m\xFCsik/\xC9t\xE9.wav", "\xC9t\xE9"},
    {"/sounds.wav/beat", "beat"},                // a folder's ending is not the name's
    {"/sounds/Unused", "Unused"},
    {"C:\\Sounds\\Click1.wav", "C:\\Sounds\\Click1"},  // "/" is the only separator here
};

class DisplayName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, CaptionOfPath) {
  EXPECT_EQ(sounds::SoundDisplayName(GetParam().path), GetParam().caption)
      << "path: \"" << GetParam().path << "\"";
}

INSTANTIATE_TEST_SUITE_P(Paths, DisplayName, ::testing::ValuesIn(kNameCases));

}  // namespace
