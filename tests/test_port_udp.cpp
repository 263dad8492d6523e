// The port component over UDP: construction, guards, status fields and the UDP transport,
// against real sockets on loopback, the same on both systems. What only one system has is in
// test_port_udp_linux.cpp and test_port_udp_win32.cpp.
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"

#include "platform/Messages.h"
#include "platform/Sockets.h"
#include "tests/PortSupport.h"
#include "tests/TestSupport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace vexo;
using test::Bytes;

namespace {

using Clock = std::chrono::steady_clock;

// The cast cuts off the fraction: 99.9 ms reads as 99, so a check for at least 100 holds only
// after 100 full milliseconds. The clock is steady, so a change of the system time cannot upset
// the checks.
long MsSince(Clock::time_point T) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - T).count();
}

// The fixture plays the board with a UDP peer on loopback and points the port's settings at it.
// Each test starts with the port closed and opens it itself, so the guards of a closed port can be
// tested here too.
class PortUdp : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer is a member and so exists before SetUp runs; its port number can be written to
        // the settings before the port reads them.
        Home.SetIni(test::LoopbackIni(Peer.Port()));
        Port = std::make_unique<TCOMPort>(nullptr);
        // The settings keys begin with this name in capitals, as in COMPORT1_UDPMODE; another name
        // would look for other keys.
        Port->Name = "COMPort1";
        // Half the default of 200. The timing tests count on this value, for example when they
        // demand that a wait lasted at least 100 ms.
        Port->TimeOut = 100;
    }
    // The port goes first, while the settings directory, the peer and the message handler, which
    // are destroyed after TearDown, are still there.
    void TearDown() override { Port.reset(); }

    // Sends Data from the port and gives the address the peer saw it come from.
    sockaddr_in SendAndLearn(const Bytes& Data = {cmdGetADCs}) {
        // Send takes nothing but a length; the bytes themselves must already be at the start of
        // TxBuffer. Nothing here checks that Data fits into its 2048 bytes.
        std::copy(Data.begin(), Data.end(), Port->TxBuffer);
        EXPECT_TRUE(Port->Send(static_cast<uint16_t>(Data.size())));
        sockaddr_in From{};
        // If nothing arrives, the expectation below fails but the test goes on, and the caller
        // gets an address of zeros.
        const auto Got = Peer.Recv(2000, &From);
        EXPECT_EQ(Got, Data);
        return From;
    }
    // Waits until a datagram is there to be read at the port, so that what comes next finds it.
    void Arrived() const {
        // ASSERT leaves this helper and not the test that called it. Readable means that at least
        // one datagram is there; a second one may still be on its way.
        ASSERT_EQ(WaitReadable(Port->Socket, 2'000'000'000u), TWaitResult::Readable) << "nothing arrived";
    }
    // Whether a datagram from Stranger shows Stranger's own address. Wine binds a UDP socket to
    // INADDR_ANY on the interface of the address asked for, so that it sees broadcasts; what it
    // sends to 127.0.0.1 then comes from 127.0.0.1.
    bool ShowsItsOwnAddress(test::UdpPeer& Stranger) {
        sockaddr_in Me{};
        Me.sin_family = AF_INET;
        Me.sin_port = htons(Peer.Port());
        Me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Stranger.SendTo({0}, Me);
        sockaddr_in From{};
        // Without a datagram From stays zero, which differs from loopback: the result is then
        // true, but the test has already failed here.
        EXPECT_TRUE(Peer.Recv(2000, &From));
        return From.sin_addr.s_addr != Me.sin_addr.s_addr;
    }

    test::ScopedConfigHome Home;
    test::UdpPeer Peer;
    std::unique_ptr<TCOMPort> Port;
    std::vector<std::string> Messages;
    // The handler writes into Messages and so must be declared after it: members are destroyed in
    // reverse order, and the handler is gone before the list it fills.
    test::ScopedMessageHandler Shown{[this](const std::string& Text) { Messages.push_back(Text); }};
};

// Uses a port of its own instead of the fixture's, since SetUp already changes Name and TimeOut.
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
    // Family 0 is AF_UNSPEC: no peer address has been filled in before the first Open.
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
    // Pins the numbers behind the enumerators, so that a change of their order shows up here.
    EXPECT_EQ(static_cast<int>(mpASCIIOmega), 1);
    EXPECT_EQ(static_cast<int>(boLittleEndian), 0);
    // Construction neither reads the settings nor opens anything.
    EXPECT_FALSE(Home.IniExists());
}

