// The datagram socket calls on Windows Sockets 2. Each socket holds one WSAStartup from its
// creation to its close, so the library stays started exactly as long as a socket lives.
#include "platform/SocketAddress_p.h"
#include "platform/Sockets.h"

// Windows Sockets first: windows.h must not bring in the old winsock.h before it.
#include <winsock2.h>

#include <cstring>
#include <mswsock.h>
#include <windows.h>
#include <ws2tcpip.h>

namespace vexo {

using detail::Pack;
using detail::Unpack;

namespace {

// WSAGetLastError() cannot tell why WSAStartup itself failed; its result can.
thread_local int StartupError = 0;

// Socket handles are kernel handles, whose value fits in 32 bits on 64-bit Windows too.
SOCKET Native(int Socket) {
    return Socket == InvalidSocket ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<unsigned>(Socket));
}

} // namespace

int CreateUdpSocket() {
    WSADATA Data;
    StartupError = 0;
    if (const int Err = WSAStartup(MAKEWORD(2, 2), &Data); Err != 0) {
        StartupError = Err;
        return InvalidSocket;
    }
    const SOCKET S = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (S == INVALID_SOCKET) {
        StartupError = WSAGetLastError();
        WSACleanup();
        return InvalidSocket;
    }
    // An ICMP "port unreachable" for an earlier datagram would otherwise fail the next
    // recvfrom with WSAECONNRESET; a board that is not there yet is a timeout, as elsewhere.
    BOOL Report = FALSE;
    DWORD Returned = 0;
    WSAIoctl(S, SIO_UDP_CONNRESET, &Report, sizeof Report, nullptr, 0, &Returned, nullptr, nullptr);
    // Reads never block: a wait comes first, and a datagram dropped in between must not hang us.
    u_long NonBlocking = 1;
    ioctlsocket(S, FIONBIO, &NonBlocking);
    return static_cast<int>(S);
}

void CloseUdpSocket(int Socket) {
    if (Socket == InvalidSocket)
        return;
    closesocket(Native(Socket));
    WSACleanup();
}

int SocketErrno() {
    return StartupError != 0 ? StartupError : WSAGetLastError();
}

long SendTo(int Socket, const void* Data, size_t Count, const TPeerAddress& To) {
    StartupError = 0;
    const sockaddr_in A = Unpack(To);
    auto Send = [&] {
        return sendto(Native(Socket), static_cast<const char*>(Data), static_cast<int>(Count), 0,
                      reinterpret_cast<const sockaddr*>(&A), sizeof A);
    };
    int N = Send();
    if (N == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        // The send buffer is full for a moment: wait for room as a blocking socket would, once.
        fd_set Write;
        FD_ZERO(&Write);
        FD_SET(Native(Socket), &Write);
        timeval Tv{2, 0};
        if (select(0, nullptr, &Write, nullptr, &Tv) == 1)
            N = Send();
    }
    return N == SOCKET_ERROR ? -1 : N;
}

TWaitResult WaitReadable(int Socket, uint64_t TimeoutNs) {
    StartupError = 0;
    fd_set Read;
    FD_ZERO(&Read);
    FD_SET(Native(Socket), &Read);
    // Rounded up to whole microseconds, so that a wait never ends before its limit.
    const uint64_t Us = (TimeoutNs + 999) / 1000;
    timeval Tv{static_cast<long>(Us / 1000000u), static_cast<long>(Us % 1000000u)};
    const int R = select(0, &Read, nullptr, nullptr, &Tv);
    if (R > 0)
        return TWaitResult::Readable;
    if (R == 0)
        return TWaitResult::TimedOut;
    return TWaitResult::Failed;
}

TDatagram ReceiveFrom(int Socket, void* Buffer, size_t Capacity) {
    StartupError = 0;
    TDatagram D;
    sockaddr_in From{};
    int Len = sizeof From;
    const int N = recvfrom(Native(Socket), static_cast<char*>(Buffer), static_cast<int>(Capacity), 0,
                           reinterpret_cast<sockaddr*>(&From), &Len);
    if (N == SOCKET_ERROR) {
        const int Err = WSAGetLastError();
        if (Err == WSAEMSGSIZE) {
            // Winsock reports a datagram longer than the buffer as this error, with the
            // buffer filled from its start; its whole length is not told, only that it is more.
            D.Length = static_cast<long>(Capacity) + 1;
            D.From = Pack(From);
            return D;
        }
        D.Errno = Err;
        D.WouldBlock = Err == WSAEWOULDBLOCK || Err == WSAEINTR;
        return D;
    }
    D.Length = N;
    D.From = Pack(From);
    return D;
}

uint64_t MonotonicNs() {
    static const int64_t Frequency = [] {
        LARGE_INTEGER F;
        QueryPerformanceFrequency(&F);
        return F.QuadPart;
    }();
    LARGE_INTEGER C;
    QueryPerformanceCounter(&C);
    const auto Count = static_cast<uint64_t>(C.QuadPart);
    const auto Freq = static_cast<uint64_t>(Frequency);
    return Count / Freq * 1000000000u + Count % Freq * 1000000000u / Freq;
}

} // namespace vexo
