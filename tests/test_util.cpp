// Where the settings file lives, the Default-section integers, and Delay.
#include "settings/Util.h"

#include "TestSupport.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

using namespace vexo;
using test::ScopedEnv;

namespace {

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
    SetExecutablePathOverride(std::nullopt);
}

TEST(Util, ReadDefaultIntNeverCreatesOrChanges) {
    test::ScopedConfigHome Home;
    EXPECT_EQ(ReadDefaultInt("MainFormTop", 100), 100);
    EXPECT_FALSE(Home.IniExists());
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
    EXPECT_EQ(Home.Ini(), "[OTHER]\r\nX=1\r\n\r\n[DEFAULT]\r\nA=1\r\nMAINFORMTOP=12\r\nB=2\r\n");
}

TEST(Util, DelayWaitsTheGivenTicksAcrossTheWrap) {
    for (const uint32_t Start : {0u, 1000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        test::FakeTickClock Clock(Start, 0, 1);
        Clock.Install();
        Delay(50);
        EXPECT_EQ(Clock.Ticks - Start, 50u) << "start " << Start;
        EXPECT_EQ(Clock.Naps, 50u) << "it must nap between readings, not spin";
    }
}

TEST(Util, DelayZeroReturnsAtOnce) {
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
    EXPECT_EQ(Clock.Ticks - 0xFFFFFFF8u, 64u);
}

} // namespace