TEST_F(PortUdp, CloseAndTheEndOfThePortCloseTheSocket) {
    ASSERT_TRUE(Port->Open());
    // The number is kept in a local because Close sets the field back to -1. It must be checked
    // right after the close, since the system may give the same number to the next socket opened.
    int Socket = Port->Socket;
    ASSERT_NE(Socket, InvalidSocket);
    EXPECT_TRUE(test::SocketIsOpen(Socket));
    Port->Close();
    EXPECT_FALSE(test::SocketIsOpen(Socket)) << "closed by Close";
    ASSERT_TRUE(Port->Open());
    Socket = Port->Socket;
    // Destroys the port while it is open. TearDown then resets an empty pointer, which does
    // nothing.
    Port.reset();
    EXPECT_FALSE(test::SocketIsOpen(Socket)) << "closed with the port";
}

TEST_F(PortUdp, OpenFillsTheRemoteAddress) {
    ASSERT_TRUE(Port->Open());
    EXPECT_TRUE(Port->Active());
    EXPECT_TRUE(Port->SettingsLoaded);
    EXPECT_NE(Port->Socket, -1);
    // Looks at the address byte by byte, independent of the machine's byte order: the port is in
    // bytes 2 and 3, the IPv4 address in 4 to 7, and the padding in 8 to 15.
    const auto* Raw = reinterpret_cast<const uint8_t*>(&Port->RemoteAddr);
    EXPECT_EQ(sizeof Port->RemoteAddr, 16u);
    EXPECT_EQ(PeerFamily(Port->RemoteAddr), AF_INET);
    // The high byte comes first: port 5020 is 0x139C and is stored as 0x13, 0x9C.
    EXPECT_EQ(Raw[2], Peer.Port() >> 8); // network byte order
    EXPECT_EQ(Raw[3], Peer.Port() & 0xFF);
    EXPECT_EQ(Raw[4], 127);
    EXPECT_EQ(Raw[7], 1);
    for (int I = 8; I < 16; ++I)
        EXPECT_EQ(Raw[I], 0);
    Port->Close();
    EXPECT_FALSE(Port->Active());
    EXPECT_EQ(Port->Socket, -1);
    // Opening and closing a port that has a name shows no message.
    EXPECT_TRUE(Messages.empty());
}

// These settings replace the fixture's and give just the mode, so address and port number have to
// come from the defaults.
TEST_F(PortUdp, DefaultPeerAddressIsFilledInNetworkOrder) {
    // Opening sends nothing, so the default peer is only written into RemoteAddr here.
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\n");
    ASSERT_TRUE(Port->Open());
    EXPECT_EQ(Port->IPAddress, "192.168.0.1");
    const auto* Raw = reinterpret_cast<const uint8_t*>(&Port->RemoteAddr);
    // The shift binds tighter than the bitwise or: 0x13 << 8 | 0x9C is 4864 + 156 = 5020.
    EXPECT_EQ(Raw[2] << 8 | Raw[3], 5020);
    EXPECT_EQ(Raw[4], 192);
    EXPECT_EQ(Raw[5], 168);
    EXPECT_EQ(Raw[6], 0);
    EXPECT_EQ(Raw[7], 1);
}

TEST_F(PortUdp, ExchangeWithThePeer) {
    ASSERT_TRUE(Port->Open());
    // The peer can answer only after it has seen a datagram, because the port's own local address
    // is learnt from it.
    const sockaddr_in To = SendAndLearn({cmdGetADCs});
    Peer.SendTo({0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00, 0xFF, 0x03}, To);
    // 255 is the most the caller will take, not a length to wait for: a datagram of 8 bytes ends
    // the call and gives 8.
    EXPECT_EQ(Port->Receive(255), 8);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 8),
              (Bytes{0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00, 0xFF, 0x03}));
    EXPECT_EQ(test::CauseLine(Port->LastFailure()), "None");
}

TEST_F(PortUdp, ClosedPortRefusesAndClearsTimedOut) {
    Port->TxBuffer[0] = cmdGetADCs;
    EXPECT_FALSE(Port->Send(1));
    // Set by hand, so that the false below shows that a refused Receive clears the flag and does
    // not just leave it as it was.
    Port->TimedOut = true;
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_TRUE(Peer.Quiet(50));
}

TEST_F(PortUdp, NestedCallsAreTurnedAway) {
    ASSERT_TRUE(Port->Open());
    // Setting the flag by hand stands for a Send that is still running, without a second thread.
    Port->Sending = true;
    EXPECT_FALSE(Port->Send(1));
    Port->Sending = false;
    EXPECT_TRUE(Peer.Quiet(30));

    Port->Receiving = true;
    Port->TimedOut = true;
    const auto Start = Clock::now();
    EXPECT_EQ(Port->Receive(8), 0);
    EXPECT_FALSE(Port->TimedOut);
    // The limit lies well under the TimeOut of 100 ms, so a Receive that waited first would fail
    // here.
    EXPECT_LT(MsSince(Start), 50) << "a nested Receive must return at once";
    Port->Receiving = false;

    // A Send inside a Receive, or the other way round, goes ahead.
    Port->Receiving = true;
    // Receiving is still set at this point, and the datagram must reach the peer all the same.
    // Afterwards Send has put its own flag back to false.
    SendAndLearn({cmdSetPWM, 0, 0, 0, 0});
    EXPECT_FALSE(Port->Sending);
}

