// The serial link: device names, the open, the waits and their limits, drains and purges, the
// close sequence, and the guards with message pumping. On a scripted fake device where the
// tick counter is exact, and on pseudo-terminals for the real system calls.
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"

#include "platform/Fd.h"
#include "platform/Messages.h"
#include "platform/SerialApi.h"
#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

using namespace vexo;
using test::Bytes;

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

INSTANTIATE_TEST_SUITE_P(
    Table, SerialName,
    ::testing::Values(
        NameCase{"com1", "COM1", "/dev/ttyS0"}, NameCase{"com9", "COM9", "/dev/ttyS8"},
        NameCase{"com10", "COM10", "/dev/ttyS9"}, NameCase{"com100", "COM100", "/dev/ttyS99"},
        NameCase{"com0_is_no_com_port", "COM0", "/dev/COM0"}, NameCase{"lower_case", "com3", "/dev/ttyS2"},
        NameCase{"mixed_case", "Com10", "/dev/ttyS9"}, NameCase{"odd_case", "cOM1", "/dev/ttyS0"},
        NameCase{"lower_case_com0_as_typed", "com0", "/dev/com0"},
        NameCase{"path_keeps_its_case", "/dev/COM3", "/dev/COM3"},
        NameCase{"lower_case_path", "/dev/com3", "/dev/com3"},
        NameCase{"other_name_as_typed", "TTYusb0", "/dev/TTYusb0"},
        NameCase{"com_without_number", "COM", "/dev/COM"},
        NameCase{"com_with_trailing_text", "COM1x", "/dev/COM1x"},
        NameCase{"usb_path", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        NameCase{"by_id_path", "/dev/serial/by-id/usb-FTDI_abc-if00", "/dev/serial/by-id/usb-FTDI_abc-if00"},
        NameCase{"name_under_dev", "ttyACM0", "/dev/ttyACM0"}, NameCase{"empty", "", "/dev/"},
        NameCase{"number_too_long_for_com", "COM99999999999999", "/dev/COM99999999999999"}),
    [](const auto& Info) { return std::string(Info.param.Row); });

// A serial device driven by a script against the fake tick counter.
class FakeSerial final : public TSerialApi {
public:
    explicit FakeSerial(test::FakeTickClock& C) : Clock(C) { SetSerialApi(this); }
    ~FakeSerial() override { SetSerialApi(nullptr); }

    int CreateFile(const std::string& Path) override {
        OpenedPath = Path;
        if (Path == "/dev/missing") {
            Fail("open", ENOENT);
            return InvalidHandle;
        }
        return 7;
    }
    bool GetCommState(int, TDCB& Dcb) override {
        Dcb = Reported;
        return RefuseGet ? Fail("tcgetattr", EIO) : true;
    }
    bool SetCommState(int, const TDCB& Dcb) override {
        Applied = Dcb;
        return RefuseSet ? Fail("cfsetspeed", EINVAL, TLinkCause::RateWithoutConstant) : true;
    }
    bool ClearCommError(int, uint32_t& Errors, TComStat& Stat) override {
        ++Queries;
        if (Gone)
            return Fail("ioctl FIONREAD", EIO);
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
        if (ShortBy < 0)
            return static_cast<long>(Count);
        Fail("write", EAGAIN, TLinkCause::ShortWrite);
        return static_cast<long>(Count) - ShortBy;
    }
    void CloseHandle(int) override { ++Closes; }
    // Sleeps as poll() would: the full time asked, or until the next byte or line error is due.
    void WaitForInput(int, uint32_t MaxMs) override {
        LongestWait = std::max(LongestWait, MaxMs);
        uint32_t Jump = MaxMs;
        auto Nearer = [&](uint32_t At) {
            const auto Ahead = static_cast<int32_t>(At - Clock.Ticks);
            if (Ahead > 0)
                Jump = std::min(Jump, static_cast<uint32_t>(Ahead));
        };
        for (const auto& A : Arrivals)
            Nearer(A.first);
        for (const auto& E : ErrorsAt)
            Nearer(E.first);
        Clock.Ticks += Jump;
        Waited += Jump;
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
    uint64_t Waited = 0; // ticks spent in WaitForInput, in 64 bits
};

class SerialFake : public ::testing::Test {
protected:
    void SetUp() override {
        Clock.Install();
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=COM3\r\nCOMPORT1_BAUD=3\r\nCOMPORT1_PARITY=1\r\n"
                    "COMPORT1_STOPBITS=2\r\n");
        Port.Name = "COMPort1";
    }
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

// The rate each BaudIndex puts into the line settings of a device that reports 38400.
struct BaudCase {
    const char* Name;
    uint8_t Index;
    uint32_t Rate;
};
void PrintTo(const BaudCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class SerialBaud : public SerialFake, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(SerialBaud, IndexGivesTheRate) {
    Port.ReadSettings();
    Port.BaudIndex = GetParam().Index;
    OpenPort();
    EXPECT_EQ(Dev.Applied.BaudRate, GetParam().Rate);
    EXPECT_EQ(Port.BaudIndex, GetParam().Index) << "the index is kept as given";
    Port.Close();
    Port.Dcb.BaudRate = 38400;
    Port.SetBaudIndex(GetParam().Index);
    EXPECT_EQ(Port.Dcb.BaudRate, GetParam().Rate);
    EXPECT_EQ(Port.BaudIndex, GetParam().Index);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialBaud,
                         ::testing::Values(BaudCase{"index_0", 0, 600}, BaudCase{"index_1", 1, 1200},
                                           BaudCase{"index_2", 2, 2400}, BaudCase{"index_3", 3, 4800},
                                           BaudCase{"index_4", 4, 9600}, BaudCase{"index_5", 5, 19200},
                                           BaudCase{"index_6", 6, 38400}, BaudCase{"index_7", 7, 57600},
                                           BaudCase{"index_8", 8, 115200},
                                           BaudCase{"index_9_keeps_the_rate", 9, 38400},
                                           BaudCase{"index_200_keeps_the_rate", 200, 38400}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SerialFake, SettingsThatCannotBeReadOrAppliedFailTheOpen) {
    Dev.RefuseGet = true;
    EXPECT_FALSE(Port.Open());
    EXPECT_EQ(Port.ComHandle, -1);
    EXPECT_EQ(Dev.Closes, 1);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "System tcgetattr EIO /dev/ttyS2");
    Dev.RefuseGet = false;
    Dev.RefuseSet = true;
    EXPECT_FALSE(Port.Open());
    EXPECT_FALSE(Port.Active());
    EXPECT_EQ(Dev.Closes, 2);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "RateWithoutConstant cfsetspeed EINVAL /dev/ttyS2");
    Dev.RefuseSet = false;
    EXPECT_TRUE(Port.Open());
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "None") << "an open that works clears it";
}

TEST_F(SerialFake, MissingDeviceFailsTheOpen) {
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=missing\r\n");
    EXPECT_FALSE(Port.Open());
    EXPECT_EQ(Dev.Closes, 0);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "System open ENOENT /dev/missing");
}

