#pragma once
// The board's two commands over an open-on-demand TCOMPort, with the outcome kept whole, and the
// exit statuses and messages of the command-line programs. No GUI toolkit.
#include "client/LinkChoice.h"
#include "platform/LinkFailure.h"
#include "port/KCOMPort.h"
#include "protocol/BoardProtocol.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vexo {

enum class TReadStatus : uint8_t {
    Ok,
    Timeout,     // the board did not answer in time
    WrongLength, // an answer that is not the 8 bytes of four values
    LinkFailed,  // the link could not be opened, or a send or receive failed
};

// The word the writers and the summary use: "ok", "timeout", "error".
std::string_view StatusWord(TReadStatus Status);

struct TADCRead {
    TReadStatus Status = TReadStatus::LinkFailed;
    TADCValues Values{};
    uint16_t Length = 0;  // bytes received
    TLinkFailure Failure; // why, when Status is not Ok
    uint16_t Late = 0;    // replies to earlier requests that came after their time-out, dropped first
};

// Opens Port when it is closed, sends "get ADCs" and takes the reply as the window does
// (Receive of up to ReplyLimit bytes). After a read that failed, the input already there is
// dropped; an answer still on its way is not, so a single read only (TADCReader for a series).
TADCRead ReadADCs(TCOMPort& Port);

// Reads one after another over one port. The protocol has no sequence number, so the answer to a
// read that timed out may still come, and the next read would take it for its own: after a read
// that timed out, the next one first waits up to LateWindowMs for that answer and drops what
// arrives (counted in TADCRead::Late), then sends. A window of 0 waits for nothing.
class TADCReader {
public:
    explicit TADCReader(uint32_t LateWindowMs) : FLateWindowMs(LateWindowMs) {}
    TADCRead Read(TCOMPort& Port);

private:
    uint32_t FLateWindowMs;
    bool FAnswerOwed = false; // the last read timed out
};

// Opens Port when it is closed and sends one "set PWM" frame with both values.
struct TSendResult {
    bool Ok = false;
    TLinkFailure Failure;
};
TSendResult SetPWM(TCOMPort& Port, uint16_t Pwm1, uint16_t Pwm2);
constexpr uint16_t MaxPWM = 1023;

// Exit statuses of the command-line programs.
enum TExitStatus : int {
    ExitOk = 0,
    ExitTimeout = 1,
    ExitUsage = 2,
    ExitWrongLength = 3,
    ExitLinkFailed = 4,
    ExitCheckFailed = 5,  // a check, a wait or a step of a sequence failed
    ExitOutputFailed = 6, // standard output could not be written
};
int ExitStatusOf(TReadStatus Status);

// One line for people, without a line end, naming the link and the cause.
std::string DescribeReadFailure(const TADCRead& Read, const TLinkChoice& Link);
std::string DescribeSendFailure(const TSendResult& Result, const TLinkChoice& Link);

} // namespace vexo
