/*
 * Carries calls between program code and the widget set's peers in both directions. Downwards, the
 * accessors of controls, forms, timers and the application hand over to the peer behind each
 * object and keep next to no state of their own; upwards, the widget set calls Clicked, Changed,
 * Paint and the like, and these run the program's handlers through Guarded. A form is built from
 * its description window first, then its controls, whose margins to the client area's far edges
 * later steer ClientResized. Teardown runs the other way: controls, window, application peer.
 */
#include "forms/Controls.h"

#include "platform/Messages.h"

#include <algorithm>
#include <exception>

namespace vexo {

// The catch of everything else is needed because a handler may throw what does not derive from
// std::exception. An empty Handler would itself raise std::bad_function_call and bring up a
// message, which is why the callers below test their event first.
bool Guarded(const std::function<void()>& Handler) {
    try {
        Handler();
        return true;
    } catch (const std::exception& E) {
        ShowMessage(E.what());
    } catch (...) {
        ShowMessage("Unknown error");
    }
    return false;
}

// The form's window must exist already, since Form.Peer() is dereferenced here. The peer receives
// a control still under construction: Name is not set and virtual calls would not yet reach the
// derived class, so what it needs at this point comes from Description.
TControl::TControl(TForm& Form, const TControlDescription& Description)
    : TComponent(&Form), FForm(Form), FKind(Description.Kind), FAnchors(Description.Anchors),
      FPeer(WidgetSet().CreateControlPeer(*this, Form.Peer(), Description)) {
    Name = Description.Name;
    FRightMargin = 0;
}

// Takes the control off its form's list, so that ClientResized and FindControl never meet a
// dangling pointer. This reads FForm.FControls, so the form's members must outlive its controls;
// ~TForm sees to that.
TControl::~TControl() {
    auto& Siblings = FForm.FControls;
    std::erase(Siblings, this);
}

// As with the other accessors here, the answer comes from the peer at each call; no copy is held
// that could fall out of step with the window.
bool TControl::Enabled() const {
    return FPeer->Enabled();
}
void TControl::SetEnabled(bool On) {
    FPeer->SetEnabled(On);
}
void TControl::SetFocus() {
    FPeer->SetFocus();
}
TBounds TControl::Bounds() const {
    return FPeer->Bounds();
}
void TControl::SetBounds(TBounds B) {
    FPeer->SetBounds(B);
}
bool TControl::Focused() const {
    return FPeer->Focused();
}
bool TControl::Visible() const {
    return FPeer->Visible();
}
void TControl::SetVisible(bool On) {
    FPeer->SetVisible(On);
}
void TControl::SetHint(const std::string& Hint) {
    FPeer->SetHint(Hint);
}
void TControl::SetTextColour(std::optional<TColour> Colour) {
    FPeer->SetTextColour(Colour);
}

std::string TLabel::Caption() const {
    return Peer().Text();
}
void TLabel::SetCaption(const std::string& Caption) {
    Peer().SetText(Caption);
}

TButton::TButton(TForm& Form, const TControlDescription& Description)
    : TControl(Form, Description), ModalResult(Description.ModalResult) {}
std::string TButton::Caption() const {
    return Peer().Text();
}
void TButton::SetCaption(const std::string& Caption) {
    Peer().SetText(Caption);
}
bool TButton::Down() const {
    return Peer().Checked();
}
void TButton::SetDown(bool Down) {
    Peer().SetChecked(Down);
}
// Touches the button again after OnClick returns, so a handler must not destroy the button or its
// form. A button without OnClick goes straight on to its ModalResult.
void TButton::Clicked() {
    if (OnClick && !Guarded([this] { OnClick(this); }))
        return;
    if (ModalResult != mrNone)
        Form().Peer().EndModal(ModalResult);
}

std::string TEdit::Text() const {
    return Peer().Text();
}
void TEdit::SetText(const std::string& Text) {
    Peer().SetText(Text);
}
void TEdit::EditingDone() {
    if (OnEditingDone)
        Guarded([this] { OnEditingDone(this); });
}

int TTrackBar::Position() const {
    return Peer().Value();
}
void TTrackBar::SetPosition(int Value) {
    Peer().SetValue(Value);
}
void TTrackBar::Changed() {
    if (OnChange)
        Guarded([this] { OnChange(this); });
}

// FItems starts as a copy of the described items, so Count and ItemText answer without the peer.
TRadioGroup::TRadioGroup(TForm& Form, const TControlDescription& Description)
    : TControl(Form, Description), FItems(Description.Items) {}
std::string TRadioGroup::Caption() const {
    return Peer().Text();
}
void TRadioGroup::SetCaption(const std::string& Caption) {
    Peer().SetText(Caption);
}
// Writes both the copy and the peer, which have to stay alike. The range check comes first because
// FItems is indexed unchecked: with three items only 0 to 2 pass.
void TRadioGroup::SetItemText(int Index, const std::string& Text) {
    if (Index < 0 || Index >= Count())
        return;
    FItems[static_cast<size_t>(Index)] = Text;
    Peer().SetItemText(Index, Text);
}
int TRadioGroup::ItemIndex() const {
    return Peer().Value();
}
// An index of -1 is ignored too, so a checked item cannot be cleared this way.
void TRadioGroup::SetItemIndex(int Index) {
    if (Index >= 0 && Index < Count())
        Peer().SetValue(Index);
}

std::string TComboBox::Text() const {
    return Peer().Text();
}
void TComboBox::SetText(const std::string& Text) {
    Peer().SetText(Text);
}
void TComboBox::SetItems(const std::vector<std::string>& Items) {
    Peer().SetItems(Items);
}
int TComboBox::ItemIndex() const {
    return Peer().Value();
}
// Unlike TRadioGroup::SetItemIndex, hands the index on unchecked, as -1 is a meaningful value
// here.
void TComboBox::SetItemIndex(int Index) {
    Peer().SetValue(Index);
}
void TComboBox::Changed() {
    if (OnChange)
        Guarded([this] { OnChange(this); });
}

std::string TCheckBox::Caption() const {
    return Peer().Text();
}
void TCheckBox::SetCaption(const std::string& Caption) {
    Peer().SetText(Caption);
}
bool TCheckBox::Checked() const {
    return Peer().Checked();
}
void TCheckBox::SetChecked(bool On) {
    Peer().SetChecked(On);
}
void TCheckBox::Changed() {
    if (OnChange)
        Guarded([this] { OnChange(this); });
}

int TSpinBox::Value() const {
    return Peer().Value();
}
void TSpinBox::SetValue(int Value) {
    Peer().SetValue(Value);
}
void TSpinBox::Changed() {
    if (OnChange)
        Guarded([this] { OnChange(this); });
}

std::string TGroupBox::Caption() const {
    return Peer().Text();
}
void TGroupBox::SetCaption(const std::string& Caption) {
    Peer().SetText(Caption);
}

void TPaintBox::Invalidate() {
    Peer().Invalidate();
}
void TPaintBox::Paint(TCanvas& Canvas) {
    if (OnPaint)
        Guarded([&] { OnPaint(Canvas); });
}
void TPaintBox::MouseDown(const TMouseEvent& E) {
    if (OnMouseDown)
        Guarded([&] { OnMouseDown(E); });
}
void TPaintBox::MouseMove(const TMouseEvent& E) {
    if (OnMouseMove)
        Guarded([&] { OnMouseMove(E); });
}
void TPaintBox::MouseUp(const TMouseEvent& E) {
    if (OnMouseUp)
        Guarded([&] { OnMouseUp(E); });
}
void TPaintBox::DoubleClick(const TMouseEvent& E) {
    if (OnDoubleClick)
        Guarded([&] { OnDoubleClick(E); });
}
void TPaintBox::MouseLeave() {
    if (OnMouseLeave)
        Guarded([&] { OnMouseLeave(); });
}
void TPaintBox::Wheel(const TWheelEvent& E) {
    if (OnWheel)
        Guarded([&] { OnWheel(E); });
}
// Taken is set only when OnKeyDown returns normally. With no handler, or one that raised, it stays
// false and the key is left to the form.
bool TPaintBox::KeyDown(const TKeyEvent& E) {
    bool Taken = false;
    if (OnKeyDown)
        Guarded([&] { Taken = OnKeyDown(E); });
    return Taken;
}

// The callback looks at OnTimer at each tick, so it may be set or replaced after construction. It
// holds a bare this; FPeer is declared after OnTimer and therefore goes before it.
TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner), FPeer(WidgetSet().CreateTimer([this] {
          if (OnTimer)
              Guarded(OnTimer);
      })) {}
