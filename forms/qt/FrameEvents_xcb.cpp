// Under X the window manager tells a client of the frame it put around the client's window
// with a ConfigureNotify on that window (also when the window did not move, so Qt reports no
// move then), and of a new frame of the same size and place with a new _NET_FRAME_EXTENTS.
// Qt keeps those to itself; this filter passes them on to the form's peer.
#include "forms/qt/QtFormPeer.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace vexo {

namespace {

template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> TReply<T> Reply(T* R) {
    return TReply<T>(R, &std::free);
}

xcb_connection_t* XConnection() {
    const auto* App = qGuiApp;
    const auto* X11 = App ? App->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return X11 ? X11->connection() : nullptr;
}

xcb_atom_t FrameExtentsAtom(xcb_connection_t* C) {
    static xcb_atom_t Atom = XCB_ATOM_NONE;
    if (Atom == XCB_ATOM_NONE) {
        static const char Name[] = "_NET_FRAME_EXTENTS";
        if (auto R = Reply(xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, sizeof Name - 1, Name), nullptr)))
            Atom = R->atom;
    }
    return Atom;
}

} // namespace

class TFrameEvents final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) override {
        if (EventType != "xcb_generic_event_t")
            return false;
        const auto* E = static_cast<const xcb_generic_event_t*>(Message);
        xcb_window_t Window = XCB_WINDOW_NONE;
        switch (E->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
            Window = static_cast<const xcb_configure_notify_event_t*>(Message)->window;
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* P = static_cast<const xcb_property_notify_event_t*>(Message);
            if (xcb_connection_t* C = XConnection(); C && P->atom == FrameExtentsAtom(C))
                Window = P->window;
            break;
        }
        default:
            return false;
        }
        // Before it is mapped the window has not been framed yet: what it is told then is no
        // answer about its frame.
        if (QWidget* W = QWidget::find(Window); W && W->testAttribute(Qt::WA_Mapped))
            if (const auto* E = dynamic_cast<TQtWindowEvents*>(W); E && E->FormPeer)
                E->FormPeer->FrameMayHaveChanged();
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

// Asks the X server itself: Qt's geometry of a window runs ahead of it (it takes a placement
// as done when it is asked for) and behind it (it learns of the window manager's moves from
// events still on their way).
std::optional<TQtFormPeer::TShown> TQtFormPeer::Shown() const {
    xcb_connection_t* C = XConnection();
    const QWindow* W = FWidget->windowHandle();
    if (!C || !W || !W->handle())
        return std::nullopt;
    const auto Id = static_cast<xcb_window_t>(W->winId());
    const xcb_get_geometry_cookie_t GeometryAsked = xcb_get_geometry(C, Id);
    const xcb_get_property_cookie_t ExtentsAsked =
        xcb_get_property(C, 0, Id, FrameExtentsAtom(C), XCB_ATOM_CARDINAL, 0, 4);
    const auto Geometry = Reply(xcb_get_geometry_reply(C, GeometryAsked, nullptr));
    const auto Extents = Reply(xcb_get_property_reply(C, ExtentsAsked, nullptr));
    if (!Geometry)
        return std::nullopt;
    const auto Origin = Reply(
        xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, Id, Geometry->root, 0, 0), nullptr));
    if (!Origin)
        return std::nullopt;
    // The X server counts in the screen's own pixels; Qt in device-independent ones, from the
    // screen's corner (which the two share).
    const QScreen* Screen = W->screen();
    const qreal Ratio = W->devicePixelRatio();
    const TScale Scale{Screen ? Screen->geometry().x() : 0, Screen ? Screen->geometry().y() : 0,
                       Ratio > 0 ? Ratio : 1};
    // Left, right, top, bottom; without them (no window manager, or one that does not announce
    // its frames) Qt's own reckoning of the frame stands.
    QMargins M = FrameMargins() * Scale.Factor;
    if (Extents && Extents->type == XCB_ATOM_CARDINAL && Extents->format == 32 &&
        xcb_get_property_value_length(Extents.get()) == 4 * 4) {
        uint32_t E[4];
        std::memcpy(E, xcb_get_property_value(Extents.get()), sizeof E);
        M = QMargins(static_cast<int>(E[0]), static_cast<int>(E[2]), static_cast<int>(E[1]),
                     static_cast<int>(E[3]));
    }
    const TBounds Outer{Origin->dst_x - M.left(), Origin->dst_y - M.top(),
                        Geometry->width + M.left() + M.right(), Geometry->height + M.top() + M.bottom()};
    return TShown{Outer, M, Scale};
}

} // namespace vexo
