// The console's control events stand for the signals: Ctrl+C and Ctrl+Break for SIGINT, the
// console's close, a log-off and a shutdown for SIGTERM. Each event comes on a thread that the
// system starts for it; the program does not end while such a thread is still on its way out
// (Wine's server kills the process of one that ends in the middle of it, and the exit status is
// lost).
#include "platform/TerminationSignals.h"

#include <atomic>
#include <csignal>
#include <windows.h>

namespace vexo {
namespace {

HANDLE Event = nullptr;
std::atomic<int> Last{0};
// The thread of the last event that was handled; a real handle, so that it can be waited for.
std::atomic<HANDLE> Handler{nullptr};
// A handler has returned long before this; the bound only keeps a stuck thread from holding the
// program.
constexpr DWORD HandlerEndMs = 2000;

BOOL WINAPI OnControl(DWORD Type) {
    switch (Type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        Last = SIGINT;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        Last = SIGTERM;
        break;
    default:
        return FALSE;
    }
    HANDLE Self = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &Self, SYNCHRONIZE,
                        FALSE, 0))
        if (HANDLE Before = Handler.exchange(Self))
            CloseHandle(Before);
    SetEvent(Event);
    return TRUE;
}

} // namespace

int CatchTerminationSignals() {
    if (!Event) {
        Event = CreateEventW(nullptr, TRUE, FALSE, nullptr); // stays set until taken
        if (!Event)
            return -1;
    }
    if (!SetConsoleCtrlHandler(OnControl, TRUE))
        return -1;
    return static_cast<int>(HandleToLong(Event));
}

void ReleaseTerminationSignals() {
    // The thread of a request that was taken may still be on its way out.
    SetConsoleCtrlHandler(OnControl, FALSE);
    if (HANDLE Thread = Handler.exchange(nullptr)) {
        WaitForSingleObject(Thread, HandlerEndMs);
        CloseHandle(Thread);
    }
}

int TakeTerminationSignal() {
    if (!Event)
        return 0;
    ResetEvent(Event);
    return Last.exchange(0);
}

bool TerminationRequestWithin(int Descriptor, uint64_t Ms) {
    const DWORD Wait = Ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(Ms);
    if (Descriptor < 0) {
        Sleep(Wait);
        return false;
    }
    return WaitForSingleObject(LongToHandle(Descriptor), Wait) == WAIT_OBJECT_0 &&
           TakeTerminationSignal() != 0;
}

} // namespace vexo
