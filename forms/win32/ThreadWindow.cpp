// posted calls and timers on a message-only window of the window thread
#include "forms/win32/ThreadWindow.h"

#include "forms/Controls.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <windows.h>

namespace vexo::win32 {
namespace {

constexpr wchar_t ClassName[] = L"VexoThreadWindow";
constexpr UINT RunPosted = WM_APP + 1;

// What the posting threads and the window thread share: the window and the queue.
struct TPosted {
    std::mutex Lock;
    HWND Window = nullptr;
    std::deque<std::function<void()>> Calls;
    bool Signalled = false; // a RunPosted message is on its way
};
TPosted& Posted() {
    static TPosted P;
    return P;
}

class TThreadTimer;
// The timers by their id, on the window thread only.
std::map<UINT_PTR, TThreadTimer*>& Timers() {
    static std::map<UINT_PTR, TThreadTimer*> T;
    return T;
}

HWND WindowOfThread() {
    const std::lock_guard Guard(Posted().Lock);
    return Posted().Window;
}

class TThreadTimer final : public TTimerPeer {
public:
    explicit TThreadTimer(std::function<void()> OnTimer) : FOnTimer(std::move(OnTimer)) {
        static UINT_PTR LastId = 0;
        FId = ++LastId;
        Timers()[FId] = this;
    }
    ~TThreadTimer() override {
        Stop();
        Timers().erase(FId);
    }
    void Start(int IntervalMs, bool SingleShot) override {
        const HWND W = WindowOfThread();
        if (!W)
            return;
        // SetTimer on a running id starts its wait again, as a Start while running must.
        FSingleShot = SingleShot;
        FActive = SetTimer(W, FId, static_cast<UINT>(std::max(IntervalMs, 0)), nullptr) != 0;
    }
    void Stop() override {
        if (FActive)
            if (const HWND W = WindowOfThread())
                KillTimer(W, FId);
        FActive = false;
    }
    bool Active() const override { return FActive; }
    void Fire() {
        if (!FActive)
            return; // a tick queued before the Stop
        if (FSingleShot)
            Stop();
        // A copy: the handler may destroy this timer.
        const std::function<void()> Call = FOnTimer;
        Call();
    }

private:
    std::function<void()> FOnTimer;
    UINT_PTR FId = 0;
    bool FActive = false;
    bool FSingleShot = false;
};

// One call at a time from the front: a call that opens a message box lets the box's loop run
// the next ones, still in their order.
void RunCalls() {
    TPosted& P = Posted();
    {
        const std::lock_guard Guard(P.Lock);
        P.Signalled = false;
    }
    for (;;) {
        std::function<void()> Call;
        {
            const std::lock_guard Guard(P.Lock);
            if (P.Calls.empty() || !P.Window)
                return;
            Call = std::move(P.Calls.front());
            P.Calls.pop_front();
        }
        Guarded(Call);
    }
}

LRESULT CALLBACK ThreadProc(HWND W, UINT Msg, WPARAM WParam, LPARAM LParam) {
    switch (Msg) {
    case RunPosted:
        RunCalls();
        return 0;
    case WM_TIMER:
        if (const auto It = Timers().find(WParam); It != Timers().end())
            It->second->Fire();
        return 0;
    default:
        return DefWindowProcW(W, Msg, WParam, LParam);
    }
}

} // namespace

void OpenThreadWindow() {
    static const bool Registered = [] {
        WNDCLASSEXW C{};
        C.cbSize = sizeof C;
        C.lpfnWndProc = ThreadProc;
        C.hInstance = GetModuleHandleW(nullptr);
        C.lpszClassName = ClassName;
        return RegisterClassExW(&C) != 0;
    }();
    (void)Registered;
    const HWND W = CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    const std::lock_guard Guard(Posted().Lock);
    Posted().Window = W;
    Posted().Signalled = false;
}

void CloseThreadWindow() {
    for (auto& [Id, Timer] : Timers())
        Timer->Stop();
    std::deque<std::function<void()>> Dropped;
    HWND W = nullptr;
    {
        const std::lock_guard Guard(Posted().Lock);
        std::swap(W, Posted().Window);
        Dropped.swap(Posted().Calls);
    }
    if (W)
        DestroyWindow(W);
    // What the dropped calls hold goes here, outside the lock: it may post again.
}

void PostToWindowThread(std::function<void()> Call) {
    TPosted& P = Posted();
    const std::lock_guard Guard(P.Lock);
    if (!P.Window)
        return;
    P.Calls.push_back(std::move(Call));
    if (!P.Signalled)
        P.Signalled = PostMessageW(P.Window, RunPosted, 0, 0) != FALSE;
}

std::unique_ptr<TTimerPeer> CreateThreadTimer(std::function<void()> OnTimer) {
    return std::make_unique<TThreadTimer>(std::move(OnTimer));
}

} // namespace vexo::win32
