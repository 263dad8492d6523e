// The serial link: device names, the open, the waits and their limits, drains and purges, the
// close sequence, and the guards with message pumping. On a scripted fake device where the
// tick counter is exact, and on pseudo-terminals for the real system calls.
#include "port/KCOMPort.h"

#include "PortSupport.h"
#include "TestSupport.h"
#include "platform/Messages.h"
#include "platform/SerialApi.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <unistd.h>

using namespace vexo;
using test::Bytes;

namespace {

TEST(SerialNames, DevicePaths) {
    const std::pair<const char*, const char*> Cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM9", "/dev/ttyS8"},
        {"COM10", "/dev/ttyS9"},
        {"COM100", "/dev/ttyS99"},
        {"COM0", "/dev/COM0"},
        {"com3", "/dev/ttyS2"},
        {"Com10", "/dev/ttyS9"},
        {"cOM1", "/dev/ttyS0"},
        {"com0", "/dev/com0"},
        {"/dev/COM3", "/dev/COM3"},
        {"/dev/com3", "/dev/com3"},
        {"TTYusb0", "/dev/TTYusb0"},
        {"COM", "/dev/COM"},
        {"COM1x", "/dev/COM1x"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_abc-if00", "/dev/serial/by-id/usb-FTDI_abc-if00"},
        {"ttyACM0", "/dev/ttyACM0"},
        {"", "/dev/"},
        {"COM99999999999999", "/dev/COM99999999999999"},
    };
    for (const auto& [Name, Path] : Cases)
        EXPECT_EQ(SerialDevicePath(Name), Path) << Name;
}

// A serial device driven by a script against the fake tick counter.
class FakeSerial final : public TSerialApi {
public:
    explicit FakeSerial(test::FakeTickClock& C) : Clock(C) { SetSerialApi(this); }
    ~FakeSerial() override { SetSerialApi(nullptr); }

    int CreateFile(const std::string& Path) override {
        OpenedPath = Path;
        return Path == "/dev/missing" ? InvalidHandle : 7;
    }
    bool GetCommState(int, TDCB& Dcb) override {
        Dcb = Reported;
        return !RefuseGet;
    }
    bool SetCommState(int, const TDCB& Dcb) override {
        Applied = Dcb;
        return !RefuseSet;
    }
    bool ClearCommError(int, uint32_t& Errors, TComStat& Stat) override {
        ++Queries;
        if (Gone)
            return false;
        for (auto It = Arrivals.begin(); It != Arrivals.end();) {
            if (static_cast<int32_t>(Clock.Ticks - It->first) < 0) { // not yet, across the wrap too
                ++It;
                continue;
            }
            In.insert(In.end(), It->second.begin(), It->second.end());
            It = Arrivals.erase(It);
        }
        Errors = 0;
        if (auto E = ErrorsAt.find(Clock.Ticks); E != ErrorsAt.end())
            Errors = E->second;
        if (Flood)
            In.resize(4096, 0x55);
        Stat.cbInQue = static_cast<uint32_t>(In.size());
        Stat.cbOutQue = OutQue;
        if (OutQue > 0)
            --OutQue;
        return true;
    }
    long ReadFile(int, void* Buffer, size_t Count) override {
        const size_t N = std::min(Count, In.size());
        std::copy_n(In.begin(), N, static_cast<uint8_t*>(Buffer));
        In.erase(In.begin(), In.begin() + static_cast<long>(N));
        return static_cast<long>(N);
    }
    long WriteFile(int, const void* Buffer, size_t Count) override {
        const auto* P = static_cast<const uint8_t*>(Buffer);
        Written.emplace_back(P, P + Count);
        OutQue = DrainQueries;
        return ShortBy >= 0 ? static_cast<long>(Count) - ShortBy : static_cast<long>(Count);
    }
    void CloseHandle(int) override { ++Closes; }
    void WaitForInput(int, uint32_t MaxMs) override {
        LongestWait = std::max(LongestWait, MaxMs);
        Clock.Nap(MaxMs);
    }

    // Bytes that arrive at Tick (relative to now).
    void ArriveIn(uint32_t Ticks, const Bytes& B) { Arrivals.emplace_back(Clock.Ticks + Ticks, B); }

