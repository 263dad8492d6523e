// adc: the four inputs, read once.
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/Output.h"
#include "client/BoardClient.h"
#include "client/Readings.h"

namespace vexo {
namespace {

class TAdc : public TCommand {
public:
    // Hands ReadADCs the port as UseLink set it up, with no Open call here. Any status but Ok
    // prints no values: it becomes a message and an exit status, so a script can tell a failed
    // read from readings.
    int Run(const TCommonOptions& Common, const TLinkChoice& Link) override {
        TCOMPort Port(nullptr);
        UseLink(Link, Port);
        const TADCRead Read = ReadADCs(Port);
        if (Read.Status != TReadStatus::Ok) {
            Complain(DescribeReadFailure(Read, Link));
            return ExitStatusOf(Read.Status);
        }
        Out((Common.Json ? ADCJson(Read.Values) : ADCText(Read.Values)) + "\n");
        return ExitOk;
    }
};

} // namespace

extern const TCommandEntry AdcCommand{"adc", "Read ADC1 to ADC4 once", MakeCommand<TAdc>};

} // namespace vexo
