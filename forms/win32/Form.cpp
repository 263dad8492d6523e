#include "forms/win32/Dpi.h"
#include "forms/win32/Peers.h"
#include "forms/win32/Placement.h"
#include "forms/win32/Text.h"

#include <algorithm>
#include <commctrl.h>

namespace vexo::win32 {

TWin32Form::TWin32Form(TForm& Form, const TFormDescription& D)
    : FForm(Form), FBorder(D.BorderStyle), FFontName(D.FontName), FFontHeight(D.FontHeight),
      FClientWidth(D.ClientWidth), FClientHeight(D.ClientHeight) {
    const TWindowStyle Style = FBorder == bsDialog ? DialogStyle() : MainWindowStyle();
    FHandle = CreateFormWindow(*this, Style, nullptr, D.Caption);
    FDpi = DpiOf(FHandle);
    FFont = CreateFormFont(FFontName, FFontHeight, FDpi);
    const SIZE Frame = FrameAround(Scaled(FClientWidth, FDpi), Scaled(FClientHeight, FDpi), Style.Style,
                                   Style.ExStyle, FDpi);
    SetWindowPos(FHandle, nullptr, 0, 0, Frame.cx, Frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TWin32Form::~TWin32Form() {
    std::erase(App().Modal, this);
    if (App().Main == FHandle)
        App().Main = nullptr;
    if (FToolTip)
        DestroyWindow(FToolTip);
    DestroyWindow(FHandle);
    DeleteObject(FFont);
}

void TWin32Form::Remove(TWin32Control& Control) {
    std::erase(FControls, &Control);
}

void TWin32Form::Created(const TFormDescription&) {
    // The tab order is the order of the windows: the tab stops first, in their order, then the
    // rest (labels, lines), which no key stops on.
    std::vector<TWin32Control*> Order(FControls);
    std::stable_sort(Order.begin(), Order.end(), [](const TWin32Control* A, const TWin32Control* B) {
        const int TA = A->Description().TabOrder, TB = B->Description().TabOrder;
        return (TA < 0 ? INT32_MAX : TA) < (TB < 0 ? INT32_MAX : TB);
    });
    HWND After = HWND_TOP;
    for (TWin32Control* C : Order)
        for (HWND W : C->Windows()) {
            SetWindowPos(W, After, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            After = W;
        }
    // A group box is drawn behind the controls inside it, which clip it.
    for (TWin32Control* C : FControls)
        if (C->Description().Kind == ckGroupBox)
            SetWindowPos(C->Main(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    FCreated = true;
    for (TWin32Control* C : FControls)
        C->Place();
}

TWin32Control* TWin32Form::ControlOf(HWND Window) const {
    for (TWin32Control* C : FControls)
        for (HWND W : C->Windows())
            if (W == Window || IsChild(W, Window))
                return C;
    return nullptr;
}

TBounds TWin32Form::Outer() const {
    return NormalBounds(FHandle);
}

void TWin32Form::SetOuter(TBounds B) {
    // Whatever the caller passes, the window system gets numbers it can hold: X keeps
    // positions in 16 bits (under Wine too), and a window of no size is never shown.
    B.Left = std::clamp(B.Left, -MaxFramePosition, MaxFramePosition);
    B.Top = std::clamp(B.Top, -MaxFramePosition, MaxFramePosition);
    B.Width = std::clamp(B.Width, 1, MaxFrameSize);
    B.Height = std::clamp(B.Height, 1, MaxFrameSize);
    SetNormalBounds(FHandle, B);
}

TWindowState TWin32Form::WindowState() const {
    if (!FShown)
        return FPendingState;
    if (IsIconic(FHandle))
        return wsMinimized;
    if (IsZoomed(FHandle))
        return wsMaximized;
    return wsNormal;
}

void TWin32Form::SetWindowState(TWindowState State) {
    if (State != wsMinimized && State != wsMaximized)
        State = wsNormal;
    if (!FShown || !IsWindowVisible(FHandle)) {
        FPendingState = State; // the showing takes it, after the normal frame
        return;
    }
    ShowWindow(FHandle, State == wsMaximized ? SW_MAXIMIZE : State == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

TSize TWin32Form::SmallestSize() const {
    // A window of this class has no smallest size of its own: the controls do not ask for
    // room, and a smaller window shows less of them.
    return {};
}

std::string TWin32Form::Caption() const {
    std::wstring T(static_cast<size_t>(GetWindowTextLengthW(FHandle)) + 1, L'\0');
    T.resize(static_cast<size_t>(GetWindowTextW(FHandle, T.data(), static_cast<int>(T.size()))));
    return Utf8(T);
}

void TWin32Form::SetCaption(const std::string& Caption) {
    SetWindowTextW(FHandle, Utf16(Caption).c_str());
}

void TWin32Form::FocusFirst() {
    if (HWND First = GetNextDlgTabItem(FHandle, nullptr, FALSE))
        FocusControl(First);
}

void TWin32Form::Show() {
    if (IsWindowVisible(FHandle)) {
        SetForegroundWindow(FHandle);
        return;
    }
    FForm.Showing();
    if (FBorder != bsDialog && !App().Main)
        App().Main = FHandle;
    // The normal frame first, then the state: a maximised window is restored to that frame.
    ShowPlaced(FHandle, FPendingState, true);
    FShown = true;
    FocusFirst();
}

TModalResult TWin32Form::ShowModal() {
    if (FModal)
        return mrCancel;
    // Owned by the window it is opened from, so that it stays in front of it, goes with it
    // when that is minimised and cannot be lost behind it.
    HWND Owner = GetActiveWindow();
    if (!Owner || !HostOf(Owner) || Owner == FHandle)
        Owner = App().Main;
    SetWindowLongPtrW(FHandle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(Owner));
    FForm.Showing();
    // The outer frame centred in the work area of the screen the owner is on; one larger than
    // the area keeps its title bar on it.
    RECT Frame{};
    GetWindowRect(FHandle, &Frame);
    MONITORINFO Info{};
    Info.cbSize = sizeof Info;
    HMONITOR Monitor = Owner ? MonitorFromWindow(Owner, MONITOR_DEFAULTTONEAREST)
                             : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (GetMonitorInfoW(Monitor, &Info)) {
        const RECT& A = Info.rcWork;
        const int W = Frame.right - Frame.left, H = Frame.bottom - Frame.top;
        SetWindowPos(FHandle, nullptr, std::max<int>(A.left, A.left + (A.right - A.left - W) / 2),
                     std::max<int>(A.top, A.top + (A.bottom - A.top - H) / 2), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FModal = true;
    FEnded = false;
    FResult = mrCancel;
    App().Modal.push_back(this);
    const bool OwnerWasEnabled = Owner && IsWindowEnabled(Owner);
    if (Owner)
        EnableWindow(Owner, FALSE);
    ShowWindow(FHandle, SW_SHOW);
    FShown = true;
    FocusFirst();
    SendMessageW(FHandle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    while (!FEnded && PumpMessage(true)) {
    }
    // The owner is enabled before the dialog goes, so that it is the window activated next.
    if (Owner && OwnerWasEnabled)
        EnableWindow(Owner, TRUE);
    ShowWindow(FHandle, SW_HIDE);
    std::erase(App().Modal, this);
    FModal = false;
    if (App().CloseMainAfterModal && App().Modal.empty() && App().Main)
        PostMessageW(App().Main, WM_CLOSE, 0, 0);
    return FResult;
}

void TWin32Form::EndModal(TModalResult Result) {
    if (!FModal)
        return;
    FResult = Result;
    FEnded = true;
}

void TWin32Form::Close() {
    if (FBorder == bsDialog) {
        if (FModal)
            EndModal(mrCancel);
        else
            ShowWindow(FHandle, SW_HIDE);
        return;
    }
    if (!App().Modal.empty()) {
        // Its dialogs end first, as through their close boxes; the window closes once the
        // last of their loops has ended.
        App().CloseMainAfterModal = true;
        for (TWin32Form* D : App().Modal)
            D->EndModal(mrCancel);
        return;
    }
    App().CloseMainAfterModal = false;
    if (FHandle == App().Main) {
        App().MainClosed = true;
        PostMessageW(FHandle, WM_NULL, 0, 0); // wakes the loop that waits for the next message
    } else
        ShowWindow(FHandle, SW_HIDE);
}

void TWin32Form::CloseRequested() {
    Close();
}

void TWin32Form::SessionEnding() {
    EndForSession();
}

void TWin32Form::Notified(HWND Control, UINT Code) {
    if (TWin32Control* C = ControlOf(Control))
        C->Notified(Control, Code);
}

void TWin32Form::Scrolled(HWND Control, UINT Code) {
    if (TWin32Control* C = ControlOf(Control))
        C->Scrolled(Code);
}

void TWin32Form::ClientResized() {
    if (!FCreated || IsIconic(FHandle))
        return;
    RECT R{};
    GetClientRect(FHandle, &R);
    FForm.ClientResized(MulDiv(R.right, 96, static_cast<int>(FDpi)),
                        MulDiv(R.bottom, 96, static_cast<int>(FDpi)));
}

void TWin32Form::Resized() {
    ClientResized();
}

void TWin32Form::DpiChanged() {
    FDpi = DpiOf(FHandle);
    HFONT Old = FFont;
    FFont = CreateFormFont(FFontName, FFontHeight, FDpi);
    for (TWin32Control* C : FControls)
        C->Place();
    DeleteObject(Old);
    ClientResized();
}

TFormKeys TWin32Form::Keys() {
    TFormKeys K;
    K.Form = FHandle;
    K.Entered = [this](HWND Focus) {
        if (TWin32Control* C = ControlOf(Focus))
            C->Entered();
    };
    for (TWin32Control* C : FControls) {
        const TControlDescription& D = C->Description();
        if (D.Kind == ckLabel && !D.FocusControl.empty())
            for (TWin32Control* Target : FControls)
                if (Target->Description().Name == D.FocusControl)
                    K.FocusLabels.emplace_back(C->Main(), Target->FocusWindow());
        if (D.Kind != ckButton)
            continue;
        if (const auto S = ParseShortCut(D.ShortCut, C->Main()))
            K.ShortCuts.push_back(*S);
        if (D.Default)
            K.DefaultButton = C->Main();
        if (D.Cancel) {
            const HWND Button = C->Main();
            K.Escape = [Button] {
                if (IsWindowEnabled(Button))
                    SendMessageW(Button, BM_CLICK, 0, 0);
            };
        }
    }
    return K;
}

std::optional<LRESULT> TWin32Form::ControlNotified(const NMHDR& Header) {
    if (TWin32Control* C = ControlOf(Header.hwndFrom))
        return C->ControlNotified(Header);
    return std::nullopt;
}

std::optional<COLORREF> TWin32Form::TextColourOf(HWND Control) {
    if (TWin32Control* C = ControlOf(Control))
        return C->TextColour();
    return std::nullopt;
}

HWND TWin32Form::ToolTip() {
    if (!FToolTip) {
        FToolTip =
            CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
        // Long hints wrap rather than run off the screen.
        if (FToolTip)
            SendMessageW(FToolTip, TTM_SETMAXTIPWIDTH, 0, Scaled(400, FDpi));
    }
    return FToolTip;
}

} // namespace vexo::win32
