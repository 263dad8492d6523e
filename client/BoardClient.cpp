/*
 * Runs one exchange with the board over a TCOMPort and turns its outcome into a status, an exit
 * code or a line of text. A read opens the port if needed, sends, receives and decodes, then sorts
 * a failure by what the port reports. TADCReader remembers between calls whether the last read
 * timed out, so a series of reads must go through the same object.
 */
#include "client/BoardClient.h"

#include "port/LinkFacts.h"

#include <span>

namespace vexo {
namespace {
TLinkFailure Opened(TCOMPort& Port) {
    if (Port.Active() || Port.Open())
        return {};
    return Port.LastFailure();
}

// Waits up to WindowMs for the answer a read that timed out is still owed, and drops it and
// anything else pending; true when something came.
bool DropLateAnswer(TCOMPort& Port, uint32_t WindowMs) {
    // The port's own time-out is put back before returning, because the read that follows on this
    // port waits by it.
    const uint32_t TimeOut = Port.TimeOut;
    Port.TimeOut = WindowMs;
    const bool Came = Port.Receive(ReplyLimit) > 0;
    Port.TimeOut = TimeOut;
    Port.Purge(0);
    return Came;
}
} // namespace

// A wrong length and a failed link share one word here; ExitStatusOf keeps them apart, as 3 and 4.
std::string_view StatusWord(TReadStatus Status) {
    switch (Status) {
    case TReadStatus::Ok:
        return "ok";
    case TReadStatus::Timeout:
        return "timeout";
    case TReadStatus::WrongLength:
    case TReadStatus::LinkFailed:
        break;
    }
    return "error";
}

TADCRead ReadADCs(TCOMPort& Port) {
    TADCRead Read;
    // Status starts as LinkFailed, so the early returns here and after Send have only Failure to
    // fill in.
    Read.Failure = Opened(Port);
    if (Read.Failure.Cause != TLinkCause::None)
        return Read;
    Port.TxBuffer[0] = cmdGetADCs;
    if (!Port.Send(GetADCsLength)) {
        Read.Failure = Port.LastFailure();
        return Read;
    }
    Read.Length = Port.Receive(ReplyLimit);
    const auto Values = DecodeADCReply(std::span<const uint8_t>(Port.RxBuffer, Read.Length));
    if (Values) {
        Read.Status = TReadStatus::Ok;
        Read.Values = *Values;
        return Read;
    }
    Read.Failure = Port.LastFailure();
    // The time-out is tested first, whatever the cause. A cause of None means the link reported
    // nothing wrong yet the bytes did not decode, so the reply is at fault; causes not listed
    // leave Status at LinkFailed.
    if (Port.TimedOut)
        Read.Status = TReadStatus::Timeout;
    else if (Read.Failure.Cause == TLinkCause::None || Read.Failure.Cause == TLinkCause::ReplyTooLong ||
             Read.Failure.Cause == TLinkCause::LineError)
        Read.Status = TReadStatus::WrongLength;
    Port.Purge(0);
    return Read;
}

TADCRead TADCReader::Read(TCOMPort& Port) {
    uint16_t Late = 0;
    // Only a port that is still open is waited on. With a window of 200, the read after a time-out
    // listens for up to 200 ms before it sends; Late is 0 or 1 for each read.
    if (FAnswerOwed && FLateWindowMs > 0 && Port.Active() && DropLateAnswer(Port, FLateWindowMs))
        Late = 1;
    TADCRead Result = ReadADCs(Port);
    Result.Late = Late;
    FAnswerOwed = Result.Status == TReadStatus::Timeout;
    return Result;
}

TSendResult SetPWM(TCOMPort& Port, uint16_t Pwm1, uint16_t Pwm2) {
    TSendResult Result;
    Result.Failure = Opened(Port);
    if (Result.Failure.Cause != TLinkCause::None)
        return Result;
    const TSetPWMFrame Frame = EncodeSetPWM(Pwm1, Pwm2);
    std::copy(Frame.begin(), Frame.end(), Port.TxBuffer);
    Result.Ok = Port.Send(SetPWMLength);
    if (!Result.Ok)
        Result.Failure = Port.LastFailure();
    return Result;
}

int ExitStatusOf(TReadStatus Status) {
    switch (Status) {
    case TReadStatus::Ok:
        return ExitOk;
    case TReadStatus::Timeout:
        return ExitTimeout;
    case TReadStatus::WrongLength:
        return ExitWrongLength;
    case TReadStatus::LinkFailed:
        break;
    }
    return ExitLinkFailed;
}

std::string DescribeReadFailure(const TADCRead& Read, const TLinkChoice& Link) {
    switch (Read.Status) {
    case TReadStatus::Ok:
        return "";
    case TReadStatus::Timeout:
        return "no reply from " + DescribeLink(Link) + " within " + std::to_string(Link.TimeoutMs) + " ms";
    case TReadStatus::WrongLength:
        if (Read.Failure.Cause == TLinkCause::ReplyTooLong)
            return "the reply from " + DescribeLink(Link) + " was longer than " + std::to_string(ReplyLimit) +
                   " bytes; four values take " + std::to_string(ADCReplyLength);
        // A line error also has the status WrongLength, but a byte count would not explain it, so
        // the link's own words are used.
        if (Read.Failure.Cause == TLinkCause::LineError)
            return DescribeLinkFailure(Read.Failure);
        return "the reply from " + DescribeLink(Link) + " had " + std::to_string(Read.Length) +
               " bytes; four values take " + std::to_string(ADCReplyLength);
    case TReadStatus::LinkFailed:
        break;
    }
    const std::string Cause = DescribeLinkFailure(Read.Failure);
    return Cause.empty() ? DescribeLink(Link) + ": the link failed" : Cause;
}

std::string DescribeSendFailure(const TSendResult& Result, const TLinkChoice& Link) {
    if (Result.Ok)
        return "";
    const std::string Cause = DescribeLinkFailure(Result.Failure);
    return Cause.empty() ? DescribeLink(Link) + ": the link failed" : Cause;
}

} // namespace vexo
