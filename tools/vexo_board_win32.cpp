// vexo-board for Windows: the board simulator over UDP on Windows Sockets. It answers as the
// Linux one does; the pseudo-terminal link and the timing faults are Linux-only.
// Windows Sockets first: windows.h must not bring in the old winsock.h before it.
#include <winsock2.h>

#include "BoardCore.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>
#include <ws2tcpip.h>

namespace {

// --help: the head both builds share, then what this one offers.
const std::string Usage = std::string(vexo::board::UsageHead) + R"(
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

using vexo::board::Hex;
using vexo::board::Options;
using vexo::board::Request;

std::atomic<bool> Stop{false};
// The thread that Windows started for the last stop request. The program ends only after it has:
// under Wine, a process that ends while such a thread is on its way out is killed, and its exit
// status lost. (The platform layer does the same for the other programs; the simulator shares
// nothing with them but the protocol.)
std::atomic<HANDLE> StopThread{nullptr};

BOOL WINAPI OnControl(DWORD Type) {
    if (Type == CTRL_C_EVENT || Type == CTRL_BREAK_EVENT || Type == CTRL_CLOSE_EVENT) {
        HANDLE Self = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &Self, SYNCHRONIZE,
                            FALSE, 0))
            if (HANDLE Before = StopThread.exchange(Self))
                CloseHandle(Before);
        Stop = true;
        return TRUE;
    }
    return FALSE;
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
    const Options O = vexo::board::ParseOptions(Argc, Argv, Usage.c_str(), false);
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

    vexo::board::BoardCore Board(O, GetTickCount64());
    uint64_t Failed = 0;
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
        const Request R = Board.Take(Buf.data(), static_cast<size_t>(N), GetTickCount64());
        if (R.What == Request::Answered &&
            sendto(Sock, reinterpret_cast<const char*>(R.Reply.data()), static_cast<int>(R.Reply.size()), 0,
                   reinterpret_cast<const sockaddr*>(&From), sizeof From) < 0)
            ++Failed;
        Log(O, Rx + Board.Describe(R));
    }
    SetConsoleCtrlHandler(OnControl, FALSE);
    if (HANDLE Thread = StopThread.exchange(nullptr)) {
        WaitForSingleObject(Thread, 2000); // long after the handler returned; a stuck one does not hold us
        CloseHandle(Thread);
    }
    std::printf("vexo-board: stopped; %llu replies could not be sent\n",
                static_cast<unsigned long long>(Failed));
    closesocket(Sock);
    WSACleanup();
    return 0;
}
