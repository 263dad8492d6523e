#pragma once
// The options before the command: the link, the time-out and the output form, which every command
// shares; and the checks that read the numbers of any option as decimal, for the commands' own.
#include "client/LinkChoice.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vexo {

inline constexpr uint32_t MaxTimeoutMs = 60000; // a minute: longer is a hung board, not a slow one

struct TCommonOptions {
    std::optional<std::string> UDP, Serial;
    std::optional<uint32_t> Baud;
    std::optional<std::string> Parity, StopBits;
    std::optional<uint32_t> QuietTimeMs;
    uint32_t TimeoutMs = DefaultTimeoutMs;
    bool Json = false;
};

// Adds the common options to the program's parser, bound to O.
void DefineCommonOptions(CLI::App& App, TCommonOptions& O);
// What the parser cannot check alone; false when a usage error was said.
bool CheckCommonOptions(const TCommonOptions& O);

// A usage error, already said; nothing has been sent.
struct EUsage {};

// The link that the options give, or the stored one when none names a link. Throws EUsage, and
// EInOutError when the stored link cannot be read.
TLinkChoice ChooseLink(const TCommonOptions& O);

// A decimal number from Min to Max, as the option's own type then reads it: the text is put in
// its plain form first, since the parser's own conversion takes 0512 for octal and 0x3ff for hex.
CLI::Validator Decimal(int64_t Min, int64_t Max);
// Seconds, fractions allowed, as whole milliseconds: no floating point, so no "nan" or "inf" and
// no conversion that overflows.
CLI::Validator DecimalSeconds(int64_t MinMs, int64_t MaxMs);

} // namespace vexo
