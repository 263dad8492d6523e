// The port component over UDP: construction, guards, status fields and the UDP transport,
// against real sockets on loopback.
#include "port/KCOMPort.h"

#include "PortSupport.h"
#include "TestSupport.h"
#include "platform/Messages.h"
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

using namespace vexo;
using test::Bytes;

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point T) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - T).count();
}

class PortUdp : public ::testing::Test {
protected:
    void SetUp() override {
        Home.SetIni(test::LoopbackIni(Peer.Port()));
        Port = std::make_unique<TCOMPort>(nullptr);
        Port->Name = "COMPort1";
        Port->TimeOut = 100;
    }
    void TearDown() override { Port.reset(); }

    // Sends Data from the port and gives the address the peer saw it come from.
    sockaddr_in SendAndLearn(const Bytes& Data = {10}) {
        std::copy(Data.begin(), Data.end(), Port->TxBuffer);
        EXPECT_TRUE(Port->Send(static_cast<uint16_t>(Data.size())));
        sockaddr_in From{};
        const auto Got = Peer.Recv(2000, &From);
        EXPECT_EQ(Got, Data);
        return From;
    }

    test::ScopedConfigHome Home;
    test::UdpPeer Peer;
    std::unique_ptr<TCOMPort> Port;
    std::vector<std::string> Messages;
    test::ScopedMessageHandler Shown{[this](const std::string& Text) { Messages.push_back(Text); }};
};

TEST(PortConstruction, FieldsAndDefaults) {
    test::ScopedConfigHome Home;
    TCOMPort P(nullptr);
    EXPECT_EQ(P.Language, 1);
    EXPECT_EQ(P.IniFileName, Home.IniPath());
    EXPECT_FALSE(P.SettingsLoaded);
    EXPECT_FALSE(P.Sending);
    EXPECT_FALSE(P.Receiving);
    EXPECT_FALSE(P.Active());
    EXPECT_FALSE(P.OnlyCOMPortSelectable);
    EXPECT_EQ(P.Dcb.BaudRate, 0u);
    EXPECT_EQ(P.Dcb.Flags, 0u);
    EXPECT_EQ(P.ComStat.cbInQue, 0u);
    EXPECT_EQ(P.ComHandle, -1);
    EXPECT_EQ(P.TimeOut, 200u);
    EXPECT_EQ(P.ShortTimeOut, 50u);
    EXPECT_FALSE(P.UsePM);
    EXPECT_EQ(P.Socket, -1);
    EXPECT_EQ(PeerFamily(P.RemoteAddr), 0);
    EXPECT_EQ(P.ModAddr, 1);
    EXPECT_EQ(P.ModProtocoll, mpRTU);
    EXPECT_EQ(P.ModByteOrder, boBigEndian);
    EXPECT_EQ(P.ModErrorRepeat, 3);
    EXPECT_EQ(P.PortName, "");
    EXPECT_EQ(P.BaudIndex, 0);
    EXPECT_EQ(P.ParityIndex, 2);
    EXPECT_EQ(P.StopBitsIndex, 0);
    EXPECT_EQ(P.IPAddress, "");
    EXPECT_EQ(P.UDPPort, 0);
    EXPECT_FALSE(P.TimedOut);
    EXPECT_EQ(sizeof P.RxBuffer, 2048u);
    EXPECT_EQ(sizeof P.TxBuffer, 2048u);
    for (uint8_t B : P.RxBuffer)
        ASSERT_EQ(B, 0);
    EXPECT_EQ(static_cast<int>(mpASCIIOmega), 1);
    EXPECT_EQ(static_cast<int>(boLittleEndian), 0);
    // Construction neither reads the settings nor opens anything.
    EXPECT_FALSE(Home.IniExists());
}

