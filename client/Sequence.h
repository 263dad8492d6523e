#pragma once
// A test sequence: a text file of steps, one a line, read and checked whole before anything is
// sent, then run over one link with a report per step. Blank lines and lines whose first
// character other than a blank is # are skipped. The steps:
//   adc                                   read once and note the values
//   pwm A B                               set PWM1 and PWM2, 0 to 1023 each
//   sleep MS                              let MS milliseconds pass
//   check adc1=RANGE ... [samples=N]      N reads, every one in every range (N 1 to 10000, 1)
//   wait adc1=RANGE ... [within=S] [interval=MS]   a reading in every range within S seconds
//                                         (fractions allowed, 10), reading every MS (100)
// RANGE is LO..HI. No GUI toolkit, so the monitor may run a sequence too.
#include "client/Checks.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo {

struct TStep {
    enum class TKind : uint8_t { Adc, Pwm, Sleep, Check, Wait };
    TKind Kind = TKind::Adc;
    size_t Line = 0;       // in the file, from 1
    std::string Text;      // as written, its words one blank apart
    uint16_t Pwm[2]{};     // pwm
    uint64_t Ms = 0;       // sleep: how long; wait: the interval
    uint64_t WithinMs = 0; // wait
    uint32_t Samples = 1;  // check
    TChannelRanges Ranges; // check, wait
};

constexpr uint64_t DefaultWaitWithinMs = 10000;
constexpr uint64_t DefaultWaitIntervalMs = 100;
constexpr uint64_t MaxSleepMs = 86400000;        // a day
constexpr uint64_t MaxWaitWithinMs = 86400000;   // a day
constexpr uint64_t MaxWaitIntervalMs = 86400000; // a day

// The steps of a sequence, or every line that is wrong as "FILE:LINE: reason".
struct TSequence {
    std::vector<TStep> Steps;
    std::vector<std::string> Errors;
};
// FileName names the file in the errors; Text is all of it.
TSequence ParseSequence(const std::string& FileName, std::string_view Text);

enum class TStepStatus : uint8_t { Ok, Failed, Skipped };

struct TStepReport {
    TStepStatus Status = TStepStatus::Ok;
    std::string Reason;             // why it failed (or was skipped), one line
    std::vector<std::string> Notes; // what it saw, a line each: the values read, the checks
    uint64_t TimeMs = 0;
};

TStepReport RunStep(TBoardLink& Link, const TStep& Step);

// Runs the steps in turn, giving each report to Done as soon as it is there. With StopOnFailure
// the steps after the first that failed are not run and are reported as skipped.
std::vector<TStepReport> RunSequence(TBoardLink& Link, const std::vector<TStep>& Steps, bool StopOnFailure,
                                     const std::function<void(size_t, const TStepReport&)>& Done);

} // namespace vexo
