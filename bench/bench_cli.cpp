// vexo-cli against the board simulator on loopback: reads per second of
// `monitor --interval 0 --count 10000` (the whole program run, start-up included) beside a plain
// socket client process doing the same exchange (sendto 1 byte, wait, recv 8) in the same run; and the
// processor time that `monitor --interval 100` takes over about ten seconds; and what one `pwm`
// costs over a serial line beside UDP.
#include "bench/Clocks.h"
#include "bench/ConfigHome.h"
#include "harness/BoardProcess.h"
#include "protocol/BoardProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace vexo;
using bench::NowS;
using bench::ThreadCpuS;

namespace {

constexpr int Reads = 10000;
constexpr int Rounds = 7; // the two clients take turns, so machine noise hits both alike

double PlainCpuS = 0; // of the last PlainClient run

double PlainExchanges(uint16_t Port) {
    const int Sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(Port);
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int Answered = 0;
    const double Start = NowS();
    const double StartCpu = ThreadCpuS();
    for (int I = 0; I < Reads; ++I) {
        const uint8_t Cmd = cmdGetADCs;
        sendto(Sock, &Cmd, GetADCsLength, 0, reinterpret_cast<sockaddr*>(&To), sizeof To);
        pollfd P{Sock, POLLIN, 0};
        if (poll(&P, 1, 200) <= 0)
            continue;
        uint8_t Buf[255];
        if (recv(Sock, Buf, sizeof Buf, 0) == ADCReplyLength)
            ++Answered;
    }
    const double Elapsed = NowS() - Start;
    PlainCpuS = ThreadCpuS() - StartCpu;
    close(Sock);
    if (Answered != Reads)
        std::fprintf(stderr, "plain client: %d of %d answered\n", Answered, Reads);
    return Reads / Elapsed;
}

// The plain client as a process of its own, started and reaped as vexo-cli is, so that the two
// figures differ by the client alone and not by a warm thread against a new process.
double PlainClient(uint16_t Port) {
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return 0;
    const double Start = NowS();
    const pid_t Pid = fork();
    if (Pid == 0) {
        close(Pipe[0]);
        const double Rate = PlainExchanges(Port);
        const double Cpu = PlainCpuS;
        const double Figures[2] = {Rate, Cpu};
        (void)!write(Pipe[1], Figures, sizeof Figures);
        _exit(0);
    }
    close(Pipe[1]);
    double Figures[2] = {0, 0};
    const bool Got =
        Pid > 0 && read(Pipe[0], Figures, sizeof Figures) == static_cast<ssize_t>(sizeof Figures);
    close(Pipe[0]);
    int Status = 0;
    if (Pid > 0)
        waitpid(Pid, &Status, 0);
    const double Wall = NowS() - Start;
    PlainCpuS = Figures[1];
    return Got ? Reads / Wall : 0;
}

// Runs vexo-cli with Args, its output to /dev/null; gives its exit code, wall time and rusage.
int RunCli(const std::vector<std::string>& Args, double* WallS, rusage* Usage, double StopAfterS = 0) {
    posix_spawn_file_actions_t Fa;
    posix_spawn_file_actions_init(&Fa);
    posix_spawn_file_actions_addopen(&Fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> Argv{VEXO_CLI_PATH};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Ptrs;
    for (auto& A : Argv)
        Ptrs.push_back(A.data());
    Ptrs.push_back(nullptr);
    pid_t Pid = -1;
    const double Start = NowS();
    if (posix_spawn(&Pid, VEXO_CLI_PATH, &Fa, nullptr, Ptrs.data(), environ) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&Fa);
    if (StopAfterS > 0) {
        usleep(static_cast<useconds_t>(StopAfterS * 1e6));
        kill(Pid, SIGINT);
    }
    int Status = 0;
    wait4(Pid, &Status, 0, Usage);
    *WallS = NowS() - Start;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

double CpuS(const rusage& U) {
    return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

constexpr int PwmRuns = 31; // invocations of each kind, taking turns

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// One `pwm` invocation, start to exit, over a serial line on a pseudo-terminal beside the same
// over UDP: the serial one costs its line's own time (the frame at 19200 bit/s, 3 ms) and no
// fixed pause.
void PwmPerInvocation(const std::string& UdpTarget) {
    harness::BoardProcess PtyBoard({"--pty", "--quiet"});
    std::vector<double> Serial, Udp;
    int Failed = 0;
    for (int Run = 0; Run < PwmRuns; ++Run) {
        double Wall = 0;
        rusage U{};
        Failed += RunCli({"--serial", PtyBoard.PtyPath(), "pwm", "512", "0"}, &Wall, &U) != 0;
        Serial.push_back(Wall * 1000);
        Failed += RunCli({"--udp", UdpTarget, "pwm", "512", "0"}, &Wall, &U) != 0;
        Udp.push_back(Wall * 1000);
    }
    const double S = Median(Serial), D = Median(Udp);
    std::printf("pwm per invocation, median of %d: serial on a pty %.1f ms, udp %.1f ms, ratio %.2f, "
                "%d failed (target: serial <= 1.2 x udp + 5 ms = %.1f ms: %s)\n",
                PwmRuns, S, D, S / D, Failed, 1.2 * D + 5,
                S <= 1.2 * D + 5 && Failed == 0 ? "met" : "NOT met");
}

} // namespace

int main() {
    const bench::ConfigHome Home;
    harness::BoardProcess Board({"--udp", "127.0.0.1:0", "--quiet"});
    const std::string Target = "127.0.0.1:" + std::to_string(Board.Port());

    double BestPlain = 0, BestCli = 0;
    std::vector<double> Ratios;
    for (int Round = 0; Round < Rounds; ++Round) {
        // Each goes first in every other round, so that neither always meets a warmer machine.
        double Plain = Round % 2 ? 0 : PlainClient(Board.Port());
        double Wall = 0;
        rusage U{};
        const int Exit = RunCli(
            {"--udp", Target, "monitor", "--interval", "0", "--count", std::to_string(Reads)}, &Wall, &U);
        if (Round % 2)
            Plain = PlainClient(Board.Port());
        const double Cli = Reads / Wall;
        std::printf(
            "round %d: plain client %.0f reads/s (cpu %.2f s), vexo-cli monitor %.0f reads/s (exit %d, "
            "%.2f s, cpu %.2f s)\n",
            Round + 1, Plain, PlainCpuS, Cli, Exit, Wall, CpuS(U));
        Ratios.push_back(Cli / Plain);
        BestPlain = std::max(BestPlain, Plain);
        BestCli = std::max(BestCli, Cli);
    }
    std::sort(Ratios.begin(), Ratios.end());
    std::printf(
        "best: plain %.0f reads/s, vexo-cli %.0f reads/s, ratio %.3f; median of the rounds' ratios %.3f "
        "(target >= 0.9)\n",
        BestPlain, BestCli, BestCli / BestPlain, Ratios[Ratios.size() / 2]);

    PwmPerInvocation(Target);

    double Wall = 0;
    rusage U{};
    const int Exit = RunCli({"--udp", Target, "monitor", "--interval", "100"}, &Wall, &U, 10.0);
    std::printf(
        "monitor --interval 100 for %.2f s: cpu %.3f s = %.3f %% of a core (exit %d, target <= 1 %%)\n", Wall,
        CpuS(U), 100.0 * CpuS(U) / Wall, Exit);
    return 0;
}
