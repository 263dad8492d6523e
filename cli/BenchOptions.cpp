/*
 * Turns the per-channel range options into a TChannelRanges and opens the link for the commands
 * that use them. The ranges are filled by callbacks while the command line is parsed, so
 * CheckSomeRange can only judge them afterwards.
 */
#include "cli/BenchOptions.h"

#include "cli/Command.h"
#include "cli/Messages.h"

#include <string>

namespace vexo {

void DefineBenchOptions(CLI::App& Sub, TChannelRanges& Ranges, const std::string& What) {
    const CLI::Validator ValidRange(
        [](std::string& Text) -> std::string {
            TRange Range;
            const auto Error = ParseRange(Text, Range);
            // CLI11 takes an empty string as accepted and any other as the error to show.
            return Error ? *Error : "";
        },
        "");
    for (size_t C = 0; C < ADCChannels; ++C) {
        const std::string Name = "--adc" + std::to_string(C + 1);
        // The callback keeps a reference to Ranges, which must therefore outlive the parsing of
        // Sub; C is copied because the loop moves on.
        Sub.add_option_function<std::string>(
               Name,
               [&Ranges, C](const std::string& Text) {
                   TRange Range;
                   ParseRange(Text, Range); // checked by the validator
                   Ranges[C] = Range;
               },
               ChannelName(C) + ": " + What + " LO..HI, inclusive, each -32768 to 32767")
            ->check(ValidRange)
            ->type_name("RANGE");
    }
}

bool CheckSomeRange(const TChannelRanges& Ranges, const char* Command) {
    if (AnyRange(Ranges))
        return true;
    Complain(std::string(Command) + " needs a range for at least one channel, as --adc1 480..540");
    return false;
}

bool OpenLink(const TLinkChoice& Link, TCOMPort& Port) {
    UseLink(Link, Port);
    if (Port.Open())
        return true;
    Complain(DescribeLinkFailure(Port.LastFailure()));
    return false;
}

} // namespace vexo