TTimer::~TTimer() = default;
void TTimer::Start(int IntervalMs, bool SingleShot) {
    FPeer->Start(IntervalMs, SingleShot);
}
void TTimer::Stop() {
    FPeer->Stop();
}
bool TTimer::Active() const {
    return FPeer->Active();
}

void QueueOnWindowThread(std::function<void()> Call) {
    WidgetSet().Post(std::move(Call));
}
// A null Owner becomes a null peer rather than being dereferenced.
std::optional<std::string> AskFile(const TForm* Owner, const TFileDialog& Dialog) {
    return WidgetSet().AskFile(Owner ? &Owner->Peer() : nullptr, Dialog);
}
std::unique_ptr<TImageCanvas> CreateImage(const TForm& Form, int Width, int Height) {
    return WidgetSet().CreateImage(Form.Peer(), Width, Height);
}
void SetClipboardText(const std::string& Text) {
    WidgetSet().SetClipboardText(Text);
}

// What a widget set has not grown into yet says so, rather than doing nothing quietly.
namespace {
// Being noreturn, it lets the functions below that have a result end without a return statement.
[[noreturn]] void Missing(const char* What) {
    throw std::logic_error(std::string("this widget set has no ") + What);
}
} // namespace
void TWidgetSet::Post(std::function<void()>) {
    Missing("queued calls");
}
std::unique_ptr<TTimerPeer> TWidgetSet::CreateTimer(std::function<void()>) {
    Missing("timers");
}
std::optional<std::string> TWidgetSet::AskFile(TFormPeer*, const TFileDialog&) {
    Missing("file dialogs");
}
std::unique_ptr<TImageCanvas> TWidgetSet::CreateImage(const TFormPeer&, int, int) {
    Missing("pictures");
}
void TWidgetSet::SetClipboardText(const std::string&) {
    Missing("clipboard");
}