TEST_F(SerialFake, NoReplyTimesOutJustPastTimeOut) {
    OpenPort();
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_TRUE(Port.TimedOut);
    EXPECT_EQ(Elapsed(), 201u) << "strictly past 200 ticks";
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "TimedOut Receive /dev/ttyS2");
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

// A reply in parts, at ticks counted from the start of Receive, against ShortTimeOut 50.
struct PartsCase {
    const char* Name;
    std::vector<std::pair<uint32_t, Bytes>> Parts;
    uint16_t Collected; // bytes the first Receive gives
    uint32_t EndsAt;    // tick at which it returns: the last byte taken plus 51
};
void PrintTo(const PartsCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class SerialQuietTime : public SerialFake, public ::testing::WithParamInterface<PartsCase> {};

TEST_P(SerialQuietTime, ReplyIsCollectedUntilAQuietTime) {
    OpenPort();
    for (const auto& [At, Part] : GetParam().Parts)
        Dev.ArriveIn(At, Part);
    EXPECT_EQ(Port.Receive(255), GetParam().Collected);
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "None");
    EXPECT_EQ(Elapsed(), GetParam().EndsAt) << "strictly past the quiet time, and no later";
    Bytes All;
    for (const auto& P : GetParam().Parts)
        All.insert(All.end(), P.second.begin(), P.second.end());
    EXPECT_EQ(Bytes(Port.RxBuffer, Port.RxBuffer + GetParam().Collected),
              Bytes(All.begin(), All.begin() + GetParam().Collected));
    EXPECT_LE(Dev.Queries, 2 * static_cast<int>(GetParam().Parts.size()) + 2)
        << "the quiet time is waited out in one wait per part, not polled";
    EXPECT_EQ(Port.Receive(255), All.size() - GetParam().Collected) << "the rest is the next reply";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialQuietTime,
    ::testing::Values(PartsCase{"one_part", {{10, {1, 2, 3}}}, 3, 10 + 51},
                      PartsCase{
                          "gap_of_the_quiet_time_joins", {{10, {1, 2, 3}}, {10 + 51, {4, 5}}}, 5, 61 + 51},
                      PartsCase{"gap_one_tick_longer_ends", {{10, {1, 2, 3}}, {10 + 52, {4, 5}}}, 3, 10 + 51},
                      // The third part comes after the first quiet time would have ended: only a
                      // quiet time restarted by the second part still takes it.
                      PartsCase{"each_part_restarts_the_quiet_time",
                                {{10, {1, 2, 3}}, {40, {4, 5}}, {85, {6, 7}}, {85 + 52, {8}}},
                                7,
                                85 + 51}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The limits are unsigned 32-bit millisecond counts: a wait ends only when strictly more than
// that many ticks have gone by, for every value.
struct LongLimitCase {
    const char* Name;
    uint32_t TimeOut;
    uint32_t ShortTimeOut;
    std::vector<std::pair<uint32_t, Bytes>> Parts;
    uint16_t Collected;
    uint64_t Waited; // ticks from the start of Receive to its end
};
void PrintTo(const LongLimitCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class SerialLongLimits : public SerialFake, public ::testing::WithParamInterface<LongLimitCase> {};

TEST_P(SerialLongLimits, HoldForTheirWholeLength) {
    OpenPort();
    Port.TimeOut = GetParam().TimeOut;
    Port.ShortTimeOut = GetParam().ShortTimeOut;
    for (const auto& [At, Part] : GetParam().Parts)
        Dev.ArriveIn(At, Part);
    EXPECT_EQ(Port.Receive(255), GetParam().Collected);
    EXPECT_EQ(Port.TimedOut, GetParam().Parts.empty());
    EXPECT_EQ(test::CauseLine(Port.LastFailure()),
              GetParam().Parts.empty() ? "TimedOut Receive /dev/ttyS2" : "None");
    EXPECT_EQ(Dev.Waited, GetParam().Waited);
}

constexpr uint64_t TwoTo32 = uint64_t{1} << 32;

INSTANTIATE_TEST_SUITE_P(
    Table, SerialLongLimits,
    ::testing::Values(
        LongLimitCase{"timeout_2_31_minus_1", 0x7FFFFFFFu, 50, {}, 0, 0x80000000u},
        LongLimitCase{"timeout_2_31", 0x80000000u, 50, {}, 0, 0x80000001u},
        LongLimitCase{"timeout_2_31_plus_1", 0x80000001u, 50, {}, 0, 0x80000002u},
        LongLimitCase{"timeout_max", 0xFFFFFFFFu, 50, {}, 0, TwoTo32},
        LongLimitCase{"timeout_max_reply_comes", 0xFFFFFFFFu, 50, {{1000, {1}}}, 1, 1000 + 51},
        LongLimitCase{
            "short_timeout_2_31", 200, 0x80000000u, {{1, {1, 2, 3}}, {100, {4, 5}}}, 5, 100 + 0x80000001u},
        LongLimitCase{
            "short_timeout_max", 200, 0xFFFFFFFFu, {{1, {1, 2, 3}}, {100, {4, 5}}}, 5, 100 + TwoTo32}),
    [](const auto& Info) { return std::string(Info.param.Name); });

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
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "LineError Receive /dev/ttyS2");
    EXPECT_TRUE(Dev.In.empty());
    EXPECT_TRUE(
        std::all_of(std::begin(Port.RxBuffer), std::end(Port.RxBuffer), [](uint8_t B) { return B == 238; }));
    EXPECT_TRUE(
        std::all_of(std::begin(Port.TxBuffer), std::end(Port.TxBuffer), [](uint8_t B) { return B == 238; }));
}

TEST_F(SerialFake, SendDrainsBeforeItReturns) {
    OpenPort();
    Dev.DrainQueries = 5;
    Port.TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port.Send(1));
    EXPECT_EQ(Dev.Written, std::vector<Bytes>{Bytes{cmdGetADCs}});
    EXPECT_EQ(Dev.Queries, 6) << "until a query finds the output queue empty";
    EXPECT_EQ(Dev.OutQue, 0u);
}

