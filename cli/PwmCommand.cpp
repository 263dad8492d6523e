// pwm: both outputs set by one command, as the board takes them.
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/Output.h"
#include "client/BoardClient.h"

#include <string>

namespace vexo {
namespace {

// Takes two required numbers while the command line is parsed, then sends both to the board in a
// single SetPWM call over the chosen link. A failed send is described and ends with
// ExitLinkFailed.
class TPwm : public TCommand {
public:
    void Define(CLI::App& Sub) override {
        Sub.add_option("PWM1", Pwm[0], "PWM1, 0 to 1023")->required()->transform(Decimal(0, MaxPWM));
        Sub.add_option("PWM2", Pwm[1], "PWM2, 0 to 1023")->required()->transform(Decimal(0, MaxPWM));
    }
    int Run(const TCommonOptions& Common, const TLinkChoice& Link) override {
        TCOMPort Port(nullptr);
        UseLink(Link, Port);
        const TSendResult Result = SetPWM(Port, Pwm[0], Pwm[1]);
        if (!Result.Ok) {
            Complain(DescribeSendFailure(Result, Link));
            return ExitLinkFailed;
        }
        // Success prints nothing without --json. The JSON repeats the values asked for, it does
        // not read them back from the board.
        if (Common.Json)
            Out("{\"pwm\":[" + std::to_string(Pwm[0]) + "," + std::to_string(Pwm[1]) + "]}\n");
        return ExitOk;
    }

private:
    uint16_t Pwm[2] = {0, 0};
};

} // namespace

extern const TCommandEntry PwmCommand{"pwm", "Set both PWM outputs, 0 to 1023 each, in one command",
                                      MakeCommand<TPwm>};

} // namespace vexo
