// A form of the widget set's kinds for the Wine test, which drives it through the X server as a
// user does and reads what happened from the lines printed here, one an event:
//   kinds_form.exe
// The posted calls come from a thread of their own, once while a message box is open.
#include "forms/Controls.h"
#include "platform/Messages.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

namespace {

using namespace vexo;

void Say(const char* Format, ...) {
    va_list Args;
    va_start(Args, Format);
    std::vprintf(Format, Args);
    va_end(Args);
    std::putchar('\n');
    std::fflush(stdout);
}

const TFormDescription& KindsDescription() {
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
                {.Kind = ckButton,
                 .Name = "PostButton",
                 .Caption = "&Post",
                 .Left = 16,
                 .Top = 16,
                 .Width = 90,
                 .Height = 25,
                 .TabOrder = 0},
            },
    };
    return D;
}

class TKindsForm : public TForm {
public:
    explicit TKindsForm(TComponent* AOwner) : TForm(AOwner, KindsDescription()) {
        OnShow = [this](TComponent*) { Shown(); };
        Control<TButton>("PostButton")->OnClick = [this](TComponent*) { PostMany(); };
        Once->OnTimer = [] { Say("timer once"); };
        Repeating->OnTimer = [this] {
            Say("tick %d", ++Ticks);
            if (Ticks == 5)
                Repeating->Stop();
        };
    }
    ~TKindsForm() override {
        if (Poster.joinable())
            Poster.join();
    }

private:
    void Shown() {
        Once->Start(200, true);
        Repeating->Start(40);
        Say("shown");
    }
    // A thousand calls from another thread, run here in their order while a message box
    // (a loop of Windows's own) is open.
    void PostMany() {
        if (Poster.joinable())
            Poster.join();
        Next = 0;
        const std::thread::id Window = std::this_thread::get_id();
        Poster = std::thread([this, Window] {
            for (int I = 0; I < Count; ++I)
                QueueOnWindowThread([this, I, Window] {
                    if (I != Next || std::this_thread::get_id() != Window)
                        Say("posted call %d came as %d or off the window thread", I, Next);
                    if (++Next == Count)
                        Say("posted %d in order, box open=%d", Count, BoxOpen ? 1 : 0);
                });
        });
        BoxOpen = true;
        ShowMessage("Posting");
        BoxOpen = false;
        Say("box closed after %d posted calls", Next);
    }
    static constexpr int Count = 1000;
    TTimer* Once = new TTimer(this); // owned by the form
    TTimer* Repeating = new TTimer(this);
    int Ticks = 0;
    std::thread Poster;
    int Next = 0;
    bool BoxOpen = false;
};

} // namespace

int main(int argc, char** argv) {
    TApplication Application(argc, argv);
    Application.SetTitle("Kinds");
    Application.CreateForm<TKindsForm>();
    return Application.Run();
}
