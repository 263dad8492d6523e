// Under X the window manager tells a client of the frame it put around the client's window
// with a ConfigureNotify on that window (also when the window did not move, so Qt reports no
// move then). Qt keeps those to itself; this filter passes them on to the form.
#include "Forms.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>
#include <xcb/xproto.h>

namespace vexo {

class TFrameEvents final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) override {
        if (EventType != "xcb_generic_event_t")
            return false;
        const auto* E = static_cast<const xcb_generic_event_t*>(Message);
        if ((E->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
            return false;
        const auto* C = static_cast<const xcb_configure_notify_event_t*>(Message);
        // Before it is mapped the window has not been framed yet: what it is told then is no
        // answer about its frame.
        if (QWidget* W = QWidget::find(C->window); W && W->testAttribute(Qt::WA_Mapped))
            if (auto* F = dynamic_cast<TForm*>(W))
                F->FrameMayHaveChanged(true);
        return false; // Qt handles it as ever
    }
};

void WatchFrameEvents() {
    static TFrameEvents* Filter = nullptr;
    if (Filter || !QCoreApplication::instance())
        return;
    Filter = new TFrameEvents; // lives as long as the process: the application may outlive forms
    QCoreApplication::instance()->installNativeEventFilter(Filter);
}

} // namespace vexo
