/*
 * Runs the board program as a child process and gathers what it prints. The constructor spawns it
 * with its standard output on a pipe and waits for its first line, from which it takes the port or
 * the terminal path. Drain is the one place that reads the pipe, so output moves on only while a
 * caller waits for a line or text or asks for the lines. Reaped is the one place that records the
 * exit code and forgets the pid, and the rest of the class tells a finished child by that.
 */
#include "harness/BoardProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Called through syscall(): the C library's header for these lacks C linkage in C++.
int PidFdOpen(pid_t Pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, Pid, 0));
}

int PidFdSignal(int PidFd, int Sig) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, PidFd, Sig, nullptr, 0));
}

} // namespace

namespace vexo::harness {

BoardProcess::BoardProcess(std::vector<std::string> Args) {
    int Pipe[2];
    // Both ends close on exec, so the child keeps only the copy that dup2 puts on descriptor 1.
    if (pipe2(Pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t Fa;
    posix_spawn_file_actions_init(&Fa);
    posix_spawn_file_actions_adddup2(&Fa, Pipe[1], 1);
    std::vector<std::string> Argv{VEXO_BOARD_PATH};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    // These pointers go into the strings of Argv, which must stay unchanged until posix_spawn has
    // returned.
    std::vector<char*> C;
    for (auto& A : Argv)
        C.push_back(A.data());
    C.push_back(nullptr);
    const int Rc = posix_spawn(&FPid, VEXO_BOARD_PATH, &Fa, nullptr, C.data(), environ);
    posix_spawn_file_actions_destroy(&Fa);
    // With the parent's write end closed, a read can report the end of the output once the child's
    // side is gone.
    close(Pipe[1]);
    FOut = Pipe[0];
    if (Rc != 0)
        throw std::runtime_error("cannot start vexo-board");
    // Where the kernel has no pidfds this is -1, and WaitForExit and Stop work with the pid
    // instead.
    FPidFd = PidFdOpen(FPid);
    const auto First = WaitForLine("vexo-board: ", 5000);
    if (!First) {
        Stop(); // no destructor runs after a throw from here
        close(FOut);
        throw std::runtime_error("vexo-board printed no first line");
    }
    // The last colon counts, since the awaited prefix has one of its own: a line ending in ":5020"
    // gives 5020.
    if (const size_t Colon = First->rfind(':'); First->find("udp") != std::string::npos)
        FPort = static_cast<uint16_t>(std::stoi(First->substr(Colon + 1)));
    if (const size_t Dev = First->find("/dev/"); Dev != std::string::npos)
        FPty = First->substr(Dev);
}

BoardProcess::~BoardProcess() {
    Stop();
    close(FOut);
}

// Does one poll and at most one read, so callers that need more loop around it.
void BoardProcess::Drain(int TimeoutMs) {
    pollfd P{FOut, POLLIN, 0};
    if (poll(&P, 1, TimeoutMs) <= 0)
        return;
    char Buf[4096];
    const ssize_t N = read(FOut, Buf, sizeof Buf);
    if (N <= 0)
        return;
    FPartial.append(Buf, static_cast<size_t>(N));
    // "ab\ncd\nef" adds the lines "ab" and "cd" and leaves "ef" to be continued by the next read.
    for (size_t Nl; (Nl = FPartial.find('\n')) != std::string::npos;) {
        FLines.push_back(FPartial.substr(0, Nl));
        FPartial.erase(0, Nl + 1);
    }
}

std::optional<std::string> BoardProcess::WaitForLine(const std::string& Text, int TimeoutMs) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    // Counts the lines already searched in this call; the next call starts at the first line again
    // and can find an old one.
    size_t Seen = 0;
    for (;;) {
        for (; Seen < FLines.size(); ++Seen)
            if (FLines[Seen].find(Text) != std::string::npos)
                return FLines[Seen];
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(End - std::chrono::steady_clock::now())
                .count();
        if (Left <= 0)
            return std::nullopt;
        Drain(static_cast<int>(Left));
    }
}

// Searches everything again on each round, as the unfinished line may have grown. Lines are kept
// without their breaks, so a Text that spans two lines is not found.
bool BoardProcess::WaitForText(const std::string& Text, int TimeoutMs) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        if (FPartial.find(Text) != std::string::npos)
            return true;
        for (const auto& L : FLines)
            if (L.find(Text) != std::string::npos)
                return true;
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(End - std::chrono::steady_clock::now())
                .count();
        if (Left <= 0)
            return false;
        Drain(static_cast<int>(Left));
    }
}

const std::vector<std::string>& BoardProcess::Lines() {
    Drain(50);
    return FLines;
}

void BoardProcess::Reaped(int Status) {
    // A child ended by SIGTERM (15) gives 128 + 15 = 143.
    FExit = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    FPid = -1;
    if (FPidFd >= 0)
        close(FPidFd);
    FPidFd = -1;
}

bool BoardProcess::WaitForExit(int TimeoutMs) {
    if (FPid <= 0)
        return true;
    if (FPidFd >= 0) {
        pollfd P{FPidFd, POLLIN, 0};
        // A pidfd turns readable when its process ends, and the child still waits to be reaped by
        // Running or Stop.
        return poll(&P, 1, TimeoutMs) == 1;
    }
    // Without pidfds: look now and then, reaping it, which Running() then reports.
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= End)
            return false;
        usleep(10000);
    }
    return true;
}

bool BoardProcess::Running() {
    if (FPid <= 0)
        return false;
    int Status = 0;
    const pid_t R = waitpid(FPid, &Status, WNOHANG);
    if (R == 0)
        return true;
    // When waitpid fails, the child counts as ended with code 0.
    Reaped(R == FPid ? Status : 0);
    return false;
}

int BoardProcess::Stop(int TimeoutMs) {
    if (!Running())
        return FExit;
    if (FPidFd >= 0)
        PidFdSignal(FPidFd, SIGTERM);
    else
        kill(FPid, SIGTERM);
    const bool Ended = WaitForExit(TimeoutMs);
    // The child is not reaped yet, so its pid cannot have passed to another process.
    if (!Ended && FPid > 0)
        kill(FPid, SIGKILL);
    int Status = 0;
    if (FPid > 0)
        Reaped(waitpid(FPid, &Status, 0) == FPid ? Status : 0);
    // After a SIGKILL this call gives -2, while a later one finds the child reaped and gives
    // FExit, 137.
    return Ended ? FExit : -2;
}

int RunBoard(const std::vector<std::string>& Args, std::string* Output) {
    std::string Cmd = std::string(VEXO_BOARD_PATH);
    for (const auto& A : Args)
        Cmd += " '" + A + "'";
    Cmd += " 2>&1";
    FILE* P = popen(Cmd.c_str(), "r");
    if (!P)
        return -1;
    char Buf[4096];
    size_t N;
    // Reads to the end even without Output, so that the program cannot block on a full pipe.
    while ((N = fread(Buf, 1, sizeof Buf, P)) > 0)
        if (Output)
            Output->append(Buf, N);
    const int Status = pclose(P);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

} // namespace vexo::harness
