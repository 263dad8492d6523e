// The board simulator: what it answers, its fault options and its command line.
#include "PortSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace vexo::test;

namespace {

sockaddr_in Loopback(uint16_t Port) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return A;
}

int16_t Adc(const Bytes& R, int I) {
    return static_cast<int16_t>(R[2 * I] | R[2 * I + 1] << 8);
}

// The number in the exit summary just before What, -1 when What is missing.
long Count(const std::string& Summary, const std::string& What) {
    const size_t At = Summary.find(What);
    if (At == std::string::npos)
        return -1;
    const size_t Start = Summary.find_last_not_of("0123456789", At - 1) + 1;
    return Start < At ? std::stol(Summary.substr(Start, At - Start)) : -1;
}

constexpr size_t MaxWaiting = 1024; // the simulator's bound on replies held back by --delay

// A program's end of the simulator's pseudo-terminal.
class PtyClient {
public:
    explicit PtyClient(const std::string& Path) {
        FFd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0)
            throw std::runtime_error("cannot open " + Path + ": " + std::strerror(errno));
    }
    ~PtyClient() { Close(); }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;
    void Close() {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }
    void Send(const Bytes& Data) {
        for (size_t Done = 0; Done < Data.size();) {
            const ssize_t W = write(FFd, Data.data() + Done, Data.size() - Done);
            if (W <= 0)
                throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
            Done += static_cast<size_t>(W);
        }
    }
    // Bytes waiting to be read now.
    int Pending() const {
        int N = -1;
        ioctl(FFd, FIONREAD, &N);
        return N;
    }
    bool Readable(int TimeoutMs) const {
        pollfd P{FFd, POLLIN, 0};
        return poll(&P, 1, TimeoutMs) == 1 && (P.revents & POLLIN);
    }
    // Exactly N bytes, each arriving within TimeoutMs of the one before.
    std::optional<Bytes> Read(size_t N, int TimeoutMs) {
        Bytes Got;
        while (Got.size() < N) {
            if (!Readable(TimeoutMs))
                return std::nullopt;
            uint8_t Buf[4096];
            const ssize_t R = read(FFd, Buf, std::min(sizeof Buf, N - Got.size()));
            if (R <= 0)
                return std::nullopt;
            Got.insert(Got.end(), Buf, Buf + R);
        }
        return Got;
    }

private:
    int FFd = -1;
};

// The tool's side of either link: frames out, reply parts in.
class Client {
public:
    virtual ~Client() = default;
    virtual void Send(const Bytes& Frame) = 0;
    // The next N bytes of reply: one datagram of that size over UDP, N bytes of the stream
    // over the pty.
    virtual std::optional<Bytes> Next(size_t N, int TimeoutMs) = 0;
};

class UdpClient final : public Client {
public:
    explicit UdpClient(uint16_t Port) : FTo(Loopback(Port)) {}
    void Send(const Bytes& Frame) override { FPeer.SendTo(Frame, FTo); }
    std::optional<Bytes> Next(size_t N, int TimeoutMs) override {
        auto R = FPeer.Recv(TimeoutMs);
        if (R && R->size() != N)
            ADD_FAILURE() << "a datagram of " << R->size() << " bytes where " << N << " were due";
        return R;
    }

private:
    UdpPeer FPeer;
    sockaddr_in FTo;
};

class PtyStreamClient final : public Client {
public:
    explicit PtyStreamClient(const std::string& Path) : FPty(Path) {}
    void Send(const Bytes& Frame) override { FPty.Send(Frame); }
    std::optional<Bytes> Next(size_t N, int TimeoutMs) override { return FPty.Read(N, TimeoutMs); }

private:
    PtyClient FPty;
};

struct LinkCase {
    const char* Name;
    bool Pty;
};

std::vector<std::string> LinkArgs(const LinkCase& L, const std::vector<std::string>& More) {
    std::vector<std::string> Args =
        L.Pty ? std::vector<std::string>{"--pty"} : std::vector<std::string>{"--udp", "127.0.0.1:0"};
    Args.insert(Args.end(), More.begin(), More.end());
    return Args;
}

std::unique_ptr<Client> Connect(const LinkCase& L, const BoardProcess& Board) {
    if (L.Pty)
        return std::make_unique<PtyStreamClient>(Board.PtyPath());
    return std::make_unique<UdpClient>(Board.Port());
}

