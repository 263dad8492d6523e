// Tests talk to 127.0.0.1 only. On Windows a program cannot make a network namespace of its
// own, as LoopbackOnly.cpp does on Linux: it runs only where nothing lies beyond loopback (under
// scripts/isolated.sh, through which scripts/test_windows.sh runs Wine), and refuses to run
// anywhere else, before any test has started, so that not even a broken test can send to
// another host.
#include <cstdio>
#include <cstdlib>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// Connecting a datagram socket sends nothing: it only asks for a route.
bool RouteTo(const char* Address) {
    const SOCKET Sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (Sock == INVALID_SOCKET)
        return false;
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(5020);
    inet_pton(AF_INET, Address, &To.sin_addr);
    const bool Routed = connect(Sock, reinterpret_cast<sockaddr*>(&To), sizeof To) == 0;
    closesocket(Sock);
    return Routed;
}

const bool LoopbackOnly = [] {
    WSADATA Data;
    if (WSAStartup(MAKEWORD(2, 2), &Data) != 0) {
        std::fprintf(stderr, "Windows Sockets cannot be started to look for routes beyond loopback.\n");
        std::_Exit(2);
    }
    // The board's default peer, and an address of a documentation range, for any other host.
    const bool Beyond = RouteTo("192.168.0.1") || RouteTo("203.0.113.1");
    WSACleanup(); // the tests count the starts of Windows Sockets
    if (!Beyond)
        return true;
    std::fprintf(stderr, "This machine has a route beyond loopback: run this program through "
                         "scripts/isolated.sh.\n");
    std::_Exit(2);
}();

} // namespace
