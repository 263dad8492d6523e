#pragma once
// What the test and the benchmark programs share: vexo-board run as a child process (on Linux), and
// settings that point the tool at it. (LoopbackOnly*.cpp, linked into each of them, keeps
// them on loopback.)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexo::harness {

// Settings that point the port named Name at 127.0.0.1:Port in UDP mode.
std::string LoopbackIni(uint16_t Port, const std::string& Name = "COMPORT1");

#ifndef _WIN32
// vexo-board started with Args; its first line gives the port or the pseudo-terminal.
class BoardProcess {
public:
    explicit BoardProcess(std::vector<std::string> Args);
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;
    uint16_t Port() const { return FPort; }
    const std::string& PtyPath() const { return FPty; }
    // The child's pid while it has not been reaped, else -1.
    int Pid() const { return FPid; }
    // Waits up to TimeoutMs for an output line holding Text; gives the line.
    std::optional<std::string> WaitForLine(const std::string& Text, int TimeoutMs = 2000);
    // Waits up to TimeoutMs for Text in the output, an unfinished last line included.
    bool WaitForText(const std::string& Text, int TimeoutMs = 2000);
    // All output lines seen so far (reads what is pending first).
    const std::vector<std::string>& Lines();
    // Waits up to TimeoutMs for the child to end, without reaping it or reading its output.
    bool WaitForExit(int TimeoutMs);
    // Reaps the child once it has ended; its pid is then forgotten, never signalled again.
    bool Running();
    // Sends SIGTERM unless the child has been reaped, and gives its exit code (128 + the
    // signal when one ended it); SIGKILL and -2 when it does not end within TimeoutMs.
    int Stop(int TimeoutMs = 5000);

private:
    void Drain(int TimeoutMs);
    void Reaped(int Status);
    int FPid = -1;
    int FPidFd = -1; // signals through it cannot reach a pid reused by another process
    int FExit = -1;
    int FOut = -1;
    std::string FPartial;
    std::vector<std::string> FLines;
    uint16_t FPort = 0;
    std::string FPty;
};

// Runs vexo-board with Args to its end; gives its exit code and everything it printed.
int RunBoard(const std::vector<std::string>& Args, std::string* Output);
#endif

} // namespace vexo::harness
