// The pseudo-terminal's device side, as a program sees it. The simulator holds only the
// other side, so that the kernel tells it (POLLHUP) when no program holds the device, and
// learns from inotify when one opens it again; no polling while nobody is there.
#pragma once

#include <cstddef>
#include <string>

namespace vexo::board {

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Opens a new pseudo-terminal in raw mode; false with errno set when it cannot.
    bool Create();

    // Whether a program holds the device now; data it left behind can still be read.
    bool Held() const;

    // Drops what the last program left unread, as closing a real line does; gives the count.
    size_t DropUnread() const;

    // Reads the inotify events that woke the loop; only their coming matters.
    void DrainWatch() const;

    int Master = -1;
    int Watch = -1; // inotify on the device, -1 when the system has none to give
    std::string Path;
};

} // namespace vexo::board