const LinkCase Links[] = {{"Udp", false}, {"Pty", true}};

std::string LinkName(const testing::TestParamInfo<LinkCase>& I) {
    return I.param.Name;
}

TEST(Board, AdcsFollowThePwmValues) {
    BoardProcess Board({"--udp", "127.0.0.1:0", "--adc4", "-5"});
    UdpPeer Tool;
    Tool.SendTo({11, 0xF4, 0x01, 0xFF, 0x03}, Loopback(Board.Port()));
    ASSERT_TRUE(Board.WaitForLine("rx 0B F4 01 FF 03"));
    Tool.SendTo({10}, Loopback(Board.Port()));
    const auto R = Tool.Recv(2000);
    ASSERT_TRUE(R);
    ASSERT_EQ(R->size(), 8u);
    EXPECT_EQ(Adc(*R, 0), 500);
    EXPECT_EQ(Adc(*R, 1), 1023);
    EXPECT_GE(Adc(*R, 2), 0);
    EXPECT_LE(Adc(*R, 2), 1023);
    EXPECT_EQ(Adc(*R, 3), -5);
    EXPECT_TRUE(Board.WaitForLine("get ADCs"));
}

TEST(Board, MalformedFramesAreReportedAndSurvived) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    UdpPeer Tool;
    for (const Bytes& Junk : {Bytes{}, Bytes{10, 10}, Bytes{11, 1, 2}, Bytes(65000, 0xFF), Bytes{0x42}})
        Tool.SendTo(Junk, Loopback(Board.Port()));
    ASSERT_TRUE(Board.WaitForLine("rx 42"));
    EXPECT_TRUE(Tool.Quiet(50));
    size_t Malformed = 0;
    for (const auto& L : Board.Lines())
        Malformed += L.find("malformed") != std::string::npos;
    EXPECT_EQ(Malformed, 5u);
    Tool.SendTo({10}, Loopback(Board.Port()));
    EXPECT_TRUE(Tool.Recv(2000));
    EXPECT_TRUE(Board.Running());
    EXPECT_EQ(Board.Stop(), 0);
}

TEST(Board, Faults) {
    {
        BoardProcess Board({"--udp", "127.0.0.1:0", "--no-reply"});
        UdpPeer Tool;
        Tool.SendTo({10}, Loopback(Board.Port()));
        EXPECT_TRUE(Tool.Quiet(200));
    }
    {
        BoardProcess Board({"--udp", "127.0.0.1:0", "--reply-length", "9"});
        UdpPeer Tool;
        Tool.SendTo({10}, Loopback(Board.Port()));
        const auto R = Tool.Recv(2000);
        ASSERT_TRUE(R);
        EXPECT_EQ(R->size(), 9u);
    }
    {
        BoardProcess Board({"--udp", "127.0.0.1:0", "--drop-every", "2"});
        UdpPeer Tool;
        int Answered = 0;
        for (int I = 0; I < 4; ++I) {
            Tool.SendTo({10}, Loopback(Board.Port()));
            Answered += Tool.Recv(300).has_value();
        }
        EXPECT_EQ(Answered, 2);
    }
    {
        BoardProcess Board({"--udp", "127.0.0.1:0", "--delay", "150"});
        UdpPeer Tool;
        const auto Start = std::chrono::steady_clock::now();
        Tool.SendTo({10}, Loopback(Board.Port()));
        ASSERT_TRUE(Tool.Recv(3000));
        EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(150));
    }
    {
        BoardProcess Board({"--udp", "127.0.0.1:0", "--reply-from", "127.0.0.2"});
        UdpPeer Tool;
        sockaddr_in From{};
        Tool.SendTo({10}, Loopback(Board.Port()));
        ASSERT_TRUE(Tool.Recv(2000, &From));
        EXPECT_EQ(ntohl(From.sin_addr.s_addr), 0x7F000002u);
    }
    {
        BoardProcess Board({"--udp", "127.0.0.1:0", "--split-at", "3", "--gap", "30"});
        UdpPeer Tool;
        Tool.SendTo({10}, Loopback(Board.Port()));
        const auto A = Tool.Recv(2000);
        const auto B = Tool.Recv(2000);
        ASSERT_TRUE(A && B);
        EXPECT_EQ(A->size(), 3u);
        EXPECT_EQ(B->size(), 5u);
    }
}