    test::FakeTickClock& Clock;
    std::vector<std::pair<uint32_t, Bytes>> Arrivals; // in the order they arrive
    std::map<uint32_t, uint32_t> ErrorsAt;
    std::deque<uint8_t> In;
    std::vector<Bytes> Written;
    TDCB Reported{38400, 0, 8, 0, 0};
    TDCB Applied{};
    std::string OpenedPath;
    uint32_t OutQue = 0;
    uint32_t DrainQueries = 0;
    long ShortBy = -1;
    bool RefuseGet = false, RefuseSet = false, Gone = false, Flood = false;
    int Queries = 0, Closes = 0;
    uint32_t LongestWait = 0;
};

class SerialFake : public ::testing::Test {
protected:
    void SetUp() override {
        Clock.Install();
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=COM3\r\nCOMPORT1_BAUD=3\r\nCOMPORT1_PARITY=1\r\n"
                    "COMPORT1_STOPBITS=2\r\n");
        Port.Name = "COMPort1";
    }
    void TearDown() override { SetPumpHandler(nullptr); }
    void OpenPort() {
        ASSERT_TRUE(Port.Open());
        Start = Clock.Ticks;
    }
    uint32_t Elapsed() const { return Clock.Ticks - Start; }

    test::ScopedConfigHome Home;
    test::FakeTickClock Clock{0xFFFFFF00u, 0, 1}; // just below the wrap
    FakeSerial Dev{Clock};
    TCOMPort Port{nullptr};
    uint32_t Start = 0;
};

TEST_F(SerialFake, OpenAppliesTheLineSettings) {
    OpenPort();
    EXPECT_EQ(Dev.OpenedPath, "/dev/ttyS2");
    EXPECT_EQ(Port.ComHandle, 7);
    EXPECT_EQ(Dev.Applied.BaudRate, 4800u);
    EXPECT_EQ(Dev.Applied.ByteSize, 8);
    EXPECT_EQ(Dev.Applied.Parity, 1);
    EXPECT_EQ(Dev.Applied.StopBits, 2);
    EXPECT_EQ(Dev.Applied.Flags, 0x3011u);
    EXPECT_EQ(Dev.Queries, 0) << "nothing is purged at open";
}

