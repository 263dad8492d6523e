#pragma once
// The paint box of the Qt widget set: a widget drawn by its control through a TCanvas over
// QPainter, handing the mouse, the wheel and the keys on to it.
#include "forms/Controls.h"

#include <QWidget>

namespace vexo {

class TQtPaintBox final : public QWidget {
public:
    // Tab stops at the box only where it has a place in the tab order; a click focuses it always.
    TQtPaintBox(TControl& Control, QWidget* Parent, bool TabStop);

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    TControl& FControl;
};

} // namespace vexo
