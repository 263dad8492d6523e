/*
 * Turns the command line into Options and works out the answer to each whole frame, without using
 * a link or a clock of its own. ParseOptions ends the process through Fail or PrintAndExit when
 * there is nothing to run. A link loop then gives each frame to Take and the result to Describe
 * for the log. Later replies depend on the PWM values and request count that Take changes;
 * Describe reads those PWM values too, so call it before the next Take.
 */
#include "BoardCore.h"

#include "vexo/Version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace vexo::board {

const char* const UsageHead = R"(Usage: vexo-board [options]

Simulates the Vexo device board. Command 0x0A (get ADCs) is answered with 8 bytes, four
signed 16-bit little-endian values: ADC1 and ADC2 follow the last PWM1 and PWM2 received,
ADC3 ramps slowly from 0 to 1023, ADC4 is fixed. Command 0x0B with two 16-bit values sets
PWM1 and PWM2; it has no reply. Each command is printed on one line with the time and its
bytes in hex; malformed frames are reported and ignored.

Link:
  --udp ADDR:PORT     listen for datagrams there (default 127.0.0.1:5020; port 0 picks a
                      free one, printed on the first line)
)";

void Fail(const std::string& Message) {
    std::fprintf(stderr, "vexo-board: %s\nTry 'vexo-board --help'.\n", Message.c_str());
    std::exit(2);
}

// Decimal as vexo-cli reads it: an optional "-", digits and nothing else; strtol alone would take
// "+5" and " 5". The simulator keeps its own copy so that it shares no code with what it tests.
std::optional<long> ParseNumber(const char* Text, long Min, long Max) {
    const char* Digits = Text[0] == '-' ? Text + 1 : Text;
    // A lone "-" leaves no digits and is refused; in "--5" the second sign is not a digit, so that
    // is refused too.
    if (*Digits == '\0' || std::strspn(Digits, "0123456789") != std::strlen(Digits))
        return std::nullopt;
    char* End = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number fail.
    errno = 0;
    const long V = std::strtol(Text, &End, 10);
    if (errno != 0 || *End != '\0' || V < Min || V > Max)
        return std::nullopt;
    return V;
}