TEST_F(SerialFake, BaudIndexBeyondTheTableKeepsTheDevicesRate) {
    Port.ReadSettings();
    for (uint8_t Index : {9, 200}) {
        Port.BaudIndex = Index;
        OpenPort();
        EXPECT_EQ(Dev.Applied.BaudRate, 38400u);
        EXPECT_EQ(Port.BaudIndex, Index);
        Port.Close();
    }
    const uint32_t Rates[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (uint8_t I = 0; I < 9; ++I) {
        Port.SetBaudIndex(I);
        EXPECT_EQ(Port.Dcb.BaudRate, Rates[I]);
    }
}

TEST_F(SerialFake, SettingsThatCannotBeReadOrAppliedFailTheOpen) {
    Dev.RefuseGet = true;
    EXPECT_FALSE(Port.Open());
    EXPECT_EQ(Port.ComHandle, -1);
    EXPECT_EQ(Dev.Closes, 1);
    Dev.RefuseGet = false;
    Dev.RefuseSet = true;
    EXPECT_FALSE(Port.Open());
    EXPECT_FALSE(Port.Active());
    EXPECT_EQ(Dev.Closes, 2);
}

TEST_F(SerialFake, MissingDeviceFailsTheOpen) {
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=missing\r\n");
    EXPECT_FALSE(Port.Open());
    EXPECT_EQ(Dev.Closes, 0);
}

TEST_F(SerialFake, NoReplyTimesOutJustPastTimeOut) {
    OpenPort();
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_TRUE(Port.TimedOut);
    EXPECT_EQ(Elapsed(), 201u) << "strictly past 200 ticks";
}

TEST_F(SerialFake, WaitsNeverAskForMoreThanTheTimeLeft) {
    OpenPort();
    Clock.Step = 3; // the counter moves between readings, so the deadline passes mid-cycle
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_TRUE(Port.TimedOut);
    EXPECT_LE(Dev.LongestWait, 201u);
    Port.UsePM = true;
    Dev.LongestWait = 0;
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_EQ(Dev.LongestWait, 1u) << "pumping cycles wait a millisecond at most";
}

TEST_F(SerialFake, FirstByteInTheCycleThatFindsTheDeadlinePassedDoesNotCount) {
    OpenPort();
    Dev.ArriveIn(200, {1});
    EXPECT_EQ(Port.Receive(1), 1) << "at the deadline it still counts";
    Start = Clock.Ticks;
    Dev.ArriveIn(201, {2});
    EXPECT_EQ(Port.Receive(1), 0);
    EXPECT_TRUE(Port.TimedOut);
    EXPECT_EQ(Dev.In.size(), 1u) << "it stays queued";
}

TEST_F(SerialFake, ReplyInPartsIsCollectedUntilAQuietTime) {
    OpenPort();
    Dev.ArriveIn(10, {1, 2, 3});
    Dev.ArriveIn(10 + 51, {4, 5});      // the last cycle of the quiet time still sees it
    Dev.ArriveIn(10 + 51 + 52, {6, 7}); // one tick later: the reply has ended
    EXPECT_EQ(Port.Receive(255), 5);
    EXPECT_EQ(Bytes(Port.RxBuffer, Port.RxBuffer + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_EQ(Port.Receive(255), 2);
}

TEST_F(SerialFake, AtMostNBytesAreReadAndTheRestStaysQueued) {
    OpenPort();
    Dev.ArriveIn(1, Bytes(20, 9));
    EXPECT_EQ(Port.Receive(8), 8);
    EXPECT_LT(Elapsed(), 10u) << "n bytes queued end the wait";
    EXPECT_EQ(Dev.In.size(), 12u);
    EXPECT_EQ(Port.Receive(255), 12);
}

TEST_F(SerialFake, ReceiveZeroWaitsForTheFirstByteAndReadsNothing) {
    OpenPort();
    Dev.ArriveIn(30, {5});
    EXPECT_EQ(Port.Receive(0), 0);
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_EQ(Dev.In.size(), 1u);
    EXPECT_GE(Elapsed(), 30u);
}

TEST_F(SerialFake, LineErrorDropsInputAndFillsBothBuffers) {
    OpenPort();
    Dev.ArriveIn(5, {1, 2, 3, 4});
    Dev.ErrorsAt[Clock.Ticks + 8] = CE_FRAME;
    Dev.ArriveIn(20, {5, 6});
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_TRUE(Dev.In.empty());
    EXPECT_TRUE(
        std::all_of(std::begin(Port.RxBuffer), std::end(Port.RxBuffer), [](uint8_t B) { return B == 238; }));
    EXPECT_TRUE(
        std::all_of(std::begin(Port.TxBuffer), std::end(Port.TxBuffer), [](uint8_t B) { return B == 238; }));
}

TEST_F(SerialFake, SendDrainsBeforeItReturns) {
    OpenPort();
    Dev.DrainQueries = 5;
    Port.TxBuffer[0] = 10;
    EXPECT_TRUE(Port.Send(1));
    EXPECT_EQ(Dev.Written, std::vector<Bytes>{Bytes{10}});
    EXPECT_EQ(Dev.Queries, 6) << "until a query finds the output queue empty";
    EXPECT_EQ(Dev.OutQue, 0u);
}

TEST_F(SerialFake, ShortWriteIsReported) {
    OpenPort();
    Dev.ShortBy = 1;
    EXPECT_FALSE(Port.Send(5));
    Dev.ShortBy = -1;
    EXPECT_TRUE(Port.Send(0));
}

TEST_F(SerialFake, VanishedDeviceEndsEveryLoopAtOnce) {
    OpenPort();
    Dev.Gone = true;
    Dev.DrainQueries = 1000000;
    EXPECT_FALSE(Port.Send(1));
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_LT(Elapsed(), 5u);
    Port.Purge(1);
    EXPECT_EQ(Port.RxBuffer[0], 1);
    Port.Close();
    EXPECT_FALSE(Port.Active());
}

TEST_F(SerialFake, PurgeOfAFloodingDeviceEnds) {
    OpenPort();
    Dev.Flood = true;
    Port.Purge(3);
    EXPECT_EQ(Port.TxBuffer[0], 3);
}

TEST_F(SerialFake, CloseSequence) {
    OpenPort();
    Dev.ArriveIn(0, {1, 2, 3});
    Port.RxBuffer[9] = 9;
    Port.TxBuffer[9] = 9;
    Start = Clock.Ticks;
    Port.Close();
    EXPECT_GE(Elapsed(), 100u);
    EXPECT_LE(Elapsed(), 102u);
    EXPECT_TRUE(Dev.In.empty()) << "pending input is dropped";
    EXPECT_EQ(Port.ComHandle, -1);
    EXPECT_EQ(Dev.Closes, 1);
    EXPECT_FALSE(Port.Active());
    EXPECT_TRUE(
        std::all_of(std::begin(Port.RxBuffer), std::end(Port.RxBuffer), [](uint8_t B) { return B == 0; }));
    EXPECT_TRUE(
        std::all_of(std::begin(Port.TxBuffer), std::end(Port.TxBuffer), [](uint8_t B) { return B == 0; }));
}

TEST_F(SerialFake, DestroyingAnOpenPortRunsTheCloseSequence) {
    auto* P = new TCOMPort(nullptr);
    P->Name = "COMPort1";
    ASSERT_TRUE(P->Open());
    Start = Clock.Ticks;
    delete P;
    EXPECT_GE(Elapsed(), 100u);
    EXPECT_EQ(Dev.Closes, 1);
}

TEST_F(SerialFake, PumpedMessagesCannotNestSendOrReceive) {
    OpenPort();
    Port.UsePM = true;
    int Pumps = 0;
    std::vector<bool> NestedSends;
    std::vector<uint16_t> NestedReceives;
    bool Busy = false; // the nested calls pump too; only the outermost pump acts
    SetPumpHandler([&] {
        if (Busy || ++Pumps > 3)
            return;
        Busy = true;
        NestedSends.push_back(Port.Send(1));
        NestedReceives.push_back(Port.Receive(8));
        Busy = false;
    });
    Dev.DrainQueries = 2;
    EXPECT_TRUE(Port.Send(1));
    // Inside Send: a nested Send is turned away, a Receive goes ahead (and times out here).
    ASSERT_GE(NestedSends.size(), 1u);
    EXPECT_FALSE(NestedSends[0]);
    Pumps = 0;
    NestedSends.clear();
    NestedReceives.clear();
    Dev.ArriveIn(400, {1, 2});
    Port.Receive(8);
    // Inside Receive: a nested Receive is turned away, a Send goes ahead.
    ASSERT_GE(NestedReceives.size(), 1u);
    EXPECT_EQ(NestedReceives[0], 0);
    EXPECT_TRUE(NestedSends[0]);
    EXPECT_FALSE(Port.Sending);
    EXPECT_FALSE(Port.Receiving);
}

TEST_F(SerialFake, WithoutUsePMNothingIsPumped) {
    OpenPort();
    int Pumps = 0;
    SetPumpHandler([&] { ++Pumps; });
    Port.Receive(8);
    Port.Send(1);
    EXPECT_EQ(Pumps, 0);
}

// A pseudo-terminal made by the test: the port opens its other side.
class Pty {
public:
    Pty() {
        Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(Master);
        unlockpt(Master);
        Path = ptsname(Master);
    }
    ~Pty() { CloseMaster(); }
    void Write(const Bytes& B) {
        ASSERT_EQ(write(Master, B.data(), B.size()), static_cast<ssize_t>(B.size()));
    }
    void CloseMaster() {
        if (Master >= 0)
            close(Master);
        Master = -1;
    }
    int Master;
    std::string Path;
};

class SerialPty : public ::testing::Test {
protected:
    void Configure(const std::string& PortPath, int StopBits = 0) {
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + PortPath +
                    "\r\nCOMPORT1_STOPBITS=" + std::to_string(StopBits) + "\r\n");
        Port.Name = "COMPort1";
    }
    test::ScopedConfigHome Home;
    TCOMPort Port{nullptr};
};

TEST_F(SerialPty, OpenIsExclusive) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open());
    EXPECT_GE(Port.ComHandle, 0);
    TCOMPort Second(nullptr);
    Second.Name = "COMPort1";
    EXPECT_FALSE(Second.Open());
    Port.Close();
    EXPECT_TRUE(Second.Open()) << "free again once closed";
}

