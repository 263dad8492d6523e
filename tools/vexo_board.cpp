// vexo-board: a stand-in for the Vexo device board, so that the tool and its tests can work
// without hardware. It answers "get ADCs" (0x0A) with four signed 16-bit little-endian values
// and takes "set PWM" (0x0B, PWM1, PWM2), over UDP or over a pseudo-terminal.
#include "BoardCore.h"
#include "protocol/BoardProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using vexo::cmdSetPWM;
using vexo::GetADCsLength;
using vexo::SetPWMLength;
using vexo::board::BoardCore;
using vexo::board::Hex;
using vexo::board::Options;
using vexo::board::Request;

constexpr int FrameGapMs = 100;      // a serial frame whose bytes stop for this long is malformed
constexpr size_t MaxWaiting = 1024;  // replies held back by --delay; later requests go unanswered
constexpr int NoWatchRecheckMs = 20; // how often an unheld pty is looked at when inotify is missing

// --help: the head both builds share, then what this one offers.
const std::string Usage =
    std::string(vexo::board::UsageHead) +
    R"(  --pty               create a pseudo-terminal instead and print the path to open. As on a
                      real line, replies due while no program holds the device, and replies
                      left unread when it is closed, are dropped; so is what does not fit
                      while the program does not read.

Values:
  --adc4 N            the fixed ADC4 value (default 512)

Faults:
  --no-reply          never answer
  --delay MS          answer MS milliseconds late; at most 1024 replies wait, requests
                      beyond that are left unanswered
  --reply-length N    answer with N bytes instead of 8 (zero-padded or cut)
  --drop-every N      leave every N-th request unanswered
  --reply-from ADDR   answer UDP requests from another local address (for example 127.0.0.2)
  --split-at N        send the reply in two parts, the first N bytes, then the rest
  --gap MS            pause between the two parts (default 10); each reply keeps its own
                      timing, so a later reply may come between another one's parts

  --quiet             print only the first line and the summary at exit, not each command
  --help              show this text
  --version           show the version

SIGTERM or SIGINT ends it; it then prints how many replies it dropped, and why.
)";

bool QuietLog = false;

// Termination signals stay blocked except where the simulator waits: in ppoll for input, and
// in ppoll for room in its output when a slow reader holds it up.
volatile sig_atomic_t Stop = 0;
sigset_t Blocked;
sigset_t Unblocked;

void OnSignal(int) {
    Stop = 1;
}

