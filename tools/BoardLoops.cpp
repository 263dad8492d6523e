#include "BoardLoops_p.h"

#include "Console_p.h"
#include "PtyLine_p.h"
#include "ReplyQueue.h"
#include "protocol/BoardProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vexo::board {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds FrameGap{100};      // a serial frame whose bytes stop for this long is malformed
constexpr milliseconds NoWatchRecheck{20}; // how often an unheld pty is looked at when inotify is missing
constexpr milliseconds IdleWait{1000};     // the longest wait when nothing is due

// The board's own clock, for ADC3's ramp: milliseconds of the steady clock.
uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

// What the simulator did not deliver, for the log and the summary at exit.
struct Dropped {
    uint64_t QueueFull = 0;  // replies: too many were waiting
    uint64_t PortClosed = 0; // bytes: no program held the pseudo-terminal
    uint64_t LineFull = 0;   // bytes: the reader did not keep up (or the send failed)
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
                    Log(Prefix() + "  get ADCs, not answered: " + std::to_string(ReplyQueue::MaxWaiting) +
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

    // Hands the parts that are due to Send; a termination signal stops a long run of them.
    template <class F> void SendDue(F&& Send) {
        Queue.SendDue([&](const Part& P) {
            Send(P);
            return !Stopping();
        });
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
        // A signal has stopped the loop by now, so WriteAll would refuse; a reader that
        // stopped reading gets a short grace, cut short by another signal, and then nothing.
        pollfd P{1, POLLOUT, 0};
        const timespec Grace{0, 500 * 1000 * 1000};
        if (ppoll(&P, 1, &Grace, WaitMask()) == 1 && (P.revents & POLLOUT))
            (void)!write(1, S.data(), S.size());
    }

    const Options& Opt;
    ReplyQueue Queue;
    Dropped Drops;

private:
    BoardCore Core;
};

// Waits for one of Fds or the timeout; a termination signal ends the wait at once. The
// timeout is kept to the nanosecond, so the wait never ends before a reply is due.
void Wait(pollfd* Fds, nfds_t N, Clock::duration Timeout) {
    const auto Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Timeout).count();
    const timespec T{static_cast<time_t>(Ns / 1000000000), static_cast<long>(Ns % 1000000000)};
    if (ppoll(Fds, N, &T, WaitMask()) < 0)
        for (nfds_t I = 0; I < N; ++I)
            Fds[I].revents = 0;
}

} // namespace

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
    while (!Stopping()) {
        pollfd P{Sock, POLLIN, 0};
        Wait(&P, 1, B.Queue.Timeout(IdleWait));
        B.SendDue([&](const Part& Rp) {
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

int RunPty(const Options& O) {
    PtyLine Line;
    if (!Line.Create()) {
        PrintError("cannot create a pseudo-terminal: " + std::string(std::strerror(errno)));
        return 1;
    }
    Print("vexo-board: serial device " + Line.Path + "\n");

    Board B(O);
    std::vector<uint8_t> Frame;
    Clock::time_point LastByte{};
    bool Held = false;
    const sockaddr_in Nowhere{};
    auto SendDue = [&] {
        B.SendDue([&](const Part& Rp) {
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
    while (!Stopping()) {
        pollfd P[2] = {{Held ? Line.Master : -1, POLLIN, 0}, {Line.Watch, POLLIN, 0}};
        Clock::duration Timeout = B.Queue.Timeout(IdleWait);
        if (!Frame.empty())
            Timeout = std::min<Clock::duration>(Timeout, FrameGap);
        if (!Held && Line.Watch < 0)
            Timeout = std::min<Clock::duration>(Timeout, NoWatchRecheck);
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
        while (!Stopping() && (N = read(Line.Master, Buf, sizeof Buf)) > 0) {
            LastByte = Clock::now();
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
        if (!Frame.empty() && Clock::now() - LastByte >= FrameGap) {
            B.Handle(Frame.data(), Frame.size(), Nowhere, std::string()); // unfinished: reported as malformed
            Frame.clear();
        }
    }
    B.Summary();
    return 0;
}

} // namespace vexo::board
