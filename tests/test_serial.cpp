// The serial link, the same on both systems: the device names, and on a scripted fake device
// where the tick counter is exact the open, the waits and their limits, drains and purges,
// the close sequence, and the guards with message pumping. The system's own device calls are
// tested beside it, in test_serial_linux.cpp (pseudo-terminals) and test_serial_win32.cpp.
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"

#include "platform/Messages.h"
#include "platform/SerialApi.h"
#include "tests/FakeSerial.h"
#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vexo;
using test::Bytes;
using test::FakeSerial;

namespace {

// Where COM3, and a name that no device answers to, lead on this system.
#ifdef _WIN32
const std::string Com3 = "\\\\.\\COM3";
// Like the Linux value, this is what SerialDevicePath gives for the setting COMPORT1_PORT=missing;
// on Windows a name that is not a COM name passes through unchanged.
const std::string MissingPath = "missing";
#else
// COM ports count from 1 and ttyS devices from 0, so the number drops by one.
const std::string Com3 = "/dev/ttyS2";
// A name without a leading slash is looked for under /dev/.
const std::string MissingPath = "/dev/missing";
#endif
// The device each port name opens: COM names in any case, paths and other names.
struct NameCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores only and
    // must be unique in the table.
    const char* Row;
    const char* PortName;
    const char* Path;
};
// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const NameCase& C, std::ostream* Os) {
    *Os << C.Row;
}
class SerialName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SerialName, GivesTheDevicePath) {
    EXPECT_EQ(SerialDevicePath(GetParam().PortName), GetParam().Path);
}

// On Linux the whole name has to be COM plus a number from 1 up: COM10 gives ttyS9, while COM,
// COM0, COM1x and a number with too many digits are taken as ordinary names and put under /dev/
// with their case kept. On Windows the COM name keeps its number and case behind the device
// prefix, which Windows needs from COM10 up.
const NameCase NameCases[] = {
#ifdef _WIN32
    {"com1", "COM1", "\\\\.\\COM1"},
    {"com9", "COM9", "\\\\.\\COM9"},
    {"com10", "COM10", "\\\\.\\COM10"},
    {"com200_lower_case", "com200", "\\\\.\\com200"},
    {"device_path_as_typed", "\\\\.\\COM3", "\\\\.\\COM3"},
    {"other_name_as_typed", "CNCA0", "CNCA0"},
#else
    {"com1", "COM1", "/dev/ttyS0"},
    {"com9", "COM9", "/dev/ttyS8"},
    {"com10", "COM10", "/dev/ttyS9"},
    {"com100", "COM100", "/dev/ttyS99"},
    {"com0_is_no_com_port", "COM0", "/dev/COM0"},
    {"lower_case", "com3", "/dev/ttyS2"},
    {"mixed_case", "Com10", "/dev/ttyS9"},
    {"odd_case", "cOM1", "/dev/ttyS0"},
    {"lower_case_com0_as_typed", "com0", "/dev/com0"},
    {"path_keeps_its_case", "/dev/COM3", "/dev/COM3"},
    {"lower_case_path", "/dev/com3", "/dev/com3"},
    {"other_name_as_typed", "TTYusb0", "/dev/TTYusb0"},
    {"com_without_number", "COM", "/dev/COM"},
    {"com_with_trailing_text", "COM1x", "/dev/COM1x"},
    {"usb_path", "/dev/ttyUSB0", "/dev/ttyUSB0"},
    {"by_id_path", "/dev/serial/by-id/usb-FTDI_abc-if00", "/dev/serial/by-id/usb-FTDI_abc-if00"},
    {"name_under_dev", "ttyACM0", "/dev/ttyACM0"},
    {"empty", "", "/dev/"},
    {"number_too_long_for_com", "COM99999999999999", "/dev/COM99999999999999"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Table, SerialName, ::testing::ValuesIn(NameCases),
                         [](const auto& Info) { return std::string(Info.param.Row); });

// Runs a port against the fake device and the test's own tick counter, so elapsed times can be
// checked to the tick. The tests rely on the port's limits of 200 ticks for the first byte and 50
// for the quiet time, which are not set here.
class SerialFake : public ::testing::Test {
protected:
    void SetUp() override {
        Clock.Install();
        // These are codes, not plain values: baud 3 is index 3, 4800 bit/s, and stop bits 2 means
        // two. The close test's frame time of 12 bits per character depends on them.
        Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=COM3\r\nCOMPORT1_BAUD=3\r\nCOMPORT1_PARITY=1\r\n"
                    "COMPORT1_STOPBITS=2\r\n");
        // The port finds its COMPORT1_ settings by this name, so it has to be set before the first
        // Open.
        Port.Name = "COMPort1";
    }
    // Start is taken after Open returns, so ticks spent opening do not count in Elapsed. The
    // return type is void because ASSERT_TRUE needs it.
    void OpenPort() {
        ASSERT_TRUE(Port.Open());
        Start = Clock.Ticks;
    }
    // Unsigned subtraction stays right across the wrap: from 0xFFFFFF00 to 0x00000001 it gives
    // 0x101, 257 ticks. A full turn of 2^32 ticks would read as 0, which is why the long-limit
    // tests use Dev.Waited instead.
    uint32_t Elapsed() const { return Clock.Ticks - Start; }

    test::ScopedConfigHome Home;
    // Zero is 256 ticks away, so a longer wait, or several short ones in a row, crosses the wrap
    // during ordinary tests.
    test::FakeTickClock Clock{0xFFFFFF00u, 0, 1}; // just below the wrap
    FakeSerial Dev{Clock};
    // Declared after Clock and Dev so that it is destroyed before them: the destructor of an open
    // port runs the close sequence, which still needs both.
    TCOMPort Port{nullptr};
    uint32_t Start = 0;
};

