// The port over a serial device on Windows: the names it opens, the Win32 calls' refusals,
// and the transport's waits on a scripted fake device with the fake tick counter.
#include "platform/SerialApi.h"
#include "platform/Ticks.h"
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"
#include "tests/win/WinSupport.h"

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <windows.h>
#undef CreateFile // the device interface has its own

using namespace vexo;

namespace {

using Bytes = std::vector<uint8_t>;

// A tick counter that moves one millisecond at every nap.
class StepClock final : public TTickClock {
public:
    explicit StepClock(uint32_t Start) : Ticks(Start) { SetTickClock(this); }
    ~StepClock() override { SetTickClock(nullptr); }
    uint32_t Now() override { return Ticks; }
    void Nap(uint32_t) override { ++Ticks; }
    uint32_t Ticks;
};

// A device whose input arrives at given ticks; records what the port did.
class FakeDevice final : public TSerialApi {
public:
    explicit FakeDevice(StepClock& C) : Clock(C) { SetSerialApi(this); }
    ~FakeDevice() override { SetSerialApi(nullptr); }
    int CreateFile(const std::string& Path) override {
        Opened.push_back(Path);
        return Refuse ? InvalidHandle : 7;
    }
    bool GetCommState(int, TDCB& D) override {
        D = Current;
        return true;
    }
    bool SetCommState(int, const TDCB& D) override {
        Applied = D;
        return true;
    }
    bool ClearCommError(int, uint32_t& Errors, TComStat& Stat) override {
        while (!Script.empty() && Script.front().first <= Clock.Ticks) {
            Queue.insert(Queue.end(), Script.front().second.begin(), Script.front().second.end());
            Script.pop_front();
        }
        Errors = 0;
        Stat.cbInQue = static_cast<uint32_t>(Queue.size());
        Stat.cbOutQue = 0;
        return true;
    }
    long ReadFile(int, void* Buffer, size_t Count) override {
        const size_t N = std::min(Count, Queue.size());
        std::copy(Queue.begin(), Queue.begin() + static_cast<long>(N), static_cast<uint8_t*>(Buffer));
        Queue.erase(Queue.begin(), Queue.begin() + static_cast<long>(N));
        return static_cast<long>(N);
    }
    long WriteFile(int, const void* Buffer, size_t Count) override {
        const auto* P = static_cast<const uint8_t*>(Buffer);
        Written.insert(Written.end(), P, P + Count);
        return static_cast<long>(Count);
    }
    void CloseHandle(int) override { ++Closed; }
    void WaitForInput(int, uint32_t) override { ++Clock.Ticks; }

    StepClock& Clock;
    bool Refuse = false;
    TDCB Current{9600, 0, 7, 1, 0};
    TDCB Applied{};
    std::vector<std::string> Opened;
    std::deque<std::pair<uint32_t, Bytes>> Script; // bytes that arrive at a tick
    Bytes Queue, Written;
    int Closed = 0;
};

class SerialWin : public ::testing::Test {
protected:
    void SetUp() override {
        wintest::WriteFile(Home.IniPath(), "[DEFAULT]\r\nCOMPORT1_UDPMODE=0\r\nCOMPORT1_PORT=COM10\r\n"
                                           "COMPORT1_BAUD=8\r\nCOMPORT1_PARITY=0\r\nCOMPORT1_STOPBITS=2\r\n");
        Port = std::make_unique<TCOMPort>(nullptr);
        Port->Name = "COMPort1";
    }
    // Starts just below the counter's wrap, so every wait crosses it.
    StepClock Clock{0xFFFFFFF0u};
    FakeDevice Device{Clock};
    wintest::ScopedSettingsHome Home;
    std::unique_ptr<TCOMPort> Port;
};

struct NameCase {
    const char* Name;
    const char* PortName;
    const char* Path;
};
class DevicePath : public ::testing::TestWithParam<NameCase> {};
TEST_P(DevicePath, EveryComNameGoesThroughTheDeviceNamespace) {
    EXPECT_EQ(SerialDevicePath(GetParam().PortName), GetParam().Path);
}
INSTANTIATE_TEST_SUITE_P(Table, DevicePath,
                         ::testing::Values(NameCase{"Com1", "COM1", "\\\\.\\COM1"},
                                           NameCase{"Com9", "COM9", "\\\\.\\COM9"},
                                           NameCase{"Com10", "COM10", "\\\\.\\COM10"},
                                           NameCase{"Com200LowerCase", "com200", "\\\\.\\com200"},
                                           NameCase{"DevicePathAsTyped", "\\\\.\\COM3", "\\\\.\\COM3"},
                                           NameCase{"OtherNameAsTyped", "CNCA0", "CNCA0"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SerialWin, OpenAppliesTheLineSettingsAndTheSwitchWord) {
    ASSERT_TRUE(Port->Open());
    EXPECT_EQ(Device.Opened, std::vector<std::string>{"\\\\.\\COM10"});
    EXPECT_EQ(Device.Applied.BaudRate, 115200u);
    EXPECT_EQ(Device.Applied.ByteSize, 8);
    EXPECT_EQ(Device.Applied.Parity, 0);
    EXPECT_EQ(Device.Applied.StopBits, 2);
    EXPECT_EQ(Device.Applied.Flags, 0x3011u) << "binary, DTR enabled, RTS only while sending";
}

TEST_F(SerialWin, ReplyInPartsIsCollectedAcrossTheCounterWrap) {
    ASSERT_TRUE(Port->Open());
    const uint32_t T0 = Clock.Ticks;
    Device.Script = {{T0 + 30, {1, 2, 3}}, {T0 + 60, {4, 5, 6, 7, 8}}};
    Port->TxBuffer[0] = cmdGetADCs;
    ASSERT_TRUE(Port->Send(1));
    EXPECT_EQ(Device.Written, Bytes{cmdGetADCs});
    EXPECT_EQ(Port->Receive(255), 8);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // ended by ShortTimeOut (50) of quiet after the last byte, not before
    EXPECT_GT(Clock.Ticks - (T0 + 60), 50u);
}

TEST_F(SerialWin, NoReplyTimesOutAfterTimeOutAndNotBefore) {
    ASSERT_TRUE(Port->Open());
    const uint32_t T0 = Clock.Ticks;
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_TRUE(Port->TimedOut);
    EXPECT_GT(Clock.Ticks - T0, 200u);
    EXPECT_LT(Clock.Ticks - T0, 210u);
}

TEST_F(SerialWin, DeviceThatCannotBeOpenedLeavesThePortClosed) {
    Device.Refuse = true;
    EXPECT_FALSE(Port->Open());
    EXPECT_FALSE(Port->Active());
    EXPECT_EQ(Port->ComHandle, -1);
}

// ---- the system's own calls, under the prefix in which every COM name is hidden

TEST(SerialWin32, HiddenPortIsNoUsableDevice) {
    // Wine opens a hidden COM name as a device of unknown type, where Windows finds none: the
    // port refuses it either way.
    TSerialApi& Api = SerialApi();
    EXPECT_EQ(Api.CreateFile("\\\\.\\COM7"), InvalidHandle);
    EXPECT_NE(Api.LastError().Errno, 0);
    EXPECT_FALSE(DescribeLinkFailure(Api.LastError()).empty());
}

TEST(SerialWin32, FileIsNoSerialDevice) {
    wintest::TempDir Tmp;
    wintest::WriteFile(Tmp / "f", "x");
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