TEST_F(SerialFake, ShortWriteIsReported) {
    OpenPort();
    Dev.ShortBy = 1;
    EXPECT_FALSE(Port.Send(5));
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "ShortWrite write EAGAIN /dev/ttyS2");
    Dev.ShortBy = -1;
    EXPECT_TRUE(Port.Send(0));
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "None");
}

TEST_F(SerialFake, VanishedDeviceEndsEveryLoopAtOnce) {
    OpenPort();
    Dev.Gone = true;
    Dev.DrainQueries = 1000000;
    EXPECT_FALSE(Port.Send(1));
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "System ioctl FIONREAD EIO /dev/ttyS2");
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "System ioctl FIONREAD EIO /dev/ttyS2");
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
    test::ScopedPumpHandler Pump([&] {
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
    test::ScopedPumpHandler Pump([&] { ++Pumps; });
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
    // Root passes the terminal's exclusive flag and meets the lock instead.
    EXPECT_EQ(Second.LastFailure().Cause, TLinkCause::HeldByAnotherProgram);
    EXPECT_EQ(Second.LastFailure().Target, T.Path);
    Port.Close();
    EXPECT_TRUE(Second.Open()) << "free again once closed";
}

TEST_F(SerialPty, OpenRefusedByAnotherProgramsLockLeavesTheTerminalShareable) {
    Pty T;
    Configure(T.Path);
    // Another program holds the lock but has not made the terminal exclusive.
    const int Holder = open(T.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Holder, 0);
    ASSERT_EQ(flock(Holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(Port.Open());
    int Exclusive = -1;
    ASSERT_EQ(ioctl(Holder, TIOCGEXCL, &Exclusive), 0);
    EXPECT_EQ(Exclusive, 0) << "a refused open must not leave the terminal exclusive";
    close(Holder);
    // Root passes TIOCEXCL, so check an ordinary user's open as well.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(T.Path.c_str(), 0666), 0);
    }
    const int Code = test::RunInChild([&] {
        if (!test::DropPrivileges())
            return 2;
        const int Fd = open(T.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Fd < 0)
            return errno == EBUSY ? 1 : 3;
        close(Fd);
        return 0;
    });
    EXPECT_NE(Code, 1) << "later opens fail with EBUSY";
    EXPECT_TRUE(Port.Open()) << "free once the holder has gone";
}

// The line rate each BaudIndex leaves on a terminal that runs at 1,000,000 bd, a rate the
// port's list does not hold.
struct RateCase {
    const char* Name;
    int BaudIndex;
    speed_t Speed;
};
void PrintTo(const RateCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class SerialRate : public SerialPty, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SerialRate, OfTheDeviceIsKeptBeyondTheList) {
    Pty T;
    const int Setter = open(T.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Setter, 0);
    termios Tio{};
    ASSERT_EQ(tcgetattr(Setter, &Tio), 0);
    ASSERT_EQ(cfsetspeed(&Tio, B1000000), 0);
    ASSERT_EQ(tcsetattr(Setter, TCSANOW, &Tio), 0);
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + T.Path +
                "\r\nCOMPORT1_BAUD=" + std::to_string(GetParam().BaudIndex) + "\r\nCOMPORT1_PARITY=0\r\n");
    Port.Name = "COMPort1";
    ASSERT_TRUE(Port.Open()) << DescribeLinkFailure(Port.LastFailure());
    EXPECT_EQ(Port.BaudIndex, GetParam().BaudIndex);
    ASSERT_EQ(tcgetattr(Setter, &Tio), 0);
    EXPECT_EQ(cfgetospeed(&Tio), GetParam().Speed);
    EXPECT_EQ(cfgetispeed(&Tio), GetParam().Speed);
    close(Setter);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialRate,
                         ::testing::Values(RateCase{"index_9_keeps_it", 9, B1000000},
                                           RateCase{"index_200_keeps_it", 200, B1000000},
                                           RateCase{"index_5_sets_19200", 5, B19200},
                                           RateCase{"index_8_sets_115200", 8, B115200}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

#if defined(__x86_64__)
// Counts the calls that drop RTS (TIOCMBIC) and wait for the transmitter (tcdrain, TCSBRK),
// and lets them succeed without reaching the device.
volatile sig_atomic_t LineCalls = 0;
void CountLineCall(int, siginfo_t*, void* Context) {
    LineCalls = LineCalls + 1;
    static_cast<ucontext_t*>(Context)->uc_mcontext.gregs[REG_RAX] = 0;
}
bool TrapLineCalls() {
    struct sigaction Sa {};
    Sa.sa_sigaction = CountLineCall;
    Sa.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &Sa, nullptr) != 0)
        return false;
    sock_filter Filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIOCMBIC, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TCSBRK, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog Program{static_cast<unsigned short>(std::size(Filter)), Filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Program) == 0;
}

TEST_F(SerialPty, RtsIsDroppedOnceAfterASendNotInEveryPoll) {
    Pty T; // a pseudo-terminal has no RS-485 mode, so the port raises and drops RTS itself
    Configure(T.Path);
    const int Code = test::RunInChild([&] {
        if (!TrapLineCalls())
            return 100;
        if (!Port.Open())
            return 101;
        LineCalls = 0;
        Port.TxBuffer[0] = cmdGetADCs;
        Port.Send(1);
        const int AfterSend = LineCalls;
        Port.TimeOut = 0;
        for (int I = 0; I < 10; ++I)
            Port.Receive(255);
        const int AfterPolls = LineCalls;
        Port.Close();
        // One drain and one drop after the send; nothing in the polls or at close.
        if (AfterSend != 2)
            return 10 + std::min(AfterSend, 9);
        if (AfterPolls != AfterSend)
            return 20 + std::min(AfterPolls - AfterSend, 79);
        return LineCalls == AfterPolls ? 0 : 1;
    });
    EXPECT_EQ(Code, 0) << "10+n: n calls in the send; 20+n: n calls in the polls; 1: calls at close";
}
#else
TEST_F(SerialPty, RtsIsDroppedOnceAfterASendNotInEveryPoll) {
    GTEST_SKIP() << "the system-call counter is written for x86-64 only";
}
#endif

// The quiet time is waited out in the kernel: bytes already queued must not end a wait at
// once (it would spin), and new bytes must end it early.
TEST_F(SerialPty, WaitEndsOnNewInputNotOnInputAlreadyQueued) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open()); // raw mode, so that every byte counts at once
    TSerialApi& Api = SerialApi();
    const int H = Port.ComHandle;
    T.Write({1, 2, 3});
    uint32_t Errors = 0;
    TComStat Stat;
    for (int I = 0; I < 200 && Stat.cbInQue < 3; ++I) {
        ASSERT_TRUE(Api.ClearCommError(H, Errors, Stat));
        Api.WaitForInput(H, 10);
    }
    ASSERT_EQ(Stat.cbInQue, 3u);
    Api.WaitForInput(H, 0); // whatever the arrival left pending
    auto Start = std::chrono::steady_clock::now();
    Api.WaitForInput(H, 40);
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(40))
        << "three bytes queued and nothing new";
    std::thread Late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        T.Write({4});
    });
    Start = std::chrono::steady_clock::now();
    Api.WaitForInput(H, 10000);
    const auto Took = std::chrono::steady_clock::now() - Start;
    Late.join();
    EXPECT_LT(Took, std::chrono::milliseconds(5000)) << "the new byte ends the wait";
    ASSERT_TRUE(Api.ClearCommError(H, Errors, Stat));
    EXPECT_EQ(Stat.cbInQue, 4u) << "and nothing was read";
}

