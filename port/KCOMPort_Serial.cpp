// The serial link: exclusive open with the stored line settings, replies collected by a
// first-byte limit and a quiet-time limit, sends drained before they return.
#include "KCOMPort.h"

#include "platform/Messages.h"
#include "platform/SerialApi.h"
#include "platform/Ticks.h"
#include "settings/Util.h"

#include <algorithm>

namespace vexo {
namespace {

constexpr uint32_t BaudTable[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}; // bits/s
// Binary; DTR raised at open and kept up; RTS raised only while bytes wait to be sent.
constexpr uint32_t DcbFlags =
    DcbBinary | DcbDtrControl(DTR_CONTROL_ENABLE) | DcbRtsControl(RTS_CONTROL_TOGGLE);
static_assert(DcbFlags == 0x3011);
constexpr uint8_t LineErrorFill = 238;
constexpr uint32_t ClosePause = 50;     // milliseconds, before and after closing the device
constexpr uint32_t PollPause = 1;       // milliseconds a poll cycle may sleep
constexpr size_t PurgeLimit = 1u << 20; // bytes one purge reads at most from a device that floods

// The error mask of the status query, shared by all ports; only zero or not matters.
uint32_t ComErrors = 0;

} // namespace

void TCOMPort::OpenSerial() {
    TSerialApi& Api = SerialApi();
    ComHandle = Api.CreateFile(SerialDevicePath(PortName));
    FActive = ComHandle != InvalidHandle;
    if (!FActive)
        return;
    bool Applied = false;
    if (Api.GetCommState(ComHandle, Dcb)) {
        SetBaudIndex(BaudIndex);
        Dcb.ByteSize = 8;
        Dcb.Parity = ParityIndex;
        Dcb.StopBits = StopBitsIndex;
        Dcb.Flags = DcbFlags;
        Applied = Api.SetCommState(ComHandle, Dcb);
    }
    if (!Applied) {
        // Mended: a device whose line settings cannot be read or applied is no usable link.
        Api.CloseHandle(ComHandle);
        ComHandle = InvalidHandle;
        FActive = false;
    }
}

void TCOMPort::SetBaudIndex(uint8_t Index) {
    if (Index < std::size(BaudTable))
        Dcb.BaudRate = BaudTable[Index];
    BaudIndex = Index;
}

bool TCOMPort::SendSerial(uint16_t Count) {
    TSerialApi& Api = SerialApi();
    // Mended: a write that fails or falls short is reported.
    const bool Written = Api.WriteFile(ComHandle, TxBuffer, Count) == Count;
    do {
        if (UsePM)
            ProcessMessages();
        if (!Api.ClearCommError(ComHandle, ComErrors, ComStat))
            return false; // the device has gone: nothing will drain
        if (ComStat.cbOutQue != 0)
            NapBriefly(PollPause);
    } while (ComStat.cbOutQue != 0);
    return Written;
}

uint16_t TCOMPort::ReceiveSerial(uint16_t N) {
    TSerialApi& Api = SerialApi();
    // One poll cycle: pump if asked, then the status query. False ends the receive with 0:
    // a line error (input dropped, buffers filled with 238) or a device that has gone.
    auto Cycle = [&]() -> bool {
        if (UsePM)
            ProcessMessages();
        if (!Api.ClearCommError(ComHandle, ComErrors, ComStat))
            return false;
        if (ComErrors != 0) {
            Purge(LineErrorFill);
            return false;
        }
        return true;
    };

    // A pumping cycle waits a millisecond at most; otherwise the wait lasts until the limit
    // is past, woken early by new input.
    auto Wait = [&](const TTickLimit& Limit) {
        const uint64_t Left = Limit.UntilPast();
        Api.WaitForInput(ComHandle,
                         UsePM ? PollPause : static_cast<uint32_t>(std::min<uint64_t>(Left, UINT32_MAX)));
    };

    // The start of the reply, within TimeOut.
    TTickLimit Limit(TimeOut);
    for (;;) {
        if (!Cycle())
            return 0;
        if (Limit.Past()) {
            TimedOut = true;
            return 0;
        }
        if (ComStat.cbInQue > 0)
            break;
        Wait(Limit);
    }
    // The rest: until ShortTimeOut passes without a new byte, or n bytes are queued.
    uint32_t Last = 0;
    Limit.Restart(ShortTimeOut);
    for (;;) {
        if (!Cycle())
            return 0;
        if (ComStat.cbInQue != Last) {
            Last = ComStat.cbInQue;
            Limit.Restart(ShortTimeOut);
        }
        if (Limit.Past() || ComStat.cbInQue >= N)
            break;
        Wait(Limit);
    }
    const size_t Want = std::min<size_t>(ComStat.cbInQue, N);
    const long Got = Want == 0 ? 0 : Api.ReadFile(ComHandle, RxBuffer, Want);
    return Got > 0 ? static_cast<uint16_t>(Got) : 0;
}

void TCOMPort::PurgeSerial() {
    TSerialApi& Api = SerialApi();
    for (size_t Dropped = 0; Dropped < PurgeLimit;) {
        if (!Api.ClearCommError(ComHandle, ComErrors, ComStat) || ComStat.cbInQue == 0)
            return;
        const long Got = Api.ReadFile(ComHandle, RxBuffer, std::min<size_t>(ComStat.cbInQue, PortBufferSize));
        if (Got <= 0)
            return;
        Dropped += static_cast<size_t>(Got);
    }
}

void TCOMPort::CloseSerial() {
    Delay(ClosePause);
    Purge(0);
    SerialApi().CloseHandle(ComHandle);
    ComHandle = InvalidHandle;
    Delay(ClosePause);
    FActive = false;
}

} // namespace vexo
