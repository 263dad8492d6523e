/*
 * Passes signals to the event loop through a pipe: the handler writes each signal's number as one
 * byte, and the taking side reads the bytes back. The pipe is made before the handler is installed
 * and stays open after release.
 */
#include "platform/TerminationSignals.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vexo {
namespace {

int SignalPipe[2] = {-1, -1};
constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnTerminate(int Sig) {
    const int Saved = errno; // the interrupted code may be about to read it
    const auto B = static_cast<char>(Sig);
    (void)!write(SignalPipe[1], &B, 1);
    errno = Saved;
}

} // namespace

int CatchTerminationSignals() {
    // Made on the first call only; non-blocking, so that neither the handler nor the draining read
    // can hang.
    if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction Sa {};
    Sa.sa_handler = OnTerminate;
    for (int Sig : TerminationSignals)
        sigaction(Sig, &Sa, nullptr);
    return SignalPipe[0];
}

void ReleaseTerminationSignals() {
    for (int Sig : TerminationSignals)
        signal(Sig, SIG_DFL);
}

int TakeTerminationSignal() {
    int Last = 0;
    char B;
    // Reads until the pipe is empty, so SIGINT followed by SIGTERM gives SIGTERM.
    while (SignalPipe[0] >= 0 && read(SignalPipe[0], &B, 1) > 0)
        Last = static_cast<unsigned char>(B);
    return Last;
}

bool TerminationRequestWithin(int Descriptor, uint64_t Ms) {
    pollfd P{Descriptor, POLLIN, 0};
    // poll takes an int, so longer waits are cut to INT_MAX ms.
    const int Timeout = Ms > INT_MAX ? INT_MAX : static_cast<int>(Ms);
    const int R = Descriptor < 0 ? poll(nullptr, 0, Timeout) : poll(&P, 1, Timeout);
    return R > 0 && TakeTerminationSignal() != 0;
}

} // namespace vexo
