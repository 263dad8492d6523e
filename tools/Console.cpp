/*
 * Turns SIGINT and SIGTERM into one flag and writes the simulator's text. InstallStopSignals has
 * to run before the first wait, since it fills the mask that WaitMask hands out and WriteAll uses.
 * Print, PrintError and Log all end in WriteAll, so they write nothing more once the flag is set.
 */
#include "Console_p.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace vexo::board {

namespace {

volatile sig_atomic_t Stop = 0;
sigset_t Unblocked;
bool QuietLog = false;

void OnSignal(int) {
    Stop = 1;
}

} // namespace

void InstallStopSignals() {
    sigset_t Blocked;
    sigemptyset(&Blocked);
    sigaddset(&Blocked, SIGINT);
    sigaddset(&Blocked, SIGTERM);
    // Blocking comes before the handlers are set, so a signal that arrives in between stays
    // pending for OnSignal instead of ending the process.
    sigprocmask(SIG_BLOCK, &Blocked, &Unblocked);
    // Needed in case the process was started with these two already blocked.
    sigdelset(&Unblocked, SIGINT);
    sigdelset(&Unblocked, SIGTERM);
    struct sigaction Sa {};
    Sa.sa_handler = OnSignal;
    Sa.sa_mask = Blocked; // no nesting: the second signal waits for the first one's jump
    sigaction(SIGINT, &Sa, nullptr);
    sigaction(SIGTERM, &Sa, nullptr);
}

bool Stopping() {
    return Stop != 0;
}

const sigset_t* WaitMask() {
    return &Unblocked;
}

// Each write waits for room first and takes at most PIPE_BUF bytes, which a pipe with room
// takes whole, so the signal always finds it waiting in ppoll.
bool WriteAll(int Fd, const char* P, size_t N) {
    while (N > 0) {
        if (Stop)
            return false;
        pollfd Out{Fd, POLLOUT, 0};
        if (ppoll(&Out, 1, nullptr, &Unblocked) < 0) {
            // Goes back to the test of Stop: a termination signal ends the write there, while
            // another signal only repeats the wait.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A pipe with no reader left gives POLLERR; writing to it would raise SIGPIPE.
        if (Out.revents & (POLLERR | POLLNVAL))
            return false;
        const ssize_t W = write(Fd, P, std::min<size_t>(N, PIPE_BUF));
        if (W < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (W <= 0)
            return false;
        P += W;
        N -= static_cast<size_t>(W);
    }
    return true;
}

void Print(const std::string& Line) {
    WriteAll(1, Line.data(), Line.size());
}

void PrintError(const std::string& Line) {
    const std::string S = "vexo-board: " + Line + "\n";
    WriteAll(2, S.data(), S.size());
}

void SetQuiet(bool Quiet) {
    QuietLog = Quiet;
}

bool Logging() {
    return !QuietLog;
}

void Log(const std::string& Line) {
    timespec Ts{};
    clock_gettime(CLOCK_REALTIME, &Ts);
    tm Local{};
    localtime_r(&Ts.tv_sec, &Local);
    char Stamp[32];
    // Whole milliseconds, padded to three digits: 7000000 ns prints as .007.
    std::snprintf(Stamp, sizeof Stamp, "%02d:%02d:%02d.%03ld ", Local.tm_hour, Local.tm_min, Local.tm_sec,
                  Ts.tv_nsec / 1000000);
    Print(Stamp + Line + "\n");
}

} // namespace vexo::board
