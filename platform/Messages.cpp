/*
 * Forwards messages and pumping to handlers installed at run time; with none installed, text goes
 * to standard error and pumping does nothing.
 */
#include "platform/Messages.h"

#include <cstdio>
#include <set>

namespace vexo {
namespace {
TMessageHandler MessageHandler;
TPumpHandler PumpHandler;
bool Unattended = false;
std::set<std::string> ToldUnattended; // a few texts at most: one per distinct error
} // namespace

void ShowMessage(const std::string& Text) {
    // A text is remembered only while Unattended is on, and turning it off does not empty the set.
    if (Unattended && !ToldUnattended.insert(Text).second)
        return;
    if (MessageHandler)
        MessageHandler(Text);
    else
        std::fprintf(stderr, "%s\n", Text.c_str());
}

void ProcessMessages() {
    if (PumpHandler)
        PumpHandler();
}

void SetMessageHandler(TMessageHandler Handler) {
    MessageHandler = std::move(Handler);
}
void SetPumpHandler(TPumpHandler Handler) {
    PumpHandler = std::move(Handler);
}

void SetUnattended(bool On) {
    Unattended = On;
}

} // namespace vexo
