#include "placement/KSavePos.h"

#include "settings/Util.h"

namespace vexo {

TSavePos::TSavePos(TComponent* AOwner) : TComponent(AOwner), Form(nullptr) {
    if (Designing())
        return;
    if (auto* F = dynamic_cast<TForm*>(AOwner)) {
        Form = F;
        OldOnShow = F->OnShow;
        F->OnShow = [this](TComponent* Sender) { FormShowHook(Sender); };
    }
}

TSavePos::~TSavePos() {
    if (!Form)
        return;
    // Errors of the settings file are shown like any other; a destructor lets none escape.
    Guarded([this] {
        const std::string& N = Form->Name;
        const uint8_t State = Form->WindowState();
        WriteDefaultInt(N + "State", State);
        if (State == wsNormal) {
            WriteDefaultInt(N + "Top", Form->Top());
            WriteDefaultInt(N + "Left", Form->Left());
            WriteDefaultInt(N + "Width", Form->Width());
            WriteDefaultInt(N + "Height", Form->Height());
        }
    });
}

void TSavePos::FormShowHook(TComponent* Sender) {
    if (OldOnShow)
        OldOnShow(Sender);
    if (!Form)
        return;
    const std::string& N = Form->Name;
    const TBounds Default{100, 100, 1024, 768};
    TBounds Stored;
    Stored.Top = ReadDefaultInt(N + "Top", Default.Top);
    Stored.Left = ReadDefaultInt(N + "Left", Default.Left);
    Stored.Width = ReadDefaultInt(N + "Width", Default.Width);
    Stored.Height = ReadDefaultInt(N + "Height", Default.Height);
    // Odd numbers in the file (no size, a frame beyond every screen) must not leave the tool
    // running with no window the user can see or reach.
    const TBounds B = ShowableBounds(Stored, Default, ScreenAreas());
    // The state goes last, so that a maximised window returns to these bounds when restored.
    Form->SetTop(B.Top);
    Form->SetLeft(B.Left);
    Form->SetWidth(B.Width);
    Form->SetHeight(B.Height);
    Form->SetWindowState(static_cast<uint8_t>(ReadDefaultInt(N + "State", 0)));
}

} // namespace vexo
