// The settings file store: format, lookups, cycle rules and what happens when saving fails.
#include "settings/InfFiles.h"

#include "TestSupport.h"
#include "platform/Errors.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

TEST(InfFiles, FolderInPlaceOfTheFileCountsAsMissing) {
    TempDir Dir;
    const std::string Path = Dir / "t.ini";
    ASSERT_EQ(mkdir(Path.c_str(), 0755), 0);
    OpenInf(Path);
    EXPECT_EQ(ReadInfString("Default", "A", "d"), "d");
    WriteInfString("Default", "A", "1");
    EXPECT_NO_THROW(CloseInf());
    struct stat St {};
    ASSERT_EQ(stat(Path.c_str(), &St), 0);
    EXPECT_TRUE(S_ISDIR(St.st_mode));
}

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
    chmod(ReadOnly.c_str(), 0644);
    chmod(Unreadable.c_str(), 0600);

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

    // An existing file that cannot be read: the error names the file and the reason.
    EXPECT_EQ(test::RunInChild([&] {
                  if (!test::DropPrivileges())
                      return 3;
                  try {
                      OpenInf(Unreadable);
                  } catch (const EInOutError& E) {
                      const std::string What = E.what();
                      return What.find(Unreadable) != std::string::npos &&
                                     What.find("Permission denied") != std::string::npos
                                 ? 0
                                 : 2;
                  }
                  return 1;
              }),
              0);
}

TEST(InfFiles, WritableFileInReadOnlyFolderIsWrittenInPlace) {
    if (!test::CanTestRefusedPermissions())
        GTEST_SKIP() << "cannot drop root here; run as an ordinary user or as real root";
    TempDir Dir;
    const std::string Sub = Dir / "locked";
    ASSERT_EQ(mkdir(Sub.c_str(), 0755), 0);
    const std::string Path = Sub + "/t.ini";
    WriteFile(Path, "[Default]\r\nA=old\r\n");
    chmod(Path.c_str(), 0666);
    chmod(Dir.Path().c_str(), 0755);
    EXPECT_EQ(test::RunInChild([&] {
                  if (!test::DropPrivileges())
                      return 3;
                  OpenInf(Path);
                  WriteInfString("Default", "A", "new");
                  CloseInf();
                  return 0;
              }),
              0);
    EXPECT_EQ(ReadFile(Path), "[DEFAULT]\r\nA=new\r\n");
}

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