namespace {
// The class made must agree with D.Kind, because TForm::Control checks both the C++ type and the
// kind. The bare pointer does not leak: the TControl constructor names the form as owner.
TControl* MakeControl(TForm& Form, const TControlDescription& D) {
    switch (D.Kind) {
    case ckLabel:
        return new TLabel(Form, D);
    case ckButton:
        return new TButton(Form, D);
    case ckEdit:
        return new TEdit(Form, D);
    case ckTrackBar:
        return new TTrackBar(Form, D);
    case ckRadioGroup:
        return new TRadioGroup(Form, D);
    case ckComboBox:
        return new TComboBox(Form, D);
    case ckBevel:
        return new TBevel(Form, D);
    case ckCheckBox:
        return new TCheckBox(Form, D);
    case ckSpinBox:
        return new TSpinBox(Form, D);
    case ckGroupBox:
        return new TGroupBox(Form, D);
    case ckPaintBox:
        return new TPaintBox(Form, D);
    }
    // Reached only by a value that matches no case above.
    throw std::logic_error(Form.Name + ": control " + D.Name + " of no known kind");
}
} // namespace

// FControls stays empty for such a form, so FindControl gives nullptr and ClientResized moves
// nothing.
TForm::TForm(TComponent* AOwner) : TComponent(AOwner) {}

TForm::TForm(TComponent* AOwner, const TFormDescription& Description) : TComponent(AOwner) {
    Name = Description.Name;
    // Has to come before the loop, as each control's constructor asks the form for its peer.
    FPeer = WidgetSet().CreateFormPeer(*this, Description);
    for (const TControlDescription& D : Description.Controls) {
        TControl* C = MakeControl(*this, D);
        // With a client width of 400, a control at Left 300 and 80 wide gets a right margin of 20.
        // The margins stay as described from here on.
        C->FRightMargin = Description.ClientWidth - (D.Left + D.Width);
        C->FBottomMargin = Description.ClientHeight - (D.Top + D.Height);
        FControls.push_back(C);
    }
    // Called once all controls exist and are listed.
    WidgetSet().FormCreated(*FPeer, Description);
}

// The controls are destroyed here in the body, while FControls and the window still exist: each
// one erases itself from that list. Left to the base class, this would happen after both were
// gone.
TForm::~TForm() {
    DestroyComponents();
    FPeer.reset();
}

void TForm::AttachPeer(std::unique_ptr<TFormPeer> Peer) {
    FPeer = std::move(Peer);
}

// Names are compared exactly; of two controls with the same name the first described is found.
TControl* TForm::FindControl(const std::string& ControlName) const {
    for (TControl* C : FControls)
        if (C->Name == ControlName)
            return C;
    return nullptr;
}