TEST_F(SerialFake, OpenAppliesTheLineSettings) {
    // Differs from the 8 expected below, which shows that Open sets the data bits itself and does
    // not keep what the device reports.
    Dev.Reported.ByteSize = 7;
    OpenPort();
    EXPECT_EQ(Dev.Opened, std::vector<std::string>{Com3});
    EXPECT_EQ(Port.ComHandle, FakeSerial::Handle);
    EXPECT_EQ(Dev.Applied.BaudRate, 4800u);
    EXPECT_EQ(Dev.Applied.ByteSize, 8);
    EXPECT_EQ(Dev.Applied.Parity, 1);
    EXPECT_EQ(Dev.Applied.StopBits, 2);
    EXPECT_EQ(Dev.Applied.Flags, 0x3011u);
    EXPECT_EQ(Dev.Queries, 0) << "nothing is purged at open";
}

// The rate each BaudIndex puts into the line settings of a device that reports 38400.
struct BaudCase {
    // Serves as the test's name and as the text printed on failure.
    const char* Name;
    uint8_t Index;
    uint32_t Rate;
};
void PrintTo(const BaudCase& C, std::ostream* Os) {
    *Os << C.Name;
}
// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the one from SerialFake.
class SerialBaud : public SerialFake, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(SerialBaud, IndexGivesTheRate) {
    // Open would otherwise read the settings itself and put index 3 from the file over the index
    // set on the next line.
    Port.ReadSettings();
    Port.BaudIndex = GetParam().Index;
    OpenPort();
    EXPECT_EQ(Dev.Applied.BaudRate, GetParam().Rate);
    EXPECT_EQ(Port.BaudIndex, GetParam().Index) << "the index is kept as given";
    Port.Close();
    // The port is closed now, so the second half checks SetBaudIndex on the stored settings alone.
    // The rate is set by hand to give the indexes beyond the list a known value to keep.
    Port.Dcb.BaudRate = 38400;
    Port.SetBaudIndex(GetParam().Index);
    EXPECT_EQ(Port.Dcb.BaudRate, GetParam().Rate);
    EXPECT_EQ(Port.BaudIndex, GetParam().Index);
}

