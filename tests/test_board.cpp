// The board simulator: what it answers, its fault options and its command line.
#include "PortSupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>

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
