// The serial device calls on termios and Linux ioctls.
#include "platform/SerialApi.h"

#include "platform/Fd.h"
#include "platform/SerialIoctl_linux_p.h"
#include "platform/SystemSerial_p.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vexo {
namespace {

struct TBaud {
    uint32_t Rate;
    speed_t Code;
};
constexpr TBaud Bauds[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                           {150, B150},       {200, B200},       {300, B300},       {600, B600},
                           {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                           {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                           {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};

constexpr int WriteStallMs = 2000; // a write that makes no progress for this long has failed

class TPosixSerial final : public TSerialApi {
public:
    int CreateFile(const std::string& Path) override {
        TFd Fd(open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!Fd)
            // A terminal made exclusive by someone else refuses with EBUSY.
            return Refuse("open", errno,
                          errno == EBUSY ? TLinkCause::HeldByAnotherProgram : TLinkCause::System);
        // Exclusive: the lock keeps out every program that locks too, root included; TIOCEXCL
        // keeps out the others (root passes it). The lock comes first: the flag belongs to the
        // terminal, not to us, and set by an open that then fails it would shut everyone out
        // after the holder has gone.
        if (!isatty(Fd.Get()))
            return Refuse("isatty", errno, TLinkCause::NotASerialDevice);
        if (flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0)
            return Refuse("flock", errno,
                          errno == EWOULDBLOCK ? TLinkCause::HeldByAnotherProgram : TLinkCause::System);
        // Edge-triggered, so that a wait ends on new input while earlier bytes stay queued.
        TFd Ep(epoll_create1(EPOLL_CLOEXEC));
        epoll_event Ev{};
        Ev.events = EPOLLIN | EPOLLET;
        if (!Ep)
            return Refuse("epoll_create1", errno);
        if (epoll_ctl(Ep.Get(), EPOLL_CTL_ADD, Fd.Get(), &Ev) != 0)
            return Refuse("epoll_ctl", errno);
        // TIOCEXCL is the last step, so no failure path has to clear it.
        if (ioctl(Fd.Get(), TIOCEXCL) != 0)
            return Refuse("ioctl TIOCEXCL", errno);
        TState& S = State[Fd.Get()] = TState{};
        S.Epoll = std::move(Ep);
        S.HasCounters = linux_serial::ReadErrorCounters(Fd.Get(), S.Counters);
        return Fd.Release();
    }

    bool GetCommState(int H, TDCB& Dcb) override {
        termios T{};
        if (tcgetattr(H, &T) != 0)
            return Fail("tcgetattr", errno);
        const speed_t Speed = cfgetospeed(&T);
        Dcb.BaudRate = 0; // a rate outside the list; SetCommState keeps it as it is
        for (const TBaud& B : Bauds)
            if (B.Code == Speed)
                Dcb.BaudRate = B.Rate;
        State[H].ReportedRate = Dcb.BaudRate;
        switch (T.c_cflag & CSIZE) {
        case CS5:
            Dcb.ByteSize = 5;
            break;
        case CS6:
            Dcb.ByteSize = 6;
            break;
        case CS7:
            Dcb.ByteSize = 7;
            break;
        default:
            Dcb.ByteSize = 8;
        }
        Dcb.Parity = !(T.c_cflag & PARENB) ? 0 : (T.c_cflag & PARODD) ? 1 : 2;
        Dcb.StopBits = (T.c_cflag & CSTOPB) ? 2 : 0;
        Dcb.Flags = DcbBinary;
        return true;
    }

    bool SetCommState(int H, const TDCB& Dcb) override {
        termios T{};
        if (tcgetattr(H, &T) != 0)
            return Fail("tcgetattr", errno);
        cfmakeraw(&T);
        T.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        T.c_cflag |= CLOCAL | CREAD;
        switch (Dcb.ByteSize) {
        case 5:
            T.c_cflag |= CS5;
            break;
        case 6:
            T.c_cflag |= CS6;
            break;
        case 7:
            T.c_cflag |= CS7;
            break;
        case 8:
            T.c_cflag |= CS8;
            break;
        default:
            return Fail("tcsetattr", EINVAL, TLinkCause::DataBitsUnsupported);
        }
        if (Dcb.Parity == 1)
            T.c_cflag |= PARENB | PARODD;
        else if (Dcb.Parity == 2)
            T.c_cflag |= PARENB;
        else if (Dcb.Parity != 0) {
            // Mark and space parity have no portable form.
            return Fail("tcsetattr", EINVAL, TLinkCause::ParityUnsupported);
        }
        T.c_iflag &= ~static_cast<tcflag_t>(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
        if (Dcb.StopBits == 2)
            T.c_cflag |= CSTOPB;
        else if (Dcb.StopBits == 1) // POSIX has no 1.5 stop bits
            return Fail("tcsetattr", EINVAL, TLinkCause::OneAndAHalfStopBits);
        else if (Dcb.StopBits != 0)
            return Fail("tcsetattr", EINVAL, TLinkCause::StopBitsUnknown);
        T.c_cc[VMIN] = 0;
        T.c_cc[VTIME] = 0;
        // The rate that GetCommState reported stays as the device has it, including one that
        // has no number in the list (a device running at 1,000,000 bd reports 0).
        TState& S = State[H];
        if (!S.ReportedRate || Dcb.BaudRate != *S.ReportedRate) {
            speed_t Code = 0;
            for (const TBaud& B : Bauds)
                if (B.Rate == Dcb.BaudRate)
                    Code = B.Code;
            if (Code == 0)
                return Fail("cfsetspeed", EINVAL, TLinkCause::RateWithoutConstant);
            if (cfsetspeed(&T, Code) != 0)
                return Fail("cfsetspeed", errno);
        }
        if (tcsetattr(H, TCSANOW, &T) != 0) {
            const int Error = errno;
            if (!AppliedButParity(H, T, Error))
                return Fail("tcsetattr", Error);
        }
        // Modem lines: refusals are no error, many adapters and every pseudo-terminal refuse.
        if ((Dcb.Flags & DcbDtrControlMask) == DcbDtrControl(DTR_CONTROL_ENABLE)) {
            const int Dtr = TIOCM_DTR;
            ioctl(H, TIOCMBIS, &Dtr);
        }
        if ((Dcb.Flags & DcbRtsControlMask) == DcbRtsControl(RTS_CONTROL_TOGGLE)) {
            S.ManualRts = !S.Rs485.Valid && !linux_serial::EnableRtsOnSend(H, S.Rs485);
            if (S.ManualRts)
                SetRts(H, false);
        }
        return true;
    }

    bool ClearCommError(int H, uint32_t& Errors, TComStat& Stat) override {
        int In = 0, Out = 0;
        // A failing query means the device has gone.
        if (ioctl(H, FIONREAD, &In) != 0)
            return Fail("ioctl FIONREAD", errno);
        if (ioctl(H, TIOCOUTQ, &Out) != 0)
            return Fail("ioctl TIOCOUTQ", errno);
        Stat.cbInQue = static_cast<uint32_t>(In);
        Stat.cbOutQue = static_cast<uint32_t>(Out);
        Errors = 0;
        TState& S = State[H];
        linux_serial::TErrorCounters Now;
        if (S.HasCounters && (S.HasCounters = linux_serial::ReadErrorCounters(H, Now))) {
            if (Now.Frame != S.Counters.Frame)
                Errors |= CE_FRAME;
            if (Now.Overrun != S.Counters.Overrun)
                Errors |= CE_OVERRUN;
            if (Now.BufOverrun != S.Counters.BufOverrun)
                Errors |= CE_RXOVER;
            if (Now.Break != S.Counters.Break)
                Errors |= CE_BREAK;
            S.Counters = Now;
        }
        if (S.ManualRts && S.RtsUp && Out == 0) {
            tcdrain(H); // the last byte must leave the transmitter before RTS drops
            SetRts(H, false);
            S.RtsUp = false;
        }
        return true;
    }

    long ReadFile(int H, void* Buffer, size_t Count) override {
        for (;;) {
            const ssize_t N = read(H, Buffer, Count);
            if (N >= 0)
                return N;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return 0;
            Fail("read", errno);
            return -1;
        }
    }

    long WriteFile(int H, const void* Buffer, size_t Count) override {
        TState& S = State[H];
        if (S.ManualRts && Count > 0) {
            SetRts(H, true);
            S.RtsUp = true;
        }
        const auto* P = static_cast<const uint8_t*>(Buffer);
        size_t Done = 0;
        while (Done < Count) {
            const ssize_t N = write(H, P + Done, Count - Done);
            if (N > 0) {
                Done += static_cast<size_t>(N);
                continue;
            }
            if (N < 0 && errno == EINTR)
                continue;
            if (N < 0 && errno != EAGAIN) {
                Fail("write", errno);
                break;
            }
            pollfd Pf{H, POLLOUT, 0};
            const int Ready = poll(&Pf, 1, WriteStallMs);
            if (Ready < 0) {
                Fail("poll", errno);
                break;
            }
            if (Ready == 0) {
                Fail("write", ETIMEDOUT, TLinkCause::ShortWrite); // no progress: the line is stuck
                break;
            }
            if (Pf.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                Fail("write", EIO);
                break;
            }
        }
        return static_cast<long>(Done);
    }

    void CloseHandle(int H) override {
        const TFd Device(H); // closed last, after what follows has used it
        auto It = State.find(H);
        if (It != State.end()) {
            if (It->second.ManualRts && It->second.RtsUp)
                SetRts(H, false);
            linux_serial::RestoreRs485(H, It->second.Rs485);
            State.erase(It); // and with it the epoll descriptor
        }
        // The exclusive flag belongs to the terminal, which may outlive this descriptor (a
        // pseudo-terminal's other side keeps it): clear it, or nobody could open it again.
        ioctl(H, TIOCNXCL);
    }

    void WaitForInput(int H, uint32_t MaxMs) override {
        // epoll_wait() takes a signed count, and a negative one would wait for ever.
        const int Ms = MaxMs > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(MaxMs);
        auto It = State.find(H);
        if (It == State.end() || !It->second.Epoll) {
            pollfd P{H, POLLIN, 0};
            poll(&P, 1, Ms);
            return;
        }
        // Whatever ends it (input, hang-up, error), the caller's status query finds out.
        epoll_event Ev{};
        epoll_wait(It->second.Epoll.Get(), &Ev, 1, Ms);
    }

private:
    int Refuse(const char* Call, int Errno, TLinkCause Cause = TLinkCause::System) {
        Fail(Call, Errno, Cause);
        return InvalidHandle;
    }
    struct TState {
        linux_serial::TErrorCounters Counters;
        linux_serial::TRs485Saved Rs485;
        bool HasCounters = false; // the driver keeps line error counters
        bool ManualRts = false;   // no RS-485 mode in the driver: RTS is raised around each send
        bool RtsUp = false;
        TFd Epoll;                            // edge-triggered input events of the device
        std::optional<uint32_t> ReportedRate; // what GetCommState gave, 0 for an unlisted rate
    };
    // glibc reads the settings back and reports EINVAL when the parity did not stick, which is
    // always so on a pseudo-terminal: it has no line to put parity on. Everything else applied
    // counts as applied.
    static bool AppliedButParity(int H, const termios& Wanted, int Error) {
        termios Got{};
        if (Error != EINVAL || tcgetattr(H, &Got) != 0)
            return false;
        const tcflag_t Mask = ~static_cast<tcflag_t>(PARENB | PARODD);
        return (Got.c_cflag & Mask) == (Wanted.c_cflag & Mask) && cfgetospeed(&Got) == cfgetospeed(&Wanted) &&
               Got.c_iflag == Wanted.c_iflag && Got.c_lflag == Wanted.c_lflag;
    }
    static void SetRts(int H, bool On) {
        const int Rts = TIOCM_RTS;
        ioctl(H, On ? TIOCMBIS : TIOCMBIC, &Rts);
    }
    std::map<int, TState> State;
};

TPosixSerial PosixSerial;

} // namespace

TSerialApi* detail::ActiveSerialApi = &PosixSerial;

TSerialApi& detail::SystemSerialApi() {
    return PosixSerial;
}

std::string SerialDevicePath(const std::string& PortName) {
    if (detail::HasComPrefix(PortName) &&
        std::all_of(PortName.begin() + 3, PortName.end(), [](unsigned char C) { return std::isdigit(C); })) {
        const std::string Digits = PortName.substr(3);
        if (Digits.size() <= 9) {
            const long N = std::stol(Digits);
            if (N >= 1)
                return "/dev/ttyS" + std::to_string(N - 1);
        }
    }
    if (!PortName.empty() && PortName[0] == '/')
        return PortName;
    return "/dev/" + PortName;
}

} // namespace vexo
