// Where the settings file lives, the Default-section integers, and Delay.
#include "settings/Util.h"

#include "TestSupport.h"
#include "platform/Paths.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vexo;
using test::ScopedEnv;

namespace {

// The name is taken from the part after the last slash, so the dot in "/x.y/tool" is no extension,
// and only the last dot and what follows it are dropped, which turns "a.b.exe" into "a.b.ini".
TEST(Util, IniNameFollowsTheExecutable) {
    const std::pair<const char*, const char*> Cases[] = {
        {"/usr/bin/vexo-test", "vexo-test.ini"},
        {"/x/VexoTest.exe", "VexoTest.ini"},
        {"/x/a.b.exe", "a.b.ini"},
        {"/x.y/tool", "tool.ini"},
        {"relative", "relative.ini"},
        {"/x/trailing.", "trailing.ini"},
    };
    for (const auto& [Exe, Ini] : Cases)
        EXPECT_EQ(IniNameForExecutable(Exe), Ini) << Exe;
}

TEST(Util, AppDataDirChoice) {
    test::TempDir Dir;
    // Pinned for the whole test because the last block falls back to this executable's folder, and
    // the file name "vexo-test.ini" comes from it too.
    SetExecutablePathOverride("/opt/vexo/bin/vexo-test");
    {
        ScopedEnv Xdg("XDG_CONFIG_HOME", Dir.Path());
        EXPECT_EQ(GetAppDataDir(), Dir.Path() + "/");
        EXPECT_EQ(GetIniFileName(), Dir.Path() + "/vexo-test.ini");
    }
    {
        ScopedEnv Xdg("XDG_CONFIG_HOME", Dir.Path() + "/");
        EXPECT_EQ(GetAppDataDir(), Dir.Path() + "/"); // exactly one slash
    }
    {
        // A relative value is passed over as if unset, and the search moves on to ".config" under
        // HOME.
        ScopedEnv Xdg("XDG_CONFIG_HOME", "relative/config"); // invalid by the XDG rules
        ScopedEnv Home("HOME", "/home/op");
        EXPECT_EQ(GetAppDataDir(), "/home/op/.config/");
    }
    {
        ScopedEnv Xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv Home("HOME", std::nullopt);
        EXPECT_EQ(GetAppDataDir(), "/opt/vexo/bin/");
        EXPECT_EQ(GetIniFileName(), "/opt/vexo/bin/vexo-test.ini");
    }
    // The override outlives the test body, so it is cleared here to keep the made-up path from
    // reaching later tests.
    SetExecutablePathOverride(std::nullopt);
}

TEST(Util, ReadDefaultIntNeverCreatesOrChanges) {
    test::ScopedConfigHome Home;
    EXPECT_EQ(ReadDefaultInt("MainFormTop", 100), 100);
    EXPECT_FALSE(Home.IniExists());
    // Lower-case names, a doubled carriage return and no final line break: the lookup must cope
    // with all three, and the bytes must still be the same after two reads, one hit and one miss.
    const std::string Bytes = "[default]\r\r\nmainformtop=7";
    Home.SetIni(Bytes);
    EXPECT_EQ(ReadDefaultInt("MainFormTop", 100), 7);
    EXPECT_EQ(ReadDefaultInt("MainFormLeft", 100), 100);
    EXPECT_EQ(Home.Ini(), Bytes);
}

TEST(Util, WriteDefaultIntCreatesThenReplacesInPlace) {
    test::ScopedConfigHome Home;
    WriteDefaultInt("MainFormTop", -3);
    EXPECT_EQ(Home.Ini(), "[DEFAULT]\r\nMAINFORMTOP=-3\r\n");
    Home.SetIni("[Other]\r\nX=1\r\n[Default]\r\nA=1\r\nMainFormTop=5\r\nB=2\r\n");
    WriteDefaultInt("MainFormTop", 12);
    // A save rewrites the whole file, with names in upper case and a blank line between sections,
    // but the key keeps its place between A and B.
    EXPECT_EQ(Home.Ini(), "[OTHER]\r\nX=1\r\n\r\n[DEFAULT]\r\nA=1\r\nMAINFORMTOP=12\r\nB=2\r\n");
}

// The settings folder as users write it in XDG_CONFIG_HOME, missing at first.
struct FolderSpelling {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* Name;
    const char* Suffix; // after the temporary folder
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// FolderSpelling.
void PrintTo(const FolderSpelling& C, std::ostream* Os) {
    *Os << C.Name;
}

class MissingFolderSpelling : public ::testing::TestWithParam<FolderSpelling> {};

TEST_P(MissingFolderSpelling, IsCreatedOnTheFirstSave) {
    test::TempDir Dir;
    test::ScopedConfigHome Home; // pins the executable's name; the variable is set again below
    ScopedEnv Xdg("XDG_CONFIG_HOME", Dir.Path() + GetParam().Suffix);
    const std::string Folder = Dir / "fresh/cfg";
    // Asked before anything has been created, so tidying the spelling cannot depend on the folder
    // being there.
    EXPECT_EQ(GetAppDataDir(), Folder + "/");
    WriteDefaultInt("MainFormTop", 12);
    EXPECT_EQ(test::ReadFile(Folder + "/vexo-test.ini"), "[DEFAULT]\r\nMAINFORMTOP=12\r\n");
    EXPECT_EQ(ReadDefaultInt("MainFormTop", 0), 12);
    struct stat St {};
    ASSERT_EQ(stat(Folder.c_str(), &St), 0);
    // The mask drops the file type bits. What remains must give access to the owner alone.
    EXPECT_EQ(St.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(Spellings, MissingFolderSpelling,
                         ::testing::Values(FolderSpelling{"plain", "/fresh/cfg"},
                                           FolderSpelling{"trailing_slash", "/fresh/cfg/"},
                                           FolderSpelling{"two_trailing_slashes", "/fresh/cfg//"},
                                           FolderSpelling{"double_slash_inside", "//fresh//cfg"},
                                           FolderSpelling{"dot_part", "/fresh/./cfg/."}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Util, OverlongConfigFolderCountsAsMissing) {
    test::TempDir Dir;
    test::ScopedConfigHome Home;
    std::string Long = Dir.Path();
    // Each turn adds 201 characters. The parts stay at 200, under the usual 255 limit for one
    // name, so it is the total length that makes the path unusable.
    while (Long.size() <= PATH_MAX)
        Long += "/" + std::string(200, 'd');
    ScopedEnv Xdg("XDG_CONFIG_HOME", Long);
    EXPECT_NO_THROW(EXPECT_EQ(ReadDefaultInt("MainFormTop", 42), 42));
    EXPECT_NO_THROW(WriteDefaultInt("MainFormTop", 7)); // lost, as for any folder that cannot be made
    EXPECT_EQ(ReadDefaultInt("MainFormTop", 42), 42);
}

// The executable replaced while it runs, as a package upgrade or a rebuild does it. A copy of
// this test program is started, its file is replaced, and only then does it name its file.
TEST(Util, ReplacedExecutableKeepsItsSettingsFile) {
    // Parent and copy run this same test body, and the variable, set only in the child, picks the
    // role.
    if (std::getenv("VEXO_EXE_PROBE")) { // the copy's part
        char Line[16];
        std::printf("ready\n");
        // Standard output is a pipe here and therefore fully buffered. Without the flush the
        // parent would wait for "ready" while the copy waits for "go".
        std::fflush(stdout);
        if (!std::fgets(Line, sizeof Line, stdin))
            _exit(2);
        std::printf("ini=%s\n", GetIniFileName().c_str());
        std::fflush(stdout);
        // Leaves without returning to the test runner. _exit does not flush stdio, hence the flush
        // just before it.
        _exit(0);
    }
    test::TempDir Dir;
    const std::string Config = Dir / "cfg";
    const std::string Exe = Dir / "vexo-test";
    std::filesystem::copy_file("/proc/self/exe", Exe);
    ASSERT_EQ(chmod(Exe.c_str(), 0755), 0);

    int ToChild[2], FromChild[2];
    ASSERT_EQ(pipe(ToChild), 0);
    ASSERT_EQ(pipe(FromChild), 0);
    const pid_t Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        dup2(ToChild[0], 0);
        dup2(FromChild[1], 1);
        setenv("VEXO_EXE_PROBE", "1", 1);
        setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
        // The filter limits the copy to this one test. The _exit(127) below is reached only when
        // execl fails, and keeps the forked child from running on through the parent's code.
        execl(Exe.c_str(), Exe.c_str(), "--gtest_filter=Util.ReplacedExecutableKeepsItsSettingsFile",
              nullptr);
        _exit(127);
    }
    close(ToChild[0]);
    // While the parent held this write end, reading would never reach end of file, and a copy that
    // died early would hang the test instead of giving "<ended>".
    close(FromChild[1]);
    FILE* Out = fdopen(FromChild[0], "r");
    ASSERT_NE(Out, nullptr);
    // Skips other lines, such as the test runner's own banner, and cuts off the prefix and the
    // line break: "ini=/a/b\n" has 9 characters, and 9 - 4 - 1 leaves the 4 of "/a/b".
    auto NextLineStarting = [&](const std::string& Prefix) {
        char Line[4096];
        while (std::fgets(Line, sizeof Line, Out)) {
            std::string S(Line);
            if (S.starts_with(Prefix))
                return S.substr(Prefix.size(), S.size() - Prefix.size() - 1);
        }
        return std::string("<ended>");
    };
    // Must come before the replacement, since it proves that the copy is already running from the
    // old file.
    EXPECT_EQ(NextLineStarting("ready"), "");
    // Replace the running file: a new file under the old name, the old one unlinked.
    const std::string New = Dir / "vexo-test.new";
    std::filesystem::copy_file("/proc/self/exe", New);
    // Renaming swaps the directory entry, whereas writing into a running executable is refused.
    // Linux then reports the copy's /proc/self/exe with " (deleted)" appended, which must not end
    // up in the settings file's name.
    ASSERT_EQ(rename(New.c_str(), Exe.c_str()), 0);
    ASSERT_EQ(write(ToChild[1], "go\n", 3), 3);
    close(ToChild[1]);
    EXPECT_EQ(NextLineStarting("ini="), Config + "/vexo-test.ini");
    fclose(Out);
    int Status = 0;
    // Reaps the child. The status separates a normal end (0) from missing input (2) and a failed
    // start (127).
    waitpid(Pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
}

TEST(Util, DelayWaitsTheGivenTicksAcrossTheWrap) {
    for (const uint32_t Start : {0u, 1000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        test::FakeTickClock Clock(Start, 0, 1);
        Clock.Install();
        Delay(50);
        // Unsigned subtraction stays right across the wrap: from 0xFFFFFFF0, 50 ticks end at 0x22,
        // and the difference is still 50.
        EXPECT_EQ(Clock.Ticks - Start, 50u) << "start " << Start;
        EXPECT_EQ(Clock.Naps, 50u) << "it must nap between readings, not spin";
    }
}

TEST(Util, DelayZeroReturnsAtOnce) {
    // Starts on the highest tick value, where a target even one tick ahead would already have
    // wrapped.
    test::FakeTickClock Clock(0xFFFFFFFFu, 0, 1);
    Clock.Install();
    Delay(0);
    EXPECT_EQ(Clock.Naps, 0u);
}

TEST(Util, DelayEndsAtFirstReadingAtOrPastTheTarget) {
    // A coarse counter that jumps 16 ticks between readings ends as soon as it reaches the target.
    test::FakeTickClock Clock(0xFFFFFFF8u, 0, 16);
    Clock.Install();
    Delay(50);
    // Steps of 16 give 48, still short of 50, and then 64, which ends the wait. The counter wraps
    // on the first step.
    EXPECT_EQ(Clock.Ticks - 0xFFFFFFF8u, 64u);
}

} // namespace
