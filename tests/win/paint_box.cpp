// A form with a paint box between two buttons, for the Wine test that drives it through the X
// server: it prints each event the box is given, in the box's own units, and where the box lies
// on the screen in the screen's pixels, and it draws what the test then reads off the screen
// (a square where the last press was, a line at x = 100). The box takes every key but Enter,
// which goes on to the form: "After" is its default and its cancel button, so a key the box
// takes and one it leaves tell apart. Ctrl+C in the box puts two lines on the clipboard.
#include "forms/Controls.h"
#include "forms/win32/Dpi.h"
#include "forms/win32/Peers.h"

#include <cstdio>
#include <string>

using namespace vexo;

namespace {

const TFormDescription Description = [] {
    TFormDescription D;
    D.Name = "PaintBoxForm";
    D.Caption = "PaintBoxForm";
    D.ClientWidth = 320;
    D.ClientHeight = 220;
    D.FontName = "Tahoma";
    D.FontHeight = 13;
    TControlDescription Before{.Kind = ckButton, .Name = "Before", .Caption = "Before"};
    Before.Left = 16, Before.Top = 8, Before.Width = 80, Before.Height = 25, Before.TabOrder = 0;
    TControlDescription Box{.Kind = ckPaintBox, .Name = "Box"};
    Box.Left = 20, Box.Top = 40, Box.Width = 200, Box.Height = 120, Box.TabOrder = 1;
    TControlDescription After{.Kind = ckButton, .Name = "After", .Caption = "After"};
    After.Left = 230, After.Top = 40, After.Width = 80, After.Height = 25, After.TabOrder = 2;
    After.Default = After.Cancel = true;
    D.Controls = {Before, Box, After};
    return D;
}();

void Say(const std::string& Line) {
    std::printf("%s\n", Line.c_str());
    std::fflush(stdout);
}

const char* ButtonName(TMouseButton B) {
    switch (B) {
    case TMouseButton::Left:
        return "Left";
    case TMouseButton::Right:
        return "Right";
    case TMouseButton::Middle:
        return "Middle";
    case TMouseButton::None:
        break;
    }
    return "None";
}

const char* KeyName(TKey K) {
    switch (K) {
    case TKey::Escape:
        return "Escape";
    case TKey::Enter:
        return "Enter";
    case TKey::Tab:
        return "Tab";
    case TKey::Left:
        return "Left";
    case TKey::Right:
        return "Right";
    case TKey::Up:
        return "Up";
    case TKey::Down:
        return "Down";
    case TKey::Letter:
        return "Letter";
    default:
        return "Other";
    }
}

std::string Where(const char* What, int X, int Y) {
    return std::string(What) + " " + std::to_string(X) + " " + std::to_string(Y);
}

class TPaintBoxForm : public TForm {
public:
    explicit TPaintBoxForm(TComponent* Owner) : TForm(Owner, Description) {
        Box = Control<TPaintBox>("Box");
        Control<TButton>("Before")->OnClick = [this](TComponent*) {
            Say("click Before " + std::to_string(++Befores));
            WheelToTheFocus();
        };
        Control<TButton>("After")->OnClick = [this](TComponent*) {
            Say("click After " + std::to_string(++Afters));
        };
        Box->OnPaint = [this](TCanvas& C) { Paint(C); };
        Box->OnMouseDown = [this](const TMouseEvent& E) {
            Say(Where("down", E.X, E.Y) + " " + ButtonName(E.Button) + " " + std::to_string(E.Shift));
            Pressed = {E.X, E.Y};
            Box->Invalidate();
        };
        Box->OnMouseUp = [](const TMouseEvent& E) {
            Say(Where("up", E.X, E.Y) + " " + ButtonName(E.Button));
        };
        Box->OnMouseMove = [](const TMouseEvent& E) { Say(Where(E.LeftDown ? "drag" : "move", E.X, E.Y)); };
        Box->OnDoubleClick = [](const TMouseEvent& E) { Say(Where("double", E.X, E.Y)); };
        Box->OnMouseLeave = [] { Say("leave"); };
        Box->OnWheel = [](const TWheelEvent& E) {
            Say(Where("wheel", E.X, E.Y) + " " + std::to_string(E.Delta) + " " + std::to_string(E.Shift));
        };
        Box->OnKeyDown = [](const TKeyEvent& E) {
            if (E.Key == TKey::Enter)
                return false;
            std::string Line = std::string("key ") + KeyName(E.Key);
            if (E.Key == TKey::Letter)
                Line += std::string(" ") + E.Char;
            Say(Line + " " + std::to_string(E.Shift));
            if (E.Key == TKey::Letter && E.Char == 'C' && E.Shift == ssCtrl) {
                SetClipboardText("copied from the box\nsecond line");
                Say("copied");
            }
            return true;
        };
    }

private:
    // A turn of the wheel over the box at 33,44 given to the window with the focus (the button
    // just clicked), as Windows before 10, and 10 with "scroll inactive windows" off, give it:
    // Wine gives it to the window under the pointer, which would leave the routing untried.
    void WheelToTheFocus() {
        const HWND W = static_cast<win32::TWin32Control&>(Box->Peer()).Main();
        const UINT Dpi = win32::DpiOf(W);
        POINT P{win32::Scaled(33, Dpi), win32::Scaled(44, Dpi)};
        ClientToScreen(W, &P);
        PostMessageW(GetFocus(), WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(P.x, P.y));
    }
    void Paint(TCanvas& C) {
        if (!Told) {
            // Where the box's top left pixel is on the screen, for the test to aim at.
            const HWND W = static_cast<win32::TWin32Control&>(Box->Peer()).Main();
            POINT P{0, 0};
            ClientToScreen(W, &P);
            Say("box " + std::to_string(P.x) + " " + std::to_string(P.y));
            Told = true;
        }
        C.FillRect({0, 0, Box->Width(), Box->Height()}, {255, 255, 255, 255});
        C.SetPen({0, 0, 200, 255});
        C.Line({100, 0}, {100, Box->Height() - 1});
        C.FillRect({Pressed.X - 3, Pressed.Y - 3, 7, 7}, {220, 0, 0, 255});
        C.SetPen({0, 0, 0, 255});
        C.FrameRect({0, 0, Box->Width(), Box->Height()});
        Say("painted " + std::to_string(Pressed.X) + " " + std::to_string(Pressed.Y));
    }
    TPaintBox* Box;
    TPoint Pressed{-10, -10};
    bool Told = false;
    int Befores = 0, Afters = 0;
};

} // namespace

int main(int argc, char** argv) {
    TApplication Application(argc, argv);
    Application.SetTitle("Paint box test");
    Application.CreateForm<TPaintBoxForm>();
    return Application.Run();
}
