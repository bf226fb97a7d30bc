// The settings file's text: UTF-8 inside the program, whatever the file was written in. On
// Windows a file that is not UTF-8 is in the system's ANSI code page, as the Windows programs
// that predate UTF-8 write it; on Linux its bytes are kept as they are. The cases of a code
// page run where the system has it: ctest runs this program once per code page, under the
// Wine locale that gives it (see CMakeLists.txt).
#ifdef _WIN32
#include <windows.h>
#endif

#include <optional>
#include <string>

#include "IniTestSupport.h"
#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"
#include "winapi/SystemText.h"

namespace {

using initest::ReadBytes;
using initest::ScratchDirTest;
using initest::WriteBytes;

// 0 where the bytes are kept as they are (Linux), else the system's ANSI code page, told by
// what it makes of the byte 0xC0.
unsigned SystemCodePage() {
  const std::string c0 = winapi::SystemTextToUtf8("\xC0");
  if (c0 == "\xC0") return 0;
  if (c0 == "\xC3\x80") return 1252;      // À
  if (c0 == "\xD0\x90") return 1251;      // А
  if (c0 == "\xEF\xBE\x80") return 932;   // half-width ﾀ
  return 1;  // one this table has no case for
}

struct TextCase {
  const char* name;
  unsigned codePage;  // the system code page the case needs; 0 for any
  std::string path;   // File1's value as the file holds it
  std::string utf8;   // what it means, read on Windows
  // A name this code page has no place for; it turns the file into UTF-8.
  std::string foreign;
};

std::string PrintCase(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

const std::string kBom = "\xEF\xBB\xBF";
const std::string kMusic = "C:\\\xF0\x9F\x8E\xB5\\\xC4\x9B\xC5\xA1\xC4\x8D.wav";  // C:\🎵\ěšč.wav

const TextCase kCases[] = {
    // 0x80 is the euro sign in 1252, where Latin-1 has a control.
    {"Cp1252", 1252, "C:\\M\xFCller\\Gr\xFC\xDF" "e \x80.wav",
     "C:\\M\xC3\xBCller\\Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC.wav", kMusic},
    {"Cp1251", 1251, "C:\\\xCC\xE5\xF2\xF0\xEE\xED\xEE\xEC\\\xD9\xE5\xEB\xF7\xEE\xEA.wav",
     "C:\\\xD0\x9C\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xBD\xD0\xBE\xD0\xBC\\"
     "\xD0\xA9\xD0\xB5\xD0\xBB\xD1\x87\xD0\xBE\xD0\xBA.wav",
     kMusic},
    // The second byte of 表 is 0x5C, a backslash: split before decoding, the name would be lost.
    {"Cp932", 932, "C:\\\x89\xB9\x8A" "y\\\x95\x5C.wav",
     "C:\\\xE9\x9F\xB3\xE6\xA5\xBD\\\xE8\xA1\xA8.wav", kMusic},
};

class CodePageFile : public ScratchDirTest, public ::testing::WithParamInterface<TextCase> {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    const unsigned system = SystemCodePage();
    if (system != 0 && system != GetParam().codePage) {
      GTEST_SKIP() << "needs the system code page " << GetParam().codePage << ", this one is "
                   << system;
    }
#ifdef _WIN32
    // The program's manifest is in this test too: the process's code page is not the system's.
    ASSERT_EQ(GetACP(), 65001u);
#endif
    bytesKept_ = system == 0;
    file_ = Path("Taktora.ini").string();
  }
  // What File1 reads as here: the file's bytes on Linux, their meaning on Windows.
  std::string Meant() const { return bytesKept_ ? GetParam().path : GetParam().utf8; }

  bool bytesKept_ = false;
  std::string file_;
};

TEST_P(CodePageFile, ReadsAsMeantAndStaysInItsCodePage) {
  const TextCase& c = GetParam();
  const std::string before = "; by hand\r\n[Names]\r\nFile1=" + c.path + "\r\n[Other]\r\nA=" + c.path + "\r\n";
  WriteBytes(file_, before);
  vcl::TIniFile ini(file_);
  EXPECT_EQ(ini.ReadString("Names", "File1", "none"), Meant());
  EXPECT_EQ(vcl::ExtractFileName(ini.ReadString("Names", "File1", "")),
            vcl::ExtractFileName(Meant()));

  // A name the code page holds is written in it: the program that made the file still reads
  // it, and every byte else stays.
  ini.WriteString("Names", "File2", Meant());
  EXPECT_EQ(ReadBytes(file_),
            "; by hand\r\n[Names]\r\nFile1=" + c.path + "\r\nFile2=" + c.path + "\r\n[Other]\r\nA=" + c.path + "\r\n");
  EXPECT_EQ(ini.ReadString("Names", "File2", "none"), Meant());
}

TEST_P(CodePageFile, NameOutsideTheCodePageTurnsTheFileIntoUtf8) {
  const TextCase& c = GetParam();
  WriteBytes(file_, "[Names]\r\nFile1=" + c.path + "\r\n[Other]\r\nA=" + c.path + "\r\n");
  vcl::TIniFile ini(file_);
  ini.WriteString("Names", "File2", c.foreign);
  EXPECT_EQ(ini.ReadString("Names", "File2", "none"), c.foreign);
  EXPECT_EQ(ini.ReadString("Names", "File1", "none"), Meant());
  EXPECT_EQ(ini.ReadString("Other", "A", "none"), Meant());
  const std::string after = ReadBytes(file_);
  if (bytesKept_) {
    EXPECT_EQ(after, "[Names]\r\nFile1=" + c.path + "\r\nFile2=" + c.foreign + "\r\n[Other]\r\nA=" + c.path + "\r\n");
  } else {
    // No byte order mark: Windows' profile functions would take it for part of "[Names]".
    EXPECT_EQ(after, "[Names]\r\nFile1=" + c.utf8 + "\r\nFile2=" + c.foreign + "\r\n[Other]\r\nA=" + c.utf8 + "\r\n");
  }
}

#ifdef _WIN32
TEST_P(CodePageFile, CodePageBytesThatWouldReadAsUtf8AreWrittenAsUtf8) {
  const TextCase& c = GetParam();
  WriteBytes(file_, "[Names]\r\nFile1=" + c.path + "\r\n");
  vcl::TIniFile ini(file_);
  // "Ã©" in 1252 and "Г©" in 1251 are the bytes C3 A9, which read as UTF-8 "é"; 932 has no
  // "Ã", so its file turns into UTF-8 for that name anyway.
  const std::string lookalike = c.codePage == 1251 ? "\xD0\x93\xC2\xA9" : "\xC3\x83\xC2\xA9";
  ini.WriteString("Names", "File1", lookalike);
  EXPECT_EQ(ini.ReadString("Names", "File1", "none"), lookalike);
  EXPECT_EQ(ReadBytes(file_), "[Names]\r\nFile1=" + lookalike + "\r\n");
}
#endif

INSTANTIATE_TEST_SUITE_P(Text, CodePageFile, ::testing::ValuesIn(kCases), PrintCase);

// UTF-8 reads as UTF-8 under every code page, with its byte order mark or without, and stays
// UTF-8: that is what this program writes, on Linux and on Windows.
using Utf8File = ScratchDirTest;

TEST_F(Utf8File, ReadAndWrittenAsUtf8WithOrWithoutByteOrderMark) {
  const std::string name = "C:\\M\xC3\xBCller\\\xE6\x97\xA5\xE6\x9C\xAC.wav";  // C:\Müller\日本.wav
  for (const std::string& bom : {std::string(), kBom}) {
    SCOPED_TRACE(bom.empty() ? "no byte order mark" : "byte order mark");
    const auto path = Path("Taktora.ini");
    WriteBytes(path, bom + "[Names]\r\nFile1=" + name + "\r\n");
    vcl::TIniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("Names", "File1", "none"), name);
    ini.WriteString("Names", "File2", "C:\\Caf\xC3\xA9.wav");
    EXPECT_EQ(ReadBytes(path), bom + "[Names]\r\nFile1=" + name + "\r\nFile2=C:\\Caf\xC3\xA9.wav\r\n");
  }
}

TEST_F(Utf8File, NewFileHoldsAnyNameAndReadsItBack) {
  const auto path = Path("Taktora.ini");
  const std::string cafe = "C:\\Caf\xC3\xA9.wav";
  {
    vcl::TIniFile ini(path.string());
    ini.WriteString("Names", "File1", kMusic);
    ini.WriteString("Names", "File2", cafe);
  }
  // A name the ANSI code page holds does not bring it in: a new file is UTF-8 throughout.
  EXPECT_EQ(ReadBytes(path), "[Names]\r\nFile1=" + kMusic + "\r\nFile2=" + cafe + "\r\n");
  vcl::TIniFile again(path.string());
  EXPECT_EQ(again.ReadString("Names", "File1", "none"), kMusic);
  EXPECT_EQ(again.ReadString("Names", "File2", "none"), cafe);
}

}  // namespace
