// Captions of the sound choice list, from a slot's path.
#include <gtest/gtest.h>

#include <string>

#include "sounds/SoundNames.h"

namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores; gtest refuses the suite otherwise.
struct NameCase {
  const char* name;
  const char* path;
  const char* caption;
};

// The rows fix two steps and their order: cut the path after its last separator, then drop one
// ".wav" in any case, provided a character is left before it. So "/sounds/x.wav.wav" becomes
// "x.wav.wav" and then "x.wav", while "/sounds/.wav" leaves only the four characters ".wav" and
// stays whole.
const NameCase kNameCases[] = {
    {"FolderAndEndingRemoved", "/opt/taktora/Click1.wav", "Click1"},
    {"NoSeparatorWholePathIsTheName", "Click2.wav", "Click2"},
    {"CapitalEndingRemoved", "/sounds/BELL.WAV", "BELL"},
    {"MixedCaseEndingRemovedNameKeepsItsCase", "/sounds/MyClick.WaV", "MyClick"},
    {"ShortestNameWithEnding", "/sounds/x.wav", "x"},  // five characters: just long enough
    {"OnlyTheEndingKeptWhole", "/sounds/.wav", ".wav"},
    {"OnlyTheCapitalEndingKeptWhole", "/sounds/.WAV", ".WAV"},
    {"EndsInSeparatorGivesEmpty", "/sounds/", ""},
    {"RootGivesEmpty", "/", ""},
    {"EmptyPathGivesEmpty", "", ""},
    {"OnlyOneEndingRemoved", "/sounds/x.wav.wav", "x.wav"},
    {"OtherEndingKept", "/sounds/song.mp3", "song.mp3"},
    {"LongerEndingKept", "/sounds/click.wave", "click.wave"},
    {"NoDotNoEnding", "/sounds/clickwav", "clickwav"},
    {"ShorterEndingKept", "/sounds/click.wa", "click.wa"},
    {"TrailingBlankIsPartOfTheName", "/sounds/click.wav ", "click.wav "},
    {"OnlyAsciiLettersFoldCase", "/sounds/click.w\xC0v", "click.w\xC0v"},
    {"EightBitNameKept", "/m\xFCsik/\xC9t\xE9.wav", "\xC9t\xE9"},
    {"FolderEndingIsNotTheName", "/sounds.wav/beat", "beat"},
    {"FileNamedUnusedIsAName", "/sounds/Unused", "Unused"},
#ifdef _WIN32
    {"BackslashSeparatesOnWindows", "C:\\Sounds\\Click1.wav", "Click1"},
#else
    {"BackslashIsNoSeparator", "C:\\Sounds\\Click1.wav", "C:\\Sounds\\Click1"},
#endif
};

class DisplayName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, CaptionOfPath) {
  // The failure text quotes the path so that an empty one or a trailing blank can be seen.
  EXPECT_EQ(sounds::SoundDisplayName(GetParam().path), GetParam().caption)
      << "path: \"" << GetParam().path << "\"";
}

// Names each case after its row instead of its index, as in
// Paths/DisplayName.CaptionOfPath/RootGivesEmpty.
INSTANTIATE_TEST_SUITE_P(Paths, DisplayName, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
