// ports: the serial ports this system offers, as the serial settings dialog lists them.
#include "cli/Command.h"
#include "cli/Output.h"
#include "client/BoardClient.h"
#include "client/Readings.h"
#include "platform/SerialPorts.h"

namespace vexo {
namespace {

// Prints the names from ListSerialPorts in the order it returns them, one per line or as a single
// JSON object. No link is needed: UsesLink says so, and Run ignores the link it is handed.
class TPorts : public TCommand {
public:
    bool UsesLink() const override { return false; }
    int Run(const TCommonOptions& Common, const TLinkChoice&) override {
        const auto Ports = ListSerialPorts();
        if (!Common.Json) {
            for (const auto& Name : Ports)
                Out(Name + "\n");
            return ExitOk;
        }
        std::string Line = "{\"ports\":[";
        // The comma goes before each name but the first, so no ports gives {"ports":[]} and two
        // give one comma.
        for (size_t I = 0; I < Ports.size(); ++I)
            Line += (I ? "," : "") + JsonString(Ports[I]);
        Out(Line + "]}\n");
        return ExitOk;
    }
};

} // namespace

extern const TCommandEntry PortsCommand{
    "ports", "List the serial ports as the serial settings dialog lists them", MakeCommand<TPorts>};

} // namespace vexo