// The list ends at index 8. Index 9 is the first one past it and 200 lies far beyond; both leave
// the 38400 that was there before.
INSTANTIATE_TEST_SUITE_P(Table, SerialBaud,
                         ::testing::Values(BaudCase{"index_0", 0, 600}, BaudCase{"index_1", 1, 1200},
                                           BaudCase{"index_2", 2, 2400}, BaudCase{"index_3", 3, 4800},
                                           BaudCase{"index_4", 4, 9600}, BaudCase{"index_5", 5, 19200},
                                           BaudCase{"index_6", 6, 38400}, BaudCase{"index_7", 7, 57600},
                                           BaudCase{"index_8", 8, 115200},
                                           BaudCase{"index_9_keeps_the_rate", 9, 38400},
                                           BaudCase{"index_200_keeps_the_rate", 200, 38400}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Both refusals come after the device has been opened, so each failed Open must also close it
// again; otherwise the handle would leak and the next Open could find the device busy.
TEST_F(SerialFake, SettingsThatCannotBeReadOrAppliedFailTheOpen) {
    Dev.RefuseGet = true;
    EXPECT_FALSE(Port.Open());
    EXPECT_EQ(Port.ComHandle, -1);
    EXPECT_EQ(Dev.Closes, 1);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "System tcgetattr EIO " + Com3);
    Dev.RefuseGet = false;
    // Reading the settings works again here, so this Open gets one step further and fails on
    // applying them.
    Dev.RefuseSet = true;
    EXPECT_FALSE(Port.Open());
    EXPECT_FALSE(Port.Active());
    // The count runs on over both attempts: one close for each refused open.
    EXPECT_EQ(Dev.Closes, 2);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "RateWithoutConstant cfsetspeed EINVAL " + Com3);
    Dev.RefuseSet = false;
    // The same port object can be opened after failures without being reset.
    EXPECT_TRUE(Port.Open());
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "None") << "an open that works clears it";
}

TEST_F(SerialFake, MissingDeviceFailsTheOpen) {
    // Replaces the settings from SetUp in time, because the port does not read them until Open.
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=missing\r\n");
    Dev.Missing = {MissingPath};
    EXPECT_FALSE(Port.Open());
    EXPECT_FALSE(Port.Active());
    EXPECT_EQ(Port.ComHandle, -1);
    // No handle was obtained, so there is nothing to close, unlike after a refused setting.
    EXPECT_EQ(Dev.Closes, 0);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "System open ENOENT " + MissingPath);
}

TEST_F(SerialFake, NoReplyTimesOutJustPastTimeOut) {
    OpenPort();
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_TRUE(Port.TimedOut);
    // With 200 ticks gone the limit is reached but not passed, so the wait goes on for one more
    // tick.
    EXPECT_EQ(Elapsed(), 201u) << "strictly past 200 ticks";
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "TimedOut Receive " + Com3);
}

TEST_F(SerialFake, WaitsNeverAskForMoreThanTheTimeLeft) {
    OpenPort();
    // A time left that is worked out from a later reading than the deadline check can go below
    // zero: 201 - 204 is 0xFFFFFFFD unsigned, a wait of some 49 days. The bound on LongestWait
    // below catches that.
    Clock.Step = 3; // the counter moves between readings, so the deadline passes mid-cycle
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_TRUE(Port.TimedOut);
    EXPECT_LE(Dev.LongestWait, 201u);
    Port.UsePM = true;
    // LongestWait keeps the maximum, so the first half's value has to be cleared before the
    // pumping half.
    Dev.LongestWait = 0;
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_EQ(Dev.LongestWait, 1u) << "pumping cycles wait a millisecond at most";
}

// Pins the border tick. At 200 the limit is not yet passed and the byte is taken; at 201 the byte
// and the end of the wait are found in the same cycle, and the time-out wins.
TEST_F(SerialFake, FirstByteInTheCycleThatFindsTheDeadlinePassedDoesNotCount) {
    OpenPort();
    Dev.ArriveIn(200, {1});
    EXPECT_EQ(Port.Receive(1), 1) << "at the deadline it still counts";
    Start = Clock.Ticks;
    Dev.ArriveIn(201, {2});
    EXPECT_EQ(Port.Receive(1), 0);
    EXPECT_TRUE(Port.TimedOut);
    // A time-out does not purge, so a late byte would be the start of what the next Receive gives.
    EXPECT_EQ(Dev.In.size(), 1u) << "it stays queued";
}

