// The settings store and the rules that place its file, on Windows: the "AppData" value of the
// registry, the executable's path from the system, and the save through ReplaceFileW.
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "settings/InfFiles.h"
#include "settings/Util.h"
#include "tests/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <windows.h>

using namespace vexo;
using test::FolderEntries;
using test::ReadFile;
using test::ScopedAppData;
using test::ScopedConfigHome;
using test::TempDir;
using test::WriteFile;

namespace {

// Runs the settings store against real files in temporary folders and checks the bytes, attributes
// and folder entries left behind. A store cycle is OpenInf, then reads and writes by section and
// key, then CloseInf; the calls pass no file object, so they share the file that OpenInf named.
// The location tests replace the registry value and the executable's path for their own duration,
// then ask GetIniFileName or the default-integer calls. The last cycle test starts this program
// twice more, and StoreCycles does the work in those children.
constexpr int CyclesPerChild = 500;

constexpr char ThreeLines[] = "[DEFAULT]\r\nCOMPORT1_PORT=COM1\r\nMAINFORMTOP=100\r\n";

// One whole cycle. The names are given in mixed case and stored in capitals, so a new file ends up
// equal to ThreeLines; keys already in the file stay, and the new ones follow them.
void WriteThreeLines(const std::string& Path) {
    OpenInf(Path);
    WriteInfString("Default", "COMPort1_Port", "COM1");
    WriteInfInteger("Default", "MainFormTop", 100);
    CloseInf();
}

// ---- where the file lies

TEST(LocationOnWindows, ExecutablePathIsTheSystemsWindowsPath) {
    const std::string Exe = ExecutablePath();
    EXPECT_TRUE(Exe.ends_with("\\test_win_store.exe")) << Exe;
    EXPECT_EQ(Exe[1], ':') << "a drive letter first: " << Exe;
}

// A null Value stands for no registry value, an empty one for a value without text. The table
// expects the executable's folder for both.
struct AppDataCase {
    const char* Name;
    const char* Value; // the registry value's text, with %TMP% for the temporary folder
    const char* Exe;   // the executable's file name
    const char* Dir;   // the folder part of GetIniFileName, %TMP% as above, %EXE% for the executable's
    const char* Ini;   // its file name
};

class LocationRules : public ::testing::TestWithParam<AppDataCase> {};

// Each search starts again at the beginning of the text, so a replacement must not contain its own
// key, or the inner loop would not end. Text with neither key, such as "%%APPDATA%%", comes back
// unchanged.
std::string Expand(std::string Text, const std::string& Tmp, const std::string& ExeDir) {
    for (auto [Key, By] : {std::pair<std::string, std::string>{"%TMP%", Tmp}, {"%EXE%", ExeDir}})
        for (size_t At; (At = Text.find(Key)) != std::string::npos;)
            Text.replace(At, Key.size(), By);
    return Text;
}

TEST_P(LocationRules, FollowAppDataAndTheExecutablesName) {
    const AppDataCase& C = GetParam();
    TempDir Tmp, ExeDir;
    // The optional lets either branch make the object while it still lives to the end of the test,
    // past the call that reads the registry value.
    std::optional<ScopedAppData> AppData;
    if (C.Value)
        AppData.emplace(Expand(C.Value, Tmp.Path(), ExeDir.Path()));
    else
        AppData.emplace(std::nullopt);
    const test::ScopedExecutablePath Exe(ExeDir / C.Exe);
    EXPECT_EQ(GetIniFileName(), Expand(C.Dir, Tmp.Path(), ExeDir.Path()) + C.Ini);
}

// A backslash is added unless the folder already ends in one; a forward slash does not count, so
// "%TMP%/" becomes "%TMP%/\". In the file name the last dot decides: "a.b.exe" gives "a.b.ini",
// and "vexo" without a dot gives "vexo.ini".
INSTANTIATE_TEST_SUITE_P(
    Table, LocationRules,
    ::testing::Values(
        AppDataCase{"NoFinalBackslashGetsOne", "%TMP%", "vexo-cli.exe", "%TMP%\\", "vexo-cli.ini"},
        AppDataCase{"FinalBackslashStays", "%TMP%\\", "vexo-cli.exe", "%TMP%\\", "vexo-cli.ini"},
        AppDataCase{"ForwardSlashEndGetsABackslash", "%TMP%/", "vexo-cli.exe", "%TMP%/\\", "vexo-cli.ini"},
        AppDataCase{"VariablesAreNotExpanded", "%%APPDATA%%", "a.exe", "%%APPDATA%%\\", "a.ini"},
        AppDataCase{"NoValueMeansTheExecutablesFolder", nullptr, "vexo-cli.exe", "%EXE%\\", "vexo-cli.ini"},
        AppDataCase{"EmptyValueMeansTheExecutablesFolder", "", "vexo-cli.exe", "%EXE%\\", "vexo-cli.ini"},
        AppDataCase{"TwoDotsKeepTheFirst", "%TMP%", "a.b.exe", "%TMP%\\", "a.b.ini"},
        AppDataCase{"NoDotGetsIniAppended", "%TMP%", "vexo", "%TMP%\\", "vexo.ini"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A value of the wrong type is an error, unlike a missing or empty one: there is no fallback to
// the executable's folder, and the default 7 is not returned either.
TEST(LocationOnWindows, AppDataThatIsNotTextRaises) {
    const ScopedAppData Binary(std::string("\x01\x02\x03\x04", 4), REG_BINARY);
    EXPECT_THROW(GetIniFileName(), EInOutError);
    EXPECT_THROW(ReadDefaultInt("MainFormTop", 7), EInOutError);
}

TEST(LocationOnWindows, DefaultIntegersLiveInTheAppDataFolder) {
    const ScopedConfigHome Home("VexoTest");
    EXPECT_EQ(ReadDefaultInt("MainFormTop", 7), 7);
    EXPECT_FALSE(ReadFile(Home.IniPath())) << "a read creates nothing";
    WriteDefaultInt("MainFormTop", -12);
    EXPECT_EQ(ReadFile(Home.IniPath()), "[DEFAULT]\r\nMAINFORMTOP=-12\r\n");
    // The key is found whatever its case, although the file holds it in capitals.
    EXPECT_EQ(ReadDefaultInt("mainformtop", 7), -12);
}

// The write of 5 fails without an exception, so the later read finds no file and gives its own
// default, 9.
TEST(LocationOnWindows, MissingAppDataFolderIsNeverMadeAndLosesTheValue) {
    TempDir Tmp;
    const std::string Missing = Tmp / "gone";
    const ScopedAppData AppData(Missing);
    const test::ScopedExecutablePath Exe(Tmp / "VexoTest.exe");
    EXPECT_NO_THROW(WriteDefaultInt("MainFormTop", 5));
    EXPECT_EQ(ReadDefaultInt("MainFormTop", 9), 9);
    EXPECT_FALSE(std::filesystem::exists(Missing));
}

// ---- the save

TEST(StoreOnWindows, FirstSaveWritesCrLfLines) {
    TempDir Tmp;
    WriteThreeLines(Tmp / "v.ini");
    EXPECT_EQ(ReadFile(Tmp / "v.ini"), ThreeLines);
    EXPECT_EQ(FolderEntries(Tmp.Path()), std::vector<std::string>{"v.ini"}) << "no temporary file stays";
}

TEST(StoreOnWindows, ReplaceKeepsTheOldFilesAttributes) {
    TempDir Tmp;
    const std::string Ini = Tmp / "v.ini";
    WriteFile(Ini, "[DEFAULT]\r\nX=1\r\n");
    ASSERT_TRUE(SetFileAttributesA(Ini.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    WriteThreeLines(Ini);
    EXPECT_EQ(ReadFile(Ini), "[DEFAULT]\r\nX=1\r\nCOMPORT1_PORT=COM1\r\nMAINFORMTOP=100\r\n");
    const DWORD Attr = GetFileAttributesA(Ini.c_str());
    // Windows sets the archive bit on newly written files by itself, so the hidden bit is the one
    // that shows the old attributes were carried over.
    EXPECT_TRUE(Attr & FILE_ATTRIBUTE_HIDDEN) << "attributes: " << Attr;
    EXPECT_EQ(FolderEntries(Tmp.Path()), std::vector<std::string>{"v.ini"});
}

TEST(StoreOnWindows, ReadOnlyFileIsLeftAsItIs) {
    TempDir Tmp;
    const std::string Ini = Tmp / "v.ini";
    WriteFile(Ini, "[DEFAULT]\r\nX=1\r\n");
    ASSERT_TRUE(SetFileAttributesA(Ini.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NO_THROW(WriteThreeLines(Ini));
    EXPECT_EQ(ReadFile(Ini), "[DEFAULT]\r\nX=1\r\n");
    EXPECT_EQ(FolderEntries(Tmp.Path()), std::vector<std::string>{"v.ini"});
}

TEST(StoreOnWindows, FileHeldByAReaderLosesTheCycleSilently) {
    TempDir Tmp;
    const std::string Ini = Tmp / "v.ini";
    WriteFile(Ini, "[DEFAULT]\r\nX=1\r\n");
    // Another program reads the file and lets others read it, but not change it.
    const HANDLE Held =
        CreateFileA(Ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle shares neither writing nor deletion, so the file can be read but not replaced
    // until it is closed. The three lines are then lost, and the caller gets no exception.
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    EXPECT_NO_THROW(WriteThreeLines(Ini));
    CloseHandle(Held);
    EXPECT_EQ(ReadFile(Ini), "[DEFAULT]\r\nX=1\r\n");
    EXPECT_EQ(FolderEntries(Tmp.Path()), std::vector<std::string>{"v.ini"}) << "its temporary file is gone";
}

// Sets a file's times an hour back, past the age at which a temporary file counts as stale.
void AgeByAnHour(const std::string& Path) {
    const HANDLE F = CreateFileA(Path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A fatal failure here returns from this helper alone; the calling test goes on.
    ASSERT_NE(F, INVALID_HANDLE_VALUE) << Path;
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    ULARGE_INTEGER T{{Now.dwLowDateTime, Now.dwHighDateTime}};
    // FILETIME counts units of 100 ns, ten million to the second. An hour is 36,000,000,000 of
    // them, more than 32 bits hold, hence the ull.
    T.QuadPart -= 3600ull * 10'000'000;
    const FILETIME Old{T.LowPart, T.HighPart};
    // The null arguments leave the creation and access times alone, so only the time of the last
    // write moves back.
    EXPECT_TRUE(SetFileTime(F, nullptr, nullptr, &Old));
    CloseHandle(F);
}

TEST(StoreOnWindows, StaleTemporaryFilesGoAndCopiesByHandStay) {
    TempDir Tmp;
    const std::string Ini = Tmp / "v.ini";
    WriteFile(Ini, "[DEFAULT]\r\n");
    // Copies made by hand, an hour old; ours written within the minute, or held by a save in
    // progress: all stay. Only ours, an hour old and held by nobody, goes.
    const std::vector<std::string> Kept{"v.ini.bak001", "v.ini.Backup",        "v.ini.OLD123",
                                        "v.ini.aB3dE9", ".v.ini.~save-Fresh1", ".v.ini.~save-Held42"};
    for (const std::string& Name : Kept)
        WriteFile(Tmp / Name, "x");
    WriteFile(Tmp / ".v.ini.~save-aB3dE9", "left by a killed save");
    for (const std::string& Name : Kept)
        if (Name != ".v.ini.~save-Fresh1")
            AgeByAnHour(Tmp / Name);
    AgeByAnHour(Tmp / ".v.ini.~save-aB3dE9");
    // Share mode 0 keeps others from opening or deleting the file, as a running save would. It has
    // to come after the ageing, which opens the same file itself.
    const HANDLE Held = CreateFileA((Tmp / ".v.ini.~save-Held42").c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(Held, INVALID_HANDLE_VALUE);
    WriteThreeLines(Ini);
    CloseHandle(Held);
    std::vector<std::string> Expected = Kept;
    Expected.push_back("v.ini");
    // FolderEntries is compared as a list, so the expected names must be in the same order.
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(FolderEntries(Tmp.Path()), Expected);
}

TEST(StoreOnWindows, FolderOfThatNameIsRefusedWithItsName) {
    TempDir Tmp;
    const std::string Path = Tmp / "v.ini";
    ASSERT_TRUE(CreateDirectoryA(Path.c_str(), nullptr));
    try {
        OpenInf(Path);
        ADD_FAILURE() << "loading a folder raised nothing";
    } catch (const EInOutError& E) {
        EXPECT_EQ(std::string(E.what()), "Cannot read \"" + Path + "\": a folder, not a regular file");
    }
    // The cycle is closed even though OpenInf raised; an exception from here would fail the test.
    CloseInf();
    try {
        (void)ReplaceWholeFile(Path, ThreeLines, {1 << 20, std::nullopt});
        ADD_FAILURE() << "replacing a folder raised nothing";
    } catch (const EInOutError& E) {
        EXPECT_EQ(std::string(E.what()), "Cannot write \"" + Path + "\": a folder, not a regular file");
    }
    EXPECT_TRUE(GetFileAttributesA(Path.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// Two programs on one file, each adding 1 to a number of its own and to a shared one in every
// cycle: this program run twice more, as the children below.
TEST(StoreOnWindows, TwoProcessesCyclingAtOnceLoseNothing) {
    if (std::getenv("VEXO_CYCLE_FILE"))
        GTEST_SKIP() << "the child's own run";
    TempDir Tmp;
    const std::string Ini = Tmp / "v.ini";
    std::vector<PROCESS_INFORMATION> Children;
    for (const char* Own : {"FIRST", "SECOND"}) {
        // A child copies the environment when it is created, so the second round can change the
        // key without touching the first child.
        SetEnvironmentVariableA("VEXO_CYCLE_FILE", Ini.c_str());
        SetEnvironmentVariableA("VEXO_CYCLE_KEY", Own);
        std::string Command = "\"" + ExecutablePath() + "\" --gtest_filter=StoreCycles.*";
        STARTUPINFOA Si{};
        Si.cb = sizeof Si;
        PROCESS_INFORMATION Pi{};
        ASSERT_TRUE(
            CreateProcessA(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Si, &Pi));
        Children.push_back(Pi);
    }
    SetEnvironmentVariableA("VEXO_CYCLE_FILE", nullptr);
    SetEnvironmentVariableA("VEXO_CYCLE_KEY", nullptr);
    for (const PROCESS_INFORMATION& Pi : Children) {
        EXPECT_EQ(WaitForSingleObject(Pi.hProcess, 240'000), WAIT_OBJECT_0);
        // Starting from 1 makes a failed query of the exit code count as a failed child.
        DWORD Code = 1;
        GetExitCodeProcess(Pi.hProcess, &Code);
        EXPECT_EQ(Code, 0u);
        CloseHandle(Pi.hThread);
        CloseHandle(Pi.hProcess);
    }
    OpenInf(Ini);
    EXPECT_EQ(ReadInfInteger("Default", "FIRST", 0), CyclesPerChild);
    EXPECT_EQ(ReadInfInteger("Default", "SECOND", 0), CyclesPerChild);
    // This is the sum that a lost update would spoil. If both children read 41 and both stored 42,
    // one step would be missing and the total would be 999, not 1000. It holds only if one child's
    // read, addition and save finish before the other child reads.
    EXPECT_EQ(ReadInfInteger("Default", "BOTH", 0), 2 * CyclesPerChild);
    CloseInf();
}

TEST(StoreCycles, OfOneChild) {
    const char* File = std::getenv("VEXO_CYCLE_FILE");
    const char* Own = std::getenv("VEXO_CYCLE_KEY");
    if (!File || !Own)
        GTEST_SKIP() << "runs as a child of TwoProcessesCyclingAtOnceLoseNothing";
    for (int Cycle = 0; Cycle < CyclesPerChild; ++Cycle) {
        OpenInf(File);
        // A missing key reads as 0, so the first cycle stores 1 and the last one 500 under the
        // child's own key.
        for (const char* Key : {Own, "BOTH"})
            WriteInfInteger("Default", Key, ReadInfInteger("Default", Key, 0) + 1);
        CloseInf();
    }
}

TEST(StoreOnWindows, DeviceNamesAreNeverRead) {
    // NUL answers to a file name on Windows; it must not be taken for a settings file.
    EXPECT_THROW(ReadWholeFile("\\\\.\\NUL", 1 << 20), EInOutError);
}

TEST(StoreOnWindows, TooLargeFileIsRefused) {
    TempDir Tmp;
    WriteFile(Tmp / "v.ini", std::string(100, 'x'));
    EXPECT_THROW(ReadWholeFile(Tmp / "v.ini", 99), EInOutError);
    // The new text is one byte long; it is the 100 bytes of the old file that exceed the limit of
    // 99.
    EXPECT_THROW(ReplaceWholeFile(Tmp / "v.ini", "x", {99, std::nullopt}), EInOutError);
    EXPECT_EQ(ReadFile(Tmp / "v.ini"), std::string(100, 'x'));
}

TEST(PathsOnWindows, NormaliseUsesBackslashes) {
    EXPECT_EQ(NormalisePath("C:/Users//me/./AppData/"), "C:\\Users\\me\\AppData");
    // The root keeps its final backslash, because "C:" alone means the current folder on that
    // drive.
    EXPECT_EQ(NormalisePath("C:\\"), "C:\\");
    // The leading pair of backslashes marks a network path and must survive, while doubled
    // separators further on are merged.
    EXPECT_EQ(NormalisePath("\\\\server\\share\\x"), "\\\\server\\share\\x");
    EXPECT_EQ(NormalisePath("a\\.\\b"), "a\\b");
}

} // namespace
