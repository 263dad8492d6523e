#pragma once
// One command of vexo-cli. Each lives in a file of its own and has a line in the table of
// Commands.cpp; main.cpp knows none of them by name.
#include "cli/Options.h"
#include "client/LinkChoice.h"
#include "port/KCOMPort.h"

#include <memory>
#include <span>

namespace vexo {

class TCommand {
public:
    virtual ~TCommand() = default;
    // Its arguments and options, on its own part of the parser.
    virtual void Define(CLI::App& Sub) { (void)Sub; }
    // After parsing, what the parser cannot check alone; false when a usage error was said.
    virtual bool Check(const TCommonOptions& Common) const {
        (void)Common;
        return true;
    }
    // A command that talks to no board runs before the link is chosen, so that a settings file
    // that cannot be read does not stop it.
    virtual bool UsesLink() const { return true; }
    // The exit status. Link is the chosen one, or an empty one for a command that uses none.
    virtual int Run(const TCommonOptions& Common, const TLinkChoice& Link) = 0;
};

struct TCommandEntry {
    const char* Name;
    const char* Description; // the line in --help
    std::unique_ptr<TCommand> (*Make)();
};

// Sets Port to Link for a command's exchanges. The program ends after the port's close, and
// nothing in it reopens the device, so the serial close needs none of its pauses.
void UseLink(const TLinkChoice& Link, TCOMPort& Port);

template <class T> std::unique_ptr<TCommand> MakeCommand() {
    return std::make_unique<T>();
}

// Every command, in the order --help lists them.
std::span<const TCommandEntry* const> CommandTable();

} // namespace vexo