// Writes all of P to Fd, waiting for a slow reader; gives false when a termination signal
// came first or the write failed. Each write waits for room first and takes at most PIPE_BUF
// bytes, which a pipe with room takes whole, so the signal always finds it waiting in ppoll.
bool WriteAll(int Fd, const char* P, size_t N) {
    while (N > 0) {
        if (Stop)
            return false;
        pollfd Out{Fd, POLLOUT, 0};
        if (ppoll(&Out, 1, nullptr, &Unblocked) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (Out.revents & (POLLERR | POLLNVAL))
            return false;
        const ssize_t W = write(Fd, P, std::min<size_t>(N, PIPE_BUF));
        if (W < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (W <= 0)
            return false;
        P += W;
        N -= static_cast<size_t>(W);
    }
    return true;
}

void Print(const std::string& Line) {
    WriteAll(1, Line.data(), Line.size());
}

void PrintError(const std::string& Line) {
    const std::string S = "vexo-board: " + Line + "\n";
    WriteAll(2, S.data(), S.size());
}

uint64_t NowMs() {
    timespec Ts{};
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    return static_cast<uint64_t>(Ts.tv_sec) * 1000 + static_cast<uint64_t>(Ts.tv_nsec) / 1000000;
}

// Callers test Logging() first, so that --quiet costs no formatting.
bool Logging() {
    return !QuietLog;
}

void Log(const std::string& Line) {
    timespec Ts{};
    clock_gettime(CLOCK_REALTIME, &Ts);
    tm Local{};
    localtime_r(&Ts.tv_sec, &Local);
    char Stamp[32];
    std::snprintf(Stamp, sizeof Stamp, "%02d:%02d:%02d.%03ld ", Local.tm_hour, Local.tm_min, Local.tm_sec,
                  Ts.tv_nsec / 1000000);
    Print(Stamp + Line + "\n");
}

// What the simulator did not deliver, for the log and the summary at exit.
struct Dropped {
    uint64_t QueueFull = 0;  // replies: too many were waiting
    uint64_t PortClosed = 0; // bytes: no program held the pseudo-terminal
    uint64_t LineFull = 0;   // bytes: the reader did not keep up (or the send failed)
};

struct Part {
    std::vector<uint8_t> Bytes;
    sockaddr_in To;
    bool Last; // the reply's final part: it stops counting as waiting once this is gone
};

// Reply parts ordered by the time they are due; parts due at the same time keep the
// order they were scheduled in. Each reply keeps its own timing, whatever else waits.
class ReplyQueue {
public:
    // Schedules Bytes (split as the options say); false when MaxWaiting replies already wait.
    bool Add(const Options& O, std::vector<uint8_t> Bytes, const sockaddr_in& To) {
        if (Waiting >= MaxWaiting)
            return false;
        ++Waiting;
        const uint64_t Due = NowMs() + static_cast<uint64_t>(O.DelayMs);
        if (O.SplitAt > 0 && static_cast<size_t>(O.SplitAt) < Bytes.size()) {
            std::vector<uint8_t> Rest(Bytes.begin() + O.SplitAt, Bytes.end());
            Bytes.resize(static_cast<size_t>(O.SplitAt));
            Parts.emplace(Due, Part{std::move(Bytes), To, false});
            Parts.emplace(Due + static_cast<uint64_t>(O.GapMs), Part{std::move(Rest), To, true});
        } else {
            Parts.emplace(Due, Part{std::move(Bytes), To, true});
        }
        return true;
    }

    size_t WaitingReplies() const { return Waiting; }

    // Milliseconds until the next part is due, at most Otherwise.
    int Timeout(int Otherwise) const {
        if (Parts.empty())
            return Otherwise;
        const uint64_t Now = NowMs();
        const uint64_t Due = Parts.begin()->first;
        return Due <= Now ? 0
                          : static_cast<int>(std::min<uint64_t>(Due - Now, static_cast<uint64_t>(Otherwise)));
    }

    // Hands every part that is due to Send, earliest first.
    template <class F> void SendDue(F&& Send) {
        while (!Parts.empty() && Parts.begin()->first <= NowMs() && !Stop) {
            auto Node = Parts.extract(Parts.begin());
            if (Node.mapped().Last)
                --Waiting;
            Send(Node.mapped());
        }
    }

private:
    std::multimap<uint64_t, Part> Parts;
    size_t Waiting = 0;
};

class Board {
public:
    explicit Board(const Options& O) : Opt(O), Core(O, NowMs()) {}

    // Handles one whole frame and schedules its reply, if any.
    void Handle(const uint8_t* P, size_t N, const sockaddr_in& From, const std::string& Who) {
        auto Prefix = [&] { return "rx " + Hex(P, N) + Who; };
        Request R = Core.Take(P, N, NowMs());
        if (R.What == Request::Answered) {
            const std::string Text = Logging() ? Core.Describe(R) : std::string();
            if (!Queue.Add(Opt, std::move(R.Reply), From)) {
                ++Drops.QueueFull;
                if (Logging())
                    Log(Prefix() + "  get ADCs, not answered: " + std::to_string(MaxWaiting) +
                        " replies are waiting; queue full, " + std::to_string(Drops.QueueFull) + " dropped");
                return;
            }
            if (Logging())
                Log(Prefix() + Text);
            return;
        }
        if (Logging())
            Log(Prefix() + Core.Describe(R));
    }

    // Notes a part that did not go out whole: Sent of its bytes left, the rest did not.
    void Lost(uint64_t& Counter, const Part& P, size_t Sent, const char* Why) {
        const size_t Lost = P.Bytes.size() - Sent;
        Counter += Lost;
        if (Logging())
            Log("tx " + Hex(P.Bytes.data(), P.Bytes.size()) + "  " + std::to_string(Lost) + " of " +
                std::to_string(P.Bytes.size()) + " bytes dropped: " + Why + ", " + std::to_string(Counter) +
                " so far");
    }

    void Summary() const {
        const std::string S = "vexo-board: stopped; dropped " + std::to_string(Drops.QueueFull) +
                              " replies (queue full), " + std::to_string(Drops.PortClosed) +
                              " bytes (port closed), " + std::to_string(Drops.LineFull) +
                              " bytes (line full)\n";
        // Stop is set by now, so WriteAll would refuse; a reader that stopped reading gets a
        // short grace, cut short by another signal, and then nothing.
        pollfd P{1, POLLOUT, 0};
        const timespec Grace{0, 500 * 1000 * 1000};
        if (ppoll(&P, 1, &Grace, &Unblocked) == 1 && (P.revents & POLLOUT))
            (void)!write(1, S.data(), S.size());
    }

    const Options& Opt;
    ReplyQueue Queue;
    Dropped Drops;

private:
    BoardCore Core;
};

// Waits for one of Fds or the timeout; a termination signal ends the wait at once.
void Wait(pollfd* Fds, nfds_t N, int TimeoutMs) {
    const timespec T{TimeoutMs / 1000, static_cast<long>(TimeoutMs % 1000) * 1000000};
    if (ppoll(Fds, N, &T, &Unblocked) < 0)
        for (nfds_t I = 0; I < N; ++I)
            Fds[I].revents = 0;
}

int RunUdp(const Options& O) {
    const int Sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(O.UdpPort);
    inet_pton(AF_INET, O.UdpAddr.c_str(), &Addr.sin_addr);
    if (Sock < 0 || bind(Sock, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
        PrintError("cannot listen on " + O.UdpAddr + ":" + std::to_string(O.UdpPort) + ": " +
                   std::strerror(errno));
        return 1;
    }
    socklen_t Len = sizeof Addr;
    getsockname(Sock, reinterpret_cast<sockaddr*>(&Addr), &Len);
    int ReplySock = Sock;
    if (!O.ReplyFrom.empty()) {
        ReplySock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in From{};
        From.sin_family = AF_INET;
        inet_pton(AF_INET, O.ReplyFrom.c_str(), &From.sin_addr);
        if (ReplySock < 0 || bind(ReplySock, reinterpret_cast<sockaddr*>(&From), sizeof From) != 0) {
            PrintError("cannot send from " + O.ReplyFrom + ": " + std::strerror(errno));
            return 1;
        }
    }
    Print("vexo-board: listening on udp " + O.UdpAddr + ":" + std::to_string(ntohs(Addr.sin_port)) + "\n");

    Board B(O);
    std::vector<uint8_t> Buf(65536);
    while (!Stop) {
        pollfd P{Sock, POLLIN, 0};
        Wait(&P, 1, B.Queue.Timeout(1000));
        B.Queue.SendDue([&](const Part& Rp) {
            if (sendto(ReplySock, Rp.Bytes.data(), Rp.Bytes.size(), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&Rp.To), sizeof Rp.To) < 0)
                B.Lost(B.Drops.LineFull, Rp, 0, std::strerror(errno));
        });
        if (!(P.revents & POLLIN))
            continue;
        sockaddr_in From{};
        socklen_t FromLen = sizeof From;
        const ssize_t N = recvfrom(Sock, Buf.data(), Buf.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&From), &FromLen);
        if (N < 0)
            continue;
        std::string Who;
        if (Logging()) {
            char Ip[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &From.sin_addr, Ip, sizeof Ip);
            Who = "  from " + std::string(Ip) + ":" + std::to_string(ntohs(From.sin_port));
        }
        B.Handle(Buf.data(), static_cast<size_t>(N), From, Who);
    }
    B.Summary();
    return 0;
}

// The pseudo-terminal's device side, as a program sees it. The simulator holds only the
// other side, so that the kernel tells it (POLLHUP) when no program holds the device, and
// learns from inotify when one opens it again; no polling while nobody is there.
class PtyLine {
public:
    bool Create() {
        Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0)
            return false;
        Path = ptsname(Master);
        // Raw mode, set once through the device side; it stays while the master is open.
        const int Slave = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (Slave < 0)
            return false;
        termios T{};
        if (tcgetattr(Slave, &T) == 0) {
            cfmakeraw(&T);
            tcsetattr(Slave, TCSANOW, &T);
        }
        close(Slave);
        if (tcgetattr(Master, &T) == 0) {
            cfmakeraw(&T);
            tcsetattr(Master, TCSANOW, &T);
        }
        Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (Watch >= 0 && inotify_add_watch(Watch, Path.c_str(), IN_OPEN) < 0) {
            close(Watch);
            Watch = -1;
        }
        return true;
    }

    ~PtyLine() {
        if (Watch >= 0)
            close(Watch);
        if (Master >= 0)
            close(Master);
    }

    // Whether a program holds the device now; data it left behind can still be read.
    bool Held() const {
        pollfd P{Master, 0, 0};
        return poll(&P, 1, 0) == 0 || !(P.revents & POLLHUP);
    }

    // Drops what the last program left unread, as closing a real line does; gives the count.
    size_t DropUnread() const {
        const int Slave = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (Slave < 0) {
            if (Logging())
                Log("cannot clear the device's input: " + std::string(std::strerror(errno)));
            return 0;
        }
        int Pending = 0;
        ioctl(Slave, FIONREAD, &Pending);
        tcflush(Slave, TCIFLUSH);
        close(Slave);
        return Pending > 0 ? static_cast<size_t>(Pending) : 0;
    }

    void DrainWatch() const {
        char Buf[4096];
        while (Watch >= 0 && read(Watch, Buf, sizeof Buf) > 0) {
        }
    }

    int Master = -1;
    int Watch = -1;
    std::string Path;
};

