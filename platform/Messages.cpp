#include "platform/Messages.h"

#include <cstdio>

namespace vexo {
namespace {
TMessageHandler MessageHandler;
TPumpHandler PumpHandler;
} // namespace

void ShowMessage(const std::string& Text) {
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

} // namespace vexo
