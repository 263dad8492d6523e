// The port over UDP on Windows Sockets, against a peer socket of the test's own on loopback.
#include "platform/Sockets.h"
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"
#include "tests/win/WinSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>
#include <winsock2.h>
#include <ws2tcpip.h>

using namespace vexo;

namespace {

using Bytes = std::vector<uint8_t>;

// Holds Windows Sockets started for the test's own sockets.
struct WinsockUser {
    WinsockUser() {
        WSADATA D;
        Started = WSAStartup(MAKEWORD(2, 2), &D) == 0;
    }
    ~WinsockUser() {
        if (Started)
            WSACleanup();
    }
    bool Started = false;
};

// A UDP socket bound to Addr on a free port.
class Peer {
public:
    explicit Peer(const char* Addr = "127.0.0.1") {
        S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        inet_pton(AF_INET, Addr, &A.sin_addr);
        bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
        int Len = sizeof A;
        getsockname(S, reinterpret_cast<sockaddr*>(&A), &Len);
        FPort = ntohs(A.sin_port);
    }
    ~Peer() { closesocket(S); }
    uint16_t Port() const { return FPort; }
    std::optional<Bytes> Recv(int TimeoutMs, sockaddr_in* From = nullptr) {
        fd_set R;
        FD_ZERO(&R);
        FD_SET(S, &R);
        timeval Tv{TimeoutMs / 1000, TimeoutMs % 1000 * 1000};
        if (select(0, &R, nullptr, nullptr, &Tv) != 1)
            return std::nullopt;
        char Buf[4096];
        sockaddr_in F{};
        int Len = sizeof F;
        const int N = recvfrom(S, Buf, sizeof Buf, 0, reinterpret_cast<sockaddr*>(&F), &Len);
        if (N < 0)
            return std::nullopt;
        if (From)
            *From = F;
        return Bytes(Buf, Buf + N);
    }
    void SendTo(const Bytes& Data, const sockaddr_in& To) {
        sendto(S, reinterpret_cast<const char*>(Data.data()), static_cast<int>(Data.size()), 0,
               reinterpret_cast<const sockaddr*>(&To), sizeof To);
    }

private:
    SOCKET S;
    uint16_t FPort = 0;
};

std::string LoopbackIni(uint16_t Port) {
    return "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.1\r\nCOMPORT1_UDPPORT=" +
           std::to_string(Port) + "\r\n";
}

class PortUdpWin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Own.Started);
        wintest::WriteFile(Home.IniPath(), LoopbackIni(Board.Port()));
        Port = std::make_unique<TCOMPort>(nullptr);
        Port->Name = "COMPort1";
        Port->TimeOut = 100;
    }
    // Sends Data from the port and gives the address the peer saw it come from.
    sockaddr_in SendAndLearn(const Bytes& Data = {cmdGetADCs}) {
        std::copy(Data.begin(), Data.end(), Port->TxBuffer);
        EXPECT_TRUE(Port->Send(static_cast<uint16_t>(Data.size())));
        sockaddr_in From{};
        EXPECT_EQ(Board.Recv(2000, &From), Data);
        return From;
    }

    WinsockUser Own;
    wintest::ScopedSettingsHome Home;
    Peer Board;
    std::unique_ptr<TCOMPort> Port;
};

TEST_F(PortUdpWin, ExchangeWithThePeer) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    const Bytes Reply{0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00, 0xFF, 0x03};
    Board.SendTo(Reply, To);
    EXPECT_EQ(Port->Receive(255), 8);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 8), Reply);
    EXPECT_EQ(Port->LastFailure().Cause, TLinkCause::None);
}