TEST_F(PortUdp, SizeLimits) {
    ASSERT_TRUE(Port->Open());
    // One byte more than TxBuffer holds. The call is refused as a whole, and no shortened datagram
    // goes out.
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
    // The wanted length may exceed the buffer; what counts then is the buffer's 2048 bytes, which
    // this datagram fills exactly.
    EXPECT_EQ(Port->Receive(65535), 2048);
    // One byte too many gives 0 without a timeout, yet the first 2048 bytes have been written, as
    // the last byte of RxBuffer shows. A result of 0 therefore does not mean that the buffer is
    // unchanged.
    Peer.SendTo(Bytes(2049, 0x5B), To);
    EXPECT_EQ(Port->Receive(65535), 0);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Port->RxBuffer[2047], 0x5B);
}

TEST_F(PortUdp, SendZeroSendsAnEmptyDatagram) {
    ASSERT_TRUE(Port->Open());
    EXPECT_TRUE(Port->Send(0));
    // A datagram without content is something other than no datagram: had nothing arrived, the
    // result would hold no value and would not equal empty Bytes.
    EXPECT_EQ(Peer.Recv(1000), Bytes{});
}

TEST_F(PortUdp, ReplyLongerThanWantedIsAnErrorWithItsStartKept) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    // The filler makes visible where writing stops: bytes 0 to 7 become 1 to 8, and byte 8 must
    // still be 0xAA.
    std::fill(std::begin(Port->RxBuffer), std::end(Port->RxBuffer), 0xAA);
    Peer.SendTo({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, To);
    // Windows Sockets reports this as WSAEMSGSIZE, where Linux cuts it short without a word.
    EXPECT_EQ(Port->Receive(8), 0);
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Port->LastFailure().Cause, TLinkCause::ReplyTooLong);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xAA}));
    // The rest of it is gone: nothing is left for the next call.
    EXPECT_EQ(Port->Receive(8), 0);
    // The timeout is the proof that the whole datagram was taken off the queue; bytes 9 and 10 do
    // not turn up as a reply of their own.
    EXPECT_TRUE(Port->TimedOut);
}

TEST_F(PortUdp, EmptyDatagramIsNoReply) {
    ASSERT_TRUE(Port->Open());
    Peer.SendTo({}, SendAndLearn());
    EXPECT_EQ(Port->Receive(255), 0);
    // An empty datagram ends the wait, so this 0 differs from that of a timeout only in TimedOut.
    // A caller that needs to know which it was has to look at the flag.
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

// Replies are not matched with requests. One that comes after the timeout stays in the socket's
// queue and is handed out by the next call, even if another request has gone out since; Purge is
// the way to drop it.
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
    // With 0 the call becomes a poll: it takes what is already there and otherwise reports a
    // timeout.
    Port->TimeOut = 0;
    EXPECT_EQ(Port->Receive(8), 0);
    EXPECT_TRUE(Port->TimedOut);
    Peer.SendTo({7}, To);
    // Needed because the Receive below does not wait; without it the datagram might not have
    // arrived yet.
    Arrived();
    EXPECT_EQ(Port->Receive(8), 1);
    EXPECT_EQ(Port->RxBuffer[0], 7);
}

TEST_F(PortUdp, TwoPendingAreReceivedInOrderAndOnePurgeDropsOnlyTheFirst) {
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    Peer.SendTo({1}, To);
    Peer.SendTo({2}, To);
    Arrived();
    // One call gives one datagram. The two are not joined, although 8 bytes were asked for and
    // both would fit.
    EXPECT_EQ(Port->Receive(8), 1);
    EXPECT_EQ(Port->RxBuffer[0], 1);
    EXPECT_EQ(Port->Receive(8), 1);
    EXPECT_EQ(Port->RxBuffer[0], 2);

    Peer.SendTo({3}, To);
    Peer.SendTo({4}, To);
    Arrived();
    // The argument is the byte that fills both buffers. Of the waiting datagrams one is dropped,
    // here {3}, so a caller with several stale replies needs several calls.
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
    // Byte 0 was not set by the test and is still 0 from construction, so the fill with 0x11 did
    // not happen either.
    EXPECT_EQ(Port->RxBuffer[0], 0);
}