TEST_F(SerialPty, OneAndAHalfStopBitsAreRefused) {
    Pty T;
    Configure(T.Path, 1);
    EXPECT_FALSE(Port.Open());
    EXPECT_EQ(Port.ComHandle, -1);
}

TEST_F(SerialPty, NotATerminalIsNoDevice) {
    Configure("/dev/null");
    EXPECT_FALSE(Port.Open());
}

TEST_F(SerialPty, ReceiveReadsAtMostNAndLeavesTheRest) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open());
    T.Write(Bytes(20, 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Port.Receive(8), 8);
    EXPECT_EQ(Port.Receive(255), 12);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_TRUE(Port.TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(200));
}

TEST_F(SerialPty, VanishingDeviceEndsTheWaitAtOnce) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open());
    Port.TimeOut = 5000;
    std::thread Pull([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        T.CloseMaster();
    });
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Port.Receive(255), 0);
    Pull.join();
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(2500));
    EXPECT_FALSE(Port.Send(1));
    Port.Close();
    EXPECT_EQ(Port.ComHandle, -1);
}

TEST_F(SerialPty, ExchangeWithTheBoardSimulator) {
    test::BoardProcess Board({"--pty", "--adc4", "321"});
    ASSERT_FALSE(Board.PtyPath().empty());
    Configure(Board.PtyPath());
    ASSERT_TRUE(Port.Open());
    const uint8_t Pwm[] = {11, 0xF4, 0x01, 0xFF, 0x03};
    std::copy(std::begin(Pwm), std::end(Pwm), Port.TxBuffer);
    EXPECT_TRUE(Port.Send(5));
    ASSERT_TRUE(Board.WaitForLine("set PWM 500 1023"));
    Port.TxBuffer[0] = 10;
    EXPECT_TRUE(Port.Send(1));
    ASSERT_EQ(Port.Receive(255), 8);
    EXPECT_EQ(Port.RxBuffer[0] | Port.RxBuffer[1] << 8, 500);
    EXPECT_EQ(Port.RxBuffer[6] | Port.RxBuffer[7] << 8, 321);
}

