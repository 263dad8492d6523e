// What the command-line client and the monitor share, on Windows: the link from the tool's
// settings file in the "AppData" folder, the parsing of a UDP target, and the CSV writer.
#include "client/LinkChoice.h"
#include "client/Readings.h"
#include "platform/TerminationSignals.h"
#include "tests/TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <windows.h>

using namespace vexo;

namespace {

// Takes links from settings files and typed targets, writes CSV rows and raises a real Ctrl+C,
// checking what comes back. The settings tests make a ScopedConfigHome first, because
// ToolSettingsFile then gives a path inside its folder. StoredLink and ParseUDPTarget both deliver
// a TLinkChoice, whose fields are compared one by one.
TEST(ClientOnWindows, ToolSettingsFileIsTheWindowsInTheAppDataFolder) {
    const test::ScopedConfigHome Home("vexo-cli");
    EXPECT_EQ(ToolSettingsFile(), Home.Dir() + "\\vexo-test.ini");
}

TEST(ClientOnWindows, StoredLinkIsReadAndNeverWritten) {
    const test::ScopedConfigHome Home("vexo-cli");
    const std::string Ini = ToolSettingsFile();
    // BAUD is an index, not a rate: the serial port tests open a port with the same 8 and get
    // 115200 baud.
    const std::string Bytes = "[DEFAULT]\r\nCOMPORT1_UDPMODE=0\r\nCOMPORT1_PORT=COM12\r\nCOMPORT1_BAUD=8\r\n"
                              "COMPORT1_PARITY=0\r\nCOMPORT1_STOPBITS=2\r\n";
    test::WriteFile(Ini, Bytes);
    const TLinkChoice C = StoredLink(Ini);
    EXPECT_EQ(C.Kind, TTransportKind::Serial);
    EXPECT_EQ(C.Device, "COM12");
    EXPECT_EQ(C.BaudIndex, 8);
    EXPECT_EQ(C.Source, Ini);
    // A rewrite that changed the layout, the key order or the line ends would show here, even with
    // the same settings.
    EXPECT_EQ(test::ReadFile(Ini), Bytes);
}

TEST(ClientOnWindows, MissingSettingsFileGivesTheFirstRunsLinkAndMakesNoFile) {
    const test::ScopedConfigHome Home("vexo-cli");
    const TLinkChoice C = StoredLink(ToolSettingsFile());
    EXPECT_TRUE(C.FirstRun);
    EXPECT_EQ(C.Kind, TTransportKind::UDP); // as the window's first run stores it
    EXPECT_EQ(C.Address, "192.168.0.1");
    EXPECT_FALSE(test::ReadFile(ToolSettingsFile()));
}

// Address and Port are what the choice must hold after the call, also when Ok is false: a refused
// target leaves an empty address and 5020.
struct TargetCase {
    const char* Name;
    const char* Text;
    bool Ok;
    const char* Address;
    uint16_t Port;
};
class UdpTarget : public ::testing::TestWithParam<TargetCase> {};
TEST_P(UdpTarget, IsDottedIPv4WithAnOptionalPort) {
    const TargetCase& C = GetParam();
    TLinkChoice Choice;
    const auto Error = ParseUDPTarget(C.Text, Choice);
    EXPECT_EQ(!Error, C.Ok) << Error.value_or("");
    EXPECT_EQ(Choice.Address, C.Address);
    EXPECT_EQ(Choice.UDPPort, C.Port);
}
INSTANTIATE_TEST_SUITE_P(Table, UdpTarget,
                         ::testing::Values(TargetCase{"AddressAndPort", "127.0.0.1:6000", true, "127.0.0.1",
                                                      6000},
                                           TargetCase{"AddressAlone", "10.0.0.2", true, "10.0.0.2", 5020},
                                           TargetCase{"HostName", "localhost:6000", false, "", 5020},
                                           TargetCase{"PortZero", "127.0.0.1:0", false, "", 5020}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ClientOnWindows, CsvFileHasWindowsLineEnds) {
    test::TempDir Tmp;
    TCsvWriter W;
    ASSERT_TRUE(W.Open(Tmp / "r.csv")) << W.Error();
    // Times are in milliseconds: 1234 becomes 1.234 in time_s, and the UTC value's last three
    // digits become .345.
    EXPECT_TRUE(W.Write({1234, TReadStatus::Ok, {1, -2, 3, 1023}, 1797828912345}));
    // Without readings the four ADC fields stay empty but keep their commas, so status and utc
    // remain in their columns.
    EXPECT_TRUE(W.Write({1500, TReadStatus::Timeout, {}, 1797828912611}));
    EXPECT_TRUE(W.Close());
    // A text file on Windows ends its lines with CR LF, as spreadsheet programs there expect.
    EXPECT_EQ(test::ReadFile(Tmp / "r.csv"),
              "time_s,adc1,adc2,adc3,adc4,status,utc\r\n1.234,1,-2,3,1023,ok,2026-12-21T04:55:12.345Z\r\n"
              "1.500,,,,,timeout,2026-12-21T04:55:12.611Z\r\n");
}

TEST(ClientOnWindows, CsvFileThatCannotBeMadeSaysWhy) {
    test::TempDir Tmp;
    TCsvWriter W;
    EXPECT_FALSE(W.Open(Tmp / "missing\\r.csv"));
    EXPECT_FALSE(W.Error().empty());
}

TEST(SignalsOnWindows, CtrlCIsATerminationRequest) {
    const int Event = CatchTerminationSignals();
    ASSERT_NE(Event, -1);
    EXPECT_EQ(TakeTerminationSignal(), 0);
    // Group 0 sends Ctrl+C to the processes on this console, this one included. The handler must
    // be in place by now, or the default one would end the test program.
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        GTEST_SKIP() << "no console to send Ctrl+C to (Wine without a terminal); the end-to-end test "
                        "stops vexo-board.exe with SIGINT, which Wine turns into Ctrl+C";
    // The handler runs on a thread of its own; the event says when it has.
    EXPECT_EQ(WaitForSingleObject(LongToHandle(Event), 5000), WAIT_OBJECT_0);
    // Taking the signal clears it, so the second call gives 0.
    EXPECT_EQ(TakeTerminationSignal(), SIGINT);
    EXPECT_EQ(TakeTerminationSignal(), 0);
    ReleaseTerminationSignals();
}

} // namespace
