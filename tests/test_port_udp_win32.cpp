// The port over UDP where only Windows can show it: Windows Sockets started and stopped with
// the port's sockets, and the system's own failure texts.
#include "port/KCOMPort.h"

#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace vexo;

namespace {

// Whether this process has Windows Sockets started, asked without starting it.
bool WinsockStarted() {
    const SOCKET S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (S == INVALID_SOCKET)
        return WSAGetLastError() != WSANOTINITIALISED;
    closesocket(S);
    return true;
}

TEST(WinsockLife, StartedWhileAPortIsOpenAndStoppedAfter) {
    test::ScopedConfigHome Home;
    Home.SetIni(test::LoopbackIni(5020));
    ASSERT_FALSE(WinsockStarted()) << "nothing has started it yet";
    {
        TCOMPort A(nullptr), B(nullptr);
        A.Name = "COMPort1";
        B.Name = "COMPort1";
        ASSERT_TRUE(A.Open());
        ASSERT_TRUE(B.Open());
        EXPECT_TRUE(WinsockStarted());
        A.Close();
        EXPECT_TRUE(WinsockStarted()) << "B's socket still holds it";
        EXPECT_TRUE(B.Active());
        B.Close();
        EXPECT_FALSE(WinsockStarted()) << "each close gives back its start";
        ASSERT_TRUE(A.Open());
        EXPECT_TRUE(WinsockStarted());
    } // the port's end closes it too
    EXPECT_FALSE(WinsockStarted());
}

TEST(FailureTextOnWindows, NamesTheCallAndTheSystemsReason) {
    const std::string Text =
        DescribeLinkFailure({TLinkCause::System, "sendto", WSAEADDRNOTAVAIL, "1.2.3.4:5"});
    EXPECT_TRUE(Text.starts_with("sendto 1.2.3.4:5: ")) << Text;
    EXPECT_NE(Text.find("10049"), std::string::npos) << Text;
    EXPECT_EQ(Text.find('\n'), std::string::npos) << Text;
}

} // namespace
