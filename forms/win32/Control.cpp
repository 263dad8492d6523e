#include "forms/win32/Dpi.h"
#include "forms/win32/Keys.h"
#include "forms/win32/PaintBox.h"
#include "forms/win32/Peers.h"
#include "forms/win32/SingleLine.h"
#include "forms/win32/SpinBox.h"
#include "forms/win32/Text.h"

#include <algorithm>
#include <commctrl.h>
#include <cstdint>
#include <stdexcept>

namespace vexo::win32 {
namespace {

// Room below a combo box's field for its list of ports, at 96 dots per inch.
constexpr int ComboListHeight = 160;
// The arrows of a spin box, at 96 dots per inch.
constexpr int SpinArrowsWidth = 17;

HWND Child(HWND Form, const wchar_t* Class, const std::string& Text, DWORD Style, DWORD ExStyle = 0) {
    return CreateWindowExW(ExStyle, Class, Utf16(Text).c_str(), WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0,
                           Form, nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::wstring WindowText(HWND W) {
    std::wstring T(static_cast<size_t>(GetWindowTextLengthW(W)) + 1, L'\0');
    T.resize(static_cast<size_t>(GetWindowTextW(W, T.data(), static_cast<int>(T.size()))));
    return T;
}

// The size of Text in Font as a label shows it ("&" marks an access key and takes no room).
SIZE TextSize(HWND W, HFONT Font, const std::wstring& Text) {
    RECT R{0, 0, 0, 0};
    HDC Dc = GetDC(W);
    HGDIOBJ Old = SelectObject(Dc, Font);
    DrawTextW(Dc, Text.empty() ? L" " : Text.c_str(), -1, &R, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(Dc, Old);
    ReleaseDC(W, Dc);
    return {R.right - R.left, R.bottom - R.top};
}

int FontHeightOf(HWND W, HFONT Font) {
    HDC Dc = GetDC(W);
    HGDIOBJ Old = SelectObject(Dc, Font);
    TEXTMETRICW M{};
    GetTextMetricsW(Dc, &M);
    SelectObject(Dc, Old);
    ReleaseDC(W, Dc);
    return M.tmHeight;
}

DWORD TickStyle(TTickMarks Marks) {
    switch (Marks) {
    case tmBoth:
        return TBS_BOTH;
    case tmTopLeft:
        return TBS_TOP;
    case tmBottomRight:
        break;
    }
    return TBS_BOTTOM;
}

} // namespace

TWin32Control::TWin32Control(TControl& Control, TWin32Form& Form, const TControlDescription& D)
    : FControl(Control), FForm(Form), FDescription(D) {
    const HWND F = Form.Handle();
    const DWORD Stop = D.TabOrder >= 0 ? WS_TABSTOP : 0;
    switch (D.Kind) {
    case ckCheckBox:
        FWindows.push_back(Child(F, L"BUTTON", D.Caption, BS_AUTOCHECKBOX | Stop | WS_GROUP));
        SendMessageW(Main(), BM_SETCHECK, D.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case ckSpinBox: {
        FNumber = std::clamp(D.Position, D.Min, std::max(D.Min, D.Max));
        FWindows.push_back(
            Child(F, L"EDIT", "", ES_LEFT | ES_AUTOHSCROLL | Stop | WS_GROUP, WS_EX_CLIENTEDGE));
        KeepSingleLine(Main());
        ShowNumber(FNumber);
        // The arrows tell the form of each step (UDN_DELTAPOS) and leave the field's text to it:
        // no UDS_SETBUDDYINT, which would write the number without its suffix.
        const HWND Arrows = Child(F, UPDOWN_CLASSW, "", UDS_ARROWKEYS | UDS_NOTHOUSANDS);
        FWindows.push_back(Arrows);
        SendMessageW(Arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Main()), 0);
        SendMessageW(Arrows, UDM_SETRANGE32, static_cast<WPARAM>(D.Min), D.Max);
        SendMessageW(Arrows, UDM_SETPOS32, 0, FNumber);
        StepByPageAndWheel(Main(), *this);
        break;
    }
    case ckGroupBox:
        // Behind the controls inside it (Created puts it last in the z-order), and clipped by
        // them, so that it draws only its frame and caption around them.
        FWindows.push_back(Child(F, L"BUTTON", D.Caption, BS_GROUPBOX | WS_GROUP | WS_CLIPSIBLINGS));
        break;
    case ckLabel: {
        // One line, as a label is on Linux: a text a little wider than its box in this face
        // is cut at the edge rather than broken onto a second line that the box hides.
        const DWORD Align = D.Alignment == taRightJustify ? SS_RIGHT
                            : D.Alignment == taCenter     ? SS_CENTER
                                                          : SS_LEFTNOWORDWRAP;
        FWindows.push_back(Child(F, L"STATIC", D.Caption, Align | WS_GROUP));
        break;
    }
    case ckButton:
        if (D.Toggle) {
            FWindows.push_back(
                Child(F, L"BUTTON", D.Caption, BS_AUTOCHECKBOX | BS_PUSHLIKE | Stop | WS_GROUP));
            SendMessageW(Main(), BM_SETCHECK, D.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        }
        FWindows.push_back(
            Child(F, L"BUTTON", D.Caption, (D.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | Stop | WS_GROUP));
        break;
    case ckEdit:
        FWindows.push_back(
            Child(F, L"EDIT", D.Text, ES_LEFT | ES_AUTOHSCROLL | Stop | WS_GROUP, WS_EX_CLIENTEDGE));
        KeepSingleLine(Main());
        if (!D.TextHint.empty())
            SendMessageW(Main(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Utf16(D.TextHint).c_str()));
        break;
    case ckTrackBar: {
        FWindows.push_back(
            Child(F, TRACKBAR_CLASSW, "",
                  TBS_HORZ | TBS_AUTOTICKS | TBS_FIXEDLENGTH | TickStyle(D.TickMarks) | Stop | WS_GROUP));
        const HWND T = Main();
        SendMessageW(T, TBM_SETRANGEMIN, FALSE, D.Min);
        SendMessageW(T, TBM_SETRANGEMAX, FALSE, D.Max);
        SendMessageW(T, TBM_SETLINESIZE, 0, D.LineSize);
        SendMessageW(T, TBM_SETPAGESIZE, 0, D.PageSize);
        SendMessageW(T, TBM_SETTICFREQ, static_cast<WPARAM>(D.Frequency), 0);
        SendMessageW(T, TBM_SETPOS, TRUE, D.Position);
        FLastPosition = static_cast<int>(SendMessageW(T, TBM_GETPOS, 0, 0));
        break;
    }
    case ckRadioGroup:
        // The items are the box's siblings, right after it: one group of the dialog keys,
        // which begins at the first item and ends at the next window with WS_GROUP.
        FWindows.push_back(Child(F, L"BUTTON", D.Caption, BS_GROUPBOX | WS_GROUP));
        for (size_t I = 0; I < D.Items.size(); ++I) {
            const HWND Item = Child(F, L"BUTTON", D.Items[I], BS_AUTORADIOBUTTON | (I == 0 ? WS_GROUP : 0));
            if (static_cast<int>(I) == D.ItemIndex)
                SendMessageW(Item, BM_SETCHECK, BST_CHECKED, 0);
            FWindows.push_back(Item);
        }
        UpdateTabStop();
        break;
    case ckComboBox: {
        const bool List = D.Style == csDropDownList;
        FWindows.push_back(
            Child(F, L"COMBOBOX", "",
                  (List ? CBS_DROPDOWNLIST : CBS_DROPDOWN | CBS_AUTOHSCROLL) | WS_VSCROLL | Stop | WS_GROUP));
        for (const std::string& Item : D.Items)
            SendMessageW(Main(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(Item).c_str()));
        if (List) {
            SendMessageW(Main(), CB_SETCURSEL, static_cast<WPARAM>(D.ItemIndex), 0);
            FNumber = static_cast<int>(SendMessageW(Main(), CB_GETCURSEL, 0, 0));
            break;
        }
        SetWindowTextW(Main(), Utf16(D.Text).c_str());
        COMBOBOXINFO Info{};
        Info.cbSize = sizeof Info;
        if (GetComboBoxInfo(Main(), &Info) && Info.hwndItem)
            KeepSingleLine(Info.hwndItem);
        break;
    }
    case ckBevel:
        FWindows.push_back(Child(F, L"STATIC", "", SS_ETCHEDHORZ | WS_GROUP));
        break;
    case ckPaintBox:
        FWindows.push_back(CreatePaintBox(Form, Control, Stop | WS_GROUP));
        break;
    }
    if (!D.Visible)
        for (HWND W : FWindows)
            ShowWindow(W, SW_HIDE);
    Form.Add(*this);
    if (!D.Hint.empty())
        SetHint(D.Hint);
}

TWin32Control::~TWin32Control() {
    SetHint(""); // the form's tool tip outlives the control's windows
    FForm.Remove(*this);
    for (HWND W : FWindows)
        DestroyWindow(W);
}

void TWin32Control::Place() {
    const UINT Dpi = FForm.Dpi();
    const HFONT Font = FForm.Font();
    for (HWND W : FWindows)
        SendMessageW(W, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    const TControlDescription& D = FDescription;
    const auto S = [Dpi](int V) { return Scaled(V, Dpi); };
    int X = S(D.Left), Y = S(D.Top), W = S(D.Width), H = S(D.Height);
    switch (D.Kind) {
    case ckLabel:
        if (D.AutoSize) {
            const SIZE Size = TextSize(Main(), Font, WindowText(Main()));
            W = Size.cx;
            H = Size.cy;
            // Bounds() tells the size the text took, in the form's units (rounded up, so that
            // what is placed beside it never covers it), as the Qt widget set does.
            const int Dots = static_cast<int>(Dpi);
            FDescription.Width = (W * 96 + Dots - 1) / Dots;
            FDescription.Height = (H * 96 + Dots - 1) / Dots;
        }
        break;
    case ckTrackBar:
        SendMessageW(Main(), TBM_SETTHUMBLENGTH, static_cast<WPARAM>(S(D.ThumbLength)), 0);
        break;
    case ckComboBox:
        // The window's height holds the list; the field's own is the font's.
        H = S(D.Height + ComboListHeight);
        break;
    case ckBevel:
        H = S(2); // a line along the top edge of the box
        break;
    case ckSpinBox: {
        // The arrows inside the box at its right edge, the field in the rest.
        const int Arrows = std::min(W, S(SpinArrowsWidth));
        W -= Arrows;
        SetWindowPos(FWindows[1], nullptr, X + W, Y, Arrows, std::max(0, H), SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    case ckRadioGroup: {
        // One column of items inside the box, below its caption, as the form library lays
        // them out: each as high as the room allows, as wide as the box less its borders.
        const int Count = static_cast<int>(FWindows.size()) - 1;
        if (Count > 0) {
            const int Text = FontHeightOf(Main(), Font);
            const int Room = H - Text - S(5);
            const int ItemHeight = std::max(1, Room / Count);
            const int TopMargin = Text + S(1) + (Room % Count) / 2;
            for (int I = 0; I < Count; ++I)
                SetWindowPos(FWindows[static_cast<size_t>(I) + 1], nullptr, X + S(8),
                             Y + TopMargin + I * ItemHeight, W - S(10), ItemHeight,
                             SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    }
    default:
        break;
    }
    SetWindowPos(Main(), nullptr, X, Y, std::max(0, W), std::max(0, H), SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND Win : FWindows)
        InvalidateRect(Win, nullptr, TRUE);
}

void TWin32Control::Notified(HWND Window, UINT Code) {
    switch (FDescription.Kind) {
    case ckButton:
        if (Code == BN_CLICKED)
            FControl.Clicked();
        break;
    case ckCheckBox:
        if (Code == BN_CLICKED)
            FControl.Changed();
        break;
    case ckEdit:
        // The focus left the box: its text is entered when it was edited since it was last.
        if (Code == EN_KILLFOCUS && SendMessageW(Main(), EM_GETMODIFY, 0, 0)) {
            SendMessageW(Main(), EM_SETMODIFY, FALSE, 0);
            FControl.EditingDone();
        }
        break;
    case ckSpinBox:
        if (Code == EN_KILLFOCUS && Window == Main())
            CommitNumber();
        break;
    case ckComboBox:
        if (FDescription.Style == csDropDownList && (Code == CBN_SELCHANGE || Code == CBN_CLOSEUP))
            ChoiceMade();
        break;
    case ckRadioGroup:
        if (Code == BN_CLICKED && Window != Main())
            UpdateTabStop();
        break;
    default:
        break;
    }
}

void TWin32Control::Scrolled(UINT Code) {
    if (FDescription.Kind != ckTrackBar)
        return;
    const int Position = static_cast<int>(SendMessageW(Main(), TBM_GETPOS, 0, 0));
    const bool DragEnded = Code == TB_ENDTRACK && FDragging;
    if (Code == TB_THUMBTRACK)
        FDragging = true;
    else if (Code == TB_ENDTRACK)
        FDragging = false;
    // Every change, and the end of a drag also where the thumb came back where it was.
    if (Position != FLastPosition || DragEnded) {
        FLastPosition = Position;
        FControl.Changed();
    }
}

HWND TWin32Control::FocusWindow() const {
    if (FDescription.Kind != ckRadioGroup || FWindows.size() < 2)
        return Main();
    const int Checked = Value();
    return FWindows[static_cast<size_t>(std::max(Checked, 0)) + 1];
}

void TWin32Control::UpdateTabStop() {
    // Tab enters the group on its checked item (on the first while none is): the other items
    // take the focus from a click or the arrow keys only.
    if (FDescription.TabOrder < 0)
        return;
    const HWND Stop = FocusWindow();
    for (size_t I = 1; I < FWindows.size(); ++I) {
        const LONG_PTR Style = GetWindowLongPtrW(FWindows[I], GWL_STYLE);
        SetWindowLongPtrW(FWindows[I], GWL_STYLE,
                          FWindows[I] == Stop ? Style | WS_TABSTOP : Style & ~WS_TABSTOP);
    }
}

std::string TWin32Control::Text() const {
    return Utf8(WindowText(Main()));
}

void TWin32Control::SetText(const std::string& Text) {
    SetWindowTextW(Main(), Utf16(Text).c_str());
    if (FDescription.Kind == ckLabel && FDescription.AutoSize)
        Place();
}

int TWin32Control::Value() const {
    if (FDescription.Kind == ckSpinBox)
        return FNumber;
    // The choice as last told (ChoiceMade), as the spin box's number: it outlasts the window,
    // which the form's components read as they go.
    if (FDescription.Kind == ckComboBox)
        return FDescription.Style == csDropDownList ? FNumber : -1;
    if (FDescription.Kind == ckTrackBar)
        return static_cast<int>(SendMessageW(Main(), TBM_GETPOS, 0, 0));
    if (FDescription.Kind == ckRadioGroup)
        for (size_t I = 1; I < FWindows.size(); ++I)
            if (SendMessageW(FWindows[I], BM_GETCHECK, 0, 0) == BST_CHECKED)
                return static_cast<int>(I) - 1;
    return -1;
}

void TWin32Control::SetValue(int Value) {
    if (FDescription.Kind == ckSpinBox) {
        TakeNumber(Value);
        return;
    }
    if (FDescription.Kind == ckComboBox && FDescription.Style == csDropDownList) {
        const int Count = static_cast<int>(SendMessageW(Main(), CB_GETCOUNT, 0, 0));
        SendMessageW(Main(), CB_SETCURSEL, static_cast<WPARAM>(Value >= 0 && Value < Count ? Value : -1), 0);
        ChoiceMade();
        return;
    }
    if (FDescription.Kind == ckTrackBar) {
        SendMessageW(Main(), TBM_SETPOS, TRUE, std::clamp(Value, FDescription.Min, FDescription.Max));
        // A position set by the program is a change as one made by the user is.
        Scrolled(TB_THUMBPOSITION);
        return;
    }
    if (FDescription.Kind != ckRadioGroup || Value < 0 || static_cast<size_t>(Value) + 1 >= FWindows.size())
        return;
    for (size_t I = 1; I < FWindows.size(); ++I)
        SendMessageW(FWindows[I], BM_SETCHECK, static_cast<int>(I) - 1 == Value ? BST_CHECKED : BST_UNCHECKED,
                     0);
    UpdateTabStop();
}

void TWin32Control::SetItems(const std::vector<std::string>& Items) {
    if (FDescription.Kind == ckComboBox) {
        SendMessageW(Main(), CB_RESETCONTENT, 0, 0);
        for (const std::string& Item : Items)
            SendMessageW(Main(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(Item).c_str()));
        if (FDescription.Style == csDropDownList)
            ChoiceMade(); // none is chosen now
        else
            SetWindowTextW(Main(), L"");
        return;
    }
    if (FDescription.Kind == ckRadioGroup)
        for (size_t I = 0; I < Items.size() && I + 1 < FWindows.size(); ++I)
            SetItemText(static_cast<int>(I), Items[I]);
}

void TWin32Control::SetItemText(int Index, const std::string& Text) {
    if (FDescription.Kind != ckRadioGroup || Index < 0 || static_cast<size_t>(Index) + 1 >= FWindows.size())
        return;
    SetWindowTextW(FWindows[static_cast<size_t>(Index) + 1], Utf16(Text).c_str());
}

bool TWin32Control::Enabled() const {
    return IsWindowEnabled(Main()) != FALSE;
}

void TWin32Control::SetEnabled(bool On) {
    for (HWND W : FWindows)
        EnableWindow(W, On);
}

void TWin32Control::SetFocus() {
    FocusControl(FocusWindow());
}

TBounds TWin32Control::Bounds() const {
    return {FDescription.Left, FDescription.Top, FDescription.Width, FDescription.Height};
}

void TWin32Control::SetBounds(TBounds B) {
    FDescription.Left = B.Left;
    FDescription.Top = B.Top;
    FDescription.Width = B.Width;
    FDescription.Height = B.Height;
    Place();
}

void TWin32Control::Entered() {
    if (FDescription.Kind == ckSpinBox) {
        CommitNumber();
    } else if (FDescription.Kind == ckEdit) {
        SendMessageW(Main(), EM_SETMODIFY, FALSE, 0);
        FControl.EditingDone();
    }
}

std::optional<LRESULT> TWin32Control::ControlNotified(const NMHDR& Header) {
    if (FDescription.Kind != ckSpinBox || Header.hwndFrom != FWindows[1] || Header.code != UDN_DELTAPOS)
        return std::nullopt;
    Stepped(reinterpret_cast<const NMUPDOWN&>(Header).iDelta);
    return TRUE; // the arrows keep no number of their own: the field has it
}

void TWin32Control::Stepped(int Steps) {
    if (FDescription.Kind != ckSpinBox || !IsWindowEnabled(Main()))
        return;
    // From the number typed where it is whole, else from the one held: one change either way.
    const int From = SpinNumber(WindowText(Main()), FDescription.Suffix).value_or(FNumber);
    const int64_t To = int64_t{From} + int64_t{Steps} * FDescription.LineSize;
    TakeNumber(static_cast<int>(
        std::clamp<int64_t>(To, FDescription.Min, std::max(FDescription.Min, FDescription.Max))));
    if (GetFocus() == Main())
        SendMessageW(Main(), EM_SETSEL, 0, -1);
}

void TWin32Control::CommitNumber() {
    TakeNumber(SpinNumber(WindowText(Main()), FDescription.Suffix).value_or(FNumber));
}

void TWin32Control::ShowNumber(int Number) {
    SetWindowTextW(Main(), SpinText(Number, FDescription.Suffix).c_str());
}

void TWin32Control::TakeNumber(int Number) {
    Number = std::clamp(Number, FDescription.Min, std::max(FDescription.Min, FDescription.Max));
    // The box shows the number held as the number and its suffix again, also after a typed
    // text that was no number.
    if (WindowText(Main()) != SpinText(Number, FDescription.Suffix))
        ShowNumber(Number);
    SendMessageW(FWindows[1], UDM_SETPOS32, 0, Number);
    if (Number == FNumber)
        return;
    FNumber = Number;
    FControl.Changed();
}

void TWin32Control::ChoiceMade() {
    if (SendMessageW(Main(), CB_GETDROPPEDSTATE, 0, 0))
        return; // the list shows what it passes over; the choice is made when it closes
    const int Index = static_cast<int>(SendMessageW(Main(), CB_GETCURSEL, 0, 0));
    if (Index == FNumber)
        return;
    FNumber = Index;
    FControl.Changed();
}

bool TWin32Control::Focused() const {
    const HWND Focus = GetFocus();
    if (!Focus)
        return false;
    for (HWND W : FWindows)
        if (W == Focus || IsChild(W, Focus))
            return true;
    return false;
}

bool TWin32Control::Visible() const {
    // The control's own: also while its form is not on the screen.
    return (GetWindowLongPtrW(Main(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TWin32Control::SetVisible(bool On) {
    if (On == Visible())
        return;
    // A control that goes with the focus hands it on along the tab order, so that the keys
    // still reach the form.
    if (!On && Focused())
        if (HWND Next = GetNextDlgTabItem(FForm.Handle(), GetFocus(), FALSE); Next && !IsChild(Main(), Next))
            FocusControl(Next);
    for (HWND W : FWindows)
        ShowWindow(W, On ? SW_SHOWNA : SW_HIDE);
}

void TWin32Control::SetHint(const std::string& Hint) {
    if (Hint == FHint)
        return;
    FHint = Hint;
    const HWND Tip = FForm.ToolTip();
    if (!Tip)
        return;
    std::vector<HWND> Under(FWindows);
    // An editable combo box has the mouse over its field, a window of its own.
    COMBOBOXINFO Info{};
    Info.cbSize = sizeof Info;
    if (FDescription.Kind == ckComboBox && GetComboBoxInfo(Main(), &Info) && Info.hwndItem)
        Under.push_back(Info.hwndItem);
    std::wstring Text = Utf16(Hint);
    for (HWND W : Under) {
        TTTOOLINFOW Tool{};
        Tool.cbSize = sizeof Tool;
        Tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        Tool.hwnd = FForm.Handle();
        Tool.uId = reinterpret_cast<UINT_PTR>(W);
        Tool.lpszText = Text.data();
        SendMessageW(Tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
        if (!Hint.empty())
            SendMessageW(Tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
    }
}

void TWin32Control::SetTextColour(std::optional<TColour> Colour) {
    FTextColour.reset();
    if (Colour)
        FTextColour = RGB(Colour->R, Colour->G, Colour->B);
    for (HWND W : FWindows)
        InvalidateRect(W, nullptr, TRUE);
}

bool TWin32Control::Checkable() const {
    return FDescription.Kind == ckCheckBox || (FDescription.Kind == ckButton && FDescription.Toggle);
}

bool TWin32Control::Checked() const {
    return Checkable() && SendMessageW(Main(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TWin32Control::SetChecked(bool On) {
    if (!Checkable() || On == Checked())
        return;
    SendMessageW(Main(), BM_SETCHECK, On ? BST_CHECKED : BST_UNCHECKED, 0);
    // A check box tells of every change, a toggle button only of a click.
    if (FDescription.Kind == ckCheckBox)
        FControl.Changed();
}

} // namespace vexo::win32
