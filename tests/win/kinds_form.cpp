// A form of the widget set's kinds for the Wine test, which drives it through the X server as a
// user does and reads what happened from the lines printed here, one an event:
//   kinds_form.exe
// The posted calls come from a thread of their own, once while a message box is open and once
// while a file dialog is.
#include "forms/Controls.h"
#include "platform/Messages.h"

#include <cstdarg>
#include <cstdio>
#include <thread>
#include <windows.h>

namespace {

using namespace vexo;

// Each event line is flushed at once, because stdout to a pipe is buffered and the test would
// otherwise wait for a line already printed. Three stdio calls make up one line, so it stays whole
// only while one thread prints: the poster threads queue their lines to the window thread instead
// of calling this directly.
void Say(const char* Format, ...) {
    va_list Args;
    va_start(Args, Format);
    std::vprintf(Format, Args);
    va_end(Args);
    std::putchar('\n');
    std::fflush(stdout);
}

// The designated initializers must keep the order in which TControlDescription declares its
// members; a member left out has its default. Buttons that need a shortcut, a toggle or a hidden
// start are written out in full below.
TControlDescription Button(const char* Name, const char* Caption, int Left, int TabOrder) {
    return {.Kind = ckButton,
            .Name = Name,
            .Caption = Caption,
            .Left = Left,
            .Top = 16,
            .Width = 90,
            .Height = 25,
            .TabOrder = TabOrder};
}

const TFormDescription& KindsDescription() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid. The form's constructor looks its controls up by these names, so a name changed here
    // has to change there too.
    static const TFormDescription D{
        .Name = "KindsForm",
        .Caption = "Kinds",
        .Width = 496,
        .Height = 339,
        .ClientWidth = 480,
        .ClientHeight = 300,
        .FontName = "Tahoma",
        .FontHeight = 13,
        .Controls =
            {
                Button("PostButton", "&Post", 16, 0),
                {.Kind = ckButton,
                 .Name = "OpenButton",
                 .Caption = "&Open...",
                 .Left = 112,
                 .Top = 16,
                 .Width = 90,
                 .Height = 25,
                 .TabOrder = 1,
                 .ShortCut = "Ctrl+O"},
                Button("SaveButton", "&Save...", 208, 2),
                {.Kind = ckButton,
                 .Name = "PauseButton",
                 .Caption = "Pa&use",
                 .Left = 304,
                 .Top = 16,
                 .Width = 90,
                 .Height = 25,
                 .TabOrder = 3,
                 .Toggle = true},
                {.Kind = ckGroupBox,
                 .Name = "OptionsBox",
                 .Caption = "Options",
                 .Left = 16,
                 .Top = 56,
                 .Width = 320,
                 .Height = 120},
                {.Kind = ckCheckBox,
                 .Name = "FollowBox",
                 .Caption = "&Follow",
                 .Left = 32,
                 .Top = 78,
                 .Width = 120,
                 .Height = 20,
                 .TabOrder = 4},
                {.Kind = ckCheckBox,
                 .Name = "MarkersBox",
                 .Caption = "Mar&kers",
                 .Left = 176,
                 .Top = 78,
                 .Width = 120,
                 .Height = 20,
                 .TabOrder = 5},
                {.Kind = ckLabel,
                 .Name = "IntervalLabel",
                 .Caption = "&Interval:",
                 .Left = 32,
                 .Top = 112,
                 .Width = 64,
                 .Height = 16,
                 .Alignment = taRightJustify,
                 .FocusControl = "IntervalBox"},
                {.Kind = ckSpinBox,
                 .Name = "IntervalBox",
                 .Left = 104,
                 .Top = 108,
                 .Width = 100,
                 .Height = 24,
                 .TabOrder = 6,
                 .Hint = "How often the board is read",
                 .Min = 10,
                 .Max = 5000,
                 .Position = 500,
                 .Suffix = " ms",
                 .LineSize = 10},
                {.Kind = ckComboBox,
                 .Name = "LinkList",
                 .Left = 32,
                 .Top = 142,
                 .Width = 150,
                 .Height = 24,
                 .TabOrder = 7,
                 .Items = {"UDP", "Serial", "Replay"},
                 .ItemIndex = 0,
                 .Style = csDropDownList},
                {.Kind = ckEdit,
                 .Name = "NameEdit",
                 .Left = 16,
                 .Top = 192,
                 .Width = 200,
                 .Height = 24,
                 .TabOrder = 8,
                 .TextHint = "Recording name"},
                {.Kind = ckLabel,
                 .Name = "WarningLabel",
                 .Caption = "Warning: no board",
                 .Left = 232,
                 .Top = 196,
                 .Width = 140,
                 .Height = 16,
                 .AutoSize = true},
                {.Kind = ckButton,
                 .Name = "HiddenButton",
                 .Caption = "&Hidden",
                 .Left = 16,
                 .Top = 232,
                 .Width = 90,
                 .Height = 25,
                 .TabOrder = 9,
                 .Visible = false},
            },
    };
    return D;
}

