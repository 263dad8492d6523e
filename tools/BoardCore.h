// What the Linux and the Windows vexo-board share: the options and how a frame is answered.
// Each side keeps its own link, clock and output.
#pragma once

#include "protocol/BoardProtocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexo::board {

struct Options {
    std::string UdpAddr = "127.0.0.1";
    uint16_t UdpPort = 5020;
    bool Pty = false;
    int16_t Adc4 = 512;
    bool NoReply = false;
    int DelayMs = 0;
    int ReplyLength = vexo::ADCReplyLength;
    int DropEvery = 0;
    std::string ReplyFrom;
    int SplitAt = 0;
    int GapMs = 10;
    bool Quiet = false;
};

// The start of --help that both builds print, up to the UDP link; each adds its own rest.
extern const char* const UsageHead;

[[noreturn]] void Fail(const std::string& Message);

std::optional<long> ParseNumber(const char* Text, long Min, long Max);

// Reads the command line; --help prints Usage. Without LinuxOptions the pseudo-terminal and
// the timing faults are refused by name.
Options ParseOptions(int Argc, char** Argv, const char* Usage, bool LinuxOptions);

// Bytes as "0A 0B"; "(empty)" for none.
std::string Hex(const uint8_t* P, size_t N);

// One whole frame, as the board takes it.
struct Request {
    enum Kind { Answered, NotAnswered, SetPWM, Malformed } What = Malformed;
    std::vector<uint8_t> Reply; // Answered: the reply, as long as --reply-length says
};

// The board's state: the last PWM values and the count of ADC requests.
class BoardCore {
public:
    BoardCore(const Options& O, uint64_t StartMs) : Opt(O), Start(StartMs) {}

    Request Take(const uint8_t* P, size_t N, uint64_t NowMs);

    // The log line's tail for R, after "rx <bytes>" and the sender.
    std::string Describe(const Request& R) const;

private:
    const Options& Opt;
    uint64_t Start;
    uint64_t Requests = 0;
    uint16_t Pwm1 = 0;
    uint16_t Pwm2 = 0;
};

} // namespace vexo::board
