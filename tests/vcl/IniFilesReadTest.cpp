// Reading the settings file: the profile rules, run against real files on disk.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <optional>
#include <string>
#include <vector>

#include "IniTestSupport.h"
#include "vcl/IniFiles.h"

namespace {

using initest::ScratchDirTest;
using initest::WriteBytes;
using namespace std::string_literals;

// No expected value in this file equals this text, so getting it back can only mean that the key
// was not found or the file could not be read.
const std::string kDefault = "<default>";

// One row of the table: the bytes of a file, the section and key asked for, and the answer. The
// strings are std::string so that content and value may hold NUL bytes, which a char pointer would
// cut off at the first one.
struct ReadCase {
  const char* name;
  std::string content;
  std::string section;
  std::string ident;
  // An empty string is a different answer from nullopt: "File1=" is a key that exists with nothing
  // in it, so the default must not replace it.
  std::optional<std::string> expected;  // nullopt: the default comes back
};

// GoogleTest appends this to the test's name, so each name in the table must be unique and made of
// letters, digits or underscores.
std::string PrintCase(const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; }
// GoogleTest finds this overload by the argument's type and prints the short name for a case,
// instead of dumping the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Rows with NULs inside need the s suffix, or the literal would end at the first NUL. The last
// rows pin the limit of 2047 bytes: 3000 letters come back as 2047, and exactly 2047 come back
// whole, ending in b. A quoted value of 2047 letters is 2049 bytes long; were it cut before the
// quotes came off, the closing quote would be lost and the opening one would stay.
const ReadCase kReadCases[] = {
    {"Plain", "[Names]\r\nFile1=/a/b.wav\r\n", "Names", "File1", "/a/b.wav"},
    {"SectionAndKeyCaseBlind", "[nAmEs]\r\nfILE1=x\r\n", "NAMES", "file1", "x"},
    {"CaseBlindIsAsciiOnly", "[N\xC4MES]\r\nFile1=x\r\n", "N\xE4MES", "File1", std::nullopt},
    {"BlanksAroundEverything", "  [  Names  ]  \r\n   File1   =   x y   \r\n", "Names", "File1",
     "x y"},
    {"TabsAroundEverything", "\t[\tNames\t]\t\r\n\tFile1\t=\tx\t\r\n", "Names", "File1", "x"},
    {"BlanksInTheAskedNames", "[Names]\r\nFile1=x\r\n", " Names\t", "\tFile1 ", "x"},
    {"ValueIsRestAfterFirstEquals", "[Names]\r\nFile1==a=b=\r\n", "Names", "File1", "=a=b="},
    {"DoubleQuotesRemoved", "[Names]\r\nFile1= \"  a b  \" \r\n", "Names", "File1", "  a b  "},
    {"SingleQuotesRemoved", "[Names]\r\nFile1='x'\r\n", "Names", "File1", "x"},
    {"OnlyOnePairRemoved", "[Names]\r\nFile1=\"\"x\"\"\r\n", "Names", "File1", "\"x\""},
    {"MismatchedQuotesKept", "[Names]\r\nFile1=\"x'\r\n", "Names", "File1", "\"x'"},
    {"LoneQuoteKept", "[Names]\r\nFile1=\"\r\n", "Names", "File1", "\""},
    {"QuoteOnOneSideKept", "[Names]\r\nFile1=\"x\r\n", "Names", "File1", "\"x"},
    {"EmptyQuotesGiveEmpty", "[Names]\r\nFile1=\"\"\r\n", "Names", "File1", ""},
    {"InnerQuotesKept", "[Names]\r\nFile1=a \"b\" c\r\n", "Names", "File1", "a \"b\" c"},
    {"EmptyValueIsNotDefault", "[Names]\r\nFile1=\r\n", "Names", "File1", ""},
    {"BlankValueIsEmpty", "[Names]\r\nFile1=  \t \r\n", "Names", "File1", ""},
    {"EmptyFile", "", "Names", "File1", std::nullopt},
    {"MissingSection", "[Other]\r\nFile1=x\r\n", "Names", "File1", std::nullopt},
    {"MissingKey", "[Names]\r\nFile2=x\r\n", "Names", "File1", std::nullopt},
    {"KeyOfAnotherSection", "[Other]\r\nFile1=x\r\n[Names]\r\nFile2=y\r\n", "Names", "File1",
     std::nullopt},
    {"KeyAfterSectionEnds", "[Names]\r\nFile2=y\r\n[Other]\r\nFile1=x\r\n", "Names", "File1",
     std::nullopt},
    {"NameWithInnerBlankIsOther", "[Names]\r\nFile 1=x\r\n", "Names", "File1", std::nullopt},
    {"LineWithoutEqualsIsNoKey", "[Names]\r\nFile1\r\n", "Names", "File1", std::nullopt},
    {"LineWithoutEqualsSkipped", "[Names]\r\nFile1\r\nFile1=x\r\n", "Names", "File1", "x"},
    {"CommentIsNoKey", "[Names]\r\n;File1=x\r\n", "Names", "File1", std::nullopt},
    {"IndentedCommentIsNoKey", "[Names]\r\n  ;File1=x\r\nFile1=y\r\n", "Names", "File1", "y"},
    {"SemicolonInsideValueKept", "[Names]\r\nFile1=a;b\r\n", "Names", "File1", "a;b"},
    {"KeyBeforeAnySectionIsNowhere", "File1=x\r\n[Names]\r\n", "Names", "File1", std::nullopt},
    {"KeyBeforeAnySectionNotInEmptyName", "File1=x\r\n", "", "File1", std::nullopt},
    {"EmptySectionNameFound", "[]\r\nFile1=x\r\n", "", "File1", "x"},
    {"FirstOfRepeatedSectionsWins", "[Names]\r\nFile1=a\r\n[Other]\r\n[NAMES]\r\nFile1=b\r\n",
     "Names", "File1", "a"},
    {"RepeatedSectionNotMerged", "[Names]\r\nFile2=a\r\n[Names]\r\nFile1=b\r\n", "Names",
     "File1", std::nullopt},
    {"FirstOfRepeatedKeysWins", "[Names]\r\nFile1=a\r\nfile1=b\r\n", "Names", "File1", "a"},
    {"LfLineEnds", "[Names]\nFile0=w\nFile1=x\nFile2=y\n", "Names", "File1", "x"},
    {"LoneCrLineEnds", "[Names]\rFile0=w\rFile1=x\rFile2=y\r", "Names", "File1", "x"},
    {"MixedLineEnds", "[Other]\nA=1\r[Names]\r\nFile1=x\n", "Names", "File1", "x"},
    {"NoFinalLineBreak", "[Names]\r\nFile1=x", "Names", "File1", "x"},
    {"NoLineBreakAtAll", "[Names]", "Names", "File1", std::nullopt},
    {"NulInsideValueKept", "[Names]\r\nFile1=a\0b\r\n"s, "Names", "File1", "a\0b"s},
    {"NulDoesNotEndTheData", "[Other]\r\nX=\0\0\r\n[Names]\r\nFile1=y\r\n"s, "Names", "File1",
     "y"},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF[Names]\r\nFile1=x\r\n", "Names", "File1", "x"},
    {"HeaderWithoutBracket", "[Names\r\nFile1=x\r\n", "Names", "File1", "x"},
    {"HeaderWithTrailingText", "[Names] ; the slots\r\nFile1=x\r\n", "Names", "File1", "x"},
    {"HeaderEndsAtFirstBracket", "[Names]x]\r\nFile1=x\r\n", "Names", "File1", "x"},
#ifndef _WIN32
    // Windows reads such a file in its ANSI code page (IniFilesTextTest.cpp).
    {"EightBitBytesKept", "[Names]\r\nFile1=/m\xFCsik/\xE9t\xE9.wav\r\n", "Names", "File1",
     "/m\xFCsik/\xE9t\xE9.wav"},
#endif
    {"LongValueCut", "[Names]\r\nFile1=" + std::string(3000, 'a') + "\r\n", "Names", "File1",
     std::string(2047, 'a')},
    {"ValueOfLimitKept", "[Names]\r\nFile1=" + std::string(2046, 'a') + "b\r\n", "Names", "File1",
     std::string(2046, 'a') + "b"},
    {"QuotesRemovedBeforeCut", "[Names]\r\nFile1=\"" + std::string(2047, 'q') + "\"\r\n", "Names",
     "File1", std::string(2047, 'q')},
};

class ReadRules : public ScratchDirTest, public ::testing::WithParamInterface<ReadCase> {};

// Each row is asked twice, once through a real file and once on the bytes in memory. A rule that
// held in only one of the two would show up here.
TEST_P(ReadRules, FileGivesValueOrDefault) {
  const ReadCase& c = GetParam();
  const auto path = Path("Taktora.ini");
  WriteBytes(path, c.content);
  const vcl::TIniFile ini(path.string());
  // ReadString has no way to say "not found", so nullopt becomes the default here, while FindValue
  // below must return the nullopt itself.
  EXPECT_EQ(ini.ReadString(c.section, c.ident, kDefault), c.expected.value_or(kDefault));
  // The buffer function is what the file reader relies on; both must agree.
  EXPECT_EQ(vcl::ini::FindValue(c.content, c.section, c.ident), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Profile, ReadRules, ::testing::ValuesIn(kReadCases), PrintCase);

using ReadFile = ScratchDirTest;

TEST_F(ReadFile, MissingFileOrFolderGivesDefaultAndCreatesNothing) {
  // In the second path the parent folders are missing too, so a reader that made them on the way
  // would be caught.
  for (const auto& path : {Path("Taktora.ini"), Path("no/such/folder/Taktora.ini")}) {
    {
      // The object is destroyed before the check that follows the block, so a file created by its
      // destructor would be noticed as well.
      const vcl::TIniFile ini(path.string());
      EXPECT_EQ(ini.FileName(), path.string());
      EXPECT_EQ(ini.ReadString("Names", "File1", kDefault), kDefault);
      EXPECT_EQ(ini.ReadString("Names", "File1", ""), "");
    }
    EXPECT_FALSE(initest::fs::exists(path));
  }
  // Looks at the whole folder, so a stray temporary file or a new "no" folder also fails the test.
  EXPECT_TRUE(initest::fs::is_empty(dir_));
}

TEST_F(ReadFile, SomethingOtherThanAFileGivesDefault) {
  initest::fs::create_directory(Path("AFolder.ini"));
  std::vector<const char*> names = {"AFolder.ini"};
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(Path("APipe.ini").c_str(), 0644), 0);
  // A pipe with no writer would block a plain open; this must come back at once.
  names.push_back("APipe.ini");
#endif
  for (const char* name : names) {
    const vcl::TIniFile ini(Path(name).string());
    EXPECT_EQ(ini.ReadString("Names", "File1", kDefault), kDefault) << name;
  }
}

#ifdef _WIN32
// Another program writing the file keeps it from being read: the defaults stand.
TEST_F(ReadFile, AFileAnotherProgramWritesGivesDefault) {
  const auto path = Path("Taktora.ini");
  WriteBytes(path, "[Names]\r\nFile1=x\r\n");
  // This handle shares both reading and writing, so it does not itself keep a reader out. The read
  // fails only if the reader's own open refuses to share the file with a writer.
  const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  {
    const vcl::TIniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("Names", "File1", kDefault), kDefault);
  }
  CloseHandle(writer);
  // The same bytes read normally once the handle is closed, which shows that the default above
  // came from the open writer and not from the content.
  const vcl::TIniFile ini(path.string());
  EXPECT_EQ(ini.ReadString("Names", "File1", kDefault), "x");
}
#else
TEST_F(ReadFile, UnreadableFileGivesDefault) {
  const auto path = Path("Taktora.ini");
  WriteBytes(path, "[Names]\r\nFile1=x\r\n");
  // With mode 0 not even the owner may read the file, but root still could, hence the unprivileged
  // child below.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // The child must be able to enter the folder. Otherwise the default would come from a path it
  // cannot reach, and the file's own mode would go untested.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // The answer comes back as a code, 0 for the default and 1 for anything else, because a failed
  // expectation inside a child process would not reach this one.
  const int code = initest::RunInChild(
      [&] {
        const vcl::TIniFile ini(path.string());
        return ini.ReadString("Names", "File1", kDefault) == kDefault ? 0 : 1;
      },
      /*unprivileged=*/true, dir_);
  // Must come before the check for 0: not being able to drop privileges says nothing about the
  // reader, so the test is skipped, not failed.
  if (code == initest::kCannotDrop) GTEST_SKIP() << initest::kNoUnprivileged << dir_;
  EXPECT_EQ(code, 0);
}
#endif