class TKindsForm : public TForm {
public:
    // TForm gets the description before this body runs, so the controls can be looked up by name.
    // The handlers capture this and read the member pointers only when an event comes, so the
    // pointers must be set before the form is shown.
    explicit TKindsForm(TComponent* AOwner) : TForm(AOwner, KindsDescription()) {
        OnShow = [this](TComponent*) { Shown(); };
        Control<TButton>("PostButton")->OnClick = [this](TComponent*) { PostMany(); };
        Control<TButton>("OpenButton")->OnClick = [this](TComponent*) { Ask(false); };
        Control<TButton>("SaveButton")->OnClick = [this](TComponent*) { Ask(true); };
        Pause = Control<TButton>("PauseButton");
        Hidden = Control<TButton>("HiddenButton");
        // The hidden button follows the toggle: down=1 shows it, down=0 hides it again. Both
        // states are read back from the controls.
        Pause->OnClick = [this](TComponent*) {
            Say("pause down=%d", Pause->Down() ? 1 : 0);
            Hidden->SetVisible(Pause->Down());
            Say("hidden visible=%d", Hidden->Visible() ? 1 : 0);
        };
        Hidden->OnClick = [](TComponent*) { Say("hidden clicked"); };
        Follow = Control<TCheckBox>("FollowBox");
        Follow->OnChange = [this](TComponent*) { Say("follow=%d", Follow->Checked() ? 1 : 0); };
        Markers = Control<TCheckBox>("MarkersBox");
        Markers->OnChange = [this](TComponent*) { Say("markers=%d", Markers->Checked() ? 1 : 0); };
        Interval = Control<TSpinBox>("IntervalBox");
        Interval->OnChange = [this](TComponent*) { Say("interval=%d", Interval->Value()); };
        Link = Control<TComboBox>("LinkList");
        Link->OnChange = [this](TComponent*) { Say("link=%d %s", Link->ItemIndex(), Link->Text().c_str()); };
        NameBox = Control<TEdit>("NameEdit");
        NameBox->OnEditingDone = [this](TComponent*) {
            Say("name=%s focused=%d", NameBox->Text().c_str(), NameBox->Focused() ? 1 : 0);
        };
        Once->OnTimer = [] { Say("timer once"); };
        // The timer is stopped from within its own handler: ticks 1 to 5 are printed, and a sixth
        // would mean that Stop did not hold.
        Repeating->OnTimer = [this] {
            Say("tick %d", ++Ticks);
            if (Ticks == 5)
                Repeating->Stop();
        };
        DialogTimer->OnTimer = [] { Say("timer during the file dialog"); };
    }
    ~TKindsForm() override {
        // Destroying a std::thread that is still joinable ends the program through std::terminate,
        // so the last poster is waited for here.
        if (Poster.joinable())
            Poster.join();
    }

private:
    void Shown() {
        // Five ticks of 40 ms come to 200 ms as well, so the order of "tick 5" and "timer once" in
        // the output is not fixed.
        Once->Start(200, true);
        Repeating->Start(40);
        // The setters tell of a change as the person's changes do, and of nothing else.
        Markers->SetChecked(true);
        // The box is already checked, so a second markers line would show a setter that reports
        // without a change.
        Markers->SetChecked(true);
        // 20000 lies above the Max of 5000 in the description. The first 500 then returns to the
        // starting value, and the second one repeats it.
        Interval->SetValue(20000);
        Interval->SetValue(500);
        Interval->SetValue(500);
        // The list has three items, indices 0 to 2: this 0 is already chosen, and the 7 after it
        // points past the end.
        Link->SetItemIndex(0);
        Link->SetItemIndex(7);
        Link->SetItemIndex(0);
        Control<TLabel>("WarningLabel")->SetTextColour(TColour{220, 0, 0});
        Control<TEdit>("NameEdit")->SetHint("The name of the recording");
        // Reads back what the setters above left alone: HiddenButton starts invisible in the
        // description, and neither FollowBox nor PauseButton was touched.
        Say("hidden visible=%d follow=%d pause down=%d", Hidden->Visible() ? 1 : 0, Follow->Checked() ? 1 : 0,
            Pause->Down() ? 1 : 0);
        Say("shown");
    }
    // A thousand calls from another thread, run here in their order while a message box
    // (a loop of Windows's own) is open.
    void PostMany() {
        // Assigning to a std::thread that is still joinable also calls std::terminate, so an
        // earlier poster is joined first. That blocks the window thread, so a poster's body must
        // be able to finish without it.
        if (Poster.joinable())
            Poster.join();
        Next = 0;
        Disordered = false;
        // Taken here because a click is handled on the window thread; each posted call compares
        // its own thread with this id.
        const std::thread::id Window = std::this_thread::get_id();
        Poster = std::thread([this, Window] {
            for (int I = 0; I < Count; ++I)
                QueueOnWindowThread([this, I, Window] {
                    if (I != Next || std::this_thread::get_id() != Window) {
                        Say("posted call %d came as %d or off the window thread", I, Next);
                        Disordered = true;
                    }
                    // The last call, with I = 999, brings Next to 1000. After a call out of place
                    // the closing line is withheld, so its absence tells of the failure too.
                    if (++Next == Count && !Disordered)
                        Say("posted %d in order, box open=%d", Count, BoxOpen ? 1 : 0);
                });
        });
        // Set after the thread has started, yet in time: the posted calls run on this thread,
        // which is busy here until ShowMessage runs its loop.
        BoxOpen = true;
        ShowMessage("Posting");
        BoxOpen = false;
        Say("box closed after %d posted calls", Next);
    }
    // The file dialog, with a call posted and a timer due while it is open.
    void Ask(bool Save) {
        if (Poster.joinable())
            Poster.join();
        // Started before AskFile because that call does not return until the dialog is closed. The
        // half second gives the dialog time to open before the call is posted.
        Poster = std::thread([] {
            Sleep(500);
            QueueOnWindowThread([] {
                // The window is found by its class and by the caption in the description. If
                // either changes, FindWindowW gives null and the line reads enabled=0, just as for
                // a form that the dialog has disabled.
                Say("posted during the file dialog, form enabled=%d",
                    IsWindowEnabled(FindWindowW(L"VexoTestForm", L"Kinds")) ? 1 : 0);
            });
        });
        // Due 200 ms after the posted call, so the two lines normally come in that order.
        DialogTimer->Start(700, true);
        const TFileDialog Dialog{.Caption = Save ? "Save the recording" : "Open a recording",
                                 .Save = Save,
                                 .Filters = {{"CSV files", "*.csv"}, {"All files", "*"}},
                                 .DefaultSuffix = "csv"};
        const std::optional<std::string> Path = AskFile(this, Dialog);
        Say("%s=%s", Save ? "save" : "open", Path ? Path->c_str() : "(cancelled)");
    }
    static constexpr int Count = 1000;
    // Set in the constructor's body and not deleted by this class.
    TButton *Pause, *Hidden;
    TCheckBox *Follow, *Markers;
    TSpinBox* Interval;
    TComboBox* Link;
    TEdit* NameBox;
    // These initializers run after the TForm base is built and before the constructor's body,
    // which can therefore set OnTimer on them.
    TTimer* Once = new TTimer(this); // owned by the form
    TTimer* Repeating = new TTimer(this);
    TTimer* DialogTimer = new TTimer(this);
    int Ticks = 0;
    std::thread Poster;
    // Next, BoxOpen and Disordered have no lock: they are meant for the window thread alone, and
    // the poster only passes this along.
    int Next = 0;
    bool BoxOpen = false;
    bool Disordered = false;
};

} // namespace

int main(int argc, char** argv) {
    TApplication Application(argc, argv);
    Application.SetTitle("Kinds");
    Application.CreateForm<TKindsForm>();
    return Application.Run();
}