// A reply in parts, at ticks counted from the start of Receive, against ShortTimeOut 50.
struct PartsCase {
    const char* Name;
    // Pairs of arrival tick and bytes; the ticks are all counted from the same moment, not from
    // the part before.
    std::vector<std::pair<uint32_t, Bytes>> Parts;
    uint16_t Collected; // bytes the first Receive gives
    uint32_t EndsAt;    // tick at which it returns: the last byte taken plus 51
};
void PrintTo(const PartsCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class SerialQuietTime : public SerialFake, public ::testing::WithParamInterface<PartsCase> {};

// Two Receive calls per row: the first must stop at the right gap, the second must find exactly
// the bytes left over. Unlike a late first byte, a part that arrives in the very tick that ends
// the quiet time is still taken: 61 - 10 is 51, already past 50, yet the parts join.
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
    // Four parts allow ten queries. A loop that polled every tick would need over a hundred for
    // the same reply.
    EXPECT_LE(Dev.Queries, 2 * static_cast<int>(GetParam().Parts.size()) + 2)
        << "the quiet time is waited out in one wait per part, not polled";
    // Where the first call took everything the rest is 0, and this Receive runs into its own
    // time-out.
    EXPECT_EQ(Port.Receive(255), All.size() - GetParam().Collected) << "the rest is the next reply";
}

// In the last row the gaps are 30, 45 and 52 ticks. The first two are within the quiet time and
// join 3 + 2 + 2 bytes; the third is one tick too long, so the call ends at 136, one tick before
// the eighth byte.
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
    // Needs 64 bits: the largest limit ends after 2^32 ticks, which a 32-bit count would show as
    // 0.
    uint64_t Waited; // ticks from the start of Receive to its end
};
void PrintTo(const LongLimitCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class SerialLongLimits : public SerialFake, public ::testing::WithParamInterface<LongLimitCase> {};

// Guards two traps of 32-bit tick arithmetic. A signed comparison takes limits from 0x80000000 up
// for negative and ends at once, and an elapsed 32-bit count can never be more than 0xFFFFFFFF, so
// a plain comparison with that limit would wait for ever.
TEST_P(SerialLongLimits, HoldForTheirWholeLength) {
    OpenPort();
    Port.TimeOut = GetParam().TimeOut;
    Port.ShortTimeOut = GetParam().ShortTimeOut;
    for (const auto& [At, Part] : GetParam().Parts)
        Dev.ArriveIn(At, Part);
    EXPECT_EQ(Port.Receive(255), GetParam().Collected);
    // A row without parts is one where nothing arrives, so TimedOut is expected there and nowhere
    // else.
    EXPECT_EQ(Port.TimedOut, GetParam().Parts.empty());
    EXPECT_EQ(test::CauseLine(Port.LastFailure()),
              GetParam().Parts.empty() ? "TimedOut Receive " + Com3 : "None");
    EXPECT_EQ(Dev.Waited, GetParam().Waited);
}

// The 64-bit type comes before the shift, because shifting a 32-bit 1 by 32 places is undefined.
constexpr uint64_t TwoTo32 = uint64_t{1} << 32;

// Each wait lasts its limit plus one tick. In the short-timeout rows the quiet time restarts at
// the second part, so 100 ticks come on top: 100 + 0x80000001.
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
    // Well under the quiet time of 50: once n bytes are there, no further part is waited for.
    EXPECT_LT(Elapsed(), 10u) << "n bytes queued end the wait";
    EXPECT_EQ(Dev.In.size(), 12u);
    EXPECT_EQ(Port.Receive(255), 12);
}

