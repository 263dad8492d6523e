// What Windows does to a program when the user logs off: it asks each top-level window of the
// program whether the session may end (WM_QUERYENDSESSION) and then tells it that it ends
// (WM_ENDSESSION), and the program has until it returns from that to put its things away:
// then the system ends it, as this program does too. The Wine harness runs one program at a
// time in a prefix, so this one starts the window itself, and ends its session when the file
// named by the caller appears.
//   end_session.exe TRIGGER_FILE PROGRAM.exe
// Prints what each window answered; exits with the program's status (99 when it had to be
// ended), or 125 when it could not run it.
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

struct TWindows {
    DWORD Process;
    std::vector<HWND> List;
};

BOOL CALLBACK Collect(HWND Window, LPARAM Param) {
    auto& W = *reinterpret_cast<TWindows*>(Param);
    DWORD Owner = 0;
    GetWindowThreadProcessId(Window, &Owner);
    if (Owner == W.Process)
        W.List.push_back(Window);
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: end_session.exe TRIGGER_FILE PROGRAM.exe\n");
        return 125;
    }
    STARTUPINFOA Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Info{};
    std::string Command = std::string("\"") + argv[2] + "\"";
    if (!CreateProcessA(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                        &Info)) {
        std::fprintf(stderr, "end_session: cannot start %s (%lu)\n", argv[2], GetLastError());
        return 125;
    }
    std::printf("end_session: started\n");
    std::fflush(stdout);
    while (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES) {
        if (WaitForSingleObject(Info.hProcess, 50) == WAIT_OBJECT_0) {
            std::fprintf(stderr, "end_session: the program ended before the session did\n");
            return 125;
        }
    }
    TWindows Windows{Info.dwProcessId, {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&Windows));
    for (HWND W : Windows.List) {
        DWORD_PTR Answer = 0;
        SendMessageTimeoutW(W, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &Answer);
        std::printf("end_session: window %p may end: %s\n", static_cast<void*>(W), Answer ? "yes" : "no");
    }
    for (HWND W : Windows.List)
        if (IsWindow(W))
            SendMessageTimeoutW(W, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, nullptr);
    std::printf("end_session: session ended for %zu windows\n", Windows.List.size());
    std::fflush(stdout);
    // What is not done by now is not done: Windows ends the program here. (A second for a
    // program that is already on its way out, so that its own status is seen.)
    if (WaitForSingleObject(Info.hProcess, 1000) != WAIT_OBJECT_0) {
        std::printf("end_session: the program still ran; ended\n");
        TerminateProcess(Info.hProcess, 99);
        WaitForSingleObject(Info.hProcess, INFINITE);
    }
    DWORD Status = 0;
    GetExitCodeProcess(Info.hProcess, &Status);
    return static_cast<int>(Status);
}