size_t OpenDescriptors() {
    size_t N = 0;
    DIR* D = opendir("/proc/self/fd");
    while (readdir(D))
        ++N;
    closedir(D);
    return N;
}

TEST(OwnedDescriptor, ClosedOnTheWayOutUnlessReleased) {
    int Raw = -1;
    {
        TFd Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(Fd);
        Raw = Fd.Get();
    }
    EXPECT_EQ(fcntl(Raw, F_GETFD), -1) << "closed at the end of its scope";
    {
        TFd Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        TFd Moved(std::move(Fd));
        EXPECT_FALSE(Fd);
        Raw = Moved.Release();
    }
    EXPECT_NE(fcntl(Raw, F_GETFD), -1) << "released, so still open";
    close(Raw);
}

TEST_F(SerialPty, CloseGivesTheDeviceBack) {
    Pty T;
    Configure(T.Path);
    ASSERT_TRUE(Port.Open());
    const int Handle = Port.ComHandle;
    Port.Close();
    EXPECT_EQ(fcntl(Handle, F_GETFD), -1) << "the device's descriptor is closed";
    EXPECT_EQ(errno, EBADF);
}

TEST_F(SerialPty, RefusedOpensLeaveNoDescriptorBehind) {
    Pty T;
    TCOMPort Holder(nullptr);
    Holder.Name = "COMPort1";
    Configure(T.Path);
    ASSERT_TRUE(Holder.Open());
    const size_t Before = OpenDescriptors();
    for (const std::string& Path : {T.Path, std::string("/dev/null")}) {
        Configure(Path);
        TCOMPort Refused(nullptr);
        Refused.Name = "COMPort1";
        EXPECT_FALSE(Refused.Open()) << Path;
        EXPECT_EQ(OpenDescriptors(), Before) << Path;
    }
}

