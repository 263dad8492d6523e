#include "cli/Command.h"

namespace vexo {

// Each defined in a file of its own: a new command is that file and its line here and below.
extern const TCommandEntry AdcCommand;
extern const TCommandEntry PwmCommand;
extern const TCommandEntry MonitorCommand;
extern const TCommandEntry PortsCommand;
extern const TCommandEntry LinkCommand;
extern const TCommandEntry CheckCommand;
extern const TCommandEntry WaitCommand;
extern const TCommandEntry RunCommand;

namespace {

// One line a command, so that commands added on two branches merge without a conflict.
// clang-format off
const TCommandEntry* const Table[] = {
    &AdcCommand,
    &PwmCommand,
    &MonitorCommand,
    &CheckCommand,
    &WaitCommand,
    &RunCommand,
    &PortsCommand,
    &LinkCommand,
};
// clang-format on

} // namespace

void UseLink(const TLinkChoice& Link, TCOMPort& Port) {
    ApplyLink(Link, Port);
    Port.ClosePauses = false;
}

std::span<const TCommandEntry* const> CommandTable() {
    return Table;
}

} // namespace vexo
