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

} // namespace vexo