// With n = 0 the wait for a first byte still runs in full, so the call can be used to learn that a
// reply has begun without taking any of it.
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
    // Keyed by absolute tick, while ArriveIn counts from now. Tick 8 falls into the quiet time
    // after the first four bytes, so the error meets a reply already being collected.
    Dev.ErrorsAt[Clock.Ticks + 8] = CE_FRAME;
    Dev.ArriveIn(20, {5, 6});
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "LineError Receive " + Com3);
    EXPECT_TRUE(Dev.In.empty());
    // The fill overwrites whatever was received, so bytes of the damaged reply cannot be taken for
    // data. The return value is 0 as on a time-out; TimedOut and the cause tell the two apart.
    EXPECT_TRUE(
        std::all_of(std::begin(Port.RxBuffer), std::end(Port.RxBuffer), [](uint8_t B) { return B == 238; }));
    EXPECT_TRUE(
        std::all_of(std::begin(Port.TxBuffer), std::end(Port.TxBuffer), [](uint8_t B) { return B == 238; }));
}

TEST_F(SerialFake, SendDrainsBeforeItReturns) {
    OpenPort();
    // The fake's output queue stays filled for five queries; the sixth finds it empty, hence the
    // count of 6 below.
    Dev.DrainQueries = 5;
    Port.TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port.Send(1));
    EXPECT_EQ(Dev.Written, std::vector<Bytes>{Bytes{cmdGetADCs}});
    EXPECT_EQ(Dev.Queries, 6) << "until a query finds the output queue empty";
    EXPECT_EQ(Dev.OutQue, 0u);
}

TEST_F(SerialFake, ShortWriteIsReported) {
    OpenPort();
    // The device takes 4 of the 5 bytes.
    Dev.ShortBy = 1;
    EXPECT_FALSE(Port.Send(5));
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "ShortWrite write EAGAIN " + Com3);
    Dev.ShortBy = -1;
    EXPECT_TRUE(Port.Send(0));
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "None");
}

TEST_F(SerialFake, VanishedDeviceEndsEveryLoopAtOnce) {
    OpenPort();
    Dev.Gone = true;
    // The output queue would practically never run empty, so only the failed query can end the
    // drain loop.
    Dev.DrainQueries = 1000000;
    EXPECT_FALSE(Port.Send(1));
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "System ioctl FIONREAD EIO " + Com3);
    EXPECT_EQ(Port.Receive(255), 0);
    EXPECT_FALSE(Port.TimedOut);
    EXPECT_EQ(test::CauseLine(Port.LastFailure()), "System ioctl FIONREAD EIO " + Com3);
    EXPECT_LT(Elapsed(), 5u);
    // Even with the device gone, Purge still fills the buffers with the given value and returns.
    Port.Purge(1);
    EXPECT_EQ(Port.RxBuffer[0], 1);
    Port.Close();
    EXPECT_FALSE(Port.Active());
}

// Input keeps coming, so a purge that ran until the queue was empty would hang here; it has to
// have a limit of its own.
TEST_F(SerialFake, PurgeOfAFloodingDeviceEnds) {
    OpenPort();
    Dev.Flood = true;
    Port.Purge(3);
    EXPECT_EQ(Port.TxBuffer[0], 3);
}

