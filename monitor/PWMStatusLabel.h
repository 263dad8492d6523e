#pragma once
// The label beside the PWM sliders: whether the board has the values they show.
#include "monitor/PollWorker.h"

class QLabel;

namespace vexo {

// Sets the label's text and colour for Status; its width holds the longest text, so that the
// sliders beside it do not move as it changes.
void ShowPWMStatus(QLabel* Label, const TPWMStatus& Status);

} // namespace vexo