class BoardLink : public testing::TestWithParam<LinkCase> {};

// A reply split with a long gap must not hold back a later reply: the second request is
// answered at once, between the first reply's two parts. ADC1 tells the replies apart.
TEST_P(BoardLink, EachReplyKeepsItsOwnTiming) {
    BoardProcess Board(LinkArgs(GetParam(), {"--split-at", "3", "--gap", "500"}));
    auto Tool = Connect(GetParam(), Board);
    Tool->Send({11, 1, 0, 1, 0});
    Tool->Send({10});
    EXPECT_EQ(Tool->Next(3, 2000), (Bytes{1, 0, 1}));
    Tool->Send({11, 2, 0, 2, 0});
    Tool->Send({10});
    EXPECT_EQ(Tool->Next(3, 2000), (Bytes{2, 0, 2})) << "the second reply waited for the first one's rest";
    const auto RestOfFirst = Tool->Next(5, 2000);
    const auto RestOfSecond = Tool->Next(5, 2000);
    ASSERT_TRUE(RestOfFirst && RestOfSecond);
    EXPECT_EQ((*RestOfFirst)[4], 2) << "ADC4 512, high byte";
    EXPECT_EQ((*RestOfSecond)[4], 2);
}

INSTANTIATE_TEST_SUITE_P(Links, BoardLink, testing::ValuesIn(Links), LinkName);

// What a program leaves on the line when it closes the device, and what falls due while no
// program holds it, is gone when the next one opens it, as on a real line.
struct ClosedPortCase {
    const char* Name;
    bool CloseBeforeTheReply; // else the reply is left unread
};

class BoardPtyClosed : public testing::TestWithParam<ClosedPortCase> {};

TEST_P(BoardPtyClosed, RepliesToAClosedPortAreDropped) {
    const bool Early = GetParam().CloseBeforeTheReply;
    BoardProcess Board({"--pty", "--delay", Early ? "1000" : "0"}); // time enough to close first
    {
        PtyClient Session(Board.PtyPath());
        Session.Send({10});
        if (Early) {
            ASSERT_TRUE(Board.WaitForLine("get ADCs ->"));
        } else {
            ASSERT_TRUE(Session.Readable(2000));
            ASSERT_EQ(Session.Pending(), 8);
        }
    }
    ASSERT_TRUE(
        Board.WaitForLine(Early ? "8 of 8 bytes dropped: the port is closed" : "8 unread bytes dropped"));
    PtyClient Next(Board.PtyPath());
    EXPECT_EQ(Next.Pending(), 0) << "the last session's reply is still on the line";
    Next.Send({10});
    EXPECT_TRUE(Next.Read(8, 2000));
    EXPECT_FALSE(Next.Readable(100));
    Next.Close();
    EXPECT_EQ(Board.Stop(), 0);
    const auto Summary = Board.WaitForLine("vexo-board: stopped;");
    ASSERT_TRUE(Summary);
    EXPECT_EQ(Count(*Summary, " bytes (port closed)"), 8) << *Summary;
}

const ClosedPortCase ClosedPortCases[] = {{"ReplyDueAfterTheClose", true}, {"ReplyLeftUnread", false}};

INSTANTIATE_TEST_SUITE_P(Cases, BoardPtyClosed, testing::ValuesIn(ClosedPortCases),
                         [](const auto& I) { return std::string(I.param.Name); });

// A program that sends and never reads fills the line: the rest is dropped and counted, and
// the simulator stays responsive to its requests and to SIGTERM.
TEST(Board, AReaderThatDoesNotReadCannotBlockIt) {
    BoardProcess Board({"--pty", "--reply-length", "2048"});
    PtyClient Tool(Board.PtyPath());
    Tool.Send(Bytes(100, 10));
    ASSERT_TRUE(Board.WaitForLine("bytes dropped: the line is full"));
    Tool.Send({11, 7, 0, 9, 0});
    EXPECT_TRUE(Board.WaitForLine("set PWM 7 9"));
    EXPECT_EQ(Board.Stop(), 0);
    const auto Summary = Board.WaitForLine("vexo-board: stopped;");
    ASSERT_TRUE(Summary);
    EXPECT_GT(Count(*Summary, " bytes (line full)"), 0) << *Summary;
}