TEST_F(PortUdp, OpenFillsTheRemoteAddress) {
    ASSERT_TRUE(Port->Open());
    EXPECT_TRUE(Port->Active());
    EXPECT_TRUE(Port->SettingsLoaded);
    EXPECT_NE(Port->Socket, -1);
    const auto* Raw = reinterpret_cast<const uint8_t*>(&Port->RemoteAddr);
    EXPECT_EQ(sizeof Port->RemoteAddr, 16u);
    EXPECT_EQ(PeerFamily(Port->RemoteAddr), AF_INET);
    EXPECT_EQ(Raw[2], Peer.Port() >> 8); // network byte order
    EXPECT_EQ(Raw[3], Peer.Port() & 0xFF);
    EXPECT_EQ(Raw[4], 127);
    EXPECT_EQ(Raw[7], 1);
    for (int I = 8; I < 16; ++I)
        EXPECT_EQ(Raw[I], 0);
    Port->Close();
    EXPECT_FALSE(Port->Active());
    EXPECT_EQ(Port->Socket, -1);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(PortUdp, DefaultPeerAddressIsFilledInNetworkOrder) {
    // Opening sends nothing, so the default peer is only written into RemoteAddr here.
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\n");
    ASSERT_TRUE(Port->Open());
    EXPECT_EQ(Port->IPAddress, "192.168.0.1");
    const auto* Raw = reinterpret_cast<const uint8_t*>(&Port->RemoteAddr);
    EXPECT_EQ(Raw[2] << 8 | Raw[3], 5020);
    EXPECT_EQ(Raw[4], 192);
    EXPECT_EQ(Raw[5], 168);
    EXPECT_EQ(Raw[6], 0);
    EXPECT_EQ(Raw[7], 1);
}

TEST_F(PortUdp, ExchangeWithThePeer) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn({10});
    Peer.SendTo({0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00, 0xFF, 0x03}, To);
    EXPECT_EQ(Port->Receive(255), 8);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 8),
              (Bytes{0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00, 0xFF, 0x03}));
}

TEST_F(PortUdp, ClosedPortRefusesAndClearsTimedOut) {
    Port->TxBuffer[0] = 10;
    EXPECT_FALSE(Port->Send(1));
    Port->TimedOut = true;
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_TRUE(Peer.Quiet(50));
}

TEST_F(PortUdp, NestedCallsAreTurnedAway) {
    ASSERT_TRUE(Port->Open());
    Port->Sending = true;
    EXPECT_FALSE(Port->Send(1));
    Port->Sending = false;
    EXPECT_TRUE(Peer.Quiet(30));

    Port->Receiving = true;
    Port->TimedOut = true;
    const auto Start = Clock::now();
    EXPECT_EQ(Port->Receive(8), 0);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_LT(MsSince(Start), 50) << "a nested Receive must return at once";
    Port->Receiving = false;

    // A Send inside a Receive, or the other way round, goes ahead.
    Port->Receiving = true;
    SendAndLearn({11, 0, 0, 0, 0});
    EXPECT_FALSE(Port->Sending);
}

TEST_F(PortUdp, SizeLimits) {
    ASSERT_TRUE(Port->Open());
    EXPECT_FALSE(Port->Send(2049));
    EXPECT_TRUE(Peer.Quiet(30));

    for (int I = 0; I < 2048; ++I)
        Port->TxBuffer[I] = static_cast<uint8_t>(I);
    ASSERT_TRUE(Port->Send(2048));
    sockaddr_in To{};
    const auto Got = Peer.Recv(1000, &To);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->size(), 2048u);

    Peer.SendTo(Bytes(2048, 0x5A), To);
    EXPECT_EQ(Port->Receive(65535), 2048);
    Peer.SendTo(Bytes(2049, 0x5B), To);
    EXPECT_EQ(Port->Receive(65535), 0);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Port->RxBuffer[2047], 0x5B);
}

TEST_F(PortUdp, SendZeroSendsAnEmptyDatagram) {
    ASSERT_TRUE(Port->Open());
    EXPECT_TRUE(Port->Send(0));
    EXPECT_EQ(Peer.Recv(1000), Bytes{});
}

TEST_F(PortUdp, ReplyLongerThanWantedIsAnErrorWithItsStartKept) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    std::fill(std::begin(Port->RxBuffer), std::end(Port->RxBuffer), 0xAA);
    Peer.SendTo({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, To);
    EXPECT_EQ(Port->Receive(8), 0);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xAA}));
    // The rest of it is gone: nothing is left for the next call.
    EXPECT_EQ(Port->Receive(8), 0);
    EXPECT_TRUE(Port->TimedOut);
}

