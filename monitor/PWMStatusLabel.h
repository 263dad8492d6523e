#pragma once
// The label beside the PWM sliders: whether the board has the values they show.
#include "forms/Controls.h"
#include "monitor/PollWorker.h"

namespace vexo {

// The monitor's red for what is wrong or not yet done, readable on light and on grey.
inline constexpr TColour WarningColour{0xa4, 0, 0};

// Sets the label's text and colour for Status. Its box in the form's description holds the
// longest text, so that the sliders beside it need not move as it changes.
void ShowPWMStatus(TLabel& Label, const TPWMStatus& Status);

} // namespace vexo
