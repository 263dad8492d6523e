/*
 * Gives a form the keyboard behaviour of a dialog, one message at a time, before that message is
 * dispatched. HandleFormKey lets the focused control claim a navigation key; what is not claimed
 * goes to HandleDialogKey, which tries access keys, then short cuts, then Enter, Esc, Tab and the
 * arrows. Controls are told apart by window class and style bits, and buttons are pressed with
 * BM_CLICK, so their ordinary click notification does the work. Nothing is remembered between
 * messages: focus, modifiers and captions are read afresh.
 */
#include "forms/win32/Keys.h"

#include <cctype>
#include <cwctype>
#include <string>

namespace vexo::win32 {
namespace {

std::wstring ClassOf(HWND W) {
    wchar_t Name[64] = {};
    GetClassNameW(W, Name, static_cast<int>(std::size(Name)));
    return Name;
}

bool Down(int Key) {
    // The high bit means held, the low one only toggled. GetKeyState follows the messages already
    // taken from the queue, so it tells the modifiers as they were when this key was struck.
    return (GetKeyState(Key) & 0x8000) != 0;
}

// An editable combo box gives the focus to its edit child: Enter and Esc belong to the open
// list (they close it), not to the form.
bool ListOpen(HWND Focus) {
    for (HWND W = Focus; W; W = GetParent(W))
        if (_wcsicmp(ClassOf(W).c_str(), L"ComboBox") == 0)
            return SendMessageW(W, CB_GETDROPPEDSTATE, 0, 0) != 0;
    return false;
}

// The character after the one '&' that is no "&&" in Caption, lower case; 0 for none.
wchar_t AccessKeyOf(const std::wstring& Caption) {
    // The bound leaves out a trailing '&', which has no character after it. In "Save && &Exit" the
    // '&' at 5 is followed by another, so both are skipped; the one at 8 gives 'e'.
    for (size_t I = 0; I + 1 < Caption.size(); ++I) {
        if (Caption[I] != L'&')
            continue;
        if (Caption[I + 1] != L'&')
            return static_cast<wchar_t>(std::towlower(Caption[I + 1]));
        ++I;
    }
    return 0;
}

std::wstring TextOf(HWND W) {
    // One more than the length, for the terminator GetWindowTextW writes; the second resize cuts
    // to what was really copied, as the reported length may be too large.
    std::wstring T(static_cast<size_t>(GetWindowTextLengthW(W)) + 1, L'\0');
    T.resize(static_cast<size_t>(GetWindowTextW(W, T.data(), static_cast<int>(T.size()))));
    return T;
}

void Press(HWND Button) {
    if (IsRadioButton(Button)) {
        FocusControl(Button);
        // Read after the focus has moved: an item that is checked by now is not clicked a second
        // time.
        if (SendMessageW(Button, BM_GETCHECK, 0, 0) != BST_CHECKED)
            SendMessageW(Button, BM_CLICK, 0, 0);
        return;
    }
    SendMessageW(Button, BM_CLICK, 0, 0);
}

bool AccessKey(const TFormKeys& Keys, wchar_t Key) {
    const wchar_t Wanted = static_cast<wchar_t>(std::towlower(Key));
    const auto Usable = [](HWND W) { return IsWindowVisible(W) && IsWindowEnabled(W); };
    // Direct children only, in z-order, and the first match wins. Buttons are searched before the
    // labels, so a button takes a key that a label shares with it.
    for (HWND W = GetWindow(Keys.Form, GW_CHILD); W; W = GetWindow(W, GW_HWNDNEXT)) {
        if (!Usable(W) || !(IsPushButton(W) || IsRadioButton(W) || IsCheckBox(W)))
            continue;
        if (AccessKeyOf(TextOf(W)) == Wanted) {
            if (IsCheckBox(W))
                FocusControl(W);
            Press(W);
            return true;
        }
    }
    for (const auto& [Label, Target] : Keys.FocusLabels)
        if (IsWindowVisible(Label) && Usable(Target) && AccessKeyOf(TextOf(Label)) == Wanted) {
            FocusControl(Target);
            return true;
        }
    return false;
}

// The modifiers held now are exactly the short cut's.
bool ShortCutDown(const TShortCut& S, WPARAM Key) {
    // Equality both ways: with Shift held too, Ctrl+Shift+S does not press the button of Ctrl+S.
    return S.Key == Key && S.Ctrl == Down(VK_CONTROL) && S.Shift == Down(VK_SHIFT) && S.Alt == Down(VK_MENU);
}

} // namespace

bool IsPushButton(HWND W) {
    if (!W || _wcsicmp(ClassOf(W).c_str(), L"Button") != 0)
        return false;
    const LONG_PTR Type = GetWindowLongPtrW(W, GWL_STYLE) & BS_TYPEMASK;
    return Type == BS_PUSHBUTTON || Type == BS_DEFPUSHBUTTON;
}

bool IsCheckBox(HWND W) {
    if (!W || _wcsicmp(ClassOf(W).c_str(), L"Button") != 0)
        return false;
    const LONG_PTR Type = GetWindowLongPtrW(W, GWL_STYLE) & BS_TYPEMASK;
    return Type == BS_CHECKBOX || Type == BS_AUTOCHECKBOX;
}

std::optional<TShortCut> ParseShortCut(const std::string& Text, HWND Button) {
    TShortCut S;
    S.Button = Button;
    size_t From = 0;
    for (;;) {
        const size_t Plus = Text.find('+', From);
        std::string Part = Text.substr(From, Plus == std::string::npos ? std::string::npos : Plus - From);
        for (char& C : Part)
            C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        if (Plus == std::string::npos) {
            // The part after the last "+" must be the key. "Ctrl+Shift+S" gives "ctrl", "shift",
            // then "s", stored as 'S'; "Ctrl+" ends in an empty part and "Ctrl + O" has a part
            // with a space, so both give nothing.
            if (Part.size() != 1 || !std::isalnum(static_cast<unsigned char>(Part[0])))
                return std::nullopt;
            // Virtual key codes of letters and digits are their upper-case ASCII codes, which is
            // what WM_KEYDOWN is compared with.
            S.Key = static_cast<UINT>(std::toupper(static_cast<unsigned char>(Part[0])));
            return S;
        }
        if (Part == "ctrl")
            S.Ctrl = true;
        else if (Part == "shift")
            S.Shift = true;
        else if (Part == "alt")
            S.Alt = true;
        else
            return std::nullopt;
        From = Plus + 1;
    }
}

bool IsRadioButton(HWND W) {
    if (!W || _wcsicmp(ClassOf(W).c_str(), L"Button") != 0)
        return false;
    const LONG_PTR Type = GetWindowLongPtrW(W, GWL_STYLE) & BS_TYPEMASK;
    return Type == BS_RADIOBUTTON || Type == BS_AUTORADIOBUTTON;
}

void FocusControl(HWND Control) {
    SetFocus(Control);
    if (_wcsicmp(ClassOf(Control).c_str(), L"Edit") == 0)
        SendMessageW(Control, EM_SETSEL, 0, -1);
}

namespace {

// Whether the focused control wants the key of Msg itself, as it tells the dialog manager.
bool FocusWants(const MSG& Msg, HWND Focus) {
    LRESULT Wanted = DLGC_WANTALLKEYS | DLGC_WANTMESSAGE;
    switch (Msg.wParam) {
    case VK_TAB:
        Wanted |= DLGC_WANTTAB;
        break;
    case VK_RETURN:
    case VK_ESCAPE:
        break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        Wanted |= DLGC_WANTARROWS;
        break;
    default:
        // Other keys are not asked about, so a short cut such as Ctrl+O works while an edit box
        // has the focus.
        return false;
    }
    // One matching bit is enough. The message goes along, so that a control can answer for this
    // very key.
    return (SendMessageW(Focus, WM_GETDLGCODE, Msg.wParam, reinterpret_cast<LPARAM>(&Msg)) & Wanted) != 0;
}

} // namespace

bool HandleFormKey(const MSG& Msg, const TFormKeys& Keys) {
    if (Msg.message == WM_KEYDOWN && Keys.Form) {
        const HWND Focus = GetFocus();
        // Radio buttons are not asked: their arrows must reach the group handling in
        // HandleDialogKey.
        if (Focus && IsChild(Keys.Form, Focus) && !IsRadioButton(Focus) && FocusWants(Msg, Focus))
            return false;
    }
    return HandleDialogKey(Msg, Keys);
}

bool HandleDialogKey(const MSG& Msg, const TFormKeys& Keys) {
    if (!Keys.Form || (Msg.hwnd != Keys.Form && !IsChild(Keys.Form, Msg.hwnd)))
        return false;
    if (Msg.message == WM_SYSCHAR)
        return AccessKey(Keys, static_cast<wchar_t>(Msg.wParam));
    // With Alt held a key comes as WM_SYSKEYDOWN, so "Alt+1" is found only there. A short cut
    // whose button is hidden or disabled is passed over, and the key goes on to its ordinary
    // meaning.
    if (Msg.message == WM_KEYDOWN || Msg.message == WM_SYSKEYDOWN)
        for (const TShortCut& S : Keys.ShortCuts)
            if (ShortCutDown(S, Msg.wParam) && IsWindowVisible(S.Button) && IsWindowEnabled(S.Button)) {
                SendMessageW(S.Button, BM_CLICK, 0, 0);
                return true;
            }
    if (Msg.message != WM_KEYDOWN)
        return false;
    const HWND Focus = GetFocus();
    switch (Msg.wParam) {
    case VK_RETURN:
        if (ListOpen(Focus))
            return false;
        if (Keys.Entered && IsChild(Keys.Form, Focus))
            Keys.Entered(Focus);
        // Focus was read before Entered ran, so the button is chosen by where the focus was when
        // Enter came, even if Entered moved it.
        if (IsPushButton(Focus) && IsChild(Keys.Form, Focus))
            SendMessageW(Focus, BM_CLICK, 0, 0);
        else if (Keys.DefaultButton && IsWindowEnabled(Keys.DefaultButton))
            SendMessageW(Keys.DefaultButton, BM_CLICK, 0, 0);
        return true;
    case VK_ESCAPE:
        if (ListOpen(Focus))
            return false;
        if (Keys.Escape)
            Keys.Escape();
        return true;
    case VK_TAB: {
        if (Down(VK_CONTROL))
            return false;
        // With the focus outside the form's children, or nowhere, the search starts from no
        // control at all.
        const HWND From = IsChild(Keys.Form, Focus) ? Focus : nullptr;
        if (HWND Next = GetNextDlgTabItem(Keys.Form, From, Down(VK_SHIFT)))
            FocusControl(Next);
        // Focus marks and access keys show from the first key on.
        SendMessageW(Keys.Form, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        return true;
    }
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
        if (!IsRadioButton(Focus) || !IsChild(Keys.Form, Focus))
            return false; // edits, sliders and lists use the arrows themselves
        const bool Back = Msg.wParam == VK_LEFT || Msg.wParam == VK_UP;
        // The search goes round at the ends of the group. If it meets something other than a radio
        // button nothing is pressed, yet the arrow still counts as handled.
        if (HWND Next = GetNextDlgGroupItem(Keys.Form, Focus, Back); Next && IsRadioButton(Next))
            Press(Next);
        return true;
    }
    default:
        return false;
    }
}

} // namespace vexo::win32