TEST_F(PortUdp, EmptyDatagramIsNoReply) {
    ASSERT_TRUE(Port->Open());
    Peer.SendTo({}, SendAndLearn());
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_FALSE(Port->TimedOut);
}

TEST_F(PortUdp, NoReplyTimesOutNeverEarly) {
    ASSERT_TRUE(Port->Open());
    SendAndLearn();
    const auto Start = Clock::now();
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_TRUE(Port->TimedOut);
    EXPECT_GE(MsSince(Start), 100);
}

TEST_F(PortUdp, LateReplyIsTakenByTheNextReceive) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_TRUE(Port->TimedOut);
    Peer.SendTo({1, 0, 2, 0, 3, 0, 4, 0}, To);
    EXPECT_EQ(Port->Receive(255), 8);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Port->RxBuffer[4], 3);
}

TEST_F(PortUdp, TimeOutZero) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    Port->TimeOut = 0;
    EXPECT_EQ(Port->Receive(8), 0);
    EXPECT_TRUE(Port->TimedOut);
    Peer.SendTo({7}, To);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it arrive
    EXPECT_EQ(Port->Receive(8), 1);
    EXPECT_EQ(Port->RxBuffer[0], 7);
}

TEST_F(PortUdp, TwoPendingAreReceivedInOrderAndOnePurgeDropsOnlyTheFirst) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    Peer.SendTo({1}, To);
    Peer.SendTo({2}, To);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Port->Receive(8), 1);
    EXPECT_EQ(Port->RxBuffer[0], 1);
    EXPECT_EQ(Port->Receive(8), 1);
    EXPECT_EQ(Port->RxBuffer[0], 2);

    Peer.SendTo({3}, To);
    Peer.SendTo({4}, To);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Port->Purge(0x77);
    for (uint8_t B : Port->TxBuffer)
        ASSERT_EQ(B, 0x77);
    for (uint8_t B : Port->RxBuffer)
        ASSERT_EQ(B, 0x77);
    EXPECT_EQ(Port->Receive(8), 1);
    EXPECT_EQ(Port->RxBuffer[0], 4);
}

TEST_F(PortUdp, PurgeOnAClosedPortChangesNothing) {
    Port->TxBuffer[5] = 9;
    Port->RxBuffer[6] = 8;
    Port->Purge(0x11);
    EXPECT_EQ(Port->TxBuffer[5], 9);
    EXPECT_EQ(Port->RxBuffer[6], 8);
    EXPECT_EQ(Port->RxBuffer[0], 0);
}

TEST_F(PortUdp, DatagramFromAnotherAddressIsIgnored) {
    test::UdpPeer Stranger("127.0.0.2");
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    Port->TimeOut = 1000;
    Stranger.SendTo({0xEE, 0xEE}, To);
    std::thread Late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Stranger.SendTo({0xEE}, To);
        Peer.SendTo({1, 2, 3}, To);
    });
    EXPECT_EQ(Port->Receive(255), 3);
    Late.join();
    EXPECT_EQ(Port->RxBuffer[0], 1);
    // Later datagrams still go to the peer, not to the stranger.
    SendAndLearn({11, 1, 2, 3, 4});
    EXPECT_TRUE(Stranger.Quiet(30));
}

TEST_F(PortUdp, FloodFromAnotherAddressCannotHoldTheWait) {
    test::UdpPeer Stranger("127.0.0.2");
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    std::atomic<bool> Done{false};
    std::thread Flood([&] {
        for (int I = 0; I < 200000 && !Done; ++I)
            Stranger.SendTo(Bytes(64, 0xEE), To);
    });
    const auto Start = Clock::now();
    EXPECT_EQ(Port->Receive(255), 0);
    const long Elapsed = MsSince(Start);
    Done = true;
    Flood.join();
    EXPECT_TRUE(Port->TimedOut);
    EXPECT_GE(Elapsed, 100);
    EXPECT_LT(Elapsed, 5000);
}

