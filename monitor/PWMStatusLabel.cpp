#include "monitor/PWMStatusLabel.h"

namespace vexo {

void ShowPWMStatus(TLabel& Label, const TPWMStatus& Status) {
    Label.SetCaption(DescribePWMStatus(Status));
    // Not taken is a warning: the outputs may drive something else than the sliders say.
    Label.SetTextColour(Status.State == TPWMState::NotTaken ? std::optional<TColour>(WarningColour)
                                                            : std::nullopt);
}

} // namespace vexo