int RunPty(const Options& O) {
    PtyLine Line;
    if (!Line.Create()) {
        PrintError("cannot create a pseudo-terminal: " + std::string(std::strerror(errno)));
        return 1;
    }
    Print("vexo-board: serial device " + Line.Path + "\n");

    Board B(O);
    std::vector<uint8_t> Frame;
    uint64_t LastByte = 0;
    bool Held = false;
    const sockaddr_in Nowhere{};
    auto SendDue = [&] {
        B.Queue.SendDue([&](const Part& Rp) {
            // Checked for each part: the program may have closed the device since the last look.
            if (!Line.Held())
                return B.Lost(B.Drops.PortClosed, Rp, 0, "the port is closed");
            const ssize_t W = write(Line.Master, Rp.Bytes.data(), Rp.Bytes.size());
            const size_t Sent = W > 0 ? static_cast<size_t>(W) : 0;
            if (Sent < Rp.Bytes.size())
                B.Lost(B.Drops.LineFull, Rp, Sent,
                       W < 0 && errno != EAGAIN ? std::strerror(errno) : "the line is full");
        });
    };
    while (!Stop) {
        pollfd P[2] = {{Held ? Line.Master : -1, POLLIN, 0}, {Line.Watch, POLLIN, 0}};
        int Timeout = B.Queue.Timeout(1000);
        if (!Frame.empty())
            Timeout = std::min<int>(Timeout, FrameGapMs);
        if (!Held && Line.Watch < 0)
            Timeout = std::min(Timeout, NoWatchRecheckMs);
        Wait(P, 2, Timeout);
        if (P[1].revents & POLLIN)
            Line.DrainWatch();
        if (const bool Now = Line.Held(); Now != Held) {
            Held = Now;
            if (Held) {
                if (Logging())
                    Log("port opened");
            } else {
                const size_t Unread = Line.DropUnread();
                B.Drops.PortClosed += Unread;
                if (Logging())
                    Log("port closed; " + std::to_string(Unread) + " unread bytes dropped, " +
                        std::to_string(B.Drops.PortClosed) + " so far");
            }
        }
        uint8_t Buf[4096];
        ssize_t N;
        while (!Stop && (N = read(Line.Master, Buf, sizeof Buf)) > 0) {
            LastByte = NowMs();
            for (ssize_t I = 0; I < N; ++I) {
                Frame.push_back(Buf[I]);
                // A byte stream has no frame marks: a frame ends where its command says it does.
                const size_t Want = Frame[0] == cmdSetPWM ? SetPWMLength : GetADCsLength;
                if (Frame.size() == Want) {
                    B.Handle(Frame.data(), Frame.size(), Nowhere, std::string());
                    Frame.clear();
                    SendDue(); // a flood of requests must not fill the queue with replies due now
                }
            }
        }
        SendDue();
        if (!Frame.empty() && NowMs() - LastByte >= FrameGapMs) {
            B.Handle(Frame.data(), Frame.size(), Nowhere, std::string()); // unfinished: reported as malformed
            Frame.clear();
        }
    }
    B.Summary();
    return 0;
}

} // namespace

int main(int Argc, char** Argv) {
    const Options O = vexo::board::ParseOptions(Argc, Argv, Usage.c_str(), true);
    QuietLog = O.Quiet;
    sigemptyset(&Blocked);
    sigaddset(&Blocked, SIGINT);
    sigaddset(&Blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &Blocked, &Unblocked);
    sigdelset(&Unblocked, SIGINT);
    sigdelset(&Unblocked, SIGTERM);
    struct sigaction Sa {};
    Sa.sa_handler = OnSignal;
    Sa.sa_mask = Blocked; // no nesting: the second signal waits for the first one's jump
    sigaction(SIGINT, &Sa, nullptr);
    sigaction(SIGTERM, &Sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN); // a log over the file-size limit fails its writes, not the board
    return O.Pty ? RunPty(O) : RunUdp(O);
}
