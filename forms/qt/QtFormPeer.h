#pragma once
// The Qt peer of a form: the outer bounds and state of its window under a window manager that
// frames the window in its own time, and the modal showing of a dialog.
#include "forms/qt/QtForms.h"

#include <QMargins>
#include <memory>
#include <optional>

namespace vexo {

class TQtFormPeer final : public TFormPeer {
public:
    // Widget is the form's window (a TQtWindow); owned by the peer where Owned.
    TQtFormPeer(TForm& Form, QWidget* Widget, TQtWindowEvents* Events, bool Owned, bool Dialog);
    ~TQtFormPeer() override;

    TBounds Outer() const override;
    void SetOuter(TBounds Outer) override;
    TWindowState WindowState() const override;
    void SetWindowState(TWindowState State) override;
    TSize SmallestSize() const override;
    std::string Caption() const override;
    void SetCaption(const std::string& Caption) override;
    void Show() override;
    TModalResult ShowModal() override;
    void EndModal(TModalResult Result) override;
    void Close() override;

    TForm& Form() const { return FForm; }
    QWidget* Widget() const { return FWidget; }
    bool IsDialog() const { return FDialog; }
    // Whether Esc ends the dialog with mrCancel (a button of the form cancels); else it does
    // nothing.
    bool EscapeCancels = true;

    // Called when the window is exposed, moved, resized or changes its state, or the window
    // system tells of a new frame: bounds set before the window was on the screen are put right
    // once its frame is known.
    void FrameMayHaveChanged();

private:
    // The window as the window system shows it at this moment: its outer frame and the
    // margins of the frame around its client area, both in the window system's own pixels,
    // and how they map onto the device-independent ones of the window's screen. None where
    // the window system cannot be asked.
    struct TShown {
        TBounds Outer;
        QMargins Margins;
        TScale Scale;
    };
    std::optional<TShown> Shown() const;
    void FrameKnown();
    static bool FramesKnownAtOnce();
    QMargins FrameMargins() const;
    void PlacePending(const QMargins& M);

    TForm& FForm;
    QWidget* FWidget;
    TQtWindowEvents* FEvents;
    std::unique_ptr<QWidget> FOwned;
    bool FDialog;
    // Outer bounds asked for before the window was on the screen in the normal state: the
    // frame's size is known only once the window manager has framed the window, and it may
    // change the frame with the state.
    std::optional<TBounds> FPendingOuter;
    // The frame's margins as they were when the pending bounds were last put to the window.
    std::optional<QMargins> FPlacedWith;
    mutable QMargins FKnownMargins;
};

// Has the window system's notices of frames reach the forms (once per application).
void WatchFrameEvents();

} // namespace vexo