int TForm::Top() const {
    return FPeer->Outer().Top;
}
int TForm::Left() const {
    return FPeer->Outer().Left;
}
int TForm::Width() const {
    return FPeer->Outer().Width;
}
int TForm::Height() const {
    return FPeer->Outer().Height;
}
void TForm::SetTop(int Value) {
    SetOuterEdge(&TBounds::Top, Value);
}
void TForm::SetLeft(int Value) {
    SetOuterEdge(&TBounds::Left, Value);
}
void TForm::SetWidth(int Value) {
    SetOuterEdge(&TBounds::Width, Value);
}
void TForm::SetHeight(int Value) {
    SetOuterEdge(&TBounds::Height, Value);
}
// Reads the whole frame, replaces one number and writes it back, so SetLeft(120) on {100, 50, 400,
// 300} gives {120, 50, 400, 300}: the window moves and keeps its width. Setting several edges
// makes one SetOuter call for each.
void TForm::SetOuterEdge(int TBounds::*Edge, int Value) {
    TBounds B = FPeer->Outer();
    B.*Edge = Value;
    FPeer->SetOuter(B);
}
uint8_t TForm::WindowState() const {
    return FPeer->WindowState();
}
void TForm::SetWindowState(uint8_t Value) {
    FPeer->SetWindowState(Value == wsMinimized || Value == wsMaximized ? static_cast<TWindowState>(Value)
                                                                       : wsNormal);
}
TSize TForm::SmallestSize() const {
    return FPeer->SmallestSize();
}
std::string TForm::Caption() const {
    return FPeer->Caption();
}
void TForm::SetCaption(const std::string& Caption) {
    FPeer->SetCaption(Caption);
}
void TForm::Show() {
    FPeer->Show();
}
void TForm::Close() {
    FPeer->Close();
}

void TForm::Showing() {
    if (OnShow)
        Guarded([this] { OnShow(this); });
}

// Places from the described margins, not from the last size, so shrinking and growing back loses
// nothing. A position set by SetBounds does not change the margins: the next resize pulls an
// anchored far edge back to its described distance.
void TForm::ClientResized(int ClientWidth, int ClientHeight) {
    // Anchored on both sides a control grows and shrinks with the window; on the far side only,
    // it moves with that edge. Never below nothing: a window smaller than its description
    // leaves a stretched control empty, not of a negative size.
    for (TControl* C : FControls) {
        const TAnchors A = C->FAnchors;
        if (!(A & (akRight | akBottom)))
            continue;
        TBounds B = C->Bounds();
        // Take a margin of 20 and a control at Left 100, 280 wide, in a client area grown from 400
        // to 500: Right is 480. Anchored left as well it becomes 380 wide; otherwise it keeps its
        // width and moves to 200. At a client width of 110, Right is 90 and the stretched width is
        // held at 0 instead of -10.
        if (A & akRight) {
            const int Right = ClientWidth - C->FRightMargin;
            if (A & akLeft)
                B.Width = std::max(0, Right - B.Left);
            else
                B.Left = Right - B.Width;
        }
        if (A & akBottom) {
            const int Bottom = ClientHeight - C->FBottomMargin;
            if (A & akTop)
                B.Height = std::max(0, Bottom - B.Top);
            else
                B.Top = Bottom - B.Height;
        }
        C->SetBounds(B);
    }
}

// The check runs after the base has built the window and controls; when it throws, ~TForm takes
// them down again.
TFormDialog::TFormDialog(TComponent* AOwner, const TFormDescription& Description)
    : TForm(AOwner, Description) {
    if (Description.BorderStyle != bsDialog)
        throw std::logic_error(Description.Name + ": a modal form has a dialog frame");
}

// Folds every result but mrOk into mrCancel, so a button carrying some third value reads as
// cancelled to the caller.
TModalResult TFormDialog::ShowModal() {
    return Peer().ShowModal() == mrOk ? mrOk : mrCancel;
}

void TFormDialog::EndModal(TModalResult Result) {
    Peer().EndModal(Result);
}

TApplication::TApplication(int& Argc, char** Argv) : FPeer(WidgetSet().CreateApplication(Argc, Argv)) {}

// The main form goes first, while the application peer still exists. After a completed Run it is
// already gone and the reset does nothing.
TApplication::~TApplication() {
    FMainForm.reset();
    FPeer.reset();
}

void TApplication::SetTitle(const std::string& Title) {
    FPeer->SetTitle(Title);
}

void TApplication::SetProgramName(const std::string& Name) {
    FPeer->SetProgramName(Name);
}

// Gives 1 at once when no main form was created. Otherwise the form is destroyed after the loop
// ends and before MainFormGone is called, so a second Run needs a new CreateForm.
int TApplication::Run() {
    if (!FMainForm)
        return 1;
    const int Code = FPeer->Run(*FMainForm);
    FMainForm.reset();
    FPeer->MainFormGone();
    return Code;
}

} // namespace vexo
