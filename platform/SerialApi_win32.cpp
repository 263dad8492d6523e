// The serial device calls on the Win32 communications functions.
#include "platform/SerialApi.h"
#include "platform/SystemSerial_p.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <windows.h>
// windows.h names the ANSI or the wide function by this macro; the interface has its own.
#undef CreateFile

namespace vexo {
namespace {

static_assert(sizeof(DCB::BaudRate) == 4 && offsetof(DCB, BaudRate) + 4 == 8,
              "the switch word follows BaudRate");

constexpr DWORD WriteStallMs = 2000;    // a write that makes no progress for this long has failed
constexpr uint32_t SwitchBits = 0x7FFF; // fBinary to fAbortOnError; the rest is reserved

// Handles are kernel handles, whose value fits in 32 bits on 64-bit Windows as well.
HANDLE Native(int H) {
    return LongToHandle(H);
}

uint32_t SwitchWord(const DCB& D) {
    uint32_t W;
    std::memcpy(&W, reinterpret_cast<const char*>(&D) + 8, sizeof W);
    return W;
}
void SetSwitchWord(DCB& D, uint32_t Switches) {
    const uint32_t W = (SwitchWord(D) & ~SwitchBits) | (Switches & SwitchBits);
    std::memcpy(reinterpret_cast<char*>(&D) + 8, &W, sizeof W);
}

class TWin32Serial final : public TSerialApi {
public:
    int CreateFile(const std::string& Path) override {
        // Exclusive: share mode 0; a port that another program holds gives access denied.
        const HANDLE H = CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (H == INVALID_HANDLE_VALUE) {
            const DWORD Err = GetLastError();
            return Refuse("CreateFileA", Err,
                          Err == ERROR_ACCESS_DENIED || Err == ERROR_SHARING_VIOLATION
                              ? TLinkCause::HeldByAnotherProgram
                              : TLinkCause::System);
        }
        if (GetFileType(H) != FILE_TYPE_CHAR) {
            ::CloseHandle(H);
            return Refuse("GetFileType", ERROR_INVALID_FUNCTION, TLinkCause::NotASerialDevice);
        }
        // Reads take what is queued and return at once; the waits are the port's own.
        COMMTIMEOUTS T{};
        T.ReadIntervalTimeout = MAXDWORD;
        T.WriteTotalTimeoutConstant = WriteStallMs;
        if (!SetCommTimeouts(H, &T)) {
            const DWORD Err = GetLastError();
            ::CloseHandle(H);
            return Refuse("SetCommTimeouts", Err, TLinkCause::NotASerialDevice);
        }
        const int Handle = static_cast<int>(HandleToLong(H));
        State[Handle] = TState{};
        return Handle;
    }

    bool GetCommState(int H, TDCB& Dcb) override {
        TState& S = State[H];
        S.Native = DCB{};
        S.Native.DCBlength = sizeof(DCB);
        if (!::GetCommState(Native(H), &S.Native))
            return Fail("GetCommState", static_cast<int>(GetLastError()));
        Dcb.BaudRate = S.Native.BaudRate;
        Dcb.Flags = SwitchWord(S.Native) & SwitchBits;
        Dcb.ByteSize = S.Native.ByteSize;
        Dcb.Parity = S.Native.Parity;
        Dcb.StopBits = S.Native.StopBits;
        return true;
    }

    bool SetCommState(int H, const TDCB& Dcb) override {
        TState& S = State[H];
        DCB D = S.Native; // the device's other settings (XON limits, characters) as it had them
        D.DCBlength = sizeof(DCB);
        D.BaudRate = Dcb.BaudRate;
        D.ByteSize = Dcb.ByteSize;
        D.Parity = Dcb.Parity;
        D.StopBits = Dcb.StopBits;
        SetSwitchWord(D, Dcb.Flags);
        S.ManualRts = false;
        if (!::SetCommState(Native(H), &D)) {
            const DWORD Err = GetLastError();
            if (Dcb.StopBits == ONE5STOPBITS && Dcb.ByteSize > 5)
                return Fail("SetCommState", static_cast<int>(Err), TLinkCause::OneAndAHalfStopBits);
            if ((Dcb.Flags & DcbRtsControlMask) != DcbRtsControl(RTS_CONTROL_TOGGLE))
                return Fail("SetCommState", static_cast<int>(Err));
            // Many USB adapters have no RTS toggle of their own: RTS is then raised before
            // each write and dropped after the drain.
            SetSwitchWord(D, (Dcb.Flags & ~DcbRtsControlMask) | DcbRtsControl(RTS_CONTROL_DISABLE));
            if (!::SetCommState(Native(H), &D))
                return Fail("SetCommState", static_cast<int>(GetLastError()));
            S.ManualRts = true;
        }
        S.Native = D;
        // A byte takes 10 bit times or more; a write of Count bytes may take twice that.
        COMMTIMEOUTS T{};
        T.ReadIntervalTimeout = MAXDWORD;
        T.WriteTotalTimeoutConstant = WriteStallMs;
        T.WriteTotalTimeoutMultiplier = Dcb.BaudRate > 0 ? 20000 / Dcb.BaudRate + 1 : 0;
        SetCommTimeouts(Native(H), &T);
        return true;
    }

