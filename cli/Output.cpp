#include "cli/Output.h"

#include "client/BoardClient.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vexo {
namespace {

constexpr size_t QueueLimit = 4096;

std::string Queue;
int FailedWith = 0; // errno of the first failed write
bool Said = false;

#ifdef _WIN32
// No signal interrupts a write there; the C library's text mode keeps its line ends.
bool WriteAll(std::string_view Text) {
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0) {
        FailedWith = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}
#else
// Past the C library's buffer, which drops what an interrupted write held.
bool WriteAll(std::string_view Text) {
    while (!Text.empty()) {
        const ssize_t N = write(STDOUT_FILENO, Text.data(), Text.size());
        if (N < 0 && errno == EINTR)
            continue; // a stop request is handled once the line is out
        if (N <= 0) {
            FailedWith = N < 0 ? errno : EIO;
            return false;
        }
        Text.remove_prefix(static_cast<size_t>(N));
    }
    return true;
}
#endif

} // namespace

void HoldClosedStandardDescriptors() {
#ifndef _WIN32
    for (int Fd = 0; Fd <= 2; ++Fd) {
        if (fcntl(Fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is this one; a failure leaves it as it was.
        const int Held = open("/dev/null", O_RDONLY);
        if (Held >= 0 && Held != Fd)
            close(Held);
    }
#endif
}

bool Out(std::string_view Text) {
    if (FailedWith != 0)
        return false;
    Queue.append(Text);
    return Queue.size() < QueueLimit || FlushOut();
}

bool FlushOut() {
    if (FailedWith != 0)
        return false;
    const bool Ok = WriteAll(Queue);
    Queue.clear();
    return Ok;
}

bool OutputReaderGone() {
    return FailedWith == EPIPE;
}

int FinishOut(int Status) {
    if (FlushOut() || OutputReaderGone())
        return Status;
    if (!Said)
        std::fprintf(stderr, "vexo-cli: cannot write to standard output: %s\n", std::strerror(FailedWith));
    Said = true;
    return ExitOutputFailed;
}

} // namespace vexo
