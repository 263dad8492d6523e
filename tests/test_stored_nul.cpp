// Stored link values with a NUL byte in them: the system reads an address or a path up to its
// first NUL, so "127.0.0.1<NUL>junk" must not reach the system as 127.0.0.1.
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"

#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vexo;
using namespace std::string_literals;

namespace {

// Runs one table of endings against two stored settings, a UDP address and a serial device path,
// each written to the settings file behind a value that works. The plain row proves that the setup
// does work, so a refusal in the other rows comes from the NUL. The two links refuse at different
// points: the address at Send, after Open has succeeded, and the device already at Open.
struct NulCase {
    const char* Name;
    std::string Tail; // after the value that works; with a NUL, nothing may be opened
    bool Opens;
};

void PrintTo(const NulCase& C, std::ostream* Os) {
    *Os << C.Name;
}

// The s suffix keeps the bytes after a NUL: "\0junk"s has five and "\0"s has one. Without it both
// would turn into empty strings and repeat the plain row.
const auto NulCases =
    ::testing::Values(NulCase{"plain", "", true}, NulCase{"nul_then_junk", "\0junk"s, false},
                      NulCase{"nul_at_the_end", "\0"s, false});
const auto NulCaseName = [](const auto& Info) { return std::string(Info.param.Name); };

class StoredAddress : public ::testing::TestWithParam<NulCase> {};

TEST_P(StoredAddress, WithANulIsNoAddress) {
    test::ScopedConfigHome Home;
    test::UdpPeer Peer;
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.1" + GetParam().Tail +
                "\r\nCOMPORT1_UDPPORT=" + std::to_string(Peer.Port()) + "\r\n");
    TCOMPort Port(nullptr);
    Port.Name = "COMPort1";
    Port.TimeOut = 50;
    test::ScopedMessageHandler Quiet{[](const std::string&) {}};
    ASSERT_TRUE(Port.Open()) << "text that is no address still makes a socket";
    Port.TxBuffer[0] = cmdGetADCs;
    EXPECT_EQ(Port.Send(1), GetParam().Opens);
    if (GetParam().Opens) {
        EXPECT_TRUE(Peer.Recv(2000));
    } else {
        EXPECT_EQ(Port.LastFailure().Cause, TLinkCause::AddressNotIPv4)
            << test::CauseLine(Port.LastFailure());
        // A failed Send alone would not prove that nothing left, so the peer must also hear
        // nothing for 200 ms.
        EXPECT_TRUE(Peer.Quiet(200)) << "sent to the address before the NUL";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StoredAddress, NulCases, NulCaseName);

class StoredDevice : public ::testing::TestWithParam<NulCase> {};

TEST_P(StoredDevice, WithANulIsNoDeviceName) {
    // The slave side of a pseudo-terminal stands in for a serial device; it can be opened once
    // grantpt and unlockpt have succeeded.
    const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Master, 0);
    ASSERT_EQ(grantpt(Master), 0);
    ASSERT_EQ(unlockpt(Master), 0);
    // The copy matters, as ptsname returns a static buffer that a later call may overwrite.
    const std::string Pty = ptsname(Master);
    test::ScopedConfigHome Home;
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_PORT=" + Pty + GetParam().Tail + "\r\n");
    TCOMPort Port(nullptr);
    Port.Name = "COMPort1";
    test::ScopedMessageHandler Quiet{[](const std::string&) {}};
    EXPECT_EQ(Port.Open(), GetParam().Opens) << test::CauseLine(Port.LastFailure());
    if (!GetParam().Opens) {
        EXPECT_EQ(Port.LastFailure().Cause, TLinkCause::NotASerialDevice)
            << test::CauseLine(Port.LastFailure());
    }
    Port.Close();
    close(Master);
}

INSTANTIATE_TEST_SUITE_P(Table, StoredDevice, NulCases, NulCaseName);

} // namespace