// Its own output going nowhere (a reader that stopped reading) must not keep it from ending:
// a 65000-byte frame makes a log line longer than the pipe holds.
TEST(Board, TerminationSignalEndsItWhileItsOutputIsBlocked) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    UdpPeer Tool;
    Tool.SendTo(Bytes(65000, 0xFF), Loopback(Board.Port()));
    ASSERT_TRUE(Board.WaitForText("rx FF FF FF"));
    EXPECT_EQ(Board.Stop(), 0);
}

TEST(Board, DelayQueueIsBoundedAndCountsWhatItDrops) {
    BoardProcess Board({"--pty", "--delay", "60000"});
    PtyClient Tool(Board.PtyPath());
    Tool.Send(Bytes(MaxWaiting + 100, 10)); // a byte stream loses nothing on the way in
    ASSERT_TRUE(Board.WaitForLine("queue full, 100 dropped", 10000));
    EXPECT_EQ(Tool.Pending(), 0) << "a reply went out before its delay";
    EXPECT_EQ(Board.Stop(), 0);
    const auto Summary = Board.WaitForLine("vexo-board: stopped;");
    ASSERT_TRUE(Summary);
    EXPECT_EQ(Count(*Summary, " replies (queue full)"), 100) << *Summary;
}

// The bound is for replies that wait; a burst of requests answered at once never meets it.
TEST(Board, BurstWithoutDelayIsAnsweredInFull) {
    BoardProcess Board({"--pty", "--reply-length", "1", "--quiet"});
    PtyClient Tool(Board.PtyPath());
    Tool.Send(Bytes(2 * MaxWaiting, 10));
    EXPECT_TRUE(Tool.Read(2 * MaxWaiting, 5000));
    EXPECT_EQ(Board.Stop(), 0);
    const auto Summary = Board.WaitForLine("vexo-board: stopped;");
    ASSERT_TRUE(Summary);
    EXPECT_EQ(Count(*Summary, " replies (queue full)"), 0) << *Summary;
}

// --quiet leaves out each command, not the first line nor the summary at exit.
TEST(Board, QuietPrintsOnlyTheFirstLineAndTheSummary) {
    BoardProcess Board({"--pty", "--quiet"});
    PtyClient Tool(Board.PtyPath());
    Tool.Send({11, 1, 0, 2, 0});
    Tool.Send({10});
    ASSERT_TRUE(Tool.Read(8, 2000));
    EXPECT_EQ(Board.Stop(), 0);
    ASSERT_TRUE(Board.WaitForLine("vexo-board: stopped; dropped 0 replies"));
    const auto& Lines = Board.Lines();
    ASSERT_EQ(Lines.size(), 2u) << Lines.back();
    EXPECT_NE(Lines[0].find("serial device /dev/"), std::string::npos) << Lines[0];
}

// Once Running() has reaped the child, its pid may belong to anyone: Stop() must not signal
// it, and gives the exit code that was collected.
TEST(BoardHarness, ReapedChildIsForgotten) {
    BoardProcess Board({"--udp", "127.0.0.1:0"});
    ASSERT_GT(Board.Pid(), 0);
    ASSERT_EQ(kill(Board.Pid(), SIGKILL), 0);
    ASSERT_TRUE(Board.WaitForExit(5000));
    EXPECT_FALSE(Board.Running());
    EXPECT_EQ(Board.Pid(), -1);
    EXPECT_EQ(Board.Stop(), 128 + SIGKILL);
    EXPECT_FALSE(Board.Running());
}

TEST(Board, CommandLine) {
    std::string Out;
    EXPECT_EQ(RunBoard({"--help"}, &Out), 0);
    EXPECT_NE(Out.find("--udp ADDR:PORT"), std::string::npos);
    for (const std::vector<std::string>& Bad : {std::vector<std::string>{"--bogus"},
                                                {"--udp"},
                                                {"--udp", "localhost:5020"},
                                                {"--udp", "127.0.0.1:70000"},
                                                {"--delay", "-1"},
                                                {"--adc4", "x"},
                                                {"--pty", "--reply-from", "127.0.0.2"}}) {
        Out.clear();
        EXPECT_EQ(RunBoard(Bad, &Out), 2) << Bad[0];
        EXPECT_NE(Out.find("vexo-board: "), std::string::npos) << Out;
    }
}

} // namespace
