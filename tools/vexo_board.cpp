// vexo-board: a stand-in for the Vexo device board, so that the tool and its tests can work
// without hardware. It answers "get ADCs" (0x0A) with four signed 16-bit little-endian values
// and takes "set PWM" (0x0B, PWM1, PWM2), over UDP or over a pseudo-terminal.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t CmdGetADCs = 10;
constexpr uint8_t CmdSetPWM = 11;
constexpr size_t SetPWMLength = 5;
constexpr int FrameGapMs = 100; // a serial frame whose bytes stop for this long is malformed

const char* const Usage = R"(Usage: vexo-board [options]

Simulates the Vexo device board. Command 0x0A (get ADCs) is answered with 8 bytes, four
signed 16-bit little-endian values: ADC1 and ADC2 follow the last PWM1 and PWM2 received,
ADC3 ramps slowly from 0 to 1023, ADC4 is fixed. Command 0x0B with two 16-bit values sets
PWM1 and PWM2; it has no reply. Each command is printed on one line with the time and its
bytes in hex; malformed frames are reported and ignored.

Link:
  --udp ADDR:PORT     listen for datagrams there (default 127.0.0.1:5020; port 0 picks a
                      free one, printed on the first line)
  --pty               create a pseudo-terminal instead and print the path to open

Values:
  --adc4 N            the fixed ADC4 value (default 512)

Faults:
  --no-reply          never answer
  --delay MS          answer MS milliseconds late
  --reply-length N    answer with N bytes instead of 8 (zero-padded or cut)
  --drop-every N      leave every N-th request unanswered
  --reply-from ADDR   answer UDP requests from another local address (for example 127.0.0.2)
  --split-at N        send the reply in two parts, the first N bytes, then the rest
  --gap MS            pause between the two parts (default 10)

  --quiet             print only the first line, not each command
  --help              show this text
)";

struct Options {
    std::string UdpAddr = "127.0.0.1";
    uint16_t UdpPort = 5020;
    bool Pty = false;
    int16_t Adc4 = 512;
    bool NoReply = false;
    int DelayMs = 0;
    int ReplyLength = 8;
    int DropEvery = 0;
    std::string ReplyFrom;
    int SplitAt = 0;
    int GapMs = 10;
    bool Quiet = false;
};

bool QuietLog = false;

volatile sig_atomic_t Stop = 0;
void OnSignal(int) {
    Stop = 1;
}

[[noreturn]] void Fail(const std::string& Message) {
    std::fprintf(stderr, "vexo-board: %s\nTry 'vexo-board --help'.\n", Message.c_str());
    std::exit(2);
}

std::optional<long> ParseNumber(const char* Text, long Min, long Max) {
    char* End = nullptr;
    errno = 0;
    const long V = std::strtol(Text, &End, 10);
    if (errno != 0 || End == Text || *End != '\0' || V < Min || V > Max)
        return std::nullopt;
    return V;
}

