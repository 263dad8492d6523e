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
};

// Opens Port when it is closed, sends "get ADCs" and takes the reply as the window does
// (Receive of up to ReplyLimit bytes). After a read that failed, pending input is dropped so that a late
// answer is not taken for the next one.
TADCRead ReadADCs(TCOMPort& Port);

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
    ExitOutputFailed = 6, // standard output could not be written
};
int ExitStatusOf(TReadStatus Status);

// One line for people, without a line end, naming the link and the cause.
std::string DescribeReadFailure(const TADCRead& Read, const TLinkChoice& Link);
std::string DescribeSendFailure(const TSendResult& Result, const TLinkChoice& Link);

} // namespace vexo
