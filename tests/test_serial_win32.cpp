// The serial link on Windows: the names it opens, and the Win32 calls' refusals under the
// prefix in which every COM name is hidden. The port's logic on the fake device is in
// test_serial.cpp; one exchange over a real COM handle is in tests/win/test_win_comport.cpp.
#include "platform/SerialApi.h"
#include "platform/Ticks.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef CreateFile // the device interface has its own

using namespace vexo;

namespace {

struct NameCase {
    const char* Row;
    const char* PortName;
    const char* Path;
};
void PrintTo(const NameCase& C, std::ostream* Os) {
    *Os << C.Row;
}
class SerialName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SerialName, GivesTheDevicePath) {
    EXPECT_EQ(SerialDevicePath(GetParam().PortName), GetParam().Path);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialName,
                         ::testing::Values(NameCase{"com1", "COM1", "\\\\.\\COM1"},
                                           NameCase{"com9", "COM9", "\\\\.\\COM9"},
                                           NameCase{"com10", "COM10", "\\\\.\\COM10"},
                                           NameCase{"com200_lower_case", "com200", "\\\\.\\com200"},
                                           NameCase{"device_path_as_typed", "\\\\.\\COM3", "\\\\.\\COM3"},
                                           NameCase{"other_name_as_typed", "CNCA0", "CNCA0"}),
                         [](const auto& Info) { return std::string(Info.param.Row); });

TEST(SerialWin32, HiddenPortIsNoUsableDevice) {
    // Wine opens a hidden COM name as a device of unknown type, where Windows finds none: the
    // port refuses it either way.
    TSerialApi& Api = SerialApi();
    EXPECT_EQ(Api.CreateFile("\\\\.\\COM7"), InvalidHandle);
    EXPECT_NE(Api.LastError().Errno, 0);
    EXPECT_FALSE(DescribeLinkFailure(Api.LastError()).empty());
}

TEST(SerialWin32, FileIsNoSerialDevice) {
    test::TempDir Tmp;
    test::WriteFile(Tmp / "f", "x");
    TSerialApi& Api = SerialApi();
    EXPECT_EQ(Api.CreateFile(Tmp / "f"), InvalidHandle);
    EXPECT_EQ(Api.LastError().Cause, TLinkCause::NotASerialDevice);
}

TEST(TicksWin32, CounterIsTheSystems) {
    const DWORD Before = ::GetTickCount();
    const uint32_t Ours = vexo::GetTickCount();
    const DWORD After = ::GetTickCount();
    EXPECT_LE(Ours - Before, After - Before);
}

} // namespace
