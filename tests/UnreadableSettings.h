#pragma once
// What may stand where the settings file should be and cannot be read as one: the rows that the
// window's, the monitor's and vexo-cli's tests each refuse in their own way.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo::test {

struct UnreadableSettings {
    const char* Name;
    void (*Make)(const std::string& Path);
};
inline void PrintTo(const UnreadableSettings& U, std::ostream* Os) {
    *Os << U.Name;
}

inline const UnreadableSettings SettingsLinkToItself{
    "LinkToItself", [](const std::string& P) { ASSERT_EQ(symlink(P.c_str(), P.c_str()), 0); }};
inline const UnreadableSettings SettingsLinkToDevNull{
    "LinkToDevNull", [](const std::string& P) { ASSERT_EQ(symlink("/dev/null", P.c_str()), 0); }};
inline const UnreadableSettings SettingsFifo{
    "Fifo", [](const std::string& P) { ASSERT_EQ(mkfifo(P.c_str(), 0600), 0); }};
inline const UnreadableSettings SettingsFolder{
    "Folder", [](const std::string& P) { ASSERT_EQ(mkdir(P.c_str(), 0700), 0); }};
inline const UnreadableSettings SettingsLinkToFolder{"LinkToFolder", [](const std::string& P) {
                                                         ASSERT_EQ(mkdir((P + ".d").c_str(), 0700), 0);
                                                         ASSERT_EQ(symlink((P + ".d").c_str(), P.c_str()), 0);
                                                     }};

// A test name for each row.
inline std::string UnreadableName(const ::testing::TestParamInfo<UnreadableSettings>& Info) {
    return Info.param.Name;
}

} // namespace vexo::test
