#include "placement/KSavePos.h"

#include "settings/Util.h"

#include <string>

namespace vexo {
namespace {
std::string FileOf(const TSavePos& P) {
    return P.IniFileName.empty() ? GetIniFileName() : P.IniFileName;
}
} // namespace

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
        const std::string File = FileOf(*this);
        const uint8_t State = Form->WindowState();
        WriteDefaultInt(File, N + "State", State);
        if (State == wsNormal) {
            WriteDefaultInt(File, N + "Top", Form->Top());
            WriteDefaultInt(File, N + "Left", Form->Left());
            WriteDefaultInt(File, N + "Width", Form->Width());
            WriteDefaultInt(File, N + "Height", Form->Height());
        }
    });
}

void TSavePos::FormShowHook(TComponent* Sender) {
    if (OldOnShow)
        OldOnShow(Sender);
    if (!Form)
        return;
    const std::string& N = Form->Name;
    const std::string File = FileOf(*this);
    const TBounds Default{100, 100, 1024, 768};
    TBounds Stored;
    Stored.Top = ReadDefaultInt(File, N + "Top", Default.Top);
    Stored.Left = ReadDefaultInt(File, N + "Left", Default.Left);
    Stored.Width = ReadDefaultInt(File, N + "Width", Default.Width);
    Stored.Height = ReadDefaultInt(File, N + "Height", Default.Height);
    // Odd numbers in the file (no size, a frame beyond every screen or larger than one) must
    // not leave the tool running with no window the user can see or reach. The window system
    // grows a frame smaller than the controls want to their size: the rule counts with it.
    const TBounds B = ShowableBounds(Stored, Default, ScreenAreas(), Form->SmallestSize());
    // The state goes last, so that a maximised window returns to these bounds when restored.
    Form->SetTop(B.Top);
    Form->SetLeft(B.Left);
    Form->SetWidth(B.Width);
    Form->SetHeight(B.Height);
    Form->SetWindowState(static_cast<uint8_t>(ReadDefaultInt(File, N + "State", 0)));
}

} // namespace vexo
