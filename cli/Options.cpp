/*
 * Declares the options that commands share and turns their parsed values into one TLinkChoice. The
 * validators run during parsing; those attached with transform also rewrite the text before it is
 * stored. CheckCommonOptions then refuses what they let through, and ChooseLink comes last,
 * because it dereferences table lookups that rely on the validated values.
 */
#include "cli/Options.h"

#include "cli/Messages.h"
#include "client/BoardClient.h"
#include "client/DecimalText.h"
#include "client/Readings.h"
#include "platform/Errors.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

namespace vexo {
namespace {

constexpr uint32_t MaxQuietTimeMs = 10000; // milliseconds

// Where devices are, in the words of the system it runs on.
#ifdef _WIN32
constexpr const char* SerialDeviceHelp = "Link: a serial device, as COMn";
#else
// COM1 is thus /dev/ttyS0.
constexpr const char* SerialDeviceHelp =
    "Link: a serial device, as COMn (/dev/ttyS(n-1)), a full path such as /dev/ttyUSB0, or a name under /dev";
#endif

// One of a few words, in the words of the other checks.
CLI::Validator OneOf(std::vector<std::string> Words) {
    // An empty result means the text passed; anything else is the error message. Words is captured
    // by value because the validator outlives this call.
    return CLI::Validator(
        [Words](std::string& Text) -> std::string {
            if (std::find(Words.begin(), Words.end(), Text) != Words.end())
                return "";
            std::string List;
            for (const std::string& Word : Words)
                List += (List.empty() ? "" : ", ") + Word;
            return "'" + Text + "' is not one of " + List;
        },
        "");
}

} // namespace

// Attach this with transform, not check: a check works on a copy, and the rewritten text would be
// lost.
CLI::Validator Decimal(int64_t Min, int64_t Max) {
    return CLI::Validator(
        [Min, Max](std::string& Text) -> std::string {
            const auto Value = ParseDecimal(Text, Min, Max);
            if (!Value)
                return DecimalRefusal(Text, Min, Max);
            Text = std::to_string(*Value);
            return "";
        },
        "");
}

// Bounds are in milliseconds while the user types seconds: 1.5 reaches the option as 1500. The
// message gives the upper bound in whole seconds, so a MaxMs of 1000000000000 shows as 1000000000.
CLI::Validator DecimalSeconds(int64_t MinMs, int64_t MaxMs) {
    return CLI::Validator(
        [MinMs, MaxMs](std::string& Text) -> std::string {
            const auto Ms = ParseDecimalThousandths(Text, MinMs, MaxMs);
            if (!Ms)
                return "'" + Text + "' is not a number of seconds from " + SecondsText(uint64_t(MinMs)) +
                       " to " + std::to_string(MaxMs / 1000);
            Text = std::to_string(*Ms);
            return "";
        },
        "");
}

void DefineCommonOptions(CLI::App& App, TCommonOptions& O) {
    auto* UDP =
        App.add_option("--udp", O.UDP,
                       "Link: the board as a UDP peer, dotted-decimal IPv4 address and port (default " +
                           std::to_string(DefaultUDPPort) + ")")
            ->type_name("ADDR[:PORT]")
            ->group("Link (default: the link stored in the settings file)");
    auto* Serial = App.add_option("--serial", O.Serial, SerialDeviceHelp)
                       ->type_name("DEVICE")
                       ->group("Link (default: the link stored in the settings file)");
    // The serial line options below need --serial, so this also keeps them from being combined
    // with --udp.
    UDP->excludes(Serial);
    const auto ValidBaud = CLI::Validator(
        [](std::string& Text) -> std::string {
            // The range is that of uint32_t, so the cast below loses nothing. A number missing
            // from the rate table gets the same message as text that is no number.
            const auto Rate = ParseDecimal(Text, 0, std::numeric_limits<uint32_t>::max());
            if (!Rate || !BaudIndexOf(static_cast<uint32_t>(*Rate)))
                return "'" + Text + "' is not one of the rates " + RateList(", ");
            Text = std::to_string(*Rate);
            return "";
        },
        "", "RATE");
    App.add_option("--baud", O.Baud,
                   "Bit rate: " + RateList(" or ") + " (default: the stored one, else " +
                       std::to_string(BaudRates[DefaultBaudIndex]) + ")")
        ->transform(ValidBaud)
        ->type_name("RATE")
        ->needs(Serial)
        ->group("Serial line (with --serial)");
    App.add_option("--parity", O.Parity,
                   "Parity (default: the stored one, else " + std::string(ParityName(DefaultParityIndex)) +
                       ")")
        ->check(OneOf({"none", "odd", "even"}))
        ->type_name("none|odd|even")
        ->needs(Serial)
        ->group("Serial line (with --serial)");
    App.add_option("--stop-bits", O.StopBits,
                   "Stop bits (default: the stored ones, else " +
                       std::string(StopBitsName(DefaultStopBitsIndex)) + ")")
        ->check(OneOf({"1", "2"}))
        ->type_name("1|2")
        ->needs(Serial)
        ->group("Serial line (with --serial)");
    App.add_option("--quiet-time", O.QuietTimeMs,
                   "Silence on the line that ends a reply, 1 to " + std::to_string(MaxQuietTimeMs) +
                       " ms (default " + std::to_string(DefaultQuietTimeMs) + ")")
        ->transform(Decimal(1, MaxQuietTimeMs))
        ->type_name("MS")
        ->needs(Serial)
        ->group("Serial line (with --serial)");
    App.add_option("--timeout", O.TimeoutMs,
                   "Longest wait for a reply to begin, 1 to " + std::to_string(MaxTimeoutMs) +
                       " ms (default " + std::to_string(DefaultTimeoutMs) + ")")
        ->transform(Decimal(1, MaxTimeoutMs))
        ->type_name("MS");
    App.add_flag("--json", O.Json, "Results as JSON: one object, or one per line for monitor");
}

bool CheckCommonOptions(const TCommonOptions& O) {
    // An empty value still counts as given, and ChooseLink would take it as the device.
    if (O.Serial && O.Serial->empty()) {
        Complain("--serial needs a device name");
        return false;
    }
    return true;
}

TLinkChoice ChooseLink(const TCommonOptions& O) {
    TLinkChoice Link;
    if (O.UDP) {
        if (const auto Error = ParseUDPTarget(*O.UDP, Link)) {
            Complain("--udp: " + *Error);
            throw EUsage{};
        }
    } else if (O.Serial) {
        // The serial line settings not given default to the stored ones; the device does not.
        // The link is named here, so a settings file that cannot be read only loses its defaults.
        try {
            Link = StoredLink(ToolSettingsFile());
        } catch (const EInOutError&) {
            Link = TLinkChoice{};
        }
        // Overwritten whatever was stored, which may be a UDP link or another device. The link
        // command compares Source with exactly these words.
        Link.Kind = TTransportKind::Serial;
        Link.Device = *O.Serial;
        Link.Source = "command line";
        Link.FirstRun = false;
        if (O.Baud)
            Link.BaudIndex = *BaudIndexOf(*O.Baud); // checked by the parser
        // Here and for the stop bits, the dereference relies on OneOf's word lists: a word added
        // there must also be known to the lookup.
        if (O.Parity)
            Link.ParityIndex = *ParityIndexOf(*O.Parity);
        if (O.StopBits)
            Link.StopBitsIndex = *StopBitsIndexOf(*O.StopBits);
        if (O.QuietTimeMs)
            Link.QuietTimeMs = *O.QuietTimeMs;
    } else {
        // Nothing is caught here: with no link named there is nothing to fall back on, so
        // EInOutError reaches the caller.
        Link = StoredLink(ToolSettingsFile());
    }
    // Set last, so that the option or its default replaces any time-out the link already carried.
    Link.TimeoutMs = O.TimeoutMs;
    return Link;
}

} // namespace vexo
