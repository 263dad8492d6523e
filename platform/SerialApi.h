#pragma once
// The serial device calls the port needs, in the shape of the ones it was written for, so
// that a scripted fake can stand in for the system in tests.
#include "platform/LinkFailure.h"
#include "platform/SerialPorts.h" // the port list, which the serial dialog finds here
#include "platform/SerialTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexo {

// Bits of the error mask from ClearCommError.
constexpr uint32_t CE_RXOVER = 0x0001;  // input buffer overflow
constexpr uint32_t CE_OVERRUN = 0x0002; // the receiver lost bytes
constexpr uint32_t CE_FRAME = 0x0008;   // framing error
constexpr uint32_t CE_BREAK = 0x0010;   // break received

class TSerialApi {
public:
    virtual ~TSerialApi() = default;
    // Opens the device exclusively; InvalidHandle when it does not exist, is held by another
    // program or is no device.
    virtual int CreateFile(const std::string& Path) = 0;
    virtual bool GetCommState(int Handle, TDCB& Dcb) = 0;
    virtual bool SetCommState(int Handle, const TDCB& Dcb) = 0;
    // Queue counts and the line errors since the last query; false when the device is gone.
    virtual bool ClearCommError(int Handle, uint32_t& Errors, TComStat& Stat) = 0;
    // Reads what is queued, at most Count bytes, without waiting; bytes read or -1.
    virtual long ReadFile(int Handle, void* Buffer, size_t Count) = 0;
    // Writes all Count bytes; bytes written (fewer on failure) or -1.
    virtual long WriteFile(int Handle, const void* Buffer, size_t Count) = 0;
    virtual void CloseHandle(int Handle) = 0;
    // One poll cycle's pause: at most MaxMs milliseconds, over early when new input arrives
    // (bytes already queued do not end it) or the device goes.
    virtual void WaitForInput(int Handle, uint32_t MaxMs) = 0;

    // After a call above has reported a failure (InvalidHandle, false, -1 or fewer bytes
    // written): the call that failed and why. The device is left for the caller to name.
    const TLinkFailure& LastError() const { return FLastError; }

protected:
    // Gives false, so that an implementation can end with `return Fail(...)`.
    bool Fail(const char* Call, int Errno, TLinkCause Cause = TLinkCause::System) {
        FLastError = TLinkFailure{Cause, Call, Errno, {}};
        return false;
    }

private:
    TLinkFailure FLastError;
};

TSerialApi& SerialApi();
// nullptr puts the system's back. Not owned.
void SetSerialApi(TSerialApi* Api);

// "COMn" (n >= 1), in any case of its letters as on Windows, is /dev/ttyS(n-1); a name
// starting with "/" is a path as typed, case and all; any other name lies under /dev/.
// On Windows every COM name gets the device prefix "\\.\" and any other name stays as typed.
std::string SerialDevicePath(const std::string& PortName);

} // namespace vexo