// Several megabytes: the key sits after a hundred thousand other sections. A scan that is not
// linear would take minutes here.
TEST_F(ReadFile, LargeFileIsReadAndWritten) {
  std::string content;
  for (int i = 0; i < 100000; ++i) {
    content += "[Section" + std::to_string(i) + "]\r\nKey=" + std::string(60, 'v') + "\r\n";
  }
  content += "[Names]\r\nFile1=/found.wav\r\n";
  // Each section takes 77 bytes plus the digits of its number, which makes about 8.19 million
  // bytes in all. The check keeps the test from quietly becoming a small one if the loop is
  // changed.
  ASSERT_GT(content.size(), 8000000u);
  const auto path = Path("Taktora.ini");
  WriteBytes(path, content);

  vcl::TIniFile ini(path.string());
  // Asked in another case than the file has, so the comparison that ignores case is also run
  // against every header before the match.
  EXPECT_EQ(ini.ReadString("names", "FILE1", kDefault), "/found.wav");
  EXPECT_EQ(ini.ReadString("Section99999", "Key", kDefault), std::string(60, 'v'));
  ini.WriteString("Names", "File2", "/new.wav");
  // [Names] is the last section, so a key added at its end lands at the end of the file, and all
  // the bytes before it must be unchanged.
  EXPECT_EQ(initest::ReadBytes(path), content + "File2=/new.wav\r\n");
}

}  // namespace
