// <linux/serial.h> clashes with glibc's <termios.h> when both are included in one file.
#include "platform/SerialIoctl_linux_p.h"

#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace vexo::linux_serial {

// RestoreRs485 gets the kernel's record back from these raw bytes, so a record that outgrew them
// must stop the build.
static_assert(sizeof(serial_rs485) <= sizeof(TRs485Saved::Bytes));

bool ReadErrorCounters(int Fd, TErrorCounters& Out) {
    serial_icounter_struct C{};
    if (ioctl(Fd, TIOCGICOUNT, &C) != 0)
        return false;
    Out.Frame = static_cast<uint32_t>(C.frame);
    Out.Overrun = static_cast<uint32_t>(C.overrun);
    Out.BufOverrun = static_cast<uint32_t>(C.buf_overrun);
    Out.Break = static_cast<uint32_t>(C.brk);
    return true;
}

bool EnableRtsOnSend(int Fd, TRs485Saved& Saved) {
    serial_rs485 Old{};
    if (ioctl(Fd, TIOCGRS485, &Old) != 0)
        return false;
    // Starting from the driver's own settings keeps its delays and other flags; only the enable
    // bit and the two RTS levels change.
    serial_rs485 New = Old;
    New.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    New.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
    if (ioctl(Fd, TIOCSRS485, &New) != 0)
        return false;
    // Saved is filled only once the driver has taken the new mode, so after a failure Valid keeps
    // its value, and RestoreRs485 does nothing if that was false.
    std::memcpy(Saved.Bytes, &Old, sizeof Old);
    Saved.Valid = true;
    return true;
}

void RestoreRs485(int Fd, const TRs485Saved& Saved) {
    if (!Saved.Valid)
        return;
    serial_rs485 Old{};
    std::memcpy(&Old, Saved.Bytes, sizeof Old);
    ioctl(Fd, TIOCSRS485, &Old);
}

} // namespace vexo::linux_serial
