// The client library on its own: link choice and its parsers, the stored link, the forms of a
// reading, the CSV writer, the summary and the read cadence.
#include "FakeSerial.h"
#include "TestSupport.h"
#include "client/BoardClient.h"
#include "client/LinkChoice.h"
#include "client/Readings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace vexo::test {
namespace {

// --- ParseUDPTarget ---
struct TargetRow {
    const char* Name;
    const char* Text;
    bool Ok;
    const char* Address; // when Ok
    uint16_t Port;       // when Ok
    const char* Message; // part of it, when not Ok
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TargetRow. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const TargetRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class ParseUDPTargetTest : public ::testing::TestWithParam<TargetRow> {};

TEST_P(ParseUDPTargetTest, ParsesOrLeavesTheChoiceAsItWas) {
    const TargetRow& Row = GetParam();
    TLinkChoice Choice;
    // Set to the kind the parser does not produce, so both outcomes can be told apart: a success
    // has to change it to UDP, and a failure that touched the choice before refusing the text
    // would show.
    Choice.Kind = TTransportKind::Serial;
    // The result is empty on success and otherwise holds the message. The choice is filled in
    // through the reference.
    const auto Error = ParseUDPTarget(Row.Text, Choice);
    if (Row.Ok) {
        ASSERT_FALSE(Error) << *Error;
        EXPECT_EQ(Choice.Kind, TTransportKind::UDP);
        EXPECT_EQ(Choice.Address, Row.Address);
        EXPECT_EQ(Choice.UDPPort, Row.Port);
        return;
    }
    // Has to be an ASSERT, since the next line dereferences the error.
    ASSERT_TRUE(Error);
    // The rows hold just a part of the message, so its further wording can change without breaking
    // them. The quoted text at its start pins down which part of the input was refused.
    EXPECT_NE(Error->find(Row.Message), std::string::npos) << *Error;
    EXPECT_EQ(Choice.Kind, TTransportKind::Serial);
    EXPECT_EQ(Choice.Address, "");
    EXPECT_EQ(Choice.UDPPort, DefaultUDPPort);
}

// An address alone takes port 5020. The row "::1" shows where the text is split: at the first
// colon, leaving '' as the address, and that is refused before the port is looked at. "1.2.3" is
// refused although some system parsers accept such short forms, and "+80" although a plain number
// conversion would take the sign.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseUDPTargetTest,
    ::testing::Values(TargetRow{"AddressAlone", "127.0.0.1", true, "127.0.0.1", 5020, ""},
                      TargetRow{"WithPort", "10.1.2.3:7", true, "10.1.2.3", 7, ""},
                      TargetRow{"HighestPort", "127.0.0.1:65535", true, "127.0.0.1", 65535, ""},
                      TargetRow{"LowestPort", "127.0.0.1:1", true, "127.0.0.1", 1, ""},
                      TargetRow{"Port0", "127.0.0.1:0", false, "", 0, "'0' is not a UDP port (1 to 65535)"},
                      TargetRow{"Port65536", "127.0.0.1:65536", false, "", 0, "'65536' is not a UDP port"},
                      TargetRow{"Port70000", "127.0.0.1:70000", false, "", 0, "'70000' is not a UDP port"},
                      TargetRow{"PortSigned", "127.0.0.1:+80", false, "", 0, "'+80' is not a UDP port"},
                      TargetRow{"PortTrailing", "127.0.0.1:80x", false, "", 0, "'80x' is not a UDP port"},
                      TargetRow{"PortEmpty", "127.0.0.1:", false, "", 0, "'' is not a UDP port"},
                      TargetRow{"HostName", "localhost", false, "", 0,
                                "'localhost' is not a dotted-decimal IPv4"},
                      TargetRow{"ThreeNumbers", "1.2.3", false, "", 0, "'1.2.3' is not a dotted-decimal"},
                      TargetRow{"OctetTooBig", "1.2.3.256", false, "", 0, "'1.2.3.256' is not"},
                      TargetRow{"Empty", "", false, "", 0, "'' is not a dotted-decimal"},
                      TargetRow{"IPv6", "::1", false, "", 0, "'' is not a dotted-decimal"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- The serial dialog's lists ---
TEST(LinkChoiceLists, BaudIndexOfEveryRateAndNoOther) {
    // The index is what the settings file stores for a rate, so it has to be the position in
    // BaudRates and not just some value.
    for (uint8_t I = 0; I < std::size(BaudRates); ++I)
        EXPECT_EQ(BaudIndexOf(BaudRates[I]), std::optional<uint8_t>(I)) << BaudRates[I];
    // 19201 lies next to the listed 19200, so a search for the nearest rate would fail here. 14400
    // and 230400 are real line speeds that the list does not offer.
    for (uint32_t Rate : {0u, 300u, 14400u, 19201u, 230400u})
        EXPECT_EQ(BaudIndexOf(Rate), std::nullopt) << Rate;
}

TEST(LinkChoiceLists, ParityAndStopBitsByName) {
    EXPECT_EQ(ParityIndexOf("none"), std::optional<uint8_t>(0));
    EXPECT_EQ(ParityIndexOf("odd"), std::optional<uint8_t>(1));
    EXPECT_EQ(ParityIndexOf("even"), std::optional<uint8_t>(2));
    // The match is exact: neither another case nor a first letter is enough. The empty text is
    // refused as well and does not fall back to "none".
    for (const char* Bad : {"", "mark", "space", "Even", "e"})
        EXPECT_EQ(ParityIndexOf(Bad), std::nullopt) << Bad;
    EXPECT_EQ(ParityName(2), "even");
    // An index outside the names gives "?" instead of reading past them. The stored parity 9
    // further down relies on this and is described as "8?1".
    EXPECT_EQ(ParityName(7), "?");
    EXPECT_EQ(StopBitsIndexOf("1"), std::optional<uint8_t>(0));
    EXPECT_EQ(StopBitsIndexOf("2"), std::optional<uint8_t>(2)); // index 1 is 1.5
    // "1.5" is refused although index 1 stands for it, so that setting cannot be chosen by name.
    for (const char* Bad : {"", "1.5", "0", "3", "one"})
        EXPECT_EQ(StopBitsIndexOf(Bad), std::nullopt) << Bad;
}

// --- StoredLink ---
struct StoredRow {
    const char* Name;
    const char* Ini; // nullptr: no file
    TTransportKind Kind;
    const char* Describe; // DescribeLink of the result
    // True where the settings lack the UDP mode key, even if other link keys are there, as in the
    // row ModeMissing.
    bool FirstRun;
};
void PrintTo(const StoredRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class StoredLinkTest : public ::testing::TestWithParam<StoredRow> {};

TEST_P(StoredLinkTest, ReadsTheWindowsKeysAndWritesNothing) {
    // Has to stand before the call of ToolSettingsFile(), because the path expected below is the
    // one inside this folder.
    ScopedConfigHome Config;
    // A null text and an empty one are different cases: the first leaves no file at all, the
    // second makes a file without keys. Both have to give the same link.
    if (GetParam().Ini)
        Config.SetIni(GetParam().Ini);
    const TLinkChoice Link = StoredLink(ToolSettingsFile());
    EXPECT_EQ(Link.Kind, GetParam().Kind);
    EXPECT_EQ(DescribeLink(Link), GetParam().Describe);
    EXPECT_EQ(Link.FirstRun, GetParam().FirstRun);
    // The source names the settings path even when there is no file at it.
    EXPECT_EQ(Link.Source, Config.IniPath());
    // Reading must leave no trace. An existing file has to keep its exact text, line ends
    // included, and where there was none the folder must still be empty, so not even a blank file
    // may appear.
    if (GetParam().Ini)
        EXPECT_EQ(Config.Ini(), GetParam().Ini);
    else
        EXPECT_TRUE(FolderEntries(Config.Dir()).empty());
}

// Section and key names match in any case, and "yes" turns UDP mode on as "1" does. Numbers that
// do not fit are not replaced by defaults: port 65536 comes out as 0, not 5020, and rate index 200
// and parity 9 are kept and described as they are. Keys that are absent do take defaults: COM1,
// 19200 baud, even parity, one stop bit.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredLinkTest,
    ::testing::Values(
        StoredRow{"NoFile", nullptr, TTransportKind::UDP, "udp 192.168.0.1:5020", true},
        StoredRow{"EmptyFile", "", TTransportKind::UDP, "udp 192.168.0.1:5020", true},
        StoredRow{"ModeMissing", "[DEFAULT]\r\nCOMPORT1_IPADDRESS=127.0.0.9\r\n", TTransportKind::UDP,
                  "udp 127.0.0.9:5020", true},
        StoredRow{
            "Udp",
            "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nCOMPORT1_UDPPORT=6000\r\n",
            TTransportKind::UDP, "udp 127.0.0.1:6000", false},
        StoredRow{"LowerCaseKeys", "[default]\r\ncomport1_udpmode=yes\r\ncomport1_udpport=65536\r\n",
                  TTransportKind::UDP, "udp 192.168.0.1:0", false},
        StoredRow{"Serial",
                  "[DEFAULT]\r\nCOMPORT1_UDPMODE=0\r\nCOMPORT1_PORT=/dev/ttyUSB0\r\nCOMPORT1_BAUD=8\r\n"
                  "COMPORT1_PARITY=1\r\nCOMPORT1_STOPBITS=2\r\n",
                  TTransportKind::Serial, "serial /dev/ttyUSB0 115200 8O2, quiet time 50 ms", false},
        StoredRow{"SerialDefaults", "[DEFAULT]\r\nCOMPORT1_UDPMODE=0\r\n", TTransportKind::Serial,
                  "serial COM1 19200 8E1, quiet time 50 ms", false},
        StoredRow{"SerialOddValues",
                  "[DEFAULT]\r\nCOMPORT1_UDPMODE=0\r\nCOMPORT1_BAUD=200\r\nCOMPORT1_PARITY=9\r\n",
                  TTransportKind::Serial, "serial COM1 rate index 200 8?1, quiet time 50 ms", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(StoredLink, ApplyLinkDetachesThePortFromTheFile) {
    ScopedConfigHome Config;
    TCOMPort Port(nullptr);
    // The port is given a file first, as otherwise the empty name at the end would prove nothing
    // about ApplyLink.
    Port.IniFileName = Config.IniPath();
    TLinkChoice Link;
    // An empty result means the text was parsed. The ASSERT stops the test here if not, since a
    // default choice would make the rest meaningless.
    ASSERT_FALSE(ParseUDPTarget("127.0.0.1:9", Link));
    ApplyLink(Link, Port);
    Port.SetUDPMode(false); // a mode change writes the settings, where there is a file
    // Asks for a write outright, in case the mode change above did not lead to one. With no file
    // name there is nowhere to write, so no file may appear.
    Port.WriteSettings();
    EXPECT_FALSE(Config.IniExists());
    EXPECT_TRUE(Port.IniFileName.empty());
}

TEST(StoredLink, AChoiceNeverFilledInOpensNothing) {
    ScopedConfigHome Config;
    for (const TTransportKind Kind : {TTransportKind::UDP, TTransportKind::Serial}) {
        // A new port for each kind, so that the failure of the first cannot carry over into the
        // second.
        TCOMPort Port(nullptr);
        TLinkChoice Link;
        Link.Kind = Kind;
        // Only the kind is set; address and port name are still empty. For UDP the empty text
        // fails as an address, for serial it gets as far as the system, which refuses to open it.
        ApplyLink(Link, Port);
        // Failing to open the link comes back as a status with a cause, so a caller has one result
        // to look at whether the open or the exchange went wrong.
        const TADCRead Read = ReadADCs(Port);
        EXPECT_EQ(Read.Status, TReadStatus::LinkFailed);
        EXPECT_EQ(Read.Failure.Cause,
                  Kind == TTransportKind::UDP ? TLinkCause::AddressNotIPv4 : TLinkCause::System)
            << DescribeLinkFailure(Read.Failure);
    }
}

// --- Late replies, on a scripted line against the fake tick counter ---
struct LateRow {
    const char* Name;
    // How long the reader may wait for an answer still owed before it sends the next request; 0
    // turns the wait off.
    uint32_t WindowMs;
    uint16_t Late;     // counted by the read after the one that timed out
    int16_t FirstADC1; // what that read gives: 2 its own answer, 1 the late one
};
void PrintTo(const LateRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class LateReplyTest : public ::testing::TestWithParam<LateRow> {
protected:
    // The order matters. The fake clock has to be in place before the port takes any time from it,
    // the settings before Open, and the name too, because the keys of COMPort1 begin with
    // COMPORT1_.
    void SetUp() override {
        Clock.Install();
        Config.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=0\r\nCOMPORT1_PORT=COM3\r\n");
        Port.Name = "COMPort1";
        ASSERT_TRUE(Port.Open());
        // The times in the tests below are worked out from these two: a read that gets nothing
        // gives up after 200 ms, so an answer at 250 ms is late by 50.
        Port.TimeOut = 200;
        Port.ShortTimeOut = 50;
    }
    // A complete, well-formed reply in which ADC1 alone tells one reply from another. A late reply
    // is thus as valid as the right one, and nothing but its time gives it away.
    static FakeSerial::Bytes Reply(int16_t Adc1) {
        const TADCReply R = EncodeADCReply({Adc1, 0, 0, 0});
        return {R.begin(), R.end()};
    }
    // The members depend on each other in this order. Dev holds a reference to Clock, and Port is
    // declared last so that it is destroyed first, while the fake line and the settings folder
    // still exist.
    ScopedConfigHome Config;
    FakeTickClock Clock{1000, 0, 1};
    FakeSerial Dev{Clock};
    TCOMPort Port{nullptr};
};

// The first request is answered 250 ms after it went, 50 ms after its read timed out; the
// second 400 ms after the first, once any wait for the late answer is over.
TEST_P(LateReplyTest, TheAnswerOfAReadThatTimedOutIsDroppedWithinTheWindow) {
    TADCReader Reader(GetParam().WindowMs);
    // The clock does not start at zero, so elapsed time has to be taken as a difference.
    const uint32_t Start = Clock.Ticks;
    // Both replies are scheduled before the first read, counted from now. The second read
    // therefore cannot influence when its answer comes, which makes the outcome depend on the
    // window alone.
    Dev.ArriveIn(250, Reply(1));
    Dev.ArriveIn(400, Reply(2));
    const TADCRead First = Reader.Read(Port);
    EXPECT_EQ(First.Status, TReadStatus::Timeout);
    EXPECT_EQ(First.Late, 0);
    // With a window of 200 this read begins at about 200 ms, drops the reply that comes at 250,
    // then sends its own request and gets the reply of 400 ms. With 0 it sends at once and takes
    // the reply of 250 ms for its own.
    const TADCRead Second = Reader.Read(Port);
    ASSERT_EQ(Second.Status, TReadStatus::Ok);
    EXPECT_EQ(Second.Late, GetParam().Late);
    EXPECT_EQ(Second.Values[0], GetParam().FirstADC1);
    // One request per read: dropping a late reply neither repeats a request nor sends an extra
    // one.
    EXPECT_EQ(Dev.Written.size(), 2u);
    // The bound is 550 ms. For the row Wider, sitting out the full 5000 ms window would go far
    // beyond it, so the wait has to end on the late reply and not on the clock.
    if (GetParam().Late) {
        EXPECT_LT(Clock.Ticks - Start, 250u + 50u + 200u + 50u) << "the wait ends when the late reply is in";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, LateReplyTest,
                         ::testing::Values(LateRow{"TheTimeout", 200, 1, 2}, LateRow{"Wider", 5000, 1, 2},
                                           LateRow{"Off", 0, 0, 1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A plain test on a parameterised fixture: it runs once and no row is set, so GetParam() must not
// be called here or in SetUp.
TEST_F(LateReplyTest, AnAnsweredReadOwesNothingAndTheNextOneGoesAtOnce) {
    TADCReader Reader(200);
    const uint32_t Start = Clock.Ticks;
    Dev.ArriveIn(10, Reply(1));
    ASSERT_EQ(Reader.Read(Port).Status, TReadStatus::Ok);
    const uint32_t Between = Clock.Ticks;
    Dev.ArriveIn(10, Reply(2));
    const TADCRead Second = Reader.Read(Port);
    ASSERT_EQ(Second.Status, TReadStatus::Ok);
    EXPECT_EQ(Second.Late, 0);
    EXPECT_EQ(Second.Values[0], 2);
    // Exact equality works because the clock is a fake: the two reads do the same steps with a
    // reply after 10 ms, so even one extra tick of waiting would show.
    EXPECT_EQ(Clock.Ticks - Between, Between - Start) << "as long as the first: no wait before it";
}

// --- The forms of a reading ---
TEST(Readings, OneReadAsTextAndJson) {
    const TADCValues Values{-1, -32768, 1, 1023};
    EXPECT_EQ(ADCText(Values), "ADC1=-1 ADC2=-32768 ADC3=1 ADC4=1023");
    EXPECT_EQ(ADCJson(Values), "{\"adc\":[-1,-32768,1,1023]}");
}

struct ReadingRow {
    const char* Name;
    // In order: milliseconds since the start, status, the four values, and the UTC time in
    // milliseconds since 1970. A row that leaves the last one out gets 0.
    TReading Reading;
    const char* Text;
    const char* Json;
    const char* Csv;
};
void PrintTo(const ReadingRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class ReadingFormsTest : public ::testing::TestWithParam<ReadingRow> {};

TEST_P(ReadingFormsTest, TextJsonAndCsv) {
    EXPECT_EQ(ReadingText(GetParam().Reading), GetParam().Text);
    EXPECT_EQ(ReadingJson(GetParam().Reading), GetParam().Json);
    EXPECT_EQ(ReadingCsv(GetParam().Reading), GetParam().Csv);
}

// Times are printed in seconds with three decimals, so 70 becomes 0.070. The nines in the row
// Timeout must appear nowhere: a failed read gives no values in text, null in JSON and four empty
// fields in CSV, which keeps the later columns in place. Wrong length and a failed link both read
// "error".
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadingFormsTest,
    ::testing::Values(ReadingRow{"Ok",
                                 {12345, TReadStatus::Ok, {-1, -32768, 1, 1023}, 1797828912345},
                                 "12.345 ADC1=-1 ADC2=-32768 ADC3=1 ADC4=1023",
                                 R"({"time_s":12.345,"adc":[-1,-32768,1,1023],"status":"ok"})",
                                 "12.345,-1,-32768,1,1023,ok,2026-12-21T04:55:12.345Z"},
                      ReadingRow{"AtStart",
                                 {0, TReadStatus::Ok, {0, 0, 0, 32767}},
                                 "0.000 ADC1=0 ADC2=0 ADC3=0 ADC4=32767",
                                 R"({"time_s":0.000,"adc":[0,0,0,32767],"status":"ok"})",
                                 "0.000,0,0,0,32767,ok,1970-01-01T00:00:00.000Z"},
                      ReadingRow{"Timeout",
                                 {1005, TReadStatus::Timeout, {9, 9, 9, 9}, 951782400999},
                                 "1.005 timeout",
                                 R"({"time_s":1.005,"adc":null,"status":"timeout"})",
                                 "1.005,,,,,timeout,2000-02-29T00:00:00.999Z"},
                      ReadingRow{"WrongLength",
                                 {70, TReadStatus::WrongLength, {}, 4102444799000},
                                 "0.070 error",
                                 R"({"time_s":0.070,"adc":null,"status":"error"})",
                                 "0.070,,,,,error,2099-12-31T23:59:59.000Z"},
                      ReadingRow{"LinkFailed",
                                 {3600000, TReadStatus::LinkFailed, {}},
                                 "3600.000 error",
                                 R"({"time_s":3600.000,"adc":null,"status":"error"})",
                                 "3600.000,,,,,error,1970-01-01T00:00:00.000Z"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Readings, JsonStringEscapesWhatJsonMust) {
    EXPECT_EQ(JsonString("/dev/ttyUSB0"), "\"/dev/ttyUSB0\"");
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString(std::string("\n\t\x01", 3)), "\"\\u000a\\u0009\\u0001\"");
    // The two bytes of the UTF-8 letter pass through unchanged; escaping each byte by itself would
    // yield two wrong characters.
    EXPECT_EQ(JsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

// Texts and JSON merge the last two outcomes into "error"; a script can still tell them apart by 3
// and 4. None of the four gives 2.
TEST(Readings, ExitStatusOfEachOutcome) {
    EXPECT_EQ(ExitStatusOf(TReadStatus::Ok), 0);
    EXPECT_EQ(ExitStatusOf(TReadStatus::Timeout), 1);
    EXPECT_EQ(ExitStatusOf(TReadStatus::WrongLength), 3);
    EXPECT_EQ(ExitStatusOf(TReadStatus::LinkFailed), 4);
}

// --- Summary ---
TEST(ReadingSummary, CountsAndPerChannelFigures) {
    TReadingSummary S;
    S.Add({0, TReadStatus::Ok, {-1, 10, 0, 1023}});
    S.Add({1, TReadStatus::Timeout, {500, 500, 500, 500}}); // values of a failed read do not count
    S.Add({2, TReadStatus::Ok, {-3, 20, 0, -32768}});
    S.Add({3, TReadStatus::WrongLength, {}});
    S.Add({4, TReadStatus::Ok, {2, 33, 0, 32767}});
    S.AddLate(1); // a dropped late reply is no read of its own
    EXPECT_EQ(S.Reads(), 5u);
    EXPECT_EQ(S.Successes(), 3u);
    EXPECT_EQ(S.Timeouts(), 1u);
    EXPECT_EQ(S.Errors(), 1u);
    // The last failure stays on record although a successful read came after it.
    EXPECT_EQ(S.LastFailure(), TReadStatus::WrongLength);
    // ADC1 is (-1 - 3 + 2) / 3 = -0.67, shown as -0.7, and ADC4 is (1023 - 32768 + 32767) / 3 =
    // 340.67, shown as 340.7. Had the failed read counted, the maximum of ADC1 would be 500.
    EXPECT_EQ(S.Text(), "reads 5, timeouts 1, errors 1, late 1\n"
                        "ADC1 min -3 mean -0.7 max 2\n"
                        "ADC2 min 10 mean 21.0 max 33\n"
                        "ADC3 min 0 mean 0.0 max 0\n"
                        "ADC4 min -32768 mean 340.7 max 32767\n");
}

TEST(ReadingSummary, WithoutASuccessfulRead) {
    TReadingSummary S;
    // With no successful read there is nothing to divide by and no minimum to show, so the channel
    // lines say so instead of giving zeros.
    EXPECT_EQ(S.Text(),
              "reads 0, timeouts 0, errors 0, late 0\nADC1 no values\nADC2 no values\nADC3 no values\n"
              "ADC4 no values\n");
    S.Add({0, TReadStatus::Timeout, {}});
    S.Add({1, TReadStatus::LinkFailed, {}});
    EXPECT_EQ(S.LastFailure(), TReadStatus::LinkFailed);
    // The first 39 characters are the whole first line, its line end and the A of the first
    // channel line. A failed link counts as an error.
    EXPECT_EQ(S.Text().substr(0, 39), "reads 2, timeouts 1, errors 1, late 0\nA");
}

TEST(ReadingSummary, ExtremesAcrossManyReadsDoNotOverflow) {
    TReadingSummary S;
    // The sums reach 3,276,700,000 and -3,276,800,000, both outside a 32-bit signed integer, which
    // would wrap and give a wrong mean.
    for (int I = 0; I < 100000; ++I)
        S.Add({0, TReadStatus::Ok, {32767, -32768, 32767, -32768}});
    EXPECT_DOUBLE_EQ(S.Mean(0), 32767.0);
    EXPECT_DOUBLE_EQ(S.Mean(1), -32768.0);
}

// --- Cadence ---
struct CadenceRow {
    const char* Name;
    uint64_t Interval;
    std::vector<uint64_t> Ends; // when each read ended
    std::vector<uint64_t> Due;  // when the next one is then due
};
void PrintTo(const CadenceRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}
class CadenceTest : public ::testing::TestWithParam<CadenceRow> {};

TEST_P(CadenceTest, StartToStart) {
    TCadence Cadence(GetParam().Interval);
    EXPECT_EQ(Cadence.Due(), 0u);
    std::vector<uint64_t> Due;
    // The ends have to be passed in order, because each due time is worked out from the one
    // before.
    for (uint64_t End : GetParam().Ends)
        Due.push_back(Cadence.Advance(End));
    EXPECT_EQ(Due, GetParam().Due);
}

// Each expected time is the later of the last due time plus the interval and the end of the read.
// In TimeoutOverruns, 100 + 100 = 200 has passed by 301, so 301 is due; then 301 + 100 = 401.
// Starts that were missed are not made up for.
INSTANTIATE_TEST_SUITE_P(Reads, CadenceTest,
                         ::testing::Values(
                             // Quick replies: every 100 ms from the start, whatever each reply took.
                             CadenceRow{"QuickReplies", 100, {3, 101, 250}, {100, 200, 300}},
                             // A 200 ms time-out overruns the next start: the read after it starts at once,
                             // and the cadence goes on from there.
                             CadenceRow{"TimeoutOverruns", 100, {2, 301, 303}, {100, 301, 401}},
                             // A read that ends exactly on the next start keeps the cadence.
                             CadenceRow{"EndsOnTheNextStart", 100, {100, 200}, {100, 200}},
                             CadenceRow{"AsFastAsTheLinkAllows", 0, {1, 2, 205, 206}, {1, 2, 205, 206}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- CSV writer ---
TEST(CsvWriter, HeaderRowsAndEverythingThereAfterClose) {
    TempDir Dir;
    TCsvWriter W;
    ASSERT_TRUE(W.Open(Dir / "a.csv")) << W.Error();
    EXPECT_TRUE(W.Write({0, TReadStatus::Ok, {1, 2, 3, 4}, 1797828912345}));
    EXPECT_TRUE(W.Write({100, TReadStatus::Timeout, {}, 1797828912445}));
    EXPECT_TRUE(W.Close());
    EXPECT_EQ(ReadFile(Dir / "a.csv"), "time_s,adc1,adc2,adc3,adc4,status,utc\n"
                                       "0.000,1,2,3,4,ok,2026-12-21T04:55:12.345Z\n"
                                       "0.100,,,,,timeout,2026-12-21T04:55:12.445Z\n");
}

TEST(CsvWriter, RowsReachTheFileOnceASecondHasPassed) {
    TempDir Dir;
    TCsvWriter W;
    ASSERT_TRUE(W.Open(Dir / "b.csv"));
    EXPECT_TRUE(W.Write({500, TReadStatus::Ok, {1, 1, 1, 1}}));
    // The file exists by now but is empty: even the header waits in the buffer.
    EXPECT_EQ(ReadFile(Dir / "b.csv"), ""); // still buffered
    // No real time passes here, so the second is measured on the times of the readings. It runs
    // from zero and not from the first row, as the two rows are just 500 ms apart.
    EXPECT_TRUE(W.Write({1000, TReadStatus::Ok, {2, 2, 2, 2}}));
    EXPECT_EQ(ReadFile(Dir / "b.csv"),
              "time_s,adc1,adc2,adc3,adc4,status,utc\n0.500,1,1,1,1,ok,1970-01-01T00:00:00.000Z\n"
              "1.000,2,2,2,2,ok,1970-01-01T00:00:00.000Z\n");
}

TEST(CsvWriter, FileThatCannotBeCreatedSaysWhy) {
    TempDir Dir;
    TCsvWriter W;
    // The folder in the path does not exist and Open does not create it.
    EXPECT_FALSE(W.Open(Dir / "missing/c.csv"));
    EXPECT_EQ(W.Error(), "No such file or directory");
    EXPECT_FALSE(W.IsOpen());
    // Writing without an open file reports failure and does nothing else, so a caller may ignore a
    // failed Open until the first row.
    EXPECT_FALSE(W.Write({0, TReadStatus::Ok, {}}));
}

TEST(CsvWriter, FullDiskIsReportedByClose) {
    TempDir Dir;
    // The size limit and the signal setting hold for the whole process, so they are made in a
    // child, where they cannot reach the other tests. Each step that can fail returns its own
    // number, which then appears in the failed comparison below.
    const int Status = RunInChild([&] {
        // By default this signal ends the process when a file grows past its limit. Ignored, the
        // write fails with an error instead, as it would on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit Limit{100, 100}; // bytes: the header and two rows
        if (setrlimit(RLIMIT_FSIZE, &Limit) != 0)
            return 10;
        TCsvWriter W;
        if (!W.Open(Dir / "d.csv"))
            return 11;
        // The header and 20 rows come to 1118 bytes, well over the limit. All times stay below one
        // second, so no flush falls due by time and the results of Write are left unchecked; the
        // failure has to come out at Close.
        for (uint64_t T = 0; T < 20; ++T)
            (void)W.Write({T, TReadStatus::Ok, {1000, 1000, 1000, 1000}});
        if (W.Close())
            return 12;
        // The reason is still there after Close has failed, in the words of the system.
        return W.Error() == "File too large" ? 0 : 13;
    });
    EXPECT_EQ(Status, 0);
}

} // namespace
} // namespace vexo::test
