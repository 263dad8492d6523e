// The serial link: exclusive open with the stored line settings, replies collected by a
// first-byte limit and a quiet-time limit, sends drained before they return.
#include "port/KCOMPort.h"

#include "platform/Messages.h"
#include "platform/SerialApi.h"
#include "platform/Ticks.h"
#include "port/LinkFacts.h"
#include "settings/Util.h"

#include <algorithm>

namespace vexo {
namespace {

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

class TSerialTransport final : public TTransport {
public:
    using TTransport::TTransport;
    TTransportKind Kind() const override { return TTransportKind::Serial; }
    bool Open() override { return OpenSerial(); }
    void Close() override { CloseSerial(); }
    bool Send(uint16_t Count) override { return SendSerial(Count); }
    uint16_t Receive(uint16_t N) override { return ReceiveSerial(N); }
    void Purge() override { PurgeSerial(); }

private:
    // The last frame sent, for a close without pauses: when the device had it all and how long
    // the line takes to carry it.
    TTickElapsed SinceSent;
    uint64_t SentLineMs = 0;

    bool OpenSerial();
    void CloseSerial();
    bool SendSerial(uint16_t Count);
    uint16_t ReceiveSerial(uint16_t N);
    void PurgeSerial();
    // Milliseconds the line takes for Count characters at the port's rate and framing.
    uint64_t LineMs(uint16_t Count) const;
};

bool TSerialTransport::OpenSerial() {
    TSerialApi& Api = SerialApi();
    Target = SerialDevicePath(Port.PortName);
    // The system reads a path up to its first NUL: a stored "/dev/ttyS1<NUL>junk" would open a
    // device that was never named.
    if (Target.find('\0') != std::string::npos)
        return Fail(TLinkCause::NotASerialDevice, "open");
    Port.ComHandle = Api.CreateFile(Target);
    if (Port.ComHandle == InvalidHandle)
        return Fail(Api.LastError());
    TDCB& Dcb = Port.Dcb;
    bool Applied = false;
    if (Api.GetCommState(Port.ComHandle, Dcb)) {
        Port.SetBaudIndex(Port.BaudIndex);
        Dcb.ByteSize = 8;
        Dcb.Parity = Port.ParityIndex;
        Dcb.StopBits = Port.StopBitsIndex;
        Dcb.Flags = DcbFlags;
        Applied = Api.SetCommState(Port.ComHandle, Dcb);
    }
    if (!Applied) {
        // Mended: a device whose line settings cannot be read or applied is no usable link.
        Fail(Api.LastError());
        Api.CloseHandle(Port.ComHandle);
        Port.ComHandle = InvalidHandle;
        return false;
    }
    return true;
}

bool TSerialTransport::SendSerial(uint16_t Count) {
    TSerialApi& Api = SerialApi();
    TComStat& ComStat = Port.ComStat;
    // Mended: a write that fails or falls short is reported.
    const bool Written = Api.WriteFile(Port.ComHandle, Port.TxBuffer, Count) == Count;
    if (!Written)
        Fail(Api.LastError());
    do {
        if (Port.UsePM)
            ProcessMessages();
        // The device has gone: nothing will drain. A failed write has told why already.
        if (!Api.ClearCommError(Port.ComHandle, ComErrors, ComStat))
            return Written ? Fail(Api.LastError()) : false;
        if (ComStat.cbOutQue != 0)
            NapBriefly(PollPause);
    } while (ComStat.cbOutQue != 0);
    // An empty queue of the driver does not mean an empty line: the transmitter and a USB
    // adapter's buffer may still hold the frame.
    SinceSent.Restart();
    SentLineMs = LineMs(Count);
    return Written;
}

uint64_t TSerialTransport::LineMs(uint16_t Count) const {
    const uint64_t Rate = Port.Dcb.BaudRate != 0 ? Port.Dcb.BaudRate : 1;
    // Start bit, 8 data bits, parity, stop bits; 1.5 stop bits counted as 2.
    const uint64_t Bits = 1 + 8 + (Port.ParityIndex != 0 ? 1 : 0) + (Port.StopBitsIndex != 0 ? 2 : 1);
    return (Count * Bits * 1000 + Rate - 1) / Rate;
}

uint16_t TSerialTransport::ReceiveSerial(uint16_t N) {
    TSerialApi& Api = SerialApi();
    TComStat& ComStat = Port.ComStat;
    const int ComHandle = Port.ComHandle;
    // One poll cycle: pump if asked, then the status query. False ends the receive with 0:
    // a line error (input dropped, buffers filled with 238) or a device that has gone.
    auto Cycle = [&]() -> bool {
        if (Port.UsePM)
            ProcessMessages();
        if (!Api.ClearCommError(ComHandle, ComErrors, ComStat))
            return Fail(Api.LastError());
        if (ComErrors != 0) {
            Port.Purge(LineErrorFill);
            return Fail(TLinkCause::LineError, "Receive");
        }
        return true;
    };

    // A pumping cycle waits a millisecond at most; otherwise the wait lasts until the limit
    // is past, woken early by new input.
    auto Wait = [&](const TTickLimit& Limit) {
        const uint64_t Left = Limit.UntilPast();
        Api.WaitForInput(ComHandle, Port.UsePM ? PollPause
                                               : static_cast<uint32_t>(std::min<uint64_t>(Left, UINT32_MAX)));
    };

    // The start of the reply, within TimeOut.
    TTickLimit Limit(Port.TimeOut);
    for (;;) {
        if (!Cycle())
            return 0;
        if (Limit.Past()) {
            Port.TimedOut = true;
            Fail(TLinkCause::TimedOut, "Receive");
            return 0;
        }
        if (ComStat.cbInQue > 0)
            break;
        Wait(Limit);
    }
    // The rest: until ShortTimeOut passes without a new byte, or n bytes are queued.
    uint32_t Last = 0;
    Limit.Restart(Port.ShortTimeOut);
    for (;;) {
        if (!Cycle())
            return 0;
        if (ComStat.cbInQue != Last) {
            Last = ComStat.cbInQue;
            Limit.Restart(Port.ShortTimeOut);
        }
        if (Limit.Past() || ComStat.cbInQue >= N)
            break;
        Wait(Limit);
    }
    const size_t Want = std::min<size_t>(ComStat.cbInQue, N);
    const long Got = Want == 0 ? 0 : Api.ReadFile(ComHandle, Port.RxBuffer, Want);
    if (Got < 0)
        Fail(Api.LastError());
    return Got > 0 ? static_cast<uint16_t>(Got) : 0;
}

void TSerialTransport::PurgeSerial() {
    TSerialApi& Api = SerialApi();
    TComStat& ComStat = Port.ComStat;
    for (size_t Dropped = 0; Dropped < PurgeLimit;) {
        if (!Api.ClearCommError(Port.ComHandle, ComErrors, ComStat) || ComStat.cbInQue == 0)
            return;
        const long Got =
            Api.ReadFile(Port.ComHandle, Port.RxBuffer, std::min<size_t>(ComStat.cbInQue, PortBufferSize));
        if (Got <= 0)
            return;
        Dropped += static_cast<size_t>(Got);
    }
}

// The port clears Active afterwards.
void TSerialTransport::CloseSerial() {
    if (Port.ClosePauses) {
        Delay(ClosePause);
    } else {
        while (SinceSent.Ms() < SentLineMs)
            NapBriefly(PollPause);
    }
    Port.Purge(0);
    SerialApi().CloseHandle(Port.ComHandle);
    Port.ComHandle = InvalidHandle;
    SentLineMs = 0;
    if (Port.ClosePauses)
        Delay(ClosePause);
}

} // namespace

std::unique_ptr<TTransport> MakeSerialTransport(TCOMPort& Port) {
    return std::make_unique<TSerialTransport>(Port);
}

void TCOMPort::SetBaudIndex(uint8_t Index) {
    if (Index < std::size(BaudRates))
        Dcb.BaudRate = BaudRates[Index];
    BaudIndex = Index;
}

} // namespace vexo
