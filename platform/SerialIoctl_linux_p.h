#pragma once
// The Linux serial ioctls that need <linux/serial.h>, kept apart from <termios.h>.
#include <cstdint>

namespace vexo::linux_serial {

struct TErrorCounters {
    uint32_t Frame = 0, Overrun = 0, BufOverrun = 0, Break = 0;
};
// False when the driver keeps no counters (pseudo-terminals, many USB adapters).
bool ReadErrorCounters(int Fd, TErrorCounters& Out);

struct TRs485Saved {
    unsigned char Bytes[64];
    bool Valid = false;
};
// Lets the driver raise RTS while it sends, where it can; the old mode goes into Saved.
bool EnableRtsOnSend(int Fd, TRs485Saved& Saved);
void RestoreRs485(int Fd, const TRs485Saved& Saved);

} // namespace vexo::linux_serial