TEST_F(PortUdp, AddressThatIsNotDottedIPv4SendsNothing) {
    for (const char* Text :
         {"localhost", "abc", "", "300.1.1.1", "127.1", "0x7f.0.0.1", "127.0.0.1 junk", "2130706433"}) {
        Port = std::make_unique<TCOMPort>(nullptr);
        Port->Name = "COMPort1";
        Port->ReadSettings();
        Port->IPAddress = Text;
        ASSERT_TRUE(Port->Open()) << Text;
        EXPECT_EQ(PeerHost(Port->RemoteAddr), INADDR_NONE) << Text;
        Port->TxBuffer[0] = 10;
        EXPECT_FALSE(Port->Send(1)) << Text;
    }
}

// Four decimal parts 0 to 255, leading zeros read as decimal, nothing before or after.
TEST(PeerAddress, OnlyDottedDecimalTextIsAnAddress) {
    const std::pair<const char*, uint32_t> Cases[] = {
        {"127.0.0.1", 0x7F000001u},       {"192.168.0.1", 0xC0A80001u}, {"192.168.000.010", 0xC0A8000Au},
        {"127.0.0.010", 0x7F00000Au},     {"0127.0.0.1", 0x7F000001u},  {"0.0.0.0", 0u},
        {"255.255.255.254", 0xFFFFFFFEu}, {"0x7f.0.0.10", INADDR_NONE}, {"127.0.0.1 junk", INADDR_NONE},
        {" 127.0.0.1", INADDR_NONE},      {"127.0.0.1 ", INADDR_NONE},  {"127.1", INADDR_NONE},
        {"127.0.0.1.", INADDR_NONE},      {"1.2.3.4.5", INADDR_NONE},   {"1..2.3", INADDR_NONE},
        {"256.0.0.1", INADDR_NONE},       {"1.2.3.1000", INADDR_NONE},  {"+1.2.3.4", INADDR_NONE},
        {"1.2.3.-4", INADDR_NONE},        {"2130706433", INADDR_NONE},  {"", INADDR_NONE},
    };
    for (const auto& [Text, Host] : Cases)
        EXPECT_EQ(InetAddr(Text), Host == INADDR_NONE ? INADDR_NONE : htonl(Host)) << '"' << Text << '"';
}

TEST_F(PortUdp, LeadingZerosInTheAddressAreDecimal) {
    test::UdpPeer Ten("127.0.0.10"); // read as octal, "010" would be 127.0.0.8
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.010\r\nCOMPORT1_UDPPORT=" +
                std::to_string(Ten.Port()) + "\r\n");
    ASSERT_TRUE(Port->Open());
    Port->TxBuffer[0] = 10;
    EXPECT_TRUE(Port->Send(1));
    EXPECT_EQ(Ten.Recv(1000), Bytes{10});
}

TEST_F(PortUdp, ReplyFromThePeersAddressOnAnotherPortCounts) {
    test::UdpPeer SameHost; // 127.0.0.1 like the peer, on another port
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    SameHost.SendTo({4, 5}, To);
    EXPECT_EQ(Port->Receive(255), 2) << "only the source address is compared";
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 2), (Bytes{4, 5}));
    SendAndLearn({11, 0, 0, 0, 0}); // and the destination stays the peer
    EXPECT_TRUE(SameHost.Quiet(30));
}

TEST_F(PortUdp, PurgeWaitsMicrosecondsNotMilliseconds) {
    ASSERT_TRUE(Port->Open());
    Port->TimeOut = 20000; // 20 ms as microseconds, 20 s as milliseconds
    const auto Start = Clock::now();
    Port->Purge(0);
    const long Elapsed = MsSince(Start);
    EXPECT_GE(Elapsed, 20);
    EXPECT_LT(Elapsed, 2000);
}

