/*
 * Sets up a pseudo-terminal and tells whether a program has its device side open. Create comes
 * first, as the other methods use the descriptors and Path it fills in. After a wait the loop
 * empties Watch, asks Held, and calls DropUnread if the device was just closed.
 */
#include "PtyLine_p.h"

#include "Console_p.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vexo::board {

bool PtyLine::Create() {
    Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0)
        return false;
    Path = ptsname(Master);
    // Raw mode, set once through the device side; it stays while the master is open.
    const int Slave = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Slave < 0)
        return false;
    termios T{};
    if (tcgetattr(Slave, &T) == 0) {
        cfmakeraw(&T);
        tcsetattr(Slave, TCSANOW, &T);
    }
    // Left open, this descriptor would itself count as a holder and Held would stay true.
    close(Slave);
    if (tcgetattr(Master, &T) == 0) {
        cfmakeraw(&T);
        tcsetattr(Master, TCSANOW, &T);
    }
    // Added after the setup above, so that its open raises no event. Create still succeeds without
    // a watch.
    Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (Watch >= 0 && inotify_add_watch(Watch, Path.c_str(), IN_OPEN) < 0) {
        close(Watch);
        Watch = -1;
    }
    return true;
}

PtyLine::~PtyLine() {
    if (Watch >= 0)
        close(Watch);
    if (Master >= 0)
        close(Master);
}

bool PtyLine::Held() const {
    // poll reports POLLHUP without being asked, so a result of 0 means the device is held.
    pollfd P{Master, 0, 0};
    return poll(&P, 1, 0) == 0 || !(P.revents & POLLHUP);
}

size_t PtyLine::DropUnread() const {
    const int Slave = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Slave < 0) {
        if (Logging())
            Log("cannot clear the device's input: " + std::string(std::strerror(errno)));
        return 0;
    }
    int Pending = 0;
    // Counted first, because the flush empties the queue.
    ioctl(Slave, FIONREAD, &Pending);
    tcflush(Slave, TCIFLUSH);
    close(Slave);
    return Pending > 0 ? static_cast<size_t>(Pending) : 0;
}

// Events left unread would keep Watch readable and end each wait at once.
void PtyLine::DrainWatch() const {
    char Buf[4096];
    while (Watch >= 0 && read(Watch, Buf, sizeof Buf) > 0) {
    }
}

} // namespace vexo::board
