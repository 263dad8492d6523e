#pragma once
// The modal message box and message pumping, as the units below the forms layer see them.
// The forms layer installs the real ones; tests install counters.
#include <functional>
#include <string>

namespace vexo {

using TMessageHandler = std::function<void(const std::string&)>;
using TPumpHandler = std::function<void()>;

// Shows Text and returns when the user has dismissed it.
void ShowMessage(const std::string& Text);
// Handles the pending window messages once, then returns.
void ProcessMessages();

// An empty handler puts the default back (standard error, and no pumping).
void SetMessageHandler(TMessageHandler Handler);
void SetPumpHandler(TPumpHandler Handler);

// While a program starts and while it closes, no one has asked for anything: what goes wrong
// then is told once. Every settings read of a start-up is a store cycle of its own, and one
// unreadable file makes each of them raise the same error; the person needs to read it once,
// not click it away five times. A text told in such a time is not shown again in any later
// one (the close repeats what the start-up said). Messages that answer an action of the user
// are always shown. Off until a program turns it on.
void SetUnattended(bool On);

} // namespace vexo
