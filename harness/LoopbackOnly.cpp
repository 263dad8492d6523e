// Tests and benchmarks talk to 127.0.0.1 only. The test command runs them in a network namespace
// that holds nothing else; a program started any other way (by hand, from an editor, while a
// fault is planted on purpose) makes one of its own here, before anything runs, so that not even
// a broken test can send to another host. Without the right to, it refuses to run.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connecting a datagram socket sends nothing: it only asks for a route.
bool RouteTo(const char* Address) {
    const int Sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Sock < 0)
        return false;
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(5020);
    inet_pton(AF_INET, Address, &To.sin_addr);
    const bool Routed = connect(Sock, reinterpret_cast<sockaddr*>(&To), sizeof To) == 0;
    close(Sock);
    return Routed;
}

bool LoopbackUp() {
    const int Sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Sock < 0)
        return false;
    ifreq Req{};
    std::strncpy(Req.ifr_name, "lo", IFNAMSIZ - 1);
    bool Up = ioctl(Sock, SIOCGIFFLAGS, &Req) == 0;
    Req.ifr_flags = static_cast<short>(Req.ifr_flags | IFF_UP);
    Up = Up && ioctl(Sock, SIOCSIFFLAGS, &Req) == 0;
    close(Sock);
    return Up;
}

// The board's default peer, and an address of a documentation range, for any other host.
bool BeyondLoopback() {
    return RouteTo("192.168.0.1") || RouteTo("203.0.113.1");
}

const bool LoopbackOnly = [] {
    if (!BeyondLoopback())
        return true;
    if (unshare(CLONE_NEWNET) == 0 && LoopbackUp() && !BeyondLoopback())
        return true;
    std::fprintf(stderr, "This machine has a route beyond loopback, and this program may not make a network "
                         "namespace of its own: run it through scripts/isolated.sh.\n");
    std::_Exit(2);
}();

} // namespace
