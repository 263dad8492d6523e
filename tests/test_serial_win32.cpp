// The serial link on Windows: the Win32 calls' refusals under the prefix in which every COM
// name is hidden. The port's logic on the fake device is in
// test_serial.cpp; one exchange over a real COM handle is in tests/win/test_win_comport.cpp.
#include "platform/SerialApi.h"
#include "platform/Ticks.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef CreateFile // the device interface has its own

using namespace vexo;

namespace {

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