// What an open on the real system calls gives, and why. "{pty}" stands for a fresh
// pseudo-terminal's path.
struct OpenCase {
    const char* Name;
    const char* Path;
    const char* Settings; // more lines for the settings file
    bool LockedElsewhere; // another program holds the device's lock
    const char* Cause;    // the cause line, with {pty} for the path
};
void PrintTo(const OpenCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class SerialOpen : public SerialPty, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SerialOpen, GivesItsCause) {
    Pty T;
    auto Fill = [&](std::string S) {
        if (const size_t At = S.find("{pty}"); At != std::string::npos)
            S.replace(At, 5, T.Path);
        return S;
    };
    const std::string Path = Fill(GetParam().Path);
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + Path + "\r\n" + GetParam().Settings);
    Port.Name = "COMPort1";
    TFd Holder;
    if (GetParam().LockedElsewhere) {
        Holder.Reset(open(T.Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_EQ(flock(Holder.Get(), LOCK_EX | LOCK_NB), 0);
    }
    const bool Expected = std::string(GetParam().Cause) == "None";
    EXPECT_EQ(Port.Open(), Expected);
    EXPECT_EQ(Port.ComHandle >= 0, Expected);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), Fill(GetParam().Cause));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialOpen,
    ::testing::Values(
        OpenCase{"opens", "{pty}", "", false, "None"},
        OpenCase{"missing_device", "/nonexistent/ttyX", "", false, "System open ENOENT /nonexistent/ttyX"},
        OpenCase{"not_a_terminal", "/dev/null", "", false, "NotASerialDevice isatty ENOTTY /dev/null"},
        OpenCase{"locked_by_another_program", "{pty}", "", true, "HeldByAnotherProgram flock EAGAIN {pty}"},
        OpenCase{"one_and_a_half_stop_bits", "{pty}", "COMPORT1_STOPBITS=1\r\n", false,
                 "OneAndAHalfStopBits tcsetattr EINVAL {pty}"},
        OpenCase{"stop_bits_code_3", "{pty}", "COMPORT1_STOPBITS=3\r\n", false,
                 "StopBitsUnknown tcsetattr EINVAL {pty}"},
        OpenCase{"mark_parity", "{pty}", "COMPORT1_PARITY=3\r\n", false,
                 "ParityUnsupported tcsetattr EINVAL {pty}"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SerialPty, PermissionDeniedNamesTheGroupThatOpensDevices) {
    if (!test::CanTestRefusedPermissions())
        GTEST_SKIP() << "root cannot be dropped here, and root passes every permission check";
    Pty T;
    ASSERT_EQ(chmod(T.Path.c_str(), 0), 0);
    const int Code = test::RunInChild([&] {
        if (!test::DropPrivileges())
            return 2;
        TCOMPort P(nullptr);
        P.IniFileName.clear(); // the settings folder is closed to the dropped user
        P.PortName = T.Path;
        if (P.Open())
            return 3;
        if (test::CauseLine(P.LastFailure()) != "System open EACCES " + T.Path)
            return 4;
        return DescribeLinkFailure(P.LastFailure()) ==
                       "open " + T.Path +
                           ": Permission denied; the device's group, usually dialout, must include the user"
                   ? 0
                   : 5;
    });
    EXPECT_EQ(Code, 0) << "3: it opened; 4: another cause; 5: another text";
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
    const TSetPWMFrame Pwm = EncodeSetPWM(500, 1023);
    std::copy(Pwm.begin(), Pwm.end(), Port.TxBuffer);
    EXPECT_TRUE(Port.Send(SetPWMLength));
    ASSERT_TRUE(Board.WaitForLine("set PWM 500 1023"));
    Port.TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port.Send(GetADCsLength));
    ASSERT_EQ(Port.Receive(255), ADCReplyLength);
    const auto Values = DecodeADCReply({Port.RxBuffer, ADCReplyLength});
    ASSERT_TRUE(Values);
    EXPECT_EQ((*Values)[0], 500);
    EXPECT_EQ((*Values)[3], 321);
}

TEST_F(SerialPty, SplitReplyIsOneReplyUnlessTheGapIsLonger) {
    {
        test::BoardProcess Board({"--pty", "--split-at", "3", "--gap", "15"});
        Configure(Board.PtyPath());
        ASSERT_TRUE(Port.Open());
        Port.TxBuffer[0] = cmdGetADCs;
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
        Other.TxBuffer[0] = cmdGetADCs;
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
    Port.TxBuffer[0] = cmdGetADCs;
    Port.Send(1);
    EXPECT_EQ(Port.Receive(255), 8);
    EXPECT_TRUE(Board.Running());
}

} // namespace
