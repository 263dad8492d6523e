/*
 * Picks the transport for a link kind and keeps at most one settings dialog per kind for the whole
 * process. A transport's failure passes through here to its port, with Target added.
 */
#include "port/Transport.h"

#include "port/KCOMPort.h"

#include <map>

namespace vexo {
namespace {
std::map<TTransportKind, TPortDialog>& Dialogs() {
    static std::map<TTransportKind, TPortDialog> Registered;
    return Registered;
}
} // namespace

bool TTransport::Fail(TLinkCause Cause, const char* Call, int Errno) {
    return Port.Fail({Cause, Call, Errno, Target});
}

std::unique_ptr<TTransport> MakeTransport(TTransportKind Kind, TCOMPort& Port) {
    switch (Kind) {
    case TTransportKind::UDP:
        return MakeUDPTransport(Port);
    case TTransportKind::Serial:
        break;
    }
    return MakeSerialTransport(Port);
}

TPortDialog SetPortDialog(TTransportKind Kind, TPortDialog Dialog) {
    // Taken before the map changes, so the caller can put the old dialog back later.
    const TPortDialog Old = PortDialog(Kind);
    if (Dialog)
        Dialogs()[Kind] = Dialog;
    else
        Dialogs().erase(Kind);
    return Old;
}

TPortDialog PortDialog(TTransportKind Kind) {
    // Uses find because operator[] would add an empty entry.
    const auto It = Dialogs().find(Kind);
    return It == Dialogs().end() ? nullptr : It->second;
}

} // namespace vexo