TEST_F(PortUdp, DatagramFromAnotherAddressIsIgnored) {
    test::UdpPeer Stranger("127.0.0.2");
    if (!ShowsItsOwnAddress(Stranger))
        GTEST_SKIP() << "this system sends from 127.0.0.1 although the socket is bound to 127.0.0.2 (Wine)";
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    // Raised from 100 ms so that the peer's reply, sent after a pause of 50 ms, arrives well
    // within the wait even on a slow machine.
    Port->TimeOut = 1000;
    // This one is there before or soon after Receive starts, the next comes in the middle of its
    // wait. Both must be passed over without ending the call.
    Stranger.SendTo({0xEE, 0xEE}, To);
    std::thread Late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Stranger.SendTo({0xEE}, To);
        Peer.SendTo({1, 2, 3}, To);
    });
    EXPECT_EQ(Port->Receive(255), 3);
    // The thread refers to locals of this test and must have ended before they go out of scope.
    Late.join();
    EXPECT_EQ(Port->RxBuffer[0], 1);
    // Later datagrams still go to the peer, not to the stranger.
    SendAndLearn({cmdSetPWM, 1, 2, 3, 4});
    EXPECT_TRUE(Stranger.Quiet(30));
}

TEST_F(PortUdp, FloodFromAnotherAddressCannotHoldTheWait) {
    test::UdpPeer Stranger("127.0.0.2");
    if (!ShowsItsOwnAddress(Stranger))
        GTEST_SKIP() << "this system sends from 127.0.0.1 although the socket is bound to 127.0.0.2 (Wine)";
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    std::atomic<bool> Done{false};
    std::thread Flood([&] {
        // The count ends the flood even if Receive does not return while it lasts, so that the
        // test fails instead of hanging. Done ends it sooner in the normal case.
        for (int I = 0; I < 200000 && !Done; ++I)
            Stranger.SendTo(Bytes(64, 0xEE), To);
    });
    const auto Start = Clock::now();
    EXPECT_EQ(Port->Receive(255), 0);
    // Taken before the join, so that the time the thread needs to end is not counted as part of
    // the wait.
    const long Elapsed = MsSince(Start);
    Done = true;
    Flood.join();
    EXPECT_TRUE(Port->TimedOut);
    EXPECT_GE(Elapsed, 100);
    // A wait that began anew with each foreign datagram would last as long as the flood. The limit
    // is far above the 100 ms asked for, to leave room for a busy machine.
    EXPECT_LT(Elapsed, 5000);
}

struct AddressCase {
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores
    // and no duplicates.
    const char* Name;
    const char* Text;
};
// GoogleTest finds this by the argument's type and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const AddressCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class PortUdpAddress : public PortUdp, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(PortUdpAddress, ThatIsNotDottedIPv4SendsNothing) {
    // Reading comes first, so that the address set next is not overwritten. Open must then keep to
    // the fields and not read the file again, or it would use the valid address from the settings.
    Port->ReadSettings();
    Port->IPAddress = GetParam().Text;
    ASSERT_TRUE(Port->Open());
    EXPECT_EQ(test::CauseLine(Port->LastFailure()), "None") << "the open itself works";
    // Text that is no address still lets the port open; RemoteAddr then holds the all-ones value,
    // and the failure shows only when something is sent.
    EXPECT_EQ(PeerHost(Port->RemoteAddr), INADDR_NONE);
    Port->TxBuffer[0] = cmdGetADCs;
    EXPECT_FALSE(Port->Send(1));
    // The system's own reason depends on the routes it has for the all-ones address.
    TLinkFailure Why = Port->LastFailure();
    EXPECT_NE(Why.Errno, 0);
    // Cleared after the check, so that the comparison below does not depend on which error the
    // system chose.
    Why.Errno = 0;
    // The target is the text as it was set, not the address made from it: localhost gives
    // localhost:port, and the empty text gives just :port.
    EXPECT_EQ(test::CauseLine(Why),
              "AddressNotIPv4 sendto " + std::string(GetParam().Text) + ":" + std::to_string(Peer.Port()));
}