TEST_F(PortUdpWin, ReplyLongerThanWantedIsAnErrorWithItsStartKept) {
    // Winsock reports this as WSAEMSGSIZE, where Linux truncates without a word.
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    Board.SendTo({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, To);
    EXPECT_EQ(Port->Receive(8), 0);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Port->LastFailure().Cause, TLinkCause::ReplyTooLong);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(PortUdpWin, EmptyDatagramIsNoReply) {
    ASSERT_TRUE(Port->Open());
    Board.SendTo({}, SendAndLearn());
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_FALSE(Port->TimedOut);
}

TEST_F(PortUdpWin, SendZeroSendsAnEmptyDatagram) {
    ASSERT_TRUE(Port->Open());
    EXPECT_TRUE(Port->Send(0));
    EXPECT_EQ(Board.Recv(2000), Bytes{});
}

TEST_F(PortUdpWin, NoReplyTimesOut) {
    ASSERT_TRUE(Port->Open());
    SendAndLearn();
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_TRUE(Port->TimedOut);
    EXPECT_EQ(Port->LastFailure().Cause, TLinkCause::TimedOut);
}

TEST_F(PortUdpWin, BoardThatIsNotThereIsATimeoutNotAnError) {
    // A datagram to a port nobody listens on comes back as ICMP "port unreachable", which
    // Windows would report at the next receive unless the socket is told not to.
    uint16_t Closed;
    {
        Peer Gone;
        Closed = Gone.Port();
    }
    wintest::WriteFile(Home.IniPath(), LoopbackIni(Closed));
    ASSERT_TRUE(Port->Open());
    Port->TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port->Send(1));
    Sleep(50);
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_TRUE(Port->TimedOut) << DescribeLinkFailure(Port->LastFailure());
}

TEST_F(PortUdpWin, DatagramFromAnotherAddressIsIgnored) {
    Peer Stranger("127.0.0.2");
    {
        // Wine binds a UDP socket to INADDR_ANY on the interface of the address asked for, so
        // that it sees broadcasts; what it sends to 127.0.0.1 then comes from 127.0.0.1.
        sockaddr_in Me{};
        Me.sin_family = AF_INET;
        Me.sin_port = htons(Board.Port());
        inet_pton(AF_INET, "127.0.0.1", &Me.sin_addr);
        Stranger.SendTo({0}, Me);
        sockaddr_in From{};
        ASSERT_TRUE(Board.Recv(2000, &From));
        if (From.sin_addr.s_addr == Me.sin_addr.s_addr)
            GTEST_SKIP()
                << "this system sends from 127.0.0.1 although the socket is bound to 127.0.0.2 (Wine)";
    }
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    Stranger.SendTo({9, 9, 9, 9, 9, 9, 9, 9}, To);
    Sleep(20);
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_TRUE(Port->TimedOut);
    // and the next datagram still goes to the peer
    SendAndLearn();
}

TEST_F(PortUdpWin, TwoPendingAreReceivedInOrderAndOnePurgeDropsOnlyTheFirst) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    Board.SendTo({1}, To);
    Board.SendTo({2}, To);
    Board.SendTo({3}, To);
    Sleep(20);
    Port->TimeOut = 200000; // Purge takes it as microseconds
    Port->Purge(0x55);
    Port->TimeOut = 100;
    EXPECT_EQ(Port->Receive(255), 1);
    EXPECT_EQ(Port->RxBuffer[0], 2);
    EXPECT_EQ(Port->Receive(255), 1);
    EXPECT_EQ(Port->RxBuffer[0], 3);
}

TEST_F(PortUdpWin, AddressThatIsNotDottedIPv4SendsNothing) {
    wintest::WriteFile(Home.IniPath(), "[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=localhost\r\n"
                                       "COMPORT1_UDPPORT=5020\r\n");
    ASSERT_TRUE(Port->Open());
    Port->TxBuffer[0] = cmdGetADCs;
    EXPECT_FALSE(Port->Send(1));
    EXPECT_EQ(Port->LastFailure().Cause, TLinkCause::AddressNotIPv4);
}

// ---- Windows Sockets is held exactly while a port's socket lives

// Whether this process has Windows Sockets started, asked without starting it.
bool WinsockStarted() {
    const SOCKET S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (S == INVALID_SOCKET)
        return WSAGetLastError() != WSANOTINITIALISED;
    closesocket(S);
    return true;
}

TEST(WinsockLife, StartedWhileAPortIsOpenAndStoppedAfter) {
    wintest::ScopedSettingsHome Home;
    wintest::WriteFile(Home.IniPath(), LoopbackIni(5020));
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
