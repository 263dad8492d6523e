// vexo-board for Windows: the board simulator over UDP on Windows Sockets. It answers as the
// Linux one does; the pseudo-terminal link and the timing faults are Linux-only.
// Windows Sockets first: windows.h must not bring in the old winsock.h before it.
#include <winsock2.h>

#include "protocol/BoardProtocol.h"
#include "vexo/Version.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>
#include <ws2tcpip.h>

namespace {

const char* const Usage = R"(Usage: vexo-board [options]

Simulates the Vexo device board. Command 0x0A (get ADCs) is answered with 8 bytes, four
signed 16-bit little-endian values: ADC1 and ADC2 follow the last PWM1 and PWM2 received,
ADC3 ramps slowly from 0 to 1023, ADC4 is fixed. Command 0x0B with two 16-bit values sets
PWM1 and PWM2; it has no reply. Each command is printed on one line with the time and its
bytes in hex; malformed frames are reported and ignored.

Link:
  --udp ADDR:PORT     listen for datagrams there (default 127.0.0.1:5020; port 0 picks a
                      free one, printed on the first line)

Values:
  --adc4 N            the fixed ADC4 value (default 512)

Faults:
  --no-reply          never answer
  --reply-length N    answer with N bytes instead of 8 (zero-padded or cut)
  --drop-every N      leave every N-th request unanswered

  --quiet             print only the first line and the summary at exit, not each command
  --help              show this text
  --version           show the version

Ctrl+C or Ctrl+Break ends it. (The Linux build also simulates a serial line on a
pseudo-terminal and late or split replies.)
)";

struct Options {
    std::string UdpAddr = "127.0.0.1";
    uint16_t UdpPort = 5020;
    int16_t Adc4 = 512;
    bool NoReply = false;
    int ReplyLength = vexo::ADCReplyLength;
    int DropEvery = 0;
    bool Quiet = false;
};

std::atomic<bool> Stop{false};

BOOL WINAPI OnControl(DWORD Type) {
    if (Type == CTRL_C_EVENT || Type == CTRL_BREAK_EVENT || Type == CTRL_CLOSE_EVENT) {
        Stop = true;
        return TRUE;
    }
    return FALSE;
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
        } else if (A == "--version") {
            std::fputs("vexo-board " VEXO_VERSION "\n", stdout);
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
        } else if (A == "--adc4") {
            O.Adc4 = static_cast<int16_t>(Number(-32768, 32767));
        } else if (A == "--no-reply") {
            O.NoReply = true;
        } else if (A == "--reply-length") {
            O.ReplyLength = static_cast<int>(Number(0, 2048));
        } else if (A == "--drop-every") {
            O.DropEvery = static_cast<int>(Number(1, 1000000));
        } else if (A == "--pty" || A == "--delay" || A == "--reply-from" || A == "--split-at" ||
                   A == "--gap") {
            Fail("option " + A + " is available on Linux only");
        } else {
            Fail("unknown option '" + A + "'");
        }
    }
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

void Log(const Options& O, const std::string& Line) {
    if (O.Quiet)
        return;
    SYSTEMTIME T;
    GetLocalTime(&T);
    std::printf("%02d:%02d:%02d.%03d %s\n", T.wHour, T.wMinute, T.wSecond, T.wMilliseconds, Line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int Argc, char** Argv) {
    const Options O = ParseOptions(Argc, Argv);
    WSADATA Data;
    if (const int Err = WSAStartup(MAKEWORD(2, 2), &Data); Err != 0) {
        std::fprintf(stderr, "vexo-board: cannot start Windows Sockets: error %d\n", Err);
        return 1;
    }
    const SOCKET Sock = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(O.UdpPort);
    inet_pton(AF_INET, O.UdpAddr.c_str(), &Addr.sin_addr);
    if (Sock == INVALID_SOCKET || bind(Sock, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
        std::fprintf(stderr, "vexo-board: cannot listen on %s:%u: error %d\n", O.UdpAddr.c_str(), O.UdpPort,
                     WSAGetLastError());
        return 1;
    }
    int Len = sizeof Addr;
    getsockname(Sock, reinterpret_cast<sockaddr*>(&Addr), &Len);
    std::printf("vexo-board: listening on udp %s:%u\n", O.UdpAddr.c_str(), ntohs(Addr.sin_port));
    std::fflush(stdout);
    SetConsoleCtrlHandler(OnControl, TRUE);

    const ULONGLONG Start = GetTickCount64();
    uint64_t Requests = 0, Failed = 0;
    uint16_t Pwm1 = 0, Pwm2 = 0;
    std::vector<uint8_t> Buf(65536);
    while (!Stop) {
        fd_set Read;
        FD_ZERO(&Read);
        FD_SET(Sock, &Read);
        timeval Tv{0, 200000}; // a stop request is seen within this
        if (select(0, &Read, nullptr, nullptr, &Tv) != 1)
            continue;
        sockaddr_in From{};
        int FromLen = sizeof From;
        const int N = recvfrom(Sock, reinterpret_cast<char*>(Buf.data()), static_cast<int>(Buf.size()), 0,
                               reinterpret_cast<sockaddr*>(&From), &FromLen);
        if (N < 0)
            continue;
        char Ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &From.sin_addr, Ip, sizeof Ip);
        const std::string Rx = O.Quiet ? std::string()
                                       : "rx " + Hex(Buf.data(), static_cast<size_t>(N)) + "  from " + Ip +
                                             ":" + std::to_string(ntohs(From.sin_port));
        if (static_cast<size_t>(N) == vexo::GetADCsLength && Buf[0] == vexo::cmdGetADCs) {
            ++Requests;
            if (O.NoReply || (O.DropEvery && Requests % static_cast<uint64_t>(O.DropEvery) == 0)) {
                Log(O, Rx + "  get ADCs, not answered");
                continue;
            }
            const auto Ramp = static_cast<int16_t>((GetTickCount64() - Start) / 100 % 1024);
            const vexo::TADCReply Reply =
                vexo::EncodeADCReply({static_cast<int16_t>(Pwm1), static_cast<int16_t>(Pwm2), Ramp, O.Adc4});
            std::vector<uint8_t> R(Reply.begin(), Reply.end());
            R.resize(static_cast<size_t>(O.ReplyLength), 0);
            if (sendto(Sock, reinterpret_cast<const char*>(R.data()), static_cast<int>(R.size()), 0,
                       reinterpret_cast<const sockaddr*>(&From), sizeof From) < 0)
                ++Failed;
            Log(O, Rx + "  get ADCs -> " + Hex(R.data(), R.size()));
        } else if (const auto Pwm = vexo::DecodeSetPWM({Buf.data(), static_cast<size_t>(N)})) {
            Pwm1 = Pwm->Pwm1;
            Pwm2 = Pwm->Pwm2;
            Log(O, Rx + "  set PWM " + std::to_string(Pwm1) + " " + std::to_string(Pwm2));
        } else {
            Log(O, Rx + "  malformed, ignored");
        }
    }
    std::printf("vexo-board: stopped; %llu replies could not be sent\n",
                static_cast<unsigned long long>(Failed));
    closesocket(Sock);
    WSACleanup();
    return 0;
}