TEST_F(PortUdp, OpenWhenOpenIsQuietEvenWithoutAName) {
    Home.SetIni(test::LoopbackIni(Peer.Port(), ""));
    Port->Name = "";
    EXPECT_TRUE(Port->Open());
    EXPECT_EQ(Messages, std::vector<std::string>{"Interner Fehler ! COMPort hat keinen Namen"});
    EXPECT_TRUE(Port->Open());
    EXPECT_EQ(Messages.size(), 1u);
    Port->Close();
    EXPECT_TRUE(Port->Open());
    EXPECT_EQ(Messages.size(), 2u);
}

TEST_F(PortUdp, NamelessFailedOpenStillShowsTheMessage) {
    Home.SetIni("[DEFAULT]\r\n_PORT=/nonexistent/tty\r\n");
    Port->Name = "";
    EXPECT_FALSE(Port->Open());
    EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(PortUdp, SetActive) {
    Port->SetActive(true);
    EXPECT_TRUE(Port->Active());
    Port->SetActive(false);
    EXPECT_FALSE(Port->Active());
}

TEST_F(PortUdp, SocketThatCannotBeCreatedFailsTheOpen) {
    const int Code = test::RunInChild([&] {
        TCOMPort P(nullptr);
        P.Name = "COMPort1";
        // Once open and closed, with descriptors to spare: the settings file needs one, and so
        // do the sanitizers' checks on the first calls into the transport.
        if (!P.Open())
            return 3;
        P.Close();
        rlimit Limit{};
        getrlimit(RLIMIT_NOFILE, &Limit);
        Limit.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &Limit);
        std::vector<int> Filler;
        for (int Fd; (Fd = open("/dev/null", O_RDONLY)) >= 0;)
            Filler.push_back(Fd); // now every descriptor is taken, so socket() must fail
        const bool Opened = P.Open();
        for (int Fd : Filler)
            close(Fd); // the sanitizers need descriptors of their own later on
        if (Opened || P.Active())
            return 1;
        return P.Socket == -1 ? 0 : 2;
    });
    EXPECT_EQ(Code, 0);
}

int DialogCalls = 0;
uint16_t DialogPort = 0;
int CancelDialog(TCOMPort&) {
    ++DialogCalls;
    return 2;
}
int OkDialog(TCOMPort& P) {
    ++DialogCalls;
    EXPECT_FALSE(P.Active()) << "the link is closed while the dialog is up";
    P.UDPPort = DialogPort;
    P.WriteSettings();
    return 1;
}

TEST_F(PortUdp, ConfigureCancelledLeavesTheLinkClosedAndTheFileAlone) {
    ASSERT_TRUE(Port->Open());
    const std::string Before = Home.Ini();
    test::ScopedPortDialog Udp(TTransportKind::UDP, CancelDialog);
    test::ScopedPortDialog Serial(TTransportKind::Serial, OkDialog);
    DialogCalls = 0;
    EXPECT_FALSE(Port->Configure());
    EXPECT_EQ(DialogCalls, 1);
    EXPECT_FALSE(Port->Active());
    EXPECT_EQ(Home.Ini(), Before);
}

TEST_F(PortUdp, ConfigureConfirmedReopensWithTheNewPeer) {
    test::UdpPeer Other;
    ASSERT_TRUE(Port->Open());
    test::ScopedPortDialog Udp(TTransportKind::UDP, OkDialog);
    test::ScopedPortDialog Serial(TTransportKind::Serial, CancelDialog);
    DialogCalls = 0;
    DialogPort = Other.Port();
    EXPECT_TRUE(Port->Configure());
    EXPECT_EQ(DialogCalls, 1);
    EXPECT_TRUE(Port->Active());
    EXPECT_NE(Home.Ini().find("COMPORT1_UDPPORT=" + std::to_string(Other.Port())), std::string::npos);
    Port->TxBuffer[0] = 10;
    EXPECT_TRUE(Port->Send(1));
    EXPECT_EQ(Other.Recv(1000), Bytes{10});
}

TEST_F(PortUdp, ConfigureWithoutADialogForTheModeReportsFalse) {
    test::ScopedPortDialog Udp(TTransportKind::UDP, nullptr);
    test::ScopedPortDialog Serial(TTransportKind::Serial, OkDialog);
    EXPECT_FALSE(Port->Configure());
    EXPECT_FALSE(Port->Active());
}

} // namespace