// --help and --version: a text that could not be written is said, with status 6.
[[noreturn]] void PrintAndExit(const char* Text) {
    // Output may be buffered, so a full disk can show only at the flush.
    if (std::fputs(Text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vexo-board: cannot write to standard output: %s\n", std::strerror(errno));
        std::exit(6);
    }
    std::exit(0);
}

Options ParseOptions(int Argc, char** Argv, const char* Usage, bool LinuxOptions) {
    Options O;
    for (int I = 1; I < Argc; ++I) {
        const std::string A = Argv[I];
        auto Value = [&]() -> const char* {
            if (I + 1 >= Argc)
                Fail("option " + A + " needs a value");
            return Argv[++I];
        };
        auto Number = [&](long Min, long Max) {
            const char* V = Value();
            const auto N = ParseNumber(V, Min, Max);
            if (!N)
                Fail("option " + A + ": '" + V + "' is not a number from " + std::to_string(Min) + " to " +
                     std::to_string(Max));
            return *N;
        };
        if (!LinuxOptions &&
            (A == "--pty" || A == "--delay" || A == "--reply-from" || A == "--split-at" || A == "--gap"))
            Fail("option " + A + " is available on Linux only");
        if (A == "--help" || A == "-h") {
            PrintAndExit(Usage);
        } else if (A == "--version") {
            PrintAndExit("vexo-board " VEXO_VERSION "\n");
        } else if (A == "--udp") {
            const std::string V = Value();
            const size_t Colon = V.rfind(':');
            in_addr Probe{};
            // Without the test for npos, Colon + 1 would wrap to 0 and the whole text would be
            // read as the port.
            const auto Port =
                Colon == std::string::npos ? std::nullopt : ParseNumber(V.c_str() + Colon + 1, 0, 65535);
            // Probe only checks the form and is then dropped. ":5020" fails here, because its
            // address part is empty.
            if (!Port || inet_pton(AF_INET, V.substr(0, Colon).c_str(), &Probe) != 1)
                Fail("option --udp: '" + V + "' is not ADDR:PORT with a dotted IPv4 address");
            O.UdpAddr = V.substr(0, Colon);
            O.UdpPort = static_cast<uint16_t>(*Port);
        } else if (A == "--quiet") {
            O.Quiet = true;
        } else if (A == "--pty") {
            O.Pty = true;
        } else if (A == "--adc4") {
            O.Adc4 = static_cast<int16_t>(Number(-32768, 32767));
        } else if (A == "--no-reply") {
            O.NoReply = true;
        } else if (A == "--delay") {
            O.DelayMs = static_cast<int>(Number(0, 600000));
        } else if (A == "--reply-length") {
            O.ReplyLength = static_cast<int>(Number(0, 2048));
        } else if (A == "--drop-every") {
            // 0 is refused because Take reads it as "drop none".
            O.DropEvery = static_cast<int>(Number(1, 1000000));
        } else if (A == "--reply-from") {
            O.ReplyFrom = Value();
            in_addr Probe{};
            if (inet_pton(AF_INET, O.ReplyFrom.c_str(), &Probe) != 1)
                Fail("option --reply-from: '" + O.ReplyFrom + "' is not a dotted IPv4 address");
        } else if (A == "--split-at") {
            O.SplitAt = static_cast<int>(Number(1, 2047));
        } else if (A == "--gap") {
            O.GapMs = static_cast<int>(Number(0, 600000));
        } else {
            Fail("unknown option '" + A + "'");
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (O.Pty && !O.ReplyFrom.empty())
        Fail("--reply-from works only over UDP");
    return O;
}

std::string Hex(const uint8_t* P, size_t N) {
    if (N == 0)
        return "(empty)";
    std::string S;
    char B[4];
    for (size_t I = 0; I < N; ++I) {
        std::snprintf(B, sizeof B, I ? " %02X" : "%02X", P[I]);
        S += B;
    }
    return S;
}

Request BoardCore::Take(const uint8_t* P, size_t N, uint64_t NowMs) {
    Request R;
    if (N == GetADCsLength && P[0] == cmdGetADCs) {
        ++Requests;
        // The count already includes this request: with DropEvery 3, requests 3, 6 and 9 get no
        // reply. A zero stops at the && and never reaches the division.
        if (Opt.NoReply || (Opt.DropEvery && Requests % static_cast<uint64_t>(Opt.DropEvery) == 0)) {
            R.What = Request::NotAnswered;
            return R;
        }
        // NowMs must not be earlier than Start, or the unsigned difference wraps. After 2500 ms
        // the value is 25; at 102400 ms it is back to 0.
        const auto Ramp = static_cast<int16_t>((NowMs - Start) / 100 % 1024); // 10 steps a second
        // The PWM values keep their bits but are sent as signed: 65535 goes out as -1.
        const TADCReply Reply =
            EncodeADCReply({static_cast<int16_t>(Pwm1), static_cast<int16_t>(Pwm2), Ramp, Opt.Adc4});
        R.What = Request::Answered;
        R.Reply.assign(Reply.begin(), Reply.end());
        // Cuts the encoded reply or pads it with zeros: 10 adds two zero bytes to the 8, and 0
        // leaves an empty reply that is still Answered.
        R.Reply.resize(static_cast<size_t>(Opt.ReplyLength), 0);
        return R;
    }
    // A frame that does not decode leaves the PWM values alone, and R keeps its initial Malformed.
    if (const auto Pwm = DecodeSetPWM({P, N})) {
        Pwm1 = Pwm->Pwm1;
        Pwm2 = Pwm->Pwm2;
        R.What = Request::SetPWM;
    }
    return R;
}

std::string BoardCore::Describe(const Request& R) const {
    switch (R.What) {
    case Request::Answered:
        return "  get ADCs -> " + Hex(R.Reply.data(), R.Reply.size());
    case Request::NotAnswered:
        return "  get ADCs, not answered";
    case Request::SetPWM:
        return "  set PWM " + std::to_string(Pwm1) + " " + std::to_string(Pwm2);
    case Request::Malformed:
        break;
    }
    return "  malformed, ignored";
}

} // namespace vexo::board
