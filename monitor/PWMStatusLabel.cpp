#include "monitor/PWMStatusLabel.h"

#include <QLabel>
#include <algorithm>

namespace vexo {

void ShowPWMStatus(QLabel* Label, const TPWMStatus& Status) {
    if (Label->minimumWidth() == 0) {
        const TPWMStatus Longest{TPWMState::NotTaken, MaxPWM, MaxPWM};
        const int Width = std::max(
            Label->fontMetrics().horizontalAdvance(QString::fromStdString(DescribePWMStatus(Longest))),
            Label->fontMetrics().horizontalAdvance(QString::fromStdString(DescribePWMStatus({}))));
        Label->setMinimumWidth(Width + 8);
    }
    Label->setText(QString::fromStdString(DescribePWMStatus(Status)));
    // Not taken is a warning: the outputs may drive something else than the sliders say.
    Label->setStyleSheet(Status.State == TPWMState::NotTaken ? "color: #a40000" : "");
}

} // namespace vexo