Options ParseOptions(int Argc, char** Argv) {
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
        if (A == "--help" || A == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (A == "--udp") {
            const std::string V = Value();
            const size_t Colon = V.rfind(':');
            in_addr Probe{};
            const auto Port =
                Colon == std::string::npos ? std::nullopt : ParseNumber(V.c_str() + Colon + 1, 0, 65535);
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
    if (O.Pty && !O.ReplyFrom.empty())
        Fail("--reply-from works only over UDP");
    return O;
}

uint64_t NowMs() {
    timespec Ts{};
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    return static_cast<uint64_t>(Ts.tv_sec) * 1000 + static_cast<uint64_t>(Ts.tv_nsec) / 1000000;
}

std::string Hex(const uint8_t* P, size_t N) {
    std::string S;
    char B[4];
    for (size_t I = 0; I < N; ++I) {
        std::snprintf(B, sizeof B, I ? " %02X" : "%02X", P[I]);
        S += B;
    }
    return S;
}

void Log(const std::string& Line) {
    if (QuietLog)
        return;
    timespec Ts{};
    clock_gettime(CLOCK_REALTIME, &Ts);
    tm Local{};
    localtime_r(&Ts.tv_sec, &Local);
    std::printf("%02d:%02d:%02d.%03ld %s\n", Local.tm_hour, Local.tm_min, Local.tm_sec, Ts.tv_nsec / 1000000,
                Line.c_str());
}

struct Reply {
    uint64_t Due;
    std::vector<uint8_t> Bytes;
    sockaddr_in To;
};

class Board {
public:
    explicit Board(const Options& O) : Opt(O), Start(NowMs()) {}

    // Handles one whole frame; returns the reply to send, if any.
    std::optional<std::vector<uint8_t>> Handle(const uint8_t* P, size_t N, const std::string& From) {
        const std::string Prefix = "rx " + (N ? Hex(P, N) : std::string("(empty)")) + From;
        if (N == 1 && P[0] == CmdGetADCs) {
            ++Requests;
            if (Opt.NoReply || (Opt.DropEvery && Requests % Opt.DropEvery == 0)) {
                Log(Prefix + "  get ADCs, not answered");
                return std::nullopt;
            }
            std::vector<uint8_t> R(8);
            const int16_t V[4] = {static_cast<int16_t>(Pwm1), static_cast<int16_t>(Pwm2), Ramp(), Opt.Adc4};
            for (int I = 0; I < 4; ++I) {
                R[2 * I] = static_cast<uint8_t>(static_cast<uint16_t>(V[I]) & 0xFF);
                R[2 * I + 1] = static_cast<uint8_t>(static_cast<uint16_t>(V[I]) >> 8);
            }
            R.resize(static_cast<size_t>(Opt.ReplyLength), 0);
            Log(Prefix + "  get ADCs -> " + (R.empty() ? std::string("(empty)") : Hex(R.data(), R.size())));
            return R;
        }
        if (N == SetPWMLength && P[0] == CmdSetPWM) {
            Pwm1 = static_cast<uint16_t>(P[1] | (P[2] << 8));
            Pwm2 = static_cast<uint16_t>(P[3] | (P[4] << 8));
            Log(Prefix + "  set PWM " + std::to_string(Pwm1) + " " + std::to_string(Pwm2));
            return std::nullopt;
        }
        Log(Prefix + "  malformed, ignored");
        return std::nullopt;
    }

    const Options& Opt;

private:
    int16_t Ramp() const {
        return static_cast<int16_t>(((NowMs() - Start) / 100) % 1024);
    } // 10 steps a second
    uint64_t Start;
    uint64_t Requests = 0;
    uint16_t Pwm1 = 0;
    uint16_t Pwm2 = 0;
};

// Replies waiting for their time; split replies become two entries.
void Schedule(std::deque<Reply>& Queue, const Options& O, std::vector<uint8_t> Bytes, const sockaddr_in& To) {
    const uint64_t Due = NowMs() + static_cast<uint64_t>(O.DelayMs);
    if (O.SplitAt > 0 && static_cast<size_t>(O.SplitAt) < Bytes.size()) {
        std::vector<uint8_t> Rest(Bytes.begin() + O.SplitAt, Bytes.end());
        Bytes.resize(static_cast<size_t>(O.SplitAt));
        Queue.push_back({Due, std::move(Bytes), To});
        Queue.push_back({Due + static_cast<uint64_t>(O.GapMs), std::move(Rest), To});
    } else {
        Queue.push_back({Due, std::move(Bytes), To});
    }
}

int PollTimeout(const std::deque<Reply>& Queue, int Otherwise) {
    if (Queue.empty())
        return Otherwise;
    const uint64_t Now = NowMs();
    return Queue.front().Due <= Now ? 0 : static_cast<int>(Queue.front().Due - Now);
}

int RunUdp(const Options& O) {
    const int Sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(O.UdpPort);
    inet_pton(AF_INET, O.UdpAddr.c_str(), &Addr.sin_addr);
    if (Sock < 0 || bind(Sock, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
        std::fprintf(stderr, "vexo-board: cannot listen on %s:%u: %s\n", O.UdpAddr.c_str(), O.UdpPort,
                     std::strerror(errno));
        return 1;
    }
    socklen_t Len = sizeof Addr;
    getsockname(Sock, reinterpret_cast<sockaddr*>(&Addr), &Len);
    int ReplySock = Sock;
    if (!O.ReplyFrom.empty()) {
        ReplySock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in From{};
        From.sin_family = AF_INET;
        inet_pton(AF_INET, O.ReplyFrom.c_str(), &From.sin_addr);
        if (ReplySock < 0 || bind(ReplySock, reinterpret_cast<sockaddr*>(&From), sizeof From) != 0) {
            std::fprintf(stderr, "vexo-board: cannot send from %s: %s\n", O.ReplyFrom.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    std::printf("vexo-board: listening on udp %s:%u\n", O.UdpAddr.c_str(), ntohs(Addr.sin_port));

    Board B(O);
    std::deque<Reply> Queue;
    std::vector<uint8_t> Buf(65536);
    while (!Stop) {
        pollfd P{Sock, POLLIN, 0};
        const int R = poll(&P, 1, PollTimeout(Queue, 1000));
        while (!Queue.empty() && Queue.front().Due <= NowMs()) {
            const Reply& Rp = Queue.front();
            sendto(ReplySock, Rp.Bytes.data(), Rp.Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&Rp.To),
                   sizeof Rp.To);
            Queue.pop_front();
        }
        if (R <= 0 || !(P.revents & POLLIN))
            continue;
        sockaddr_in From{};
        socklen_t FromLen = sizeof From;
        const ssize_t N = recvfrom(Sock, Buf.data(), Buf.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&From), &FromLen);
        if (N < 0)
            continue;
        char Ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &From.sin_addr, Ip, sizeof Ip);
        const std::string Who = "  from " + std::string(Ip) + ":" + std::to_string(ntohs(From.sin_port));
        if (auto Out = B.Handle(Buf.data(), static_cast<size_t>(N), Who))
            Schedule(Queue, O, std::move(*Out), From);
    }
    return 0;
}

int RunPty(const Options& O) {
    const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) {
        std::fprintf(stderr, "vexo-board: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string Path = ptsname(Master);
    // Holding the other side open keeps the master readable between the tool's sessions,
    // and raw mode keeps the terminal from echoing or translating anything.
    const int Slave = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios T{};
    if (Slave >= 0 && tcgetattr(Slave, &T) == 0) {
        cfmakeraw(&T);
        tcsetattr(Slave, TCSANOW, &T);
    }
    if (tcgetattr(Master, &T) == 0) {
        cfmakeraw(&T);
        tcsetattr(Master, TCSANOW, &T);
    }
    std::printf("vexo-board: serial device %s\n", Path.c_str());

    Board B(O);
    std::deque<Reply> Queue;
    std::vector<uint8_t> Frame;
    uint64_t LastByte = 0;
    const std::string Who;
    while (!Stop) {
        pollfd P{Master, POLLIN, 0};
        int Timeout = PollTimeout(Queue, 1000);
        if (!Frame.empty())
            Timeout = std::min<int>(Timeout, FrameGapMs);
        const int R = poll(&P, 1, Timeout);
        while (!Queue.empty() && Queue.front().Due <= NowMs()) {
            const Reply& Rp = Queue.front();
            if (write(Master, Rp.Bytes.data(), Rp.Bytes.size()) < 0)
                std::fprintf(stderr, "vexo-board: write failed: %s\n", std::strerror(errno));
            Queue.pop_front();
        }
        if (!Frame.empty() && NowMs() - LastByte >= FrameGapMs) {
            B.Handle(Frame.data(), Frame.size(), Who); // an unfinished frame: reported as malformed
            Frame.clear();
        }
        if (R <= 0 || !(P.revents & POLLIN))
            continue;
        uint8_t Buf[4096];
        const ssize_t N = read(Master, Buf, sizeof Buf);
        if (N <= 0)
            continue;
        LastByte = NowMs();
        for (ssize_t I = 0; I < N; ++I) {
            Frame.push_back(Buf[I]);
            // A byte stream has no frame marks: a frame ends where its command says it does.
            const size_t Want = Frame[0] == CmdSetPWM ? SetPWMLength : 1;
            if (Frame.size() == Want) {
                if (auto Out = B.Handle(Frame.data(), Frame.size(), Who))
                    Schedule(Queue, O, std::move(*Out), sockaddr_in{});
                Frame.clear();
            }
        }
    }
    if (Slave >= 0)
        close(Slave);
    close(Master);
    return 0;
}

} // namespace

int main(int Argc, char** Argv) {
    const Options O = ParseOptions(Argc, Argv);
    QuietLog = O.Quiet;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    struct sigaction Sa {};
    Sa.sa_handler = OnSignal;
    sigaction(SIGINT, &Sa, nullptr);
    sigaction(SIGTERM, &Sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN); // a log over the file-size limit fails its writes, not the board
    return O.Pty ? RunPty(O) : RunUdp(O);
}
