// The settings file store: format, lookups, cycle rules and what happens when saving fails.
#include "settings/InfFiles.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vexo;
using namespace std::string_literals;
using vexo::test::ReadFile;
using vexo::test::TempDir;
using vexo::test::WriteFile;

namespace {

struct IntCase {
    const char* Name;
    const char* Text;
    std::optional<int32_t> Expected;
};

void PrintTo(const IntCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class InfStrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(InfStrToIntTest, Converts) {
    const IntCase& C = GetParam();
    EXPECT_EQ(InfStrToInt(C.Text), C.Expected) << "text: \"" << C.Text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, InfStrToIntTest,
    ::testing::Values(
        IntCase{"plain", "42", 42}, IntCase{"leading_blank", " 42", 42},
        IntCase{"many_leading_blanks", "    42", 42}, IntCase{"plus", "+42", 42},
        IntCase{"leading_zero", "010", 10}, IntCase{"negative", "-17", -17}, IntCase{"minus_zero", "-0", 0},
        IntCase{"trailing_blank", "42 ", std::nullopt}, IntCase{"tab_is_not_a_blank", "\t42", std::nullopt},
        IntCase{"int_min", "-2147483648", INT32_MIN}, IntCase{"int_max", "2147483647", INT32_MAX},
        IntCase{"above_max", "2147483648", std::nullopt}, IntCase{"below_min", "-2147483649", std::nullopt},
        IntCase{"huge", "99999999999999999999999", std::nullopt},
        IntCase{"many_zeros", "000000000000000000042", 42}, IntCase{"dollar_hex", "$1F", 31},
        IntCase{"0x_hex", "0x1F", 31}, IntCase{"0X_hex", "0X1f", 31}, IntCase{"x_hex", "x1F", 31},
        IntCase{"X_hex", "X10", 16}, IntCase{"eight_f_is_minus_one", "$FFFFFFFF", -1},
        IntCase{"hex_pattern", "0x80000000", INT32_MIN},
        IntCase{"nine_hex_digits", "$100000000", std::nullopt},
        IntCase{"leading_zero_hex_digits_not_significant", "$000000001F", 31},
        IntCase{"blank_then_hex", " $10", 16}, IntCase{"minus_dollar", "-$1F", std::nullopt},
        IntCase{"plus_dollar", "+$1F", std::nullopt}, IntCase{"bare_dollar", "$", std::nullopt},
        IntCase{"bare_0x", "0x", std::nullopt}, IntCase{"bad_hex_digit", "$1G", std::nullopt},
        IntCase{"empty", "", std::nullopt}, IntCase{"blanks_only", "   ", std::nullopt},
        IntCase{"sign_only", "-", std::nullopt}, IntCase{"letters", "abc", std::nullopt},
        IntCase{"decimal_then_letter", "12a", std::nullopt}, IntCase{"zero", "0", 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Loads Bytes from a file, applies Edit, saves, and gives back the saved bytes.
std::string RoundTrip(const std::string& Bytes, const std::function<void()>& Edit) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    WriteFile(Path, Bytes);
    OpenInf(Path);
    Edit();
    CloseInf();
    return ReadFile(Path).value_or("<missing>");
}

void TouchDefault() {
    WriteInfString("Default", "Touched", "1");
}

struct FormatCase {
    const char* Name;
    std::string Input;
    std::string Saved; // after one write of TOUCHED=1 to [DEFAULT]
};

void PrintTo(const FormatCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, SavesByteForByte) {
    const FormatCase& C = GetParam();
    EXPECT_EQ(RoundTrip(C.Input, TouchDefault), C.Saved);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FormatTest,
    ::testing::Values(
        FormatCase{"case_folding", "[default]\r\nmyKey=MixedValue\r\n",
                   "[DEFAULT]\r\nMYKEY=MixedValue\r\nTOUCHED=1\r\n"},
        FormatCase{"only_ascii_letters_fold", "[sect\xe4on]\r\nk\xe9y=v\r\n",
                   "[SECT\xe4ON]\r\nK\xe9Y=v\r\n\r\n[DEFAULT]\r\nTOUCHED=1\r\n"},
        FormatCase{"duplicates_kept_first_changed",
                   "[Default]\r\nTouched=a\r\ntouched=b\r\n[DEFAULT]\r\nTOUCHED=c\r\n",
                   "[DEFAULT]\r\nTOUCHED=1\r\nTOUCHED=b\r\n\r\n[DEFAULT]\r\nTOUCHED=c\r\n"},
        FormatCase{"comment_comes_back_as_equals", "[Default]\r\n; a comment\r\nA=1\r\n",
                   "[DEFAULT]\r\n=\r\nA=1\r\nTOUCHED=1\r\n"},
        FormatCase{"blank_line_runs", "\r\n\r\n[A]\r\n\r\n\r\nX=1\r\n\r\n\r\n\r\n[Default]\r\n\r\n",
                   "[A]\r\nX=1\r\n\r\n[DEFAULT]\r\nTOUCHED=1\r\n"},
        FormatCase{"cr_only_endings", "[Default]\rA=1\rB=2\r", "[DEFAULT]\r\nA=1\r\nB=2\r\nTOUCHED=1\r\n"},
        FormatCase{"lone_lf_is_a_byte", "[Default]\nA=1\nB=2\r\n",
                   "[DEFAULT]\nA=1\nB=2\r\n\r\n[DEFAULT]\r\nTOUCHED=1\r\n"},
        FormatCase{"one_lf_after_cr_only", "[Default]\r\n\nA=1\r\n", "[DEFAULT]\r\n\nA=1\r\nTOUCHED=1\r\n"},
        FormatCase{"ctrl_z_ends_the_file", "[Default]\r\nA=1\r\n\x1a[B]\r\nC=2\r\n",
                   "[DEFAULT]\r\nA=1\r\nTOUCHED=1\r\n"},
        FormatCase{"blanks_around_equals_kept", "[Default]\r\nKey = value\r\n",
                   "[DEFAULT]\r\nKEY = value\r\nTOUCHED=1\r\n"},
        FormatCase{"comment_after_bracket_not_found", "[Default] ; main\r\nA=1\r\n",
                   "[DEFAULT] ; MAIN\r\nA=1\r\n\r\n[DEFAULT]\r\nTOUCHED=1\r\n"},
        FormatCase{"blanks_inside_brackets_not_found", "[ Default ]\r\nA=1\r\n",
                   "[ DEFAULT ]\r\nA=1\r\n\r\n[DEFAULT]\r\nTOUCHED=1\r\n"},
        FormatCase{"missing_bracket_accepted", "[Other\r\nA=1\r\n",
                   "[OTHER\r\nA=1\r\n\r\n[DEFAULT]\r\nTOUCHED=1\r\n"},
        FormatCase{"value_case_and_blanks_kept", "[Default]\r\nA= Mixed Case \r\n",
                   "[DEFAULT]\r\nA= Mixed Case \r\nTOUCHED=1\r\n"},
        FormatCase{"lines_before_first_section_kept",
                   "\xef\xbb\xbfhello world\r\n [Default]\r\n[Default]\r\nA=1\r\n",
                   "\xef\xbb\xbfhello world\r\n [Default]\r\n\r\n[DEFAULT]\r\nA=1\r\nTOUCHED=1\r\n"},
        FormatCase{"nul_bytes_are_bytes", "[Default]\r\nA=x\0y\r\n"s,
                   "[DEFAULT]\r\nA=x\0y\r\nTOUCHED=1\r\n"s}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(InfFiles, SpecExampleFromMissingFile) {
    TempDir Dir;
    const std::string Path = Dir / "new.ini";
    OpenInf(Path);
    WriteInfString("Default", "COMPort1_Port", "COM1");
    WriteInfInteger("Default", "MainFormTop", 100);
    CloseInf();
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nCOMPORT1_PORT=COM1\r\nMAINFORMTOP=100\r\n");

    OpenInf(Path);
    EXPECT_EQ(ReadInfString("default", "comport1_port", "none"), "COM1");
    EXPECT_EQ(ReadInfInteger("DEFAULT", "mainformtop", 0), 100);
    CloseInf();
}

TEST(InfFiles, ReadsOfEmptyAndOddValues) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    WriteFile(Path, "[Default]\r\nEmpty=\r\nZero=0\r\nOne=1\r\nZeroZero=00\r\nBlankZero= 0\r\nWord=false\r\n"
                    "Key =x\r\n");
    OpenInf(Path);
    EXPECT_EQ(ReadInfString("Default", "Empty", "dflt"), "");
    EXPECT_EQ(ReadInfInteger("Default", "Empty", 7), 7);
    EXPECT_TRUE(ReadInfBool("Default", "Empty", false));
    EXPECT_FALSE(ReadInfBool("Default", "Zero", true));
    for (const char* Ident : {"One", "ZeroZero", "BlankZero", "Word"})
        EXPECT_TRUE(ReadInfBool("Default", Ident, false)) << Ident;
    EXPECT_TRUE(ReadInfBool("Default", "Missing", true));
    EXPECT_FALSE(ReadInfBool("Other", "Zero", false));
    EXPECT_EQ(ReadInfString("Default", "Key", "not found"), "not found");
    EXPECT_EQ(ReadInfString("Default", "Key ", "not found"), "x");
    EXPECT_EQ(ReadInfString("Default", "Zero\xc4", "none"), "none");
    CloseInf();
}

TEST(InfFiles, NonAsciiLettersDoNotFold) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    WriteFile(Path, "[Default]\r\n\xe4=lower\r\n");
    OpenInf(Path);
    EXPECT_EQ(ReadInfString("Default", "\xc4", "none"), "none");
    EXPECT_EQ(ReadInfString("Default", "\xe4", "none"), "lower");
    CloseInf();
}

TEST(InfFiles, LongValueSavedWholeReadBackCut) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    const std::string Long(300, 'v');
    OpenInf(Path);
    WriteInfString("Default", "Long", Long);
    EXPECT_EQ(ReadInfString("Default", "Long", ""), Long); // in memory it is whole
    CloseInf();
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nLONG=" + Long + "\r\n");
    OpenInf(Path);
    EXPECT_EQ(ReadInfString("Default", "Long", ""), Long.substr(0, 255));
    CloseInf();
}

TEST(InfFiles, CycleWithoutWriteCreatesNothingAndTouchesNothing) {
    TempDir Dir;
    const std::string Missing = Dir / "missing.ini";
    OpenInf(Missing);
    EXPECT_EQ(ReadInfString("Default", "A", "d"), "d");
    EXPECT_EQ(ReadInfInteger("Default", "A", -5), -5);
    CloseInf();
    EXPECT_FALSE(ReadFile(Missing));

    const std::string Odd = Dir / "odd.ini";
    const std::string Bytes = "[default]\n\n\nA=1\r\r\r";
    WriteFile(Odd, Bytes);
    OpenInf(Odd);
    EXPECT_EQ(ReadInfInteger("Default", "A", 0), 0); // "1\n..." is one line in LF-only text
    CloseInf();
    EXPECT_EQ(ReadFile(Odd), Bytes);
}

TEST(InfFiles, WritingAnEqualValueStillRewrites) {
    const std::string Saved =
        RoundTrip("[Default]\r\n\r\n\r\nA=1\r\n", [] { WriteInfString("Default", "A", "1"); });
    EXPECT_EQ(Saved, "[DEFAULT]\r\nA=1\r\n");
}

TEST(InfFiles, WritesAppendAtTheEndOfTheirSection) {
    const std::string Saved = RoundTrip("[A]\r\nX=1\r\n[Default]\r\nY=2\r\n[B]\r\nZ=3\r\n", [] {
        WriteInfInteger("Default", "New", -42);
        WriteInfBool("Default", "Flag", false);
        WriteInfBool("A", "X", true);
        WriteInfString("C", "K", "v");
    });
    EXPECT_EQ(
        Saved,
        "[A]\r\nX=1\r\n\r\n[DEFAULT]\r\nY=2\r\nNEW=-42\r\nFLAG=0\r\n\r\n[B]\r\nZ=3\r\n\r\n[C]\r\nK=v\r\n");
}

TEST(InfFiles, StoreIsEmptyAfterEveryClose) {
    TempDir Dir;
    OpenInf(Dir / "t.ini");
    WriteInfString("Default", "A", "1");
    EXPECT_TRUE(InfChangedForInspection());
    CloseInf();
    EXPECT_EQ(InfSectionsForInspection(), nullptr);
    EXPECT_FALSE(InfChangedForInspection());
}

// A folder where the file should be, or a link to one: refused with a message that names the
// settings path, on loading and, when it appears after the load, on saving.
struct FolderCase {
    const char* Name;
    bool Linked; // the settings path is a link to the folder
};

void PrintTo(const FolderCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class FolderInPlaceOfTheFile : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderInPlaceOfTheFile, IsRefusedWithItsName) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    const std::string Folder = GetParam().Linked ? Dir / "folder" : Path;
    auto Place = [&] {
        ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
        if (GetParam().Linked) {
            ASSERT_EQ(symlink(Folder.c_str(), Path.c_str()), 0);
        }
    };
    Place();
    try {
        OpenInf(Path);
        ADD_FAILURE() << "loading a folder raised nothing";
    } catch (const EInOutError& E) {
        EXPECT_EQ(std::string(E.what()), "Cannot read \"" + Path + "\": a folder, not a regular file");
    }
    WriteInfString("Default", "A", "1");
    EXPECT_NO_THROW(CloseInf()) << "nothing is saved after a failed load";

    // There when the save comes, not at the load.
    ASSERT_EQ(GetParam().Linked ? unlink(Path.c_str()) | rmdir(Folder.c_str()) : rmdir(Folder.c_str()), 0);
    OpenInf(Path);
    WriteInfString("Default", "A", "1");
    Place();
    try {
        CloseInf();
        ADD_FAILURE() << "saving over a folder raised nothing";
    } catch (const EInOutError& E) {
        EXPECT_EQ(std::string(E.what()), "Cannot write \"" + Path + "\": a folder, not a regular file");
    }
    struct stat St {};
    ASSERT_EQ(stat(Path.c_str(), &St), 0);
    EXPECT_TRUE(S_ISDIR(St.st_mode));
    EXPECT_TRUE(test::FolderEntries(Folder).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FolderInPlaceOfTheFile,
                         ::testing::Values(FolderCase{"folder", false}, FolderCase{"link_to_a_folder", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(InfFiles, SaveIntoMissingFolderDropsTheChangesQuietly) {
    TempDir Dir;
    const std::string Path = Dir / "no/such/folder/t.ini";
    OpenInf(Path);
    WriteInfString("Default", "A", "1");
    EXPECT_NO_THROW(CloseInf());
    EXPECT_FALSE(ReadFile(Path));
    EXPECT_EQ(InfSectionsForInspection(), nullptr);
}

TEST(InfFiles, MissingUserConfigFolderIsCreatedPrivate) {
    TempDir Dir;
    const std::string Config = Dir / "fresh/config";
    test::ScopedEnv Xdg("XDG_CONFIG_HOME", Config);
    OpenInf(Config + "/vexo-test.ini");
    WriteInfString("Default", "A", "1");
    CloseInf();
    EXPECT_EQ(ReadFile(Config + "/vexo-test.ini"), "[DEFAULT]\r\nA=1\r\n");
    struct stat St {};
    ASSERT_EQ(stat(Config.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0700u);
}

TEST(InfFiles, SaveKeepsPermissionsAndLeavesNoTemporaryFile) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    WriteFile(Path, "[Default]\r\nA=1\r\n");
    ASSERT_EQ(chmod(Path.c_str(), 0640), 0);
    OpenInf(Path);
    WriteInfString("Default", "A", "2");
    CloseInf();
    struct stat St {};
    ASSERT_EQ(stat(Path.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    size_t Entries = 0;
    for ([[maybe_unused]] auto& E : std::filesystem::directory_iterator(Dir.Path()))
        ++Entries;
    EXPECT_EQ(Entries, 1u);
}

TEST(InfFiles, SaveThroughASymlinkKeepsTheLink) {
    TempDir Dir;
    const std::string Real = Dir / "real.ini";
    const std::string Link = Dir / "link.ini";
    WriteFile(Real, "[Default]\r\nA=1\r\n");
    ASSERT_EQ(symlink(Real.c_str(), Link.c_str()), 0);
    OpenInf(Link);
    WriteInfString("Default", "A", "2");
    CloseInf();
    struct stat St {};
    ASSERT_EQ(lstat(Link.c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    EXPECT_EQ(ReadFile(Real), "[DEFAULT]\r\nA=2\r\n");
}

TEST(InfFiles, WriteErrorLeavesTheOldFileWholeAndRaises) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    const std::string Old = "[Default]\r\nA=old\r\n";
    WriteFile(Path, Old);
    const int Code = test::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit Limit{64, 64}; // bytes: the new image is longer, so the write fails midway
        setrlimit(RLIMIT_FSIZE, &Limit);
        OpenInf(Path);
        WriteInfString("Default", "A", std::string(200, 'n'));
        try {
            CloseInf();
        } catch (const EInOutError& E) {
            const std::string What = E.what();
            return What.find(Path) != std::string::npos && What.find("File too large") != std::string::npos
                       ? 0
                       : 2;
        }
        return 1;
    });
    EXPECT_EQ(Code, 0) << "1: no error raised, 2: message lacks the file or the reason";
    EXPECT_EQ(ReadFile(Path), Old);
    size_t Entries = 0;
    for ([[maybe_unused]] auto& E : std::filesystem::directory_iterator(Dir.Path()))
        ++Entries;
    EXPECT_EQ(Entries, 1u) << "the temporary file was left behind";
}

TEST(InfFiles, RefusedPermissions) {
    if (!test::CanTestRefusedPermissions())
        GTEST_SKIP() << "cannot drop root here; run as an ordinary user or as real root";
    TempDir Dir;
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
    const std::string ReadOnly = Dir / "ro.ini";
    const std::string Unreadable = Dir / "secret.ini";
    const std::string Old = "[Default]\r\nA=old\r\n";
    WriteFile(ReadOnly, Old);
    WriteFile(Unreadable, Old);
    // Refused to the owner as well, so that the file's owner (root or not) is refused once the
    // child has dropped root.
    ASSERT_EQ(chmod(ReadOnly.c_str(), 0444), 0);
    ASSERT_EQ(chmod(Unreadable.c_str(), 0200), 0);

    // A file that cannot be written: the cycle's changes are dropped without a report.
    EXPECT_EQ(test::RunInChild([&] {
                  if (!test::DropPrivileges())
                      return 3;
                  OpenInf(ReadOnly);
                  WriteInfString("Default", "A", "new");
                  CloseInf();
                  return InfSectionsForInspection() == nullptr ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ReadFile(ReadOnly), Old);

    // An existing file that cannot be read: the error names the file and the reason, and
    // writes after the failed load save nothing over it.
    EXPECT_EQ(test::RunInChild([&] {
                  if (!test::DropPrivileges())
                      return 3;
                  try {
                      OpenInf(Unreadable);
                  } catch (const EInOutError& E) {
                      const std::string What = E.what();
                      if (What.find(Unreadable) == std::string::npos ||
                          What.find("Permission denied") == std::string::npos)
                          return 2;
                      WriteInfString("Default", "B", "lost");
                      CloseInf();
                      return 0;
                  }
                  return 1;
              }),
              0);
    chmod(Unreadable.c_str(), 0600);
    EXPECT_EQ(ReadFile(Unreadable), Old);
}

TEST(InfFiles, ReadOnlyFileInWritableFolderIsLeftAlone) {
    // Run as whoever runs the suite: root passes every access() test, so only the mode bits
    // can tell it that the file is read-only.
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    const std::string Old = "[Default]\r\nA=old\r\n";
    WriteFile(Path, Old);
    ASSERT_EQ(chmod(Path.c_str(), 0444), 0);
    OpenInf(Path);
    WriteInfString("Default", "A", "new");
    EXPECT_NO_THROW(CloseInf());
    EXPECT_EQ(ReadFile(Path), Old);
    struct stat St {};
    ASSERT_EQ(stat(Path.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0444u);
    EXPECT_EQ(test::FolderEntries(Dir.Path()), std::vector<std::string>{"t.ini"});
}

TEST(InfFiles, WritableFileInReadOnlyFolderIsWrittenInPlace) {
    if (!test::CanTestRefusedPermissions())
        GTEST_SKIP() << "cannot drop root here; run as an ordinary user or as real root";
    TempDir Dir;
    const std::string Sub = Dir / "locked";
    ASSERT_EQ(mkdir(Sub.c_str(), 0755), 0);
    const std::string Path = Sub + "/t.ini";
    WriteFile(Path, "[Default]\r\nA=a longer old value\r\nB=2\r\n");
    ASSERT_EQ(chmod(Path.c_str(), 0666), 0);
    // No new file may be made in the folder, not even by its owner, once root is dropped.
    ASSERT_EQ(chmod(Sub.c_str(), 0555), 0);
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
    struct stat Before {};
    ASSERT_EQ(stat(Path.c_str(), &Before), 0);
    EXPECT_EQ(test::RunInChild([&] {
                  if (!test::DropPrivileges())
                      return 3;
                  // Proof that the folder refuses new files to this user.
                  const std::string Probe = Sub + "/probe";
                  if (open(Probe.c_str(), O_CREAT | O_WRONLY, 0600) >= 0 || errno != EACCES)
                      return 4;
                  OpenInf(Path);
                  WriteInfString("Default", "A", "new");
                  CloseInf();
                  return 0;
              }),
              0)
        << "3: cannot drop root, 4: the folder accepts new files";
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nA=new\r\nB=2\r\n") << "shorter than before: cut to its length";
    struct stat After {};
    ASSERT_EQ(stat(Path.c_str(), &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino) << "written in place, not replaced";
    EXPECT_EQ(test::FolderEntries(Sub), std::vector<std::string>{"t.ini"});
}

// A save in place that runs out of room must find out before it touches the old content.
struct InPlaceLimitCase {
    const char* Name;
    // Runs in the child: puts Old into Folder/t.ini, makes the folder refuse new files and
    // sets the limit. Returns 0, or 77 when the system does not allow the setup.
    std::function<int(const std::string& Folder, const std::string& Old)> Confine;
    const char* Reason; // what the raised error must say
};

void PrintTo(const InPlaceLimitCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class InPlaceLimitTest : public ::testing::TestWithParam<InPlaceLimitCase> {};

TEST_P(InPlaceLimitTest, OldContentStaysWhole) {
    const InPlaceLimitCase& C = GetParam();
    TempDir Dir;
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
    const std::string Folder = Dir / "cfg";
    ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
    const std::string Path = Folder + "/t.ini";
    const std::string Old = "[Default]\r\nA=old\r\n"; // 18 bytes
    const int Code = test::RunInChild([&] {
        if (const int Setup = C.Confine(Folder, Old); Setup != 0)
            return Setup;
        OpenInf(Path);
        // Longer than the page the old image fills, so it needs room of its own.
        for (int K = 0; K < 20; ++K)
            WriteInfString("Default", "N" + std::to_string(K), std::string(250, 'n'));
        int Result = 1;
        try {
            CloseInf();
        } catch (const EInOutError& E) {
            Result = std::string(E.what()).find(C.Reason) != std::string::npos ? 0 : 2;
        }
        // Checked here: a private mount is gone once the child ends.
        if (Result == 0 && ReadFile(Path) != Old)
            Result = 5;
        for (const std::string& Name : test::FolderEntries(Folder))
            if (Result == 0 && Name.starts_with("t.ini."))
                Result = 6;
        return Result;
    });
    if (Code == 77)
        GTEST_SKIP() << "this system does not allow the setup of " << C.Name;
    EXPECT_EQ(Code, 0) << "1: no error raised, 2: error without the reason, 5: old content lost, "
                          "6: temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, InPlaceLimitTest,
    ::testing::Values(InPlaceLimitCase{"file_size_limit",
                                       [](const std::string& Folder, const std::string& Old) {
                                           WriteFile(Folder + "/t.ini", Old);
                                           chmod((Folder + "/t.ini").c_str(), 0666);
                                           chmod(Folder.c_str(), 0555);
                                           if (!test::DropPrivileges())
                                               return 77;
                                           signal(SIGXFSZ, SIG_IGN);
                                           rlimit Limit{40, 40}; // bytes: room for the old image, not the new
                                           return setrlimit(RLIMIT_FSIZE, &Limit) == 0 ? 0 : 77;
                                       },
                                       "File too large"},
                      InPlaceLimitCase{"full_file_system",
                                       [](const std::string& Folder, const std::string& Old) {
                                           // Three inodes: the root, the settings file and the filler; so no
                                           // new file can be made, and the filler takes every free block.
                                           if (!test::MountPrivateTmpfs(Folder,
                                                                        "size=64k,nr_inodes=3,mode=755"))
                                               return 77;
                                           WriteFile(Folder + "/t.ini", Old);
                                           const int Fill =
                                               open((Folder + "/fill").c_str(), O_CREAT | O_WRONLY, 0600);
                                           const std::string Block(4096, 'f');
                                           while (write(Fill, Block.data(), Block.size()) > 0) {
                                           }
                                           close(Fill);
                                           return 0;
                                       },
                                       "No space left on device"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(InfFiles, SymlinkToSomethingElseThanAFileIsNeverReplaced) {
    TempDir Dir;
    const std::string Fifo = Dir / "fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const std::string Path = Dir / "t.ini";

    // Loading refuses it without opening it (a FIFO without a writer would block).
    ASSERT_EQ(symlink(Fifo.c_str(), Path.c_str()), 0);
    try {
        OpenInf(Path);
        ADD_FAILURE() << "loading a FIFO raised nothing";
    } catch (const EInOutError& E) {
        EXPECT_NE(std::string(E.what()).find(Path), std::string::npos) << E.what();
        EXPECT_NE(std::string(E.what()).find("not a regular file"), std::string::npos) << E.what();
    }
    WriteInfString("Default", "A", "1");
    EXPECT_NO_THROW(CloseInf()) << "nothing is saved after a failed load";

    // A link that appears between the load and the save is refused there too.
    ASSERT_EQ(unlink(Path.c_str()), 0);
    OpenInf(Path);
    WriteInfString("Default", "A", "1");
    ASSERT_EQ(symlink(Fifo.c_str(), Path.c_str()), 0);
    EXPECT_THROW(CloseInf(), EInOutError);

    struct stat St {};
    ASSERT_EQ(stat(Fifo.c_str(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode)) << "the FIFO was replaced";
    ASSERT_EQ(lstat(Path.c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    EXPECT_EQ(test::FolderEntries(Dir.Path()), (std::vector<std::string>{"fifo", "t.ini"}));
}

TEST(InfFiles, EndlessDeviceIsRefusedBeforeItIsRead) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    ASSERT_EQ(symlink("/dev/zero", Path.c_str()), 0);
    try {
        OpenInf(Path);
        ADD_FAILURE() << "loading /dev/zero raised nothing";
    } catch (const EInOutError& E) {
        EXPECT_NE(std::string(E.what()).find("not a regular file"), std::string::npos) << E.what();
    }
    EXPECT_EQ(InfSectionsForInspection(), nullptr);
}

TEST(InfFiles, DanglingSymlinkStaysALinkAndItsTargetIsCreated) {
    TempDir Dir;
    const std::string Real = Dir / "dotfiles/vexo-test.ini";
    ASSERT_EQ(mkdir((Dir / "dotfiles").c_str(), 0700), 0);
    const std::string Link = Dir / "t.ini";
    ASSERT_EQ(symlink("dotfiles/vexo-test.ini", Link.c_str()), 0); // relative, as dotfile managers make them
    OpenInf(Link);
    WriteInfString("Default", "A", "1");
    CloseInf();
    struct stat St {};
    ASSERT_EQ(lstat(Link.c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    EXPECT_EQ(ReadFile(Real), "[DEFAULT]\r\nA=1\r\n");
}

TEST(InfFiles, FileOverTheSizeLimitIsNeitherLoadedNorReplaced) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    constexpr off_t Size = (off_t{64} << 20) + 1;
    {
        const int Fd = open(Path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(ftruncate(Fd, Size), 0); // sparse: costs no room
        close(Fd);
    }
    try {
        OpenInf(Path);
        ADD_FAILURE() << "a file over 64 MiB loaded";
    } catch (const EInOutError& E) {
        EXPECT_NE(std::string(E.what()).find(Path), std::string::npos) << E.what();
        EXPECT_NE(std::string(E.what()).find("larger than 64 MiB"), std::string::npos) << E.what();
    }
    EXPECT_EQ(InfSectionsForInspection(), nullptr);
    WriteInfString("Default", "A", "1");
    CloseInf();

    // Grown past the limit between a load and its save: the save is refused.
    ASSERT_EQ(truncate(Path.c_str(), 0), 0);
    OpenInf(Path);
    WriteInfString("Default", "A", "1");
    ASSERT_EQ(truncate(Path.c_str(), Size), 0);
    EXPECT_THROW(CloseInf(), EInOutError);
    struct stat St {};
    ASSERT_EQ(stat(Path.c_str(), &St), 0);
    EXPECT_EQ(St.st_size, Size);
}

TEST(InfFiles, SaveKilledMidWriteLeavesNothingBehind) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    {
        const int Probe = open(Dir.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
        if (Probe < 0)
            GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
        close(Probe);
    }
    const std::string Old = "[Default]\r\nA=old\r\n";
    WriteFile(Path, Old);
    // The file-size limit with its signal left as it is kills the child in the middle of
    // writing the new image, at exactly the same place every time.
    const int Code = test::RunInChild([&] {
        rlimit NoCore{0, 0};
        setrlimit(RLIMIT_CORE, &NoCore);
        rlimit Limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &Limit);
        OpenInf(Path);
        WriteInfString("Default", "A", std::string(100000, 'n'));
        CloseInf();
        return 0;
    });
    ASSERT_EQ(Code, 128 + SIGXFSZ) << "the save was not killed while writing";
    EXPECT_EQ(test::FolderEntries(Dir.Path()), std::vector<std::string>{"t.ini"});
    EXPECT_EQ(ReadFile(Path), Old);
}

TEST(InfFiles, SaveWithoutProcStillReplacesTheFile) {
    // The unnamed image is named through /proc; without it the save uses a named file.
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    WriteFile(Path, "[Default]\r\nA=old\r\n");
    const int Code = test::RunInChild([&] {
        if (!test::MountPrivateTmpfs("/proc", "size=4k"))
            return 77;
        OpenInf(Path);
        WriteInfString("Default", "A", "new");
        CloseInf();
        return 0;
    });
    if (Code == 77)
        GTEST_SKIP() << "this system does not allow hiding /proc in a child";
    EXPECT_EQ(Code, 0) << "98: the save raised";
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nA=new\r\n");
    EXPECT_EQ(test::FolderEntries(Dir.Path()), std::vector<std::string>{"t.ini"});
}

// Sets a file's times an hour back, past the age at which a temporary file counts as stale.
void AgeByAnHour(const std::string& Path) {
    timespec Old[2];
    clock_gettime(CLOCK_REALTIME, &Old[0]);
    Old[0].tv_sec -= 3600;
    Old[1] = Old[0];
    ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Old, AT_SYMLINK_NOFOLLOW), 0) << Path;
}

TEST(InfFiles, SaveRemovesOnlyStaleTemporaryFilesOfItsOwn) {
    TempDir Dir;
    const std::string Path = Dir / "vexo-test.ini";
    WriteFile(Path, "[Default]\r\nA=1\r\n");
    // Copies that people made by hand, an hour old: none of them is ours.
    const std::vector<std::string> Backups{"vexo-test.ini.bak001", "vexo-test.ini.Backup",
                                           "vexo-test.ini.OLD123", "vexo-test.ini.v2copy",
                                           "vexo-test.ini.2024v1", "vexo-test.ini.Ab3xYz"};
    // Ours by name, and kept: written within the minute, held by a save in progress, a folder,
    // a suffix of the wrong length or kind, another file's.
    const std::vector<std::string> Kept{".vexo-test.ini.~save-Fresh1", ".vexo-test.ini.~save-Held42",
                                        ".vexo-test.ini.~save-Folder", ".vexo-test.ini.~save-Ab3xY",
                                        ".vexo-test.ini.~save-Ab-xYz", ".other.ini.~save-Ab3xYz"};
    // Stale: ours by name, locked by nobody, an hour old.
    const std::vector<std::string> Stale{".vexo-test.ini.~save-Ab3xYz", ".vexo-test.ini.~save-000000"};
    for (const auto* Group : {&Backups, &Kept, &Stale})
        for (const std::string& Name : *Group)
            if (Name != ".vexo-test.ini.~save-Folder")
                WriteFile(Dir / Name, "x");
    ASSERT_EQ(mkdir((Dir / ".vexo-test.ini.~save-Folder").c_str(), 0700), 0);
    for (const auto* Group : {&Backups, &Kept, &Stale})
        for (const std::string& Name : *Group)
            if (Name != ".vexo-test.ini.~save-Fresh1")
                AgeByAnHour(Dir / Name);
    // A save in progress in another copy of the tool holds its file locked.
    const int Held = open((Dir / ".vexo-test.ini.~save-Held42").c_str(), O_RDONLY);
    ASSERT_GE(Held, 0);
    ASSERT_EQ(flock(Held, LOCK_EX), 0);

    OpenInf(Path);
    WriteInfString("Default", "A", "2");
    CloseInf();
    close(Held);

    std::vector<std::string> Expected = Backups;
    Expected.insert(Expected.end(), Kept.begin(), Kept.end());
    Expected.push_back("vexo-test.ini");
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(test::FolderEntries(Dir.Path()), Expected);
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nA=2\r\n");
}

// Files of another user (65534) beside the settings file, which only root can make.
class OtherUsersFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give a file to another user";
        WriteFile(Path, "[Default]\r\nA=1\r\n");
    }
    void SaveA(const char* Value) {
        OpenInf(Path);
        WriteInfString("Default", "A", Value);
        CloseInf();
    }
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
};

TEST_F(OtherUsersFiles, StaleTemporaryFileOfAnotherUserIsKept) {
    const std::string Theirs = Dir / ".t.ini.~save-Ab3xYz";
    WriteFile(Theirs, "x");
    ASSERT_EQ(chown(Theirs.c_str(), 65534, 65534), 0);
    AgeByAnHour(Theirs);
    SaveA("2");
    EXPECT_EQ(test::FolderEntries(Dir.Path()), (std::vector<std::string>{".t.ini.~save-Ab3xYz", "t.ini"}));
}

// Root saving a user's file (sudo -E): the user must still own it, or every later save of
// theirs is dropped.
TEST_F(OtherUsersFiles, SaveByRootKeepsTheOwnerGroupAndMode) {
    ASSERT_EQ(chown(Path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(Path.c_str(), 0640), 0);
    SaveA("2");
    struct stat St {};
    ASSERT_EQ(stat(Path.c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, 65534u);
    EXPECT_EQ(St.st_gid, 65534u);
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nA=2\r\n");
    // And the user can save it afterwards.
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0777), 0);
    EXPECT_EQ(test::RunInChild([&] {
                  if (!test::DropPrivileges() || geteuid() != 65534)
                      return 77;
                  SaveA("3");
                  return 0;
              }),
              0);
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nA=3\r\n");
}

bool FolderLockFree(const std::string& Folder) {
    const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool Free = Fd >= 0 && flock(Fd, LOCK_EX | LOCK_NB) == 0;
    close(Fd);
    return Free;
}

// The cycle lock is the settings folder's (the link's target's), from OpenInf to CloseInf,
// and never outlives a cycle: not a failed load's, not a failed save's.
TEST(InfFiles, CycleHoldsTheFolderLockFromOpenToClose) {
    TempDir Dir;
    const std::string Real = Dir / "dotfiles";
    ASSERT_EQ(mkdir(Real.c_str(), 0700), 0);
    const std::string Path = Dir / "t.ini";
    ASSERT_EQ(symlink("dotfiles/t.ini", Path.c_str()), 0);
    OpenInf(Path);
    EXPECT_FALSE(FolderLockFree(Real));
    EXPECT_TRUE(FolderLockFree(Dir.Path())) << "the link's folder, not the file's";
    WriteInfString("Default", "A", "1");
    CloseInf();
    EXPECT_TRUE(FolderLockFree(Real));

    ASSERT_EQ(unlink((Real + "/t.ini").c_str()), 0);
    ASSERT_EQ(mkfifo((Real + "/t.ini").c_str(), 0600), 0);
    EXPECT_THROW(OpenInf(Path), EInOutError);
    EXPECT_TRUE(FolderLockFree(Real)) << "a failed load kept the lock";
    CloseInf();

    ASSERT_EQ(unlink((Real + "/t.ini").c_str()), 0);
    OpenInf(Path);
    WriteInfString("Default", "A", "1");
    ASSERT_EQ(mkfifo((Real + "/t.ini").c_str(), 0600), 0);
    EXPECT_THROW(CloseInf(), EInOutError);
    EXPECT_TRUE(FolderLockFree(Real)) << "a failed save kept the lock";
}

// Two programs on one file, each adding 1 to a number of its own and to a shared one in every
// cycle: a cycle that read before the other's save lands would lose the other's value.
TEST(InfFiles, TwoProcessesCyclingAtOnceLoseNothing) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    constexpr int Cycles = 3000;
    std::string Counts;
    // On a private tmpfs where the system allows one: a flush there costs nothing, so the
    // cycles run as fast as they can and overlap the most.
    const int Code = test::RunInChild([&] {
        (void)test::MountPrivateTmpfs(Dir.Path(), "size=1m,mode=700");
        auto Start = [&](const char* Own) {
            const pid_t Pid = fork();
            if (Pid == 0) {
                const std::string Count = std::to_string(Cycles);
                execl(VEXO_STORE_CYCLE_PATH, VEXO_STORE_CYCLE_PATH, "--count", Count.c_str(), Path.c_str(),
                      Own, "BOTH", nullptr);
                _exit(127);
            }
            return Pid;
        };
        const pid_t First = Start("FIRST");
        const pid_t Second = Start("SECOND");
        for (const pid_t Pid : {First, Second}) {
            int Status = 0;
            if (waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
                return 2;
        }
        OpenInf(Path);
        const bool Whole = ReadInfInteger("Default", "FIRST", 0) == Cycles &&
                           ReadInfInteger("Default", "SECOND", 0) == Cycles &&
                           ReadInfInteger("Default", "BOTH", 0) == 2 * Cycles;
        if (!Whole)
            std::fprintf(stderr, "%s", InfImage().c_str());
        CloseInf();
        return Whole ? 0 : 1;
    });
    EXPECT_EQ(Code, 0) << "1: values lost (the file is above), 2: a cycle program failed";
}

// The store is the process's one and unguarded: a cycle from a second thread, or one opened
// inside another, is refused before it touches anything, and the open cycle goes on.
TEST(InfFiles, CycleFromAnotherThreadOrInsideACycleIsRefused) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    OpenInf(Path); // makes this thread the store's, whichever test ran first
    WriteInfString("Default", "A", "1");
    try {
        OpenInf(Dir / "other.ini");
        ADD_FAILURE() << "a nested OpenInf went through";
    } catch (const std::logic_error& E) {
        EXPECT_NE(std::string(E.what()).find("is still open"), std::string::npos) << E.what();
    }
    std::string Refusal;
    std::thread([&] {
        try {
            OpenInf(Path);
        } catch (const std::logic_error& E) {
            Refusal = E.what();
        }
    }).join();
    EXPECT_NE(Refusal.find("belongs to another thread"), std::string::npos) << Refusal;
    EXPECT_EQ(ReadInfString("Default", "A", ""), "1");
    CloseInf();
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nA=1\r\n");
    EXPECT_FALSE(ReadFile(Dir / "other.ini"));
}

// The in-place save killed at each of its system calls (strace kills it as the call is
// entered). The README's rule: the file then reads as the old or the new settings, never with
// NUL bytes, and the next save leaves exactly its own text.
struct KillPointCase {
    const char* Name;
    const char* Syscall;
    bool Shorter; // the new text is shorter than the old
    bool ReadsNew;
};

void PrintTo(const KillPointCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class InPlaceKillPoint : public ::testing::TestWithParam<KillPointCase> {};

// Runs store_cycle with Args, under strace killing it at Syscall unless that is empty. Gives
// the wait status.
int RunCycle(const char* Syscall, std::vector<std::string> Args) {
    std::vector<std::string> Argv;
    if (*Syscall)
        Argv = {"strace",
                "-f",
                "-qq",
                "-o",
                "/dev/null",
                "-e",
                "trace="s + Syscall,
                "-e",
                "inject="s + Syscall + ":signal=KILL:when=1",
                "--"};
    Argv.push_back(VEXO_STORE_CYCLE_PATH);
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    const pid_t Pid = fork();
    if (Pid == 0) {
        std::vector<char*> P;
        for (std::string& A : Argv)
            P.push_back(A.data());
        P.push_back(nullptr);
        execvp(P[0], P.data());
        _exit(127);
    }
    int Status = 0;
    waitpid(Pid, &Status, 0);
    return Status;
}

TEST_P(InPlaceKillPoint, LeavesTheOldOrTheNewSettings) {
    const KillPointCase& C = GetParam();
    if (system("command -v strace >/dev/null") != 0)
        GTEST_SKIP() << "no strace (scripts/deps.sh installs it)";
    if (!test::CanTestRefusedPermissions())
        GTEST_SKIP() << "cannot drop root here; run as an ordinary user or as real root";
    TempDir Dir;
    ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
    const std::string Folder = Dir / "cfg";
    ASSERT_EQ(mkdir(Folder.c_str(), 0755), 0);
    const std::string Path = Folder + "/t.ini";
    const std::string Old = "[DEFAULT]\r\nA=" + std::string(200, 'o') + "\r\nB=2\r\n";
    WriteFile(Path, Old);
    ASSERT_EQ(chmod(Path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(Folder.c_str(), 0555), 0); // no new file: the save is made in place
    // Values of at most 255 bytes, the longest that a load keeps.
    const std::vector<std::string> Writes =
        C.Shorter ? std::vector<std::string>{"A=n"}
                  : std::vector<std::string>{"A=" + std::string(250, 'n'), "C=" + std::string(250, 'n')};
    LoadInfImage(Old);
    for (const std::string& W : Writes)
        WriteInfString("Default", W.substr(0, 1), W.substr(2));
    const std::string New = InfImage();
    CloseInf();

    std::vector<std::string> Args{"--drop", Path};
    Args.insert(Args.end(), Writes.begin(), Writes.end());
    const int Status = RunCycle(C.Syscall, Args);
    const bool Killed = (WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) ||
                        (WIFEXITED(Status) && WEXITSTATUS(Status) == 128 + SIGKILL);
    ASSERT_TRUE(Killed) << "not killed at " << C.Syscall << ", status " << Status;
    const std::string Left = ReadFile(Path).value_or("<missing>");
    EXPECT_EQ(Left.find('\0'), std::string::npos) << "NUL bytes in the file";
    LoadInfImage(Left);
    EXPECT_EQ(InfImage(), C.ReadsNew ? New : Old);
    CloseInf();
    EXPECT_EQ(test::FolderEntries(Folder), std::vector<std::string>{"t.ini"});

    ASSERT_EQ(RunCycle("", {"--drop", Path, "B=3"}), 0);
    LoadInfImage(C.ReadsNew ? New : Old);
    WriteInfString("Default", "B", "3");
    EXPECT_EQ(ReadFile(Path), InfImage()) << "the next save kept what the killed one left";
    CloseInf();
}

INSTANTIATE_TEST_SUITE_P(Syscalls, InPlaceKillPoint,
                         ::testing::Values(KillPointCase{"fallocate_shorter", "fallocate", true, false},
                                           KillPointCase{"fallocate_longer", "fallocate", false, false},
                                           KillPointCase{"pwrite_shorter", "pwrite64", true, false},
                                           KillPointCase{"pwrite_longer", "pwrite64", false, false},
                                           KillPointCase{"fdatasync_shorter", "fdatasync", true, true},
                                           KillPointCase{"fdatasync_longer", "fdatasync", false, true},
                                           KillPointCase{"ftruncate_shorter", "ftruncate", true, true},
                                           KillPointCase{"ftruncate_longer", "ftruncate", false, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The limit is the caller's: a refusal names it as it was given, the store's in MiB.
TEST(Files, LimitOtherThanWholeMebibytesIsNamedInBytes) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    WriteFile(Path, std::string(11, 'x'));
    try {
        (void)ReadWholeFile(Path, 10);
        ADD_FAILURE() << "an 11-byte file read under a limit of 10";
    } catch (const EInOutError& E) {
        EXPECT_NE(std::string(E.what()).find("larger than 10 bytes"), std::string::npos) << E.what();
        EXPECT_EQ(E.ErrorCode, EFBIG);
    }
    EXPECT_EQ(ReadWholeFile(Path, 11), std::string(11, 'x'));
    EXPECT_THROW(ReplaceWholeFile(Path, "y", {10, std::nullopt}), EInOutError);
    EXPECT_EQ(ReadFile(Path), std::string(11, 'x'));
}

// Every way out of a cycle, the failed ones above all, closes what it opened: a tool that runs
// for days must not run out of descriptors one failed save at a time.
struct DescriptorCase {
    const char* Name;
    // Runs in the child before the cycle, on Folder/t.ini. Returns 0, or 77 when the system
    // does not allow the setup.
    std::function<int(const std::string& Folder)> Prepare;
    bool Write; // the cycle changes an entry
    std::function<void(const std::string& Folder)> BeforeClose;
};

void PrintTo(const DescriptorCase& C, std::ostream* Os) {
    *Os << C.Name;
}

size_t OpenDescriptors() {
    return test::FolderEntries("/proc/self/fd").size();
}

class DescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorTest, CycleLeavesNoDescriptorOpen) {
    const DescriptorCase& C = GetParam();
    TempDir Dir;
    const std::string Folder = Dir / "cfg";
    ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
    const int Code = test::RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        if (const int Setup = C.Prepare(Folder); Setup != 0)
            return Setup;
        const size_t Before = OpenDescriptors();
        try {
            OpenInf(Folder + "/t.ini");
            if (C.Write)
                WriteInfString("Default", "A", std::string(200, 'n'));
            if (C.BeforeClose)
                C.BeforeClose(Folder);
            CloseInf();
        } catch (const EInOutError&) {
        }
        return OpenDescriptors() == Before ? 0 : 1;
    });
    if (Code == 77)
        GTEST_SKIP() << "this system does not allow the setup of " << C.Name;
    EXPECT_EQ(Code, 0) << "1: descriptors left open, 98: the cycle raised something else";
}

int PlainFile(const std::string& Folder) {
    WriteFile(Folder + "/t.ini", "[Default]\r\nA=1\r\n");
    return 0;
}

int FileOverTheSizeLimit(const std::string& Folder) {
    WriteFile(Folder + "/t.ini", "");
    return truncate((Folder + "/t.ini").c_str(), (off_t{64} << 20) + 1) == 0 ? 0 : 77;
}

void FileSizeLimit(const std::string&) {
    rlimit Limit{64, 64}; // bytes: the new image is longer
    setrlimit(RLIMIT_FSIZE, &Limit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorTest,
    ::testing::Values(DescriptorCase{"load_and_save", PlainFile, true, nullptr},
                      DescriptorCase{"load_over_the_size_limit", FileOverTheSizeLimit, false, nullptr},
                      DescriptorCase{"save_over_the_size_limit", PlainFile, true,
                                     [](const std::string& Folder) { FileOverTheSizeLimit(Folder); }},
                      DescriptorCase{"save_past_the_file_size_limit", PlainFile, true, FileSizeLimit},
                      DescriptorCase{"in_place_save_past_the_file_size_limit",
                                     [](const std::string& Folder) {
                                         // Two inodes, the root and the settings file: no temporary file can
                                         // be made, so the save goes in place.
                                         if (!test::MountPrivateTmpfs(Folder,
                                                                      "size=64k,nr_inodes=2,mode=700"))
                                             return 77;
                                         return PlainFile(Folder);
                                     },
                                     true, FileSizeLimit}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What a pasted or typed line break does to a value (or a name) written to the store.
struct LineBreakCase {
    const char* Name;
    std::string Section, Ident, Value;
    std::string Saved;
    std::string ReadBack; // the value under Section/Ident after reloading
};

void PrintTo(const LineBreakCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class LineBreakTest : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(LineBreakTest, CannotSplitOrEndTheFile) {
    const LineBreakCase& C = GetParam();
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    WriteFile(Path, "[Default]\r\nCOMPORT1_PORT=COM1\r\n");
    OpenInf(Path);
    WriteInfString(C.Section, C.Ident, C.Value);
    WriteInfString("Default", "After", "kept");
    CloseInf();
    EXPECT_EQ(ReadFile(Path), C.Saved);
    OpenInf(Path);
    EXPECT_EQ(ReadInfString(C.Section, C.Ident, "<missing>"), C.ReadBack);
    EXPECT_EQ(ReadInfString("Default", "After", "<missing>"), "kept");
    CloseInf();
}

INSTANTIATE_TEST_SUITE_P(
    Values, LineBreakTest,
    ::testing::Values(
        LineBreakCase{"pasted_section", "Default", "COMPort1_IPAddress", "127.0.0.1\n[JUNK]",
                      "[DEFAULT]\r\nCOMPORT1_PORT=COM1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nAFTER=kept\r\n",
                      "127.0.0.1"},
        LineBreakCase{"pasted_key", "Default", "COMPort1_IPAddress", "127.0.0.1\r\nZZINJECT=1",
                      "[DEFAULT]\r\nCOMPORT1_PORT=COM1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nAFTER=kept\r\n",
                      "127.0.0.1"},
        LineBreakCase{"trailing_newline", "Default", "COMPort1_Port", "COM3\n",
                      "[DEFAULT]\r\nCOMPORT1_PORT=COM3\r\nAFTER=kept\r\n", "COM3"},
        LineBreakCase{"lone_cr", "Default", "COMPort1_Port", "COM3\rCOM4",
                      "[DEFAULT]\r\nCOMPORT1_PORT=COM3\r\nAFTER=kept\r\n", "COM3"},
        LineBreakCase{"ctrl_z", "Default", "COMPort1_Port", "COM3\x1a[B]\r\nX=1",
                      "[DEFAULT]\r\nCOMPORT1_PORT=COM3\r\nAFTER=kept\r\n", "COM3"},
        LineBreakCase{"break_first", "Default", "COMPort1_Port", "\nCOM3",
                      "[DEFAULT]\r\nCOMPORT1_PORT=\r\nAFTER=kept\r\n", ""},
        LineBreakCase{"break_in_identifier", "Default", "New\r\n[JUNK]", "v",
                      "[DEFAULT]\r\nCOMPORT1_PORT=COM1\r\nNEW=v\r\nAFTER=kept\r\n", "v"},
        LineBreakCase{"break_in_section", "Other\n[Default]", "K", "v",
                      "[DEFAULT]\r\nCOMPORT1_PORT=COM1\r\nAFTER=kept\r\n\r\n[OTHER]\r\nK=v\r\n", "v"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(InfFiles, HugeInputsLoadAndFree) {
    // A megabyte line, a million entries and a million empty lines: loaded in one pass and
    // freed without recursion.
    LoadInfImage(std::string(1 << 20, 'a'));
    ASSERT_NE(InfSectionsForInspection(), nullptr);
    EXPECT_EQ(InfSectionsForInspection()->Idents->Ident.size(), size_t{1} << 20);
    CloseInf();

    std::string Many = "[S]\r";
    for (int I = 0; I < 1000000; ++I)
        Many += "k=v\r";
    LoadInfImage(Many);
    EXPECT_EQ(ReadInfString("s", "K", "d"), "v");
    CloseInf();

    LoadInfImage(std::string(1 << 20, '\r'));
    EXPECT_EQ(InfSectionsForInspection(), nullptr);
    CloseInf();
}

} // namespace
