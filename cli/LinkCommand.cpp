// link: the link a command would use, and where it came from, without opening it.
#include "cli/Command.h"
#include "cli/Messages.h"
#include "cli/Output.h"
#include "client/BoardClient.h"
#include "client/Readings.h"
#include "client/SettingsLint.h"

#include <iterator>
#include <string>

namespace vexo {
namespace {

// Leaves UsesLink at the base class's true, so the link is already chosen when Run gets it.
class TLink : public TCommand {
public:
    // Source holds either the words "command line" or the settings file's path, so any other text
    // is taken as the file to lint. Warnings change neither the result nor the exit status.
    int Run(const TCommonOptions& Common, const TLinkChoice& Link) override {
        // A hand-edited file that the store reads other than it looks: the reason, not a riddle.
        if (Link.Source != "command line")
            for (const std::string& Warning : LintSettingsFile(Link.Source))
                Complain("warning: " + Warning);
        return Show(Link, Common.Json);
    }

private:
    static int Show(const TLinkChoice& Link, bool Json) {
        std::string Where = Link.Source == "command line" ? "command line" : "settings file " + Link.Source;
        // Goes into the text form only; JSON has first_run as a field of its own.
        if (Link.FirstRun)
            Where += ", no link stored: first-run values";
        if (!Json) {
            Out(DescribeLink(Link) + " (" + Where + ")\n");
            return ExitOk;
        }
        std::string Line;
        if (Link.Kind == TTransportKind::UDP) {
            Line = "{\"link\":\"udp\",\"address\":" + JsonString(Link.Address) +
                   ",\"port\":" + std::to_string(Link.UDPPort);
        } else {
            // An index past the table prints as a bare null, which keeps the object valid JSON and
            // the table from being read out of bounds.
            const std::string Baud =
                Link.BaudIndex < std::size(BaudRates) ? std::to_string(BaudRates[Link.BaudIndex]) : "null";
            Line = "{\"link\":\"serial\",\"device\":" + JsonString(Link.Device) + ",\"baud\":" + Baud +
                   ",\"parity\":" + JsonString(ParityName(Link.ParityIndex)) +
                   ",\"stop_bits\":" + JsonString(StopBitsName(Link.StopBitsIndex)) +
                   ",\"quiet_time_ms\":" + std::to_string(Link.QuietTimeMs);
        }
        // Both kinds of link share this tail, which closes the brace opened above. The path
        // appears as "file" only for a stored link.
        Line += ",\"timeout_ms\":" + std::to_string(Link.TimeoutMs) + ",\"source\":" +
                JsonString(Link.Source == "command line" ? "command line" : "settings file") +
                (Link.Source == "command line" ? "" : ",\"file\":" + JsonString(Link.Source)) +
                ",\"first_run\":" + (Link.FirstRun ? "true" : "false") + "}";
        Out(Line + "\n");
        return ExitOk;
    }
};

} // namespace

extern const TCommandEntry LinkCommand{"link", "Print the link that would be used, and where it came from",
                                       MakeCommand<TLink>};

} // namespace vexo