    bool ClearCommError(int H, uint32_t& Errors, TComStat& Stat) override {
        TState& S = State[H];
        DWORD Mask = 0;
        COMSTAT C{};
        if (!::ClearCommError(Native(H), &Mask, &C))
            return Fail("ClearCommError", static_cast<int>(GetLastError()));
        // The line errors that a wait for input found count for this query.
        Errors = (Mask | std::exchange(S.PendingErrors, 0)) &
                 (CE_RXOVER | CE_OVERRUN | CE_FRAME | CE_BREAK | CE_RXPARITY);
        Stat.cbInQue = C.cbInQue;
        Stat.cbOutQue = C.cbOutQue;
        if (S.ManualRts && S.RtsUp && C.cbOutQue == 0) {
            FlushFileBuffers(Native(H)); // the last byte must leave the transmitter before RTS drops
            EscapeCommFunction(Native(H), CLRRTS);
            S.RtsUp = false;
        }
        return true;
    }

    long ReadFile(int H, void* Buffer, size_t Count) override {
        DWORD Got = 0;
        if (!::ReadFile(Native(H), Buffer, static_cast<DWORD>(Count), &Got, nullptr)) {
            Fail("ReadFile", static_cast<int>(GetLastError()));
            return -1;
        }
        return static_cast<long>(Got);
    }

    long WriteFile(int H, const void* Buffer, size_t Count) override {
        TState& S = State[H];
        if (S.ManualRts && Count > 0) {
            EscapeCommFunction(Native(H), SETRTS);
            S.RtsUp = true;
        }
        DWORD Done = 0;
        if (!::WriteFile(Native(H), Buffer, static_cast<DWORD>(Count), &Done, nullptr)) {
            Fail("WriteFile", static_cast<int>(GetLastError()));
        } else if (Done < Count) {
            Fail("WriteFile", static_cast<int>(ERROR_TIMEOUT), TLinkCause::ShortWrite); // the line is stuck
        }
        return static_cast<long>(Done);
    }

    void CloseHandle(int H) override {
        auto It = State.find(H);
        if (It != State.end()) {
            if (It->second.ManualRts && It->second.RtsUp)
                EscapeCommFunction(Native(H), CLRRTS);
            State.erase(It);
        }
        // Output that a stuck line (flow control, a device gone) still holds would make the
        // close wait for it; the port has drained what could go out by now.
        PurgeComm(Native(H), PURGE_TXABORT | PURGE_TXCLEAR);
        ::CloseHandle(Native(H));
    }

    void WaitForInput(int H, uint32_t MaxMs) override {
        // The handle is not opened for overlapped use, so WaitCommEvent could not time out:
        // the queue is looked at once a millisecond instead, until it grows.
        TState& S = State[H];
        const DWORD Start = ::GetTickCount();
        DWORD Mask = 0;
        COMSTAT C{};
        if (!::ClearCommError(Native(H), &Mask, &C))
            return;
        S.PendingErrors |= Mask;
        const DWORD Queued = C.cbInQue;
        while (::GetTickCount() - Start < MaxMs) {
            Sleep(1);
            if (!::ClearCommError(Native(H), &Mask, &C))
                return;
            S.PendingErrors |= Mask;
            if (Mask != 0 || C.cbInQue > Queued)
                return;
        }
    }

private:
    int Refuse(const char* Call, DWORD Err, TLinkCause Cause = TLinkCause::System) {
        Fail(Call, static_cast<int>(Err), Cause);
        return InvalidHandle;
    }
    struct TState {
        DCB Native{};            // what GetCommState read, then what SetCommState applied
        DWORD PendingErrors = 0; // line errors seen by a wait, for the next query
        bool ManualRts = false;  // the driver has no RTS toggle: raised around each send
        bool RtsUp = false;
    };
    std::map<int, TState> State;
};

TWin32Serial Win32Serial;

} // namespace

TSerialApi* detail::ActiveSerialApi = &Win32Serial;

TSerialApi& detail::SystemSerialApi() {
    return Win32Serial;
}

std::string SerialDevicePath(const std::string& PortName) {
    // Every COM name goes through the device namespace: COM10 and above are found nowhere
    // else, and COM1 to COM9 the same way. A path that is one already stays as typed.
    if (PortName.starts_with("\\\\"))
        return PortName;
    if (detail::HasComPrefix(PortName))
        return "\\\\.\\" + PortName;
    return PortName;
}

} // namespace vexo