INSTANTIATE_TEST_SUITE_P(Table, PortUdpAddress,
                         ::testing::Values(AddressCase{"host_name", "localhost"}, AddressCase{"word", "abc"},
                                           AddressCase{"empty", ""},
                                           AddressCase{"part_above_255", "300.1.1.1"},
                                           AddressCase{"two_parts", "127.1"},
                                           AddressCase{"hexadecimal_part", "0x7f.0.0.1"},
                                           AddressCase{"trailing_text", "127.0.0.1 junk"},
                                           AddressCase{"one_number", "2130706433"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Why an operation failed, one row per way: the guards, the dialogs and the UDP steps.
struct CauseCase {
    const char* Name;
    // Gets the port closed and opens it where the case needs that. Return values are ignored; what
    // counts is the failure the port has kept afterwards.
    std::function<void(TCOMPort&, test::UdpPeer&)> Act;
    const char* Cause; // with {peer} for 127.0.0.1 and the peer's port
};
void PrintTo(const CauseCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class PortUdpCause : public PortUdp, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(PortUdpCause, IsKept) {
    // Takes away any UDP dialog for the length of the test, so that configure_without_a_dialog
    // does not depend on what is registered. A case that needs a dialog sets its own inside Act.
    test::ScopedPortDialog Udp(TTransportKind::UDP, nullptr);
    GetParam().Act(*Port, Peer);
    std::string Cause = GetParam().Cause;
    // The peer's port is known only at run time, so the table holds a mark of 6 characters that is
    // replaced here. Rows without it are compared as they stand.
    if (const size_t At = Cause.find("{peer}"); At != std::string::npos)
        Cause.replace(At, 6, "127.0.0.1:" + std::to_string(Peer.Port()));
    EXPECT_EQ(test::CauseLine(Port->LastFailure()), Cause);
}

// Opens the port, sends a request and answers it with Reply.
void Answer(TCOMPort& P, test::UdpPeer& Peer, const Bytes& Reply) {
    // A failed ASSERT leaves only this function; the case that called it still goes on to its
    // Receive.
    ASSERT_TRUE(P.Open());
    P.TxBuffer[0] = cmdGetADCs;
    ASSERT_TRUE(P.Send(1));
    sockaddr_in From{};
    ASSERT_TRUE(Peer.Recv(2000, &From));
    Peer.SendTo(Reply, From);
}

TModalResult Cancel(TCOMPort&) {
    return mrCancel;
}

// The rows fall into three groups: guards that refuse before any transfer, results of a UDP
// receive, and Configure. A row that expects None states that the step, even one that gives 0
// bytes, is not a failure.
INSTANTIATE_TEST_SUITE_P(
    Table, PortUdpCause,
    ::testing::Values(CauseCase{"send_on_a_closed_port", [](TCOMPort& P, test::UdpPeer&) { P.Send(1); },
                                "NotOpen Send"},
                      CauseCase{"receive_on_a_closed_port", [](TCOMPort& P, test::UdpPeer&) { P.Receive(8); },
                                "NotOpen Receive"},
                      CauseCase{"send_inside_a_send",
                                [](TCOMPort& P, test::UdpPeer&) {
                                    P.Open();
                                    P.Sending = true;
                                    P.Send(1);
                                    // Putting the flag back does not touch the failure kept by the
                                    // refused call, which is read after Act returns.
                                    P.Sending = false;
                                },
                                "Nested Send"},
                      CauseCase{"receive_inside_a_receive",
                                [](TCOMPort& P, test::UdpPeer&) {
                                    P.Open();
                                    P.Receiving = true;
                                    P.Receive(8);
                                    P.Receiving = false;
                                },
                                "Nested Receive"},
                      CauseCase{"send_of_2049_bytes",
                                [](TCOMPort& P, test::UdpPeer&) {
                                    P.Open();
                                    P.Send(2049);
                                },
                                "TooLong Send"},
                      CauseCase{"no_reply",
                                [](TCOMPort& P, test::UdpPeer&) {
                                    P.Open();
                                    // Spares the wait: with nothing queued, the timeout is
                                    // reported without the fixture's 100 ms.
                                    P.TimeOut = 0;
                                    P.Receive(8);
                                },
                                "TimedOut Receive {peer}"},
                      CauseCase{"reply_longer_than_wanted",
                                [](TCOMPort& P, test::UdpPeer& Peer) {
                                    // Nine bytes against eight wanted is the smallest reply that
                                    // is too long; the row named reply has exactly eight and
                                    // passes.
                                    Answer(P, Peer, Bytes(9, 1));
                                    P.Receive(8);
                                },
                                "ReplyTooLong Receive {peer}"},
                      CauseCase{"reply",
                                [](TCOMPort& P, test::UdpPeer& Peer) {
                                    Answer(P, Peer, Bytes(8, 1));
                                    P.Receive(8);
                                },
                                "None"},
                      CauseCase{"empty_reply",
                                [](TCOMPort& P, test::UdpPeer& Peer) {
                                    Answer(P, Peer, {});
                                    P.Receive(8);
                                },
                                "None"},
                      CauseCase{"success_clears_the_last_one",
                                [](TCOMPort& P, test::UdpPeer&) {
                                    // Refused because the port is closed, which leaves NotOpen
                                    // behind. The successful Open that follows must replace it
                                    // with None.
                                    P.Send(1);
                                    P.Open();
                                },
                                "None"},
                      CauseCase{"configure_without_a_dialog",
                                [](TCOMPort& P, test::UdpPeer&) { P.Configure(); }, "NoDialog Configure"},
                      CauseCase{"configure_cancelled",
                                [](TCOMPort& P, test::UdpPeer&) {
                                    // Takes the place of the null dialog set by the test body
                                    // until this case ends.
                                    test::ScopedPortDialog Udp(TTransportKind::UDP, Cancel);
                                    P.Configure();
                                },
                                "Cancelled Configure"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The line a command-line client prints for each kind of failure.
struct TextCase {
    const char* Name;
    // The rows fill it in the order cause, operation, system error number, target.
    TLinkFailure Failure;
    const char* Text;
};
void PrintTo(const TextCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class FailureText : public ::testing::TestWithParam<TextCase> {};

// The line is made of operation, target, a colon and the reason. Without a target its blank goes
// too, as in "Send: the link is not open", and without a failure the line is empty.
TEST_P(FailureText, IsOneLine) {
    EXPECT_EQ(DescribeLinkFailure(GetParam().Failure), GetParam().Text);
}

// What each system words itself comes after the rows the port words alone.
const TextCase TextCases[] = {
    {"none", {}, ""},
    {"held_by_another_program",
     {TLinkCause::HeldByAnotherProgram, "flock", EWOULDBLOCK, "/dev/ttyUSB0"},
     "flock /dev/ttyUSB0: held by another program"},
    {"not_a_serial_device",
     {TLinkCause::NotASerialDevice, "isatty", ENOTTY, "/dev/null"},
     "isatty /dev/null: not a serial device"},
    {"address_not_ipv4",
     {TLinkCause::AddressNotIPv4, "sendto", EACCES, "localhost:5020"},
     "sendto localhost:5020: the address is not four decimal numbers 0 to 255 separated by dots"},
    {"timed_out",
     {TLinkCause::TimedOut, "Receive", 0, "192.168.0.1:5020"},
     "Receive 192.168.0.1:5020: no reply began in time"},
    {"without_a_target", {TLinkCause::NotOpen, "Send", 0, ""}, "Send: the link is not open"},
#ifdef _WIN32
    {"one_and_a_half_stop_bits",
     {TLinkCause::OneAndAHalfStopBits, "SetCommState", 87, "\\\\.\\COM1"},
     "SetCommState \\\\.\\COM1: 1.5 stop bits cannot be set with 8 data bits"},
    {"rate_without_constant",
     {TLinkCause::RateWithoutConstant, "SetCommState", 87, "\\\\.\\COM1"},
     "SetCommState \\\\.\\COM1: the device has no setting for this bit rate"},
#else
    {"permission_denied",
     {TLinkCause::System, "open", EACCES, "/dev/ttyUSB0"},
     "open /dev/ttyUSB0: Permission denied; the device's group, usually dialout, must include the user"},
    {"no_such_device",
     {TLinkCause::System, "open", ENOENT, "/dev/ttyS4"},
     "open /dev/ttyS4: No such file or directory"},
    {"one_and_a_half_stop_bits",
     {TLinkCause::OneAndAHalfStopBits, "tcsetattr", EINVAL, "/dev/ttyS0"},
     "tcsetattr /dev/ttyS0: 1.5 stop bits cannot be set on this system"},
    {"rate_without_constant",
     {TLinkCause::RateWithoutConstant, "cfsetspeed", EINVAL, "/dev/ttyS0"},
     "cfsetspeed /dev/ttyS0: the system has no setting for this bit rate"},
    {"short_write",
     {TLinkCause::ShortWrite, "write", ETIMEDOUT, "/dev/ttyUSB0"},
     "write /dev/ttyUSB0: not all bytes went out: Connection timed out"},
#endif
};

// The rows come from an array because they contain an #ifdef, and preprocessor directives inside a
// macro's arguments are undefined behaviour.
INSTANTIATE_TEST_SUITE_P(Table, FailureText, ::testing::ValuesIn(TextCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Four decimal parts 0 to 255, leading zeros read as decimal, nothing before or after.
struct TextAddressCase {
    const char* Name;
    const char* Text;
    uint32_t Host; // host byte order; INADDR_NONE for no address
};
void PrintTo(const TextAddressCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class PeerAddress : public ::testing::TestWithParam<TextAddressCase> {};

TEST_P(PeerAddress, OnlyDottedDecimalTextIsAnAddress) {
    const uint32_t Host = GetParam().Host;
    EXPECT_EQ(InetAddr(GetParam().Text), Host == INADDR_NONE ? INADDR_NONE : htonl(Host));
    uint32_t Parsed = 0;
    EXPECT_EQ(ParseIPv4(GetParam().Text, Parsed), Host != INADDR_NONE);
}

// The limits lie close together: 010 is accepted and means ten (0x0A), not octal eight, while 256,
// a blank at either end, a sign or a missing part makes the whole text invalid.
INSTANTIATE_TEST_SUITE_P(
    Table, PeerAddress,
    ::testing::Values(TextAddressCase{"loopback", "127.0.0.1", 0x7F000001u},
                      TextAddressCase{"default_peer", "192.168.0.1", 0xC0A80001u},
                      TextAddressCase{"leading_zeros_are_decimal", "192.168.000.010", 0xC0A8000Au},
                      TextAddressCase{"last_part_010_is_ten", "127.0.0.010", 0x7F00000Au},
                      TextAddressCase{"first_part_0127", "0127.0.0.1", 0x7F000001u},
                      TextAddressCase{"all_zero", "0.0.0.0", 0u},
                      TextAddressCase{"highest_but_one", "255.255.255.254", 0xFFFFFFFEu},
                      TextAddressCase{"hexadecimal_part", "0x7f.0.0.10", INADDR_NONE},
                      TextAddressCase{"trailing_text", "127.0.0.1 junk", INADDR_NONE},
                      TextAddressCase{"leading_blank", " 127.0.0.1", INADDR_NONE},
                      TextAddressCase{"trailing_blank", "127.0.0.1 ", INADDR_NONE},
                      TextAddressCase{"two_parts", "127.1", INADDR_NONE},
                      TextAddressCase{"trailing_dot", "127.0.0.1.", INADDR_NONE},
                      TextAddressCase{"five_parts", "1.2.3.4.5", INADDR_NONE},
                      TextAddressCase{"empty_part", "1..2.3", INADDR_NONE},
                      TextAddressCase{"part_256", "256.0.0.1", INADDR_NONE},
                      TextAddressCase{"part_1000", "1.2.3.1000", INADDR_NONE},
                      TextAddressCase{"plus_sign", "+1.2.3.4", INADDR_NONE},
                      TextAddressCase{"minus_sign", "1.2.3.-4", INADDR_NONE},
                      TextAddressCase{"one_number", "2130706433", INADDR_NONE},
                      TextAddressCase{"empty", "", INADDR_NONE}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PortUdp, LeadingZerosInTheAddressAreDecimal) {
    test::UdpPeer Ten("127.0.0.10"); // read as octal, "010" would be 127.0.0.8
    Home.SetIni("[DEFAULT]\r\nCOMPORT1_UDPMODE=1\r\nCOMPORT1_IPADDRESS=127.0.0.010\r\nCOMPORT1_UDPPORT=" +
                std::to_string(Ten.Port()) + "\r\n");
    ASSERT_TRUE(Port->Open());
    Port->TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port->Send(1));
    EXPECT_EQ(Ten.Recv(1000), Bytes{cmdGetADCs});
}

TEST_F(PortUdp, ReplyFromThePeersAddressOnAnotherPortCounts) {
    test::UdpPeer SameHost; // 127.0.0.1 like the peer, on another port
    ASSERT_TRUE(Port->Open());
    const sockaddr_in To = SendAndLearn();
    // SameHost has not been written to by the port, and yet its datagram is taken as the reply,
    // since it comes from 127.0.0.1.
    SameHost.SendTo({4, 5}, To);
    EXPECT_EQ(Port->Receive(255), 2) << "only the source address is compared";
    EXPECT_FALSE(Port->TimedOut);
    EXPECT_EQ(Bytes(Port->RxBuffer, Port->RxBuffer + 2), (Bytes{4, 5}));
    SendAndLearn({cmdSetPWM, 0, 0, 0, 0}); // and the destination stays the peer
    EXPECT_TRUE(SameHost.Quiet(30));
}

TEST_F(PortUdp, BoardThatIsNotThereIsATimeoutNotAnError) {
    // A datagram to a port nobody listens on comes back as ICMP "port unreachable", which
    // Windows reports at the next receive unless the socket is told not to; loopback gives it
    // back within the receive's wait.
    uint16_t Closed;
    {
        // Bound just long enough to get a free port number; at the end of the block the socket is
        // closed and nobody listens there any more.
        test::UdpPeer Gone;
        Closed = Gone.Port();
    }
    Home.SetIni(test::LoopbackIni(Closed));
    ASSERT_TRUE(Port->Open());
    Port->TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port->Send(1));
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_TRUE(Port->TimedOut) << DescribeLinkFailure(Port->LastFailure());
    // Asked twice, because the error sent back by the system may be reported at a later call than
    // the first.
    EXPECT_EQ(Port->Receive(255), 0);
    EXPECT_TRUE(Port->TimedOut) << DescribeLinkFailure(Port->LastFailure());
}

TEST_F(PortUdp, PurgeWaitsMicrosecondsNotMilliseconds) {
    ASSERT_TRUE(Port->Open());
    Port->TimeOut = 20000; // 20 ms as microseconds, 20 s as milliseconds
    const auto Start = Clock::now();
    // Nothing is queued, so Purge waits its full time. Receive takes the same field as
    // milliseconds; the fixture's 100 is thus 100 ms there and 0.1 ms here.
    Port->Purge(0);
    const long Elapsed = MsSince(Start);
    EXPECT_GE(Elapsed, 20);
    EXPECT_LT(Elapsed, 2000);
}

TEST_F(PortUdp, OpenWhenOpenIsQuietEvenWithoutAName) {
    // The keys begin with the port's name, so an empty name needs settings whose keys start at the
    // underscore, like _PORT in the next test.
    Home.SetIni(test::LoopbackIni(Peer.Port(), ""));
    Port->Name = "";
    EXPECT_TRUE(Port->Open());
    // German for "Internal error! COMPort has no name". It is a notice and not a refusal: Open
    // still succeeds.
    EXPECT_EQ(Messages, std::vector<std::string>{"Interner Fehler ! COMPort hat keinen Namen"});
    EXPECT_TRUE(Port->Open());
    // Opening an open port reports success without another message. After a Close the next Open is
    // a real one and shows it again.
    EXPECT_EQ(Messages.size(), 1u);
    Port->Close();
    EXPECT_TRUE(Port->Open());
    EXPECT_EQ(Messages.size(), 2u);
}

TEST_F(PortUdp, NamelessFailedOpenStillShowsTheMessage) {
    // No UDP mode is given, so the port tries the device path, which does not exist.
    Home.SetIni("[DEFAULT]\r\n_PORT=/nonexistent/tty\r\n");
    Port->Name = "";
    EXPECT_FALSE(Port->Open());
    // The one message is that about the missing name; the failed open adds none of its own.
    EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(PortUdp, SetActive) {
    Port->SetActive(true);
    EXPECT_TRUE(Port->Active());
    Port->SetActive(false);
    EXPECT_FALSE(Port->Active());
}

// Shared by the dialog functions below and the tests. It keeps its value from one test to the
// next, so a test that checks it must set it to 0 before Configure.
int DialogCalls = 0;
// Must be set before a Configure that is to run OkDialog, which writes it to the settings as the
// new peer port.
uint16_t DialogPort = 0;
TModalResult CancelDialog(TCOMPort&) {
    ++DialogCalls;
    return mrCancel;
}
// Acts as a user who changes the port number and confirms. The dialog itself writes the settings;
// after mrOk, Configure opens the link again.
TModalResult OkDialog(TCOMPort& P) {
    ++DialogCalls;
    EXPECT_FALSE(P.Active()) << "the link is closed while the dialog is up";
    P.UDPPort = DialogPort;
    P.WriteSettings();
    return mrOk;
}

TEST_F(PortUdp, ConfigureCancelledLeavesTheLinkClosedAndTheFileAlone) {
    ASSERT_TRUE(Port->Open());
    const std::string Before = Home.Ini();
    test::ScopedPortDialog Udp(TTransportKind::UDP, CancelDialog);
    // The dialog for the other mode would confirm and write, so choosing the wrong one would show
    // in the result and in the file.
    test::ScopedPortDialog Serial(TTransportKind::Serial, OkDialog);
    DialogCalls = 0;
    EXPECT_FALSE(Port->Configure());
    EXPECT_EQ(DialogCalls, 1);
    // The link was open before the call and is not opened again after a cancel; a caller that
    // wants to go on has to open it itself.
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
    // The new port number is in the file as well as in the field, so it also holds for a port
    // object created later.
    EXPECT_NE(Home.Ini().find("COMPORT1_UDPPORT=" + std::to_string(Other.Port())), std::string::npos);
    Port->TxBuffer[0] = cmdGetADCs;
    EXPECT_TRUE(Port->Send(1));
    // The datagram arrives at Other, which shows that the reopened link has a new RemoteAddr and
    // does not go on sending to the first peer.
    EXPECT_EQ(Other.Recv(1000), Bytes{cmdGetADCs});
}

TEST_F(PortUdp, ConfigureWithoutADialogForTheModeReportsFalse) {
    test::ScopedPortDialog Udp(TTransportKind::UDP, nullptr);
    // A dialog for the other mode is there but must not be used instead. It would return mrOk and
    // so make Configure report true.
    test::ScopedPortDialog Serial(TTransportKind::Serial, OkDialog);
    EXPECT_FALSE(Port->Configure());
    EXPECT_FALSE(Port->Active());
}

} // namespace