TEST_F(SerialFake, CloseSequence) {
    OpenPort();
    Dev.ArriveIn(0, {1, 2, 3});
    // Marks both buffers, so that the zeros found after Close are its work and not the state they
    // started in.
    Port.RxBuffer[9] = 9;
    Port.TxBuffer[9] = 9;
    Start = Clock.Ticks;
    Port.Close();
    EXPECT_GE(Elapsed(), 100u);
    // The pauses make up 100 ticks; the other two are slack for the calls around them.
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

// A program that ends after its close: the close waits only for the last frame to leave the
// line, here 5 characters of 12 bits (odd parity, two stop bits) at 4800 bit/s, 12.5 ms.
TEST_F(SerialFake, CloseWithoutPausesWaitsForTheLastFrameOnly) {
    OpenPort();
    Port.ClosePauses = false;
    ASSERT_TRUE(Port.Send(5));
    Dev.ArriveIn(0, {1, 2, 3});
    Start = Clock.Ticks;
    Port.Close();
    // 5 x 12 = 60 bits at 4800 bit/s take 12.5 ms, rounded up to whole ticks so that the last stop
    // bit is not cut off.
    EXPECT_GE(Elapsed(), 13u);
    EXPECT_LE(Elapsed(), 15u);
    EXPECT_TRUE(Dev.In.empty()) << "pending input is dropped";
    EXPECT_EQ(Dev.Closes, 1);
    EXPECT_EQ(Port.ComHandle, -1);
    EXPECT_TRUE(
        std::all_of(std::begin(Port.RxBuffer), std::end(Port.RxBuffer), [](uint8_t B) { return B == 0; }));
    // Once the frame is out, or with nothing sent since the open, there is nothing to wait for.
    OpenPort();
    ASSERT_TRUE(Port.Send(5));
    // The frame's 13 ticks pass before Close is called, so the time has to be counted from the
    // send and not from the close.
    Clock.Ticks += 13;
    Start = Clock.Ticks;
    Port.Close();
    EXPECT_LE(Elapsed(), 1u);
    // Opening again must forget the send of the previous session.
    OpenPort();
    Port.Close();
    EXPECT_LE(Elapsed(), 1u);
}

TEST_F(SerialFake, DestroyingAnOpenPortRunsTheCloseSequence) {
    // On the heap, so that the test picks the moment of destruction. The fixture's own port stays
    // closed, and the single close counted below belongs to this one.
    auto* P = new TCOMPort(nullptr);
    P->Name = "COMPort1";
    ASSERT_TRUE(P->Open());
    Start = Clock.Ticks;
    delete P;
    EXPECT_GE(Elapsed(), 100u);
    EXPECT_EQ(Dev.Closes, 1);
}

// With UsePM the port handles messages while it waits, and a handler may call back into the same
// port. Send and Receive each refuse to run inside themselves, yet either may run inside the
// other.
TEST_F(SerialFake, PumpedMessagesCannotNestSendOrReceive) {
    OpenPort();
    Port.UsePM = true;
    int Pumps = 0;
    std::vector<bool> NestedSends;
    std::vector<uint16_t> NestedReceives;
    bool Busy = false; // the nested calls pump too; only the outermost pump acts
    test::ScopedPumpHandler Pump([&] {
        // Busy is tested first, so pumps from nested calls are not counted. The limit of three
        // keeps the nested time-outs from adding up.
        if (Busy || ++Pumps > 3)
            return;
        Busy = true;
        NestedSends.push_back(Port.Send(1));
        NestedReceives.push_back(Port.Receive(8));
        Busy = false;
    });
    // Gives Send a drain loop to wait in, and with it a chance to pump.
    Dev.DrainQueries = 2;
    EXPECT_TRUE(Port.Send(1));
    // Inside Send: a nested Send is turned away, a Receive goes ahead (and times out here).
    ASSERT_GE(NestedSends.size(), 1u);
    EXPECT_FALSE(NestedSends[0]);
    Pumps = 0;
    NestedSends.clear();
    NestedReceives.clear();
    // Past the 200-tick limit, so the outer Receive keeps waiting and pumping. Its own result does
    // not matter here and is not checked.
    Dev.ArriveIn(400, {1, 2});
    Port.Receive(8);
    // Inside Receive: a nested Receive is turned away, a Send goes ahead.
    ASSERT_GE(NestedReceives.size(), 1u);
    EXPECT_EQ(NestedReceives[0], 0);
    EXPECT_TRUE(NestedSends[0]);
    // A flag left set would make the port turn away every later call of that kind.
    EXPECT_FALSE(Port.Sending);
    EXPECT_FALSE(Port.Receiving);
}

TEST_F(SerialFake, WithoutUsePMNothingIsPumped) {
    OpenPort();
    int Pumps = 0;
    test::ScopedPumpHandler Pump([&] { ++Pumps; });
    // No input is scripted, so this waits out its whole limit, the longest chance for a message to
    // be pumped.
    Port.Receive(8);
    Port.Send(1);
    EXPECT_EQ(Pumps, 0);
}

} // namespace
