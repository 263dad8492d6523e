// The application peer and the widget set: the message loop, the message box with the
// application title, and the end of the session.
#include "forms/win32/Clipboard.h"
#include "forms/win32/Dpi.h"
#include "forms/win32/FileDialog.h"
#include "forms/win32/GdiCanvas.h"
#include "forms/win32/Peers.h"
#include "forms/win32/Placement.h"
#include "forms/win32/Text.h"
#include "forms/win32/ThreadWindow.h"

#include "platform/Messages.h"

#include <cstdio>

namespace vexo::win32 {

TWin32App& App() {
    static TWin32App State;
    return State;
}

namespace {

// The window a message box belongs to: the dialog shown last, else the main window.
HWND BoxOwner() {
    if (!App().Modal.empty())
        return App().Modal.back()->Handle();
    return App().Main;
}

void ShowBox(const std::string& Text) {
    // A program whose session ends waits for no one: what it had to say goes where the
    // session keeps such output.
    if (App().Terminating) {
        std::fprintf(stderr, "vexo-test: %s\n", Text.c_str());
        return;
    }
    const std::wstring Title = Utf16(App().Title);
    MessageBoxW(BoxOwner(), Utf16(Text).c_str(), Title.c_str(), MB_OK);
}

class TWin32Application final : public TApplicationPeer {
public:
    TWin32Application() {
        BecomeDpiAware();
        OpenThreadWindow();
        SetMessageHandler(ShowBox);
        SetPumpHandler([] {
            MSG Peek{};
            while (PeekMessageW(&Peek, nullptr, 0, 0, PM_NOREMOVE) && Peek.message != WM_QUIT)
                PumpMessage(false);
        });
        // Building the main window reads the settings, and what goes wrong there is told once.
        SetUnattended(true);
    }
    ~TWin32Application() override {
        SetMessageHandler(nullptr);
        SetPumpHandler(nullptr);
        CloseThreadWindow();
    }
    void SetTitle(const std::string& Title) override { App().Title = Title; }
    void SetProgramName(const std::string&) override {
        // The desktop knows a Windows program by its executable and the icon in it.
    }
    int Run(TForm& Main) override {
        App().MainForm = &Main;
        App().MainClosed = false;
        Main.Show();
        SetUnattended(false);
        while (!App().MainClosed && PumpMessage(true)) {
        }
        // What is posted or due from now on would find the main window's parts going: a message
        // box shown as they go must not run it.
        CloseThreadWindow();
        SetUnattended(true);
        return 0;
    }
    void MainFormGone() override {
        App().MainForm = nullptr;
        App().Main = nullptr;
    }
};

class TWin32WidgetSet final : public TWidgetSet {
public:
    std::unique_ptr<TFormPeer> CreateFormPeer(TForm& Form, const TFormDescription& Description) override {
        return std::make_unique<TWin32Form>(Form, Description);
    }
    std::unique_ptr<TControlPeer> CreateControlPeer(TControl& Control, TFormPeer& Form,
                                                    const TControlDescription& Description) override {
        return std::make_unique<TWin32Control>(Control, static_cast<TWin32Form&>(Form), Description);
    }
    void FormCreated(TFormPeer& Form, const TFormDescription& Description) override {
        static_cast<TWin32Form&>(Form).Created(Description);
    }
    std::unique_ptr<TApplicationPeer> CreateApplication(int&, char**) override {
        return std::make_unique<TWin32Application>();
    }
    void Post(std::function<void()> Call) override { PostToWindowThread(std::move(Call)); }
    std::unique_ptr<TTimerPeer> CreateTimer(std::function<void()> OnTimer) override {
        return CreateThreadTimer(std::move(OnTimer));
    }
    std::optional<std::string> AskFile(TFormPeer* Owner, const TFileDialog& Dialog) override {
        return AskFileName(Owner ? static_cast<TWin32Form*>(Owner)->Handle() : nullptr, Dialog);
    }
    std::unique_ptr<TImageCanvas> CreateImage(const TFormPeer& Form, int Width, int Height) override {
        const auto& F = static_cast<const TWin32Form&>(Form);
        return CreateGdiImage(Width, Height, F.Dpi(), F.Font());
    }
    void SetClipboardText(const std::string& Text) override { CopyToClipboard(Text); }
};

} // namespace

void EndForSession() {
    // Windows may end the program as soon as the window that was told returns: nothing can
    // wait for the loops further down the stack (a dialog's, the handler that opened it) to
    // come back. So everything happens here: the dialogs end as through their close boxes,
    // the main window's components go (the placement is stored, the link closed), and the
    // program ends without returning into the handlers that were running.
    App().Terminating = true;
    for (TWin32Form* D : App().Modal)
        D->EndModal(mrCancel);
    // Last created first, as the form destroys them; each leaves its owner's list as it goes.
    if (TForm* Main = App().MainForm)
        while (!Main->Components().empty())
            delete Main->Components().back();
    std::fflush(nullptr);
    ExitProcess(0);
}

} // namespace vexo::win32

namespace vexo {

TWidgetSet& WidgetSet() {
    static win32::TWin32WidgetSet Set;
    return Set;
}

std::vector<TBounds> ScreenAreas() {
    return win32::MonitorWorkAreas();
}

} // namespace vexo