TEST_F(SerialPty, SplitReplyIsOneReplyUnlessTheGapIsLonger) {
    {
        test::BoardProcess Board({"--pty", "--split-at", "3", "--gap", "15"});
        Configure(Board.PtyPath());
        ASSERT_TRUE(Port.Open());
        Port.TxBuffer[0] = 10;
        Port.Send(1);
        EXPECT_EQ(Port.Receive(255), 8);
        Port.Close();
    }
    {
        test::BoardProcess Board({"--pty", "--split-at", "3", "--gap", "200"});
        TCOMPort Other(nullptr);
        Other.Name = "COMPort1";
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + Board.PtyPath() + "\r\n");
        ASSERT_TRUE(Other.Open());
        Other.TxBuffer[0] = 10;
        Other.Send(1);
        EXPECT_EQ(Other.Receive(255), 3);
        EXPECT_EQ(Other.Receive(255), 5);
    }
}

TEST_F(SerialPty, BoardSurvivesJunk) {
    test::BoardProcess Board({"--pty"});
    Configure(Board.PtyPath());
    ASSERT_TRUE(Port.Open());
    const uint8_t Junk[] = {0x42, 11, 1};
    std::copy(std::begin(Junk), std::end(Junk), Port.TxBuffer);
    Port.Send(3);
    // A byte stream has no frame marks: the unfinished PWM frame is dropped after a pause.
    ASSERT_TRUE(Board.WaitForLine("rx 0B 01  malformed"));
    Port.TxBuffer[0] = 10;
    Port.Send(1);
    EXPECT_EQ(Port.Receive(255), 8);
    EXPECT_TRUE(Board.Running());
}

} // namespace
