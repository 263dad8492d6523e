// The port's ten link settings in the settings file.
#include "port/KCOMPort.h"

#include "tests/TestSupport.h"

#include "platform/Errors.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// The port's header leaves the system's socket headers to the platform layer.
#ifdef IPPROTO_UDP
#error "port/KCOMPort.h brings in the system's socket headers"
#endif

using namespace vexo;

namespace {

// The section line and ten keys, byte for byte with their CRLF ends, in the order a port writes
// them when none is stored yet. UDPMODE=1 is the only value that differs from the defaults,
// because the switch to UDP is what causes the write.
const char* const FirstRunLines = "[DEFAULT]\r\n"
                                  "COMPORT1_PORT=COM1\r\n"
                                  "COMPORT1_BAUD=5\r\n"
                                  "COMPORT1_PARITY=2\r\n"
                                  "COMPORT1_STOPBITS=0\r\n"
                                  "COMPORT1_UDPMODE=1\r\n"
                                  "COMPORT1_IPADDRESS=192.168.0.1\r\n"
                                  "COMPORT1_UDPPORT=5020\r\n"
                                  "COMPORT1_PROTOCOLL=0\r\n"
                                  "COMPORT1_ID=1\r\n"
                                  "COMPORT1_DATAALIGNMENT=1\r\n";

// The name is set after the base constructor has run, and must be there before the settings are
// first read: its upper-case form starts each key, so COMPort1 looks for COMPORT1_BAUD.
struct Named : TCOMPort {
    explicit Named(const char* N) : TCOMPort(nullptr) { Name = N; }
};

// SetUDPMode takes the stored settings first. With no file these are the defaults, whose mode is
// not UDP, so the call is a real change and writes all ten values, not just the mode.
TEST(PortSettings, FirstSwitchToUdpWritesTheElevenLines) {
    test::ScopedConfigHome Home;
    Named Port("COMPort1");
    Port.SetUDPMode(true);
    EXPECT_EQ(Home.Ini(), FirstRunLines);
    EXPECT_FALSE(Port.Active()) << "switching the mode does not open the link";
    EXPECT_TRUE(Port.GetUDPMode());
}

// A missing file is a completed read: the defaults go into the fields and SettingsLoaded is set.
TEST(PortSettings, DefaultsWhenNothingIsStored) {
    test::ScopedConfigHome Home;
    Named Port("COMPort1");
    Port.ReadSettings();
    EXPECT_TRUE(Port.SettingsLoaded);
    EXPECT_EQ(Port.PortName, "COM1");
    EXPECT_EQ(Port.BaudIndex, 5);
    EXPECT_EQ(Port.ParityIndex, 2);
    EXPECT_EQ(Port.StopBitsIndex, 0);
    EXPECT_FALSE(Port.GetUDPMode());
    EXPECT_EQ(Port.IPAddress, "192.168.0.1");
    EXPECT_EQ(Port.UDPPort, 5020);
    EXPECT_EQ(Port.ModProtocoll, mpRTU);
    EXPECT_EQ(Port.ModAddr, 1);
    EXPECT_EQ(Port.ModByteOrder, boBigEndian);
    EXPECT_FALSE(Home.IniExists()) << "reading creates no file";
}

// One stored line and a check of the field it sets; the nine other settings have no line and are
// not looked at.
struct StoredCase {
    const char* Name;
    const char* Line;
    std::function<bool(TCOMPort&)> Check;
};
void PrintTo(const StoredCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class StoredValue : public ::testing::TestWithParam<StoredCase> {};

// The section is spelled [Default] here, so each case also needs the section to be found whatever
// its letter case.
TEST_P(StoredValue, ReadsAs) {
    test::ScopedConfigHome Home;
    Home.SetIni(std::string("[Default]\r\n") + GetParam().Line + "\r\n");
    Named Port("COMPort1");
    Port.ReadSettings();
    EXPECT_TRUE(GetParam().Check(Port)) << GetParam().Line;
}

// Numbers are cut to the width of their field: 257 is 256 + 1 and leaves 1, an ID of -1 becomes
// 255, and a UDP port keeps 16 bits, so 65536 gives 0 and -1 gives 65535. A $ marks hex: $139D is
// 5021. Text that is no number gives the default, 5 for the baud index. For the mode, "yes" and an
// empty value both count as on, though the default is off. Strings keep their blanks, and an empty
// port name is not replaced by COM1.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredValue,
    ::testing::Values(
        StoredCase{"lower_case_key", "comport1_baud=3", [](TCOMPort& P) { return P.BaudIndex == 3; }},
        StoredCase{"baud_low_bits", "COMPORT1_BAUD=261", [](TCOMPort& P) { return P.BaudIndex == 5; }},
        StoredCase{"id_minus_one", "COMPORT1_ID=-1", [](TCOMPort& P) { return P.ModAddr == 255; }},
        StoredCase{"udpport_wraps", "COMPORT1_UDPPORT=65536", [](TCOMPort& P) { return P.UDPPort == 0; }},
        StoredCase{"udpport_negative", "COMPORT1_UDPPORT=-1", [](TCOMPort& P) { return P.UDPPort == 65535; }},
        StoredCase{"udpport_hex", "COMPORT1_UDPPORT=$139D", [](TCOMPort& P) { return P.UDPPort == 5021; }},
        StoredCase{"baud_not_a_number", "COMPORT1_BAUD=abc", [](TCOMPort& P) { return P.BaudIndex == 5; }},
        StoredCase{"udpmode_zero", "COMPORT1_UDPMODE=0", [](TCOMPort& P) { return !P.GetUDPMode(); }},
        StoredCase{"udpmode_yes", "COMPORT1_UDPMODE=yes", [](TCOMPort& P) { return P.GetUDPMode(); }},
        StoredCase{"udpmode_empty", "COMPORT1_UDPMODE=", [](TCOMPort& P) { return P.GetUDPMode(); }},
        StoredCase{"empty_port_name_kept", "COMPORT1_PORT=", [](TCOMPort& P) { return P.PortName.empty(); }},
        StoredCase{"port_name_as_stored", "COMPORT1_PORT= /dev/ttyUSB0 ",
                   [](TCOMPort& P) { return P.PortName == " /dev/ttyUSB0 "; }},
        StoredCase{"address_as_stored", "COMPORT1_IPADDRESS=10.0.0.9 ",
                   [](TCOMPort& P) { return P.IPAddress == "10.0.0.9 "; }},
        StoredCase{"protocol_low_bits", "COMPORT1_PROTOCOLL=257",
                   [](TCOMPort& P) { return P.ModProtocoll == mpASCIIOmega; }},
        StoredCase{"alignment", "COMPORT1_DATAALIGNMENT=0",
                   [](TCOMPort& P) { return P.ModByteOrder == boLittleEndian; }},
        StoredCase{"other_name_ignored", "COMPORT2_BAUD=1", [](TCOMPort& P) { return P.BaudIndex == 5; }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// With no name before it the key keeps its underscore, so the port reads and writes _PORT, _BAUD
// and so on.
TEST(PortSettings, NamelessPortUsesBareSuffixes) {
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\n_PORT=COM7\r\n");
    Named Port("");
    Port.ReadSettings();
    EXPECT_EQ(Port.PortName, "COM7");
    Port.WriteSettings();
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the file and leaves the rest open.
    EXPECT_EQ(Home.Ini().rfind("[DEFAULT]\r\n_PORT=COM7\r\n_BAUD=5\r\n_PARITY=2\r\n", 0), 0u);
}

// The first read sets SettingsLoaded, and later calls then leave the fields alone: the 7 put in
// the file afterwards does not replace the 3.
TEST(PortSettings, ReadOnlyOnce) {
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_BAUD=3\r\n");
    Named Port("COMPort1");
    Port.ReadSettings();
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_BAUD=7\r\n");
    Port.ReadSettings();
    EXPECT_TRUE(Port.GetUDPMode() == false && Port.BaudIndex == 3);
}

// The two keys already stored keep their places, UDPPORT before PORT, and the eight missing ones
// follow in writing order. Section names and keys come out in upper case, the two blank lines
// shrink to one, and lines that are not the port's keep their values.
TEST(PortSettings, WriteAlwaysRewritesAllTenInPlaceAndKeepsTheRest) {
    test::ScopedConfigHome Home;
    Home.SetIni("[Other]\r\nX=1\r\n\r\n\r\n[Default]\r\nMAINFORMTOP=5\r\ncomport1_udpport=6000\r\n"
                "COMPORT1_PORT=COM3\r\n");
    Named Port("COMPort1");
    Port.ReadSettings();
    Port.WriteSettings();
    EXPECT_EQ(Home.Ini(),
              "[OTHER]\r\nX=1\r\n\r\n[DEFAULT]\r\nMAINFORMTOP=5\r\nCOMPORT1_UDPPORT=6000\r\n"
              "COMPORT1_PORT=COM3\r\nCOMPORT1_BAUD=5\r\nCOMPORT1_PARITY=2\r\nCOMPORT1_STOPBITS=0\r\n"
              "COMPORT1_UDPMODE=0\r\nCOMPORT1_IPADDRESS=192.168.0.1\r\nCOMPORT1_PROTOCOLL=0\r\n"
              "COMPORT1_ID=1\r\nCOMPORT1_DATAALIGNMENT=1\r\n");
}

TEST(PortSettings, SetUDPModeToTheModeInForceWritesNothingAndLeavesTheLinkOpen) {
    test::ScopedConfigHome Home;
    // A write would show in these bytes: it would put the lower-case key in upper case and add the
    // seven missing keys.
    const std::string Stored =
        "[DEFAULT]\r\ncomport1_udpmode=1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nCOMPORT1_UDPPORT=9\r\n";
    Home.SetIni(Stored);
    Named Port("COMPort1");
    Port.SetUDPMode(true); // the first read of the settings finds the mode in force
    EXPECT_EQ(Home.Ini(), Stored);
    // UDP has no handshake, so the link opens with nobody listening on port 9.
    ASSERT_TRUE(Port.Open());
    const int Socket = Port.Socket;
    Port.SetUDPMode(true);
    EXPECT_TRUE(Port.Active());
    EXPECT_EQ(Port.Socket, Socket);
    EXPECT_EQ(Home.Ini(), Stored);
}

TEST(PortSettings, SetUDPModeToTheOtherModeClosesAndWrites) {
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nCOMPORT1_UDPPORT=9\r\n");
    Named Port("COMPort1");
    // Open loads the settings itself; without the stored UDP mode the next call would be no
    // change.
    ASSERT_TRUE(Port.Open());
    Port.SetUDPMode(false);
    EXPECT_FALSE(Port.Active());
    EXPECT_EQ(Port.Socket, -1);
    EXPECT_NE(Home.Ini().find("COMPORT1_UDPMODE=0\r\n"), std::string::npos);
    // This key was not in the stored file and is the last of the ten, so finding it shows that the
    // whole set was written.
    EXPECT_NE(Home.Ini().find("COMPORT1_DATAALIGNMENT=1\r\n"), std::string::npos);
}

// A settings file that cannot be read: the error reaches the caller, and the settings count
// as not loaded, so the next attempt reads them.
struct UnreadableFile {
    const char* Name;
    // Puts something unreadable at Path. An ASSERT that fails in here leaves only this function,
    // and the test body goes on.
    std::function<void(const std::string& Path)> Make;
};

void PrintTo(const UnreadableFile& C, std::ostream* Os) {
    *Os << C.Name;
}

class UnreadableSettings : public ::testing::TestWithParam<UnreadableFile> {};

TEST_P(UnreadableSettings, AreNotLoadedUntilAReadCompletes) {
    test::ScopedConfigHome Home;
    GetParam().Make(Home.IniPath());
    Named Port("COMPort1");
    EXPECT_THROW(Port.ReadSettings(), EInOutError);
    EXPECT_FALSE(Port.SettingsLoaded);
    // A port that has read nothing gives the value to compare with.
    EXPECT_EQ(Port.BaudIndex, Named("COMPort1").BaudIndex) << "a field changed by a failed read";

    // Removes the entry itself, for the symbolic link not its target, so that SetIni starts with
    // nothing at the path.
    ASSERT_EQ(unlink(Home.IniPath().c_str()), 0);
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_BAUD=3\r\n");
    Port.ReadSettings();
    EXPECT_TRUE(Port.SettingsLoaded);
    EXPECT_EQ(Port.BaudIndex, 3);
}

// A plain blocking open of a fifo for reading waits until a writer comes, and none does here: the
// read has to fail rather than wait.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableSettings,
    ::testing::Values(
        UnreadableFile{"fifo", [](const std::string& Path) { ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0); }},
        UnreadableFile{"over_64_mib",
                       [](const std::string& Path) {
                           const int Fd = open(Path.c_str(), O_CREAT | O_WRONLY, 0600);
                           ASSERT_GE(Fd, 0);
                           // One byte over 64 MiB, 67108865 in all. Extending the file this way
                           // writes no data, so the case stays quick.
                           ASSERT_EQ(ftruncate(Fd, (off_t{64} << 20) + 1), 0);
                           close(Fd);
                       }},
        // It opens, but reading fails: nothing is mapped at offset 0.
        UnreadableFile{
            "link_to_proc_self_mem",
            [](const std::string& Path) { ASSERT_EQ(symlink("/proc/self/mem", Path.c_str()), 0); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Having no file name differs from having no file: the read stops before the defaults are applied,
// so the port name does not become COM1 and the settings stay not loaded. A mode switch then has
// nowhere to write.
TEST(PortSettings, EmptyIniFileNameDoesNothing) {
    test::ScopedConfigHome Home;
    Named Port("COMPort1");
    Port.IniFileName.clear();
    Port.ReadSettings();
    EXPECT_FALSE(Port.SettingsLoaded);
    EXPECT_EQ(Port.PortName, "");
    Port.SetUDPMode(true);
    EXPECT_FALSE(Home.IniExists());
}

} // namespace
