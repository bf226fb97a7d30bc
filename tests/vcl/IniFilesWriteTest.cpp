// Writing the settings file: the exact bytes that come out, and the failures that must leave
// the old file as it was.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <string>
#include <vector>

#include "IniTestSupport.h"
#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"

namespace {

// No write bit on Linux, the read-only attribute on Windows.
void MakeReadOnly(const initest::fs::path& path) {
  namespace fs = initest::fs;
  // The call replaces the permission bits rather than adding to them, so whatever write bits the
  // file had are gone and 0444 remains on Linux. RefusedTargetsRaiseAndChangeNothing compares
  // against exactly that value.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

#ifdef _WIN32
// Appended by hand to build targets that end in a separator or lie in a missing folder. The error
// message is compared with the target character by character, so the separator has to be the
// native one.
constexpr const char* kSep = "\\";
#else
constexpr const char* kSep = "/";
#endif

using initest::Leftovers;
using initest::ReadBytes;
using initest::ScratchDirTest;
using initest::WriteBytes;
using namespace std::string_literals;

// One write: the bytes on disk, the three arguments of WriteString, and the bytes expected
// afterwards. The byte fields are std::string rather than const char* because one row holds NUL
// bytes, which would end a C string early.
struct WriteCase {
  const char* name;
  std::string before;
  std::string section;
  std::string ident;
  std::string value;
  std::string after;
};

// The name becomes the last part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
std::string PrintCase(const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; }
// gtest finds this by argument lookup and prints the row's name on failure instead of a dump of
// the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// The rows pin four rules. Section and key match without regard to case, and the first match wins.
// A replacement touches only what lies between the equals sign and the line end: "  fILE1 =  old
// " becomes "  fILE1 =new". A new key goes behind the section's last key, or behind its header if
// it has none, so comments and blank lines that follow stay below it. A new line copies the line
// end of the line before it; an empty file gets CR LF. The s suffix keeps the literals with NUL
// bytes at full length.
const WriteCase kWriteCases[] = {
    {"EmptyFileGetsSection", "", "Names", "File1", "x", "[Names]\r\nFile1=x\r\n"},
    {"ReplacedInPlace",
     "; made by hand\r\n[Other]\r\nA=1\r\n[Names]\r\nFile1=old\r\nFile2=b\r\n\r\n[Tail]\r\nZ=9",
     "Names", "File1", "new",
     "; made by hand\r\n[Other]\r\nA=1\r\n[Names]\r\nFile1=new\r\nFile2=b\r\n\r\n[Tail]\r\nZ=9"},
    {"ReplaceKeepsNameAsWritten", "[names]\r\n  fILE1 =  old  \r\n", "Names", "File1", "new",
     "[names]\r\n  fILE1 =new\r\n"},
    {"ReplaceEmptyValue", "[Names]\r\nFile1=\r\nFile2=b\r\n", "Names", "File1", "x",
     "[Names]\r\nFile1=x\r\nFile2=b\r\n"},
    {"ReplaceWithEmpty", "[Names]\r\nFile1=abc\r\n", "Names", "File1", "",
     "[Names]\r\nFile1=\r\n"},
    {"ReplaceKeepsLfLineEnd", "[Names]\nFile1=old\nFile2=b\n", "Names", "File1", "x",
     "[Names]\nFile1=x\nFile2=b\n"},
    {"ReplaceUnterminatedLastLine", "[Names]\r\nFile1=old", "Names", "File1", "x",
     "[Names]\r\nFile1=x"},
    {"AddedAfterLastKeyBeforeTrailingLines",
     "[Names]\r\nFile1=a\r\n; note\r\n\r\n[Other]\r\nB=2\r\n", "Names", "File2", "b",
     "[Names]\r\nFile1=a\r\nFile2=b\r\n; note\r\n\r\n[Other]\r\nB=2\r\n"},
    {"AddedAfterKeyBehindComment", "[Names]\r\nFile1=a\r\n; note\r\nFile3=c\r\n\r\n", "Names",
     "File2", "b", "[Names]\r\nFile1=a\r\n; note\r\nFile3=c\r\nFile2=b\r\n\r\n"},
    {"AddedAfterHeaderWhenNoKeys", "[Names]\r\n; nothing yet\r\n[Other]\r\n", "Names", "File1",
     "x", "[Names]\r\nFile1=x\r\n; nothing yet\r\n[Other]\r\n"},
    {"SectionAppended", "[Other]\r\nB=2\r\n", "Names", "File1", "x",
     "[Other]\r\nB=2\r\n[Names]\r\nFile1=x\r\n"},
    {"BreakAddedBeforeAppendedSection", "[Other]\r\nB=2", "Names", "File1", "x",
     "[Other]\r\nB=2\r\n[Names]\r\nFile1=x\r\n"},
    {"BreakAddedBeforeAppendedKey", "[Names]\r\nFile1=a", "Names", "File2", "b",
     "[Names]\r\nFile1=a\r\nFile2=b\r\n"},
    {"BreakAddedAfterLoneHeader", "[Names]", "Names", "File1", "x", "[Names]\r\nFile1=x\r\n"},
    {"BreakAddedAfterComment", "; only a comment", "Names", "File1", "x",
     "; only a comment\r\n[Names]\r\nFile1=x\r\n"},
    {"LfFileStaysLf", "[Names]\nFile1=a\n", "Names", "File2", "b", "[Names]\nFile1=a\nFile2=b\n"},
    {"LfFileAppendStaysLf", "[Other]\nB=2", "Names", "File1", "x",
     "[Other]\nB=2\n[Names]\nFile1=x\n"},
    {"CrFileStaysCr", "[Names]\rFile1=a\r", "Names", "File2", "b", "[Names]\rFile1=a\rFile2=b\r"},
    {"NewKeyCopiesNeighboursLineEnd", "[Names]\r\nFile1=a\n[Other]\r\n", "Names", "File2", "b",
     "[Names]\r\nFile1=a\nFile2=b\n[Other]\r\n"},
    // A lone CR in front of an empty LF line must not pair up with it.
    {"NoCrLfFormedAcrossLines", "[Names]\rFile1=a\n\n[Other]", "Names", "File2", "b",
     "[Names]\rFile1=a\nFile2=b\n\n[Other]"},
    {"KeyBeforeAnySectionUntouched", "File1=top\r\n[Names]\r\n", "Names", "File1", "x",
     "File1=top\r\n[Names]\r\nFile1=x\r\n"},
    {"CommentLookalikeUntouched", "[Names]\r\n;File1=c\r\n", "Names", "File1", "x",
     "[Names]\r\nFile1=x\r\n;File1=c\r\n"},
    {"LineWithoutEqualsUntouched", "[Names]\r\nFile1\r\n", "Names", "File1", "x",
     "[Names]\r\nFile1=x\r\nFile1\r\n"},
    {"FirstOfRepeatedSectionsWritten", "[Names]\r\nA=1\r\n[Names]\r\nFile1=old\r\n", "Names",
     "File1", "x", "[Names]\r\nA=1\r\nFile1=x\r\n[Names]\r\nFile1=old\r\n"},
    {"FirstOfRepeatedKeysWritten", "[Names]\r\nFile1=a\r\nFile1=b\r\n", "Names", "File1", "x",
     "[Names]\r\nFile1=x\r\nFile1=b\r\n"},
    {"NulBytesKept", "[Other]\r\nB=\0\0\r\n[Names]\r\nFile1=a\0\r\nC=\0"s, "Names", "File1", "x",
     "[Other]\r\nB=\0\0\r\n[Names]\r\nFile1=x\r\nC=\0"s},
    {"ByteOrderMarkKept", "\xEF\xBB\xBF[Names]\r\nFile1=a\r\n", "Names", "File1", "x",
     "\xEF\xBB\xBF[Names]\r\nFile1=x\r\n"},
    {"ByteOrderMarkAloneGetsNoBlankLine", "\xEF\xBB\xBF", "Names", "File1", "x",
     "\xEF\xBB\xBF[Names]\r\nFile1=x\r\n"},
    {"ValueWrittenAsGiven", "", "Names", "File1", " \"q\" ", "[Names]\r\nFile1= \"q\" \r\n"},
    {"NamesWrittenTrimmed", "", " Names\t", "\tFile1 ", "v", "[Names]\r\nFile1=v\r\n"},
    {"CaseBlindMatchOnWrite", "[NAMES]\r\nfile1=a\r\n", "Names", "File1", "x",
     "[NAMES]\r\nfile1=x\r\n"},
};

// Joins the scratch folder, which supplies dir_ and Path, with the table, so that each row runs in
// its own test and one failing row doesn't hide the others.
class WriteRules : public ScratchDirTest, public ::testing::WithParamInterface<WriteCase> {};

// Runs a row twice, once through the file and once through the function that works on bytes alone.
// If only the file check fails, the fault lies in reading or replacing the file, not in the
// editing rules.
TEST_P(WriteRules, FileBytesAfterOneWrite) {
  const WriteCase& c = GetParam();
  const auto path = Path("Taktora.ini");
  // The file exists even when the row starts empty, so these rows cover an empty file;
  // FiveKeysCreateTheFileInOrder covers one that isn't there yet.
  WriteBytes(path, c.before);
  vcl::TIniFile ini(path.string());
  ini.WriteString(c.section, c.ident, c.value);
  EXPECT_EQ(ReadBytes(path), c.after);
  EXPECT_EQ(vcl::ini::SetValue(c.before, c.section, c.ident, c.value), c.after);
  // The write must not leave a helper file beside the settings file, even when it succeeds.
  EXPECT_TRUE(Leftovers(dir_, "Taktora.ini").empty());
}

INSTANTIATE_TEST_SUITE_P(Profile, WriteRules, ::testing::ValuesIn(kWriteCases), PrintCase);

using WriteFile = ScratchDirTest;

// Five separate writes, not one batch. The ascending order matters: a missing key is put behind
// the section's last key, so the order of the calls becomes the order in the file. A write that
// throws ends the loop and the remaining slots aren't tried.
void SaveFiveSlots(vcl::TIniFile& ini) {
  for (int i = 1; i <= 5; ++i) {
    ini.WriteString("Names", "File" + std::to_string(i), "/slot/" + std::to_string(i) + ".wav");
  }
}

// The first call has to create the file together with its header; the other four find the section
// and add one line at its end.
TEST_F(WriteFile, FiveKeysCreateTheFileInOrder) {
  const auto path = Path("Taktora.ini");
  vcl::TIniFile ini(path.string());
  SaveFiveSlots(ini);
  EXPECT_EQ(ReadBytes(path),
            "[Names]\r\nFile1=/slot/1.wav\r\nFile2=/slot/2.wav\r\nFile3=/slot/3.wav\r\n"
            "File4=/slot/4.wav\r\nFile5=/slot/5.wav\r\n");
}

// Mixes replaced and added keys in one section. Slots 1 and 3 are found under their own spelling
// and stay where they are. Slot 2 goes behind FILE1, the last key at that moment, then 4 behind 2
// and 5 behind 4. The blank line that opens the tail therefore ends up below the new keys.
TEST_F(WriteFile, SavingSlotsKeepsEverythingElseByteForByte) {
  // Head and tail mix LF with CR LF, odd spacing and a line without an equals sign, so a writer
  // that parsed the file and printed it afresh would fail here.
  const std::string head = "; settings\n\n[Window]\r\nLeft = 10 \r\n\t; keep\r\n";
  const std::string tail = "\r\n[Extra]\nKey=\"quoted\"\nno equals here\r\n";
  const auto path = Path("Taktora.ini");
  WriteBytes(path, head + "[names]\r\nfile3=old\r\nFILE1 = older\r\n" + tail);
  vcl::TIniFile ini(path.string());
  SaveFiveSlots(ini);
  EXPECT_EQ(ReadBytes(path), head +
                                 "[names]\r\nfile3=/slot/3.wav\r\nFILE1 =/slot/1.wav\r\n"
                                 "File2=/slot/2.wav\r\nFile4=/slot/4.wav\r\nFile5=/slot/5.wav\r\n" +
                                 tail);
}

// Tells three cases apart: a key written twice gives its second value, a key written empty gives
// an empty string, and only a key that isn't there gives the default "-".
TEST_F(WriteFile, WrittenValuesReadBack) {
  const auto path = Path("Taktora.ini");
  vcl::TIniFile ini(path.string());
  ini.WriteString("Names", "File1", "/a b/c.wav");
  ini.WriteString("Names", "File2", "");
  ini.WriteString("Names", "File1", "/d.wav");
  EXPECT_EQ(ini.ReadString("Names", "File1", "-"), "/d.wav");
  EXPECT_EQ(ini.ReadString("Names", "File2", "-"), "");
  EXPECT_EQ(ini.ReadString("Names", "File3", "-"), "-");
}

#ifdef _WIN32
// ReplaceFileW keeps the replaced file's attributes, as the rename on Linux keeps the bits.
TEST_F(WriteFile, KeepsTheFileAttributes) {
  const auto path = Path("Taktora.ini");
  WriteBytes(path, "[Names]\r\n");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  vcl::TIniFile ini(path.string());
  ini.WriteString("Names", "File1", "x");
  EXPECT_EQ(ReadBytes(path), "[Names]\r\nFile1=x\r\n");
  // Only the hidden bit is tested, so other attributes the system sets or clears on the way don't
  // matter.
  EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}
#else
TEST_F(WriteFile, KeepsPermissionBitsAndOwner) {
  const auto path = Path("Taktora.ini");
  WriteBytes(path, "[Names]\r\n");
  // Set explicitly so the starting bits don't depend on the umask the tests run under.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // Giving a file to another user takes root, so the owner is checked only then. The writing
  // process is still root at that point, and a replacement file would belong to root unless the
  // old owner were carried over.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }

  vcl::TIniFile ini(path.string());
  ini.WriteString("Names", "File1", "x");
  EXPECT_EQ(initest::ModeOf(path), 0640u);
  if (root) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

TEST_F(WriteFile, NewFileFollowsUmask) {
  // A new file is expected to get 0666 without the masked bits: 0666 & ~0027 = 0640. A helper file
  // created as 0600 and moved into place as it is would fail this. The mask belongs to the whole
  // process, so the old one is put back before the check.
  const mode_t old = ::umask(027);
  vcl::TIniFile ini(Path("Taktora.ini").string());
  ini.WriteString("Names", "File1", "x");
  ::umask(old);
  EXPECT_EQ(initest::ModeOf(Path("Taktora.ini")), 0640u);
}
#endif

// A bare file name has no folder part, so the writer must find the folder for itself. The message
// must still show the name as it was given, not a path made absolute.
TEST_F(WriteFile, RelativePathIsTheCurrentFolder) {
  // The current folder is shared by the whole process and must be restored for the tests that
  // follow.
  const auto back = initest::fs::current_path();
  initest::fs::current_path(dir_);
  // Declared outside the block so it can be checked after the folder is restored. It stays empty
  // if the second write raises nothing, and then the last comparison fails.
  std::string message;
  {
    vcl::TIniFile ini("Taktora.ini");
    ini.WriteString("Names", "File1", "x");
    // Done after the first write has created the file, so the second write meets an existing file
    // that refuses it.
    MakeReadOnly("Taktora.ini");
    try {
      ini.WriteString("Names", "File2", "y");
    } catch (const vcl::Exception& e) {
      message = e.Message();
    }
  }
  initest::fs::current_path(back);
  EXPECT_EQ(ReadBytes(Path("Taktora.ini")), "[Names]\r\nFile1=x\r\n");
  EXPECT_EQ(message, "Unable to write to Taktora.ini");
}

#ifndef _WIN32
// The link and its target lie in different folders, so the replacement has to happen beside the
// target. Replacing the link's own name would turn the link into a plain file and leave File1=a in
// the target; the two checks at the end catch both signs.
TEST_F(WriteFile, SymlinkIsFollowedAndKept) {
  initest::fs::create_directory(Path("real"));
  const auto target = Path("real/Taktora.ini");
  WriteBytes(target, "[Names]\r\nFile1=a\r\n");
  initest::fs::create_symlink(target, Path("Taktora.ini"));
  vcl::TIniFile ini(Path("Taktora.ini").string());
  ini.WriteString("Names", "File1", "b");
  EXPECT_TRUE(initest::fs::is_symlink(Path("Taktora.ini")));
  EXPECT_EQ(ReadBytes(target), "[Names]\r\nFile1=b\r\n");
}
#endif

// Each of these must raise the exact message and change nothing on disk.
TEST_F(WriteFile, RefusedTargetsRaiseAndChangeNothing) {
  const std::string content = "[Names]\r\nFile1=keep\r\n";
  WriteBytes(Path("ReadOnly.ini"), content);
  MakeReadOnly(Path("ReadOnly.ini"));
  initest::fs::create_directory(Path("Folder.ini"));

  std::vector<std::string> targets = {
      Path("ReadOnly.ini").string(),       // no write bit: refused even for root
      Path("Folder.ini").string(),         // not a file
      Path("Folder.ini").string() + kSep,  // no file name at all
      Path("missing").string() + kSep + "Taktora.ini",
  };
#ifndef _WIN32
  // The folder the link points into doesn't exist either. The check on "nowhere" below makes sure
  // the writer didn't create it.
  initest::fs::create_symlink(Path("nowhere/x.ini"), Path("Dangling.ini"));
  targets.push_back(Path("Dangling.ini").string());  // a link to nothing
#endif
  for (const std::string& target : targets) {
    vcl::TIniFile ini(target);
    try {
      ini.WriteString("Names", "File1", "new");
      // Not fatal, so the remaining targets are still tried and one run shows which of them were
      // accepted.
      ADD_FAILURE() << "no error for " << target;
    } catch (const vcl::Exception& e) {
      // The target is repeated exactly as passed in, including a trailing separator.
      EXPECT_EQ(e.Message(), "Unable to write to " + target);
    }
  }
  EXPECT_EQ(ReadBytes(Path("ReadOnly.ini")), content);
#ifdef _WIN32
  EXPECT_NE(GetFileAttributesW(Path("ReadOnly.ini").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
#else
  EXPECT_EQ(initest::ModeOf(Path("ReadOnly.ini")), 0444u);
#endif
  EXPECT_TRUE(initest::fs::is_directory(Path("Folder.ini")));
  // A helper file dropped into the folder before the write was refused would show up here.
  EXPECT_TRUE(initest::fs::is_empty(Path("Folder.ini")));
  EXPECT_FALSE(initest::fs::exists(Path("nowhere")));
  EXPECT_TRUE(Leftovers(dir_, "ReadOnly.ini").empty());
}

// Permission bits and resource limits bind only where the system has them.
#ifndef _WIN32
// The folder may not be written, though the file itself may: replacing the file is impossible,
// so the write must fail rather than fall back to writing in place.
TEST_F(WriteFile, UnwritableFolderRaisesAndChangesNothing) {
  const std::string content = "[Names]\r\nFile1=keep\r\n";
  WriteBytes(Path("Taktora.ini"), content);
  // The file itself is open to everybody, so only the folder's missing write bit can cause the
  // refusal.
  ASSERT_EQ(::chmod(Path("Taktora.ini").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);

  const auto existing = Path("Taktora.ini").string();
  const auto fresh = Path("New.ini").string();
  // Root ignores permission bits, so the writes run in a child that has given up its privileges.
  // The lambda reports through its return code, which the parent compares: 0 means both targets
  // were refused with the right message.
  const int code = initest::RunInChild(
      [&] {
        // An existing file and one still to be created: neither a replacement nor a new entry can
        // be made in this folder.
        for (const std::string& target : {existing, fresh}) {
          vcl::TIniFile ini(target);
          try {
            ini.WriteString("Names", "File1", "new");
            return 1;
          } catch (const vcl::Exception& e) {
            if (e.Message() != "Unable to write to " + target) return 2;
          }
        }
        return 0;
      },
      /*unprivileged=*/true, dir_);
  // Without a child that has lost its rights the test proves nothing, so it is skipped rather than
  // passed.
  if (code == initest::kCannotDrop) GTEST_SKIP() << initest::kNoUnprivileged << dir_;
  EXPECT_EQ(code, 0) << "1: a write went through, 2: wrong message";
  EXPECT_EQ(ReadBytes(Path("Taktora.ini")), content);
  EXPECT_FALSE(initest::fs::exists(Path("New.ini")));
}

// A file that may be written but not read can't be rewritten without losing its content.
TEST_F(WriteFile, WriteOnlyFileIsNotClobbered) {
  const std::string content = "[Other]\r\nSecret=1\r\n";
  WriteBytes(Path("Taktora.ini"), content);
  ASSERT_EQ(::chmod(Path("Taktora.ini").c_str(), 0222), 0);
  // The folder must let the unprivileged child create files, so that the unreadable file is the
  // only obstacle. A writer that took the failed read for an empty file would leave only [Names]
  // here.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const auto target = Path("Taktora.ini").string();
  const int code = initest::RunInChild(
      [&] {
        vcl::TIniFile ini(target);
        try {
          ini.WriteString("Names", "File1", "new");
        } catch (const vcl::Exception& e) {
          return e.Message() == "Unable to write to " + target ? 0 : 2;
        }
        return 1;
      },
      /*unprivileged=*/true, dir_);
  if (code == initest::kCannotDrop) GTEST_SKIP() << initest::kNoUnprivileged << dir_;
  EXPECT_EQ(code, 0);
  // The read bits have to come back before the test itself can compare the content.
  ASSERT_EQ(::chmod(Path("Taktora.ini").c_str(), 0644), 0);
  EXPECT_EQ(ReadBytes(Path("Taktora.ini")), content);
}

// A file-size limit makes the write itself fail part way (EFBIG), as a full disk would.
// The save of five slots stops at the failing key: the keys before it stay written.
TEST_F(WriteFile, FailedWriteKeepsEarlierKeysAndLeavesNoTrace) {
  const auto path = Path("Taktora.ini");
  WriteBytes(path, "[Other]\r\nA=1\r\n");
  const std::string target = path.string();
  // 64 KiB against the limit of 16 KiB set below: the third write can't fit, while the two short
  // ones stay far under it.
  const std::string big(64 * 1024, 'z');
  const int code = initest::RunInChild(
      [&] {
        // By default this signal ends the process when the limit is passed. Ignored, it lets the
        // write return an error that the writer can turn into its exception.
        std::signal(SIGXFSZ, SIG_IGN);
        // Set in the child only, because the hard limit is lowered too and an unprivileged process
        // couldn't raise it again.
        const rlimit limit{16 * 1024, 16 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        vcl::TIniFile ini(target);
        ini.WriteString("Names", "File1", "/one.wav");
        ini.WriteString("Names", "File2", "/two.wav");
        try {
          ini.WriteString("Names", "File3", big);
        } catch (const vcl::Exception& e) {
          return e.Message() == "Unable to write to " + target ? 0 : 2;
        }
        return 1;
      },
      /*unprivileged=*/false);
  EXPECT_EQ(code, 0) << "1: no error, 2: wrong message, 3: no limit";
  // The third key is missing altogether: no cut-off value and no "File3=" line, though its write
  // had already begun.
  EXPECT_EQ(ReadBytes(path), "[Other]\r\nA=1\r\n[Names]\r\nFile1=/one.wav\r\nFile2=/two.wav\r\n");
  EXPECT_TRUE(Leftovers(dir_, "Taktora.ini").empty());
}
#endif

// A leftover is recognised by its full pattern: a dot, the settings file's own name, ".new-" and
// six characters. "a1B2c3" has six and goes; "toolong" has seven and stays, as does the file that
// belongs to Other.ini. The real file must be read as if none of them were there.
TEST_F(WriteFile, LeftoversDoNotDisturbAndAreCleanedUp) {
  const auto path = Path("Taktora.ini");
  WriteBytes(path, "[Names]\r\nFile1=real\r\n");
  // What a writer killed part way would leave, next to files that merely look alike.
  WriteBytes(Path(".Taktora.ini.new-a1B2c3"), "[Names]\r\nFile1=hal");
  WriteBytes(Path(".Taktora.ini.new-toolong"), "keep");
  WriteBytes(Path(".Other.ini.new-a1B2c3"), "keep");

  vcl::TIniFile ini(path.string());
  // The leftover holds the cut-off value "hal", so reading from the wrong file would show at once.
  EXPECT_EQ(ini.ReadString("Names", "File1", "-"), "real");
  ini.WriteString("Names", "File2", "x");
  EXPECT_EQ(ReadBytes(path), "[Names]\r\nFile1=real\r\nFile2=x\r\n");
  // Checked after a write, since it is saving that has to clear away the remains.
  EXPECT_FALSE(initest::fs::exists(Path(".Taktora.ini.new-a1B2c3")));
  EXPECT_TRUE(initest::fs::exists(Path(".Taktora.ini.new-toolong")));
  EXPECT_TRUE(initest::fs::exists(Path(".Other.ini.new-a1B2c3")));
}

}  // namespace
