// The screens' areas as Qt reports them, in device-independent pixels.
#include "forms/WidgetSet.h"

#include <QGuiApplication>
#include <QScreen>

namespace vexo {

std::vector<TBounds> ScreenAreas() {
    std::vector<TBounds> Areas;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Areas;
    for (const QScreen* S : QGuiApplication::screens()) {
        const QRect A = S->availableGeometry();
        Areas.push_back({A.x(), A.y(), A.width(), A.height()});
    }
    return Areas;
}

} // namespace vexo
