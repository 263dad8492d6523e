// The port against the board simulator: 10,000 "get ADCs" exchanges through TCOMPort and
// through a plain socket client in the same run, and what a Receive costs while it waits out
// its TimeOut with nothing coming.
#include "port/KCOMPort.h"

#include "bench/Clocks.h"
#include "bench/ConfigHome.h"
#include "harness/BoardProcess.h"
#include "platform/Paths.h"
#include "platform/Sockets.h"
#include "protocol/BoardProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace vexo;

namespace {

// Split over the 20 blocks, this gives each client 500 exchanges per turn.
constexpr int Exchanges = 10000;
constexpr int Blocks = 20; // the two clients take turns, so machine noise hits both alike

// Takes V by value, so sorting leaves the caller's samples in order. The index is cut to a whole
// number: P = 0.99 over 10,000 samples gives 9899, and P = 0.5 over 10 gives 4, the lower middle
// one. V must not be empty, and P must lie between 0 and 1.
double Percentile(std::vector<double> V, double P) {
    std::sort(V.begin(), V.end());
    return V[static_cast<size_t>(P * static_cast<double>(V.size() - 1))];
}

// The yardstick for TCOMPort: the same request over a bare UDP socket, which the struct opens and
// closes itself.
struct RawClient {
    int Sock;
    sockaddr_in To{};
    explicit RawClient(uint16_t Port) : Sock(socket(AF_INET, SOCK_DGRAM, 0)) {
        To.sin_family = AF_INET;
        To.sin_port = htons(Port);
        To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~RawClient() { close(Sock); }
    // Returns the reply's length, 0 when nothing came within 200 ms, or -1 when recv fails. The
    // caller compares it with ADCReplyLength, so each of these misses counts as one failure.
    int Exchange() {
        const uint8_t Cmd = cmdGetADCs;
        sendto(Sock, &Cmd, GetADCsLength, 0, reinterpret_cast<sockaddr*>(&To), sizeof To);
        pollfd P{Sock, POLLIN, 0};
        if (poll(&P, 1, 200) <= 0)
            return 0;
        uint8_t Buf[255];
        return static_cast<int>(recv(Sock, Buf, sizeof Buf, 0));
    }
};

// Receive with nothing coming, Runs times: it must sleep in the kernel, not spin, and end on time.
void ReportQuietWait(TCOMPort& Port, const char* What) {
    std::vector<double> CpuShare, Late;
    for (int I = 0; I < 10; ++I) {
        const uint64_t W0 = MonotonicNs(), C0 = bench::ThreadCpuNs();
        Port.Receive(255);
        const uint64_t W1 = MonotonicNs(), C1 = bench::ThreadCpuNs();
        // Both differences are in nanoseconds, so the units cancel: 1 ms of processor time in a
        // 100 ms wait gives 1 %.
        CpuShare.push_back(100.0 * static_cast<double>(C1 - C0) / static_cast<double>(W1 - W0));
        // Milliseconds past the deadline: a wait of 100.8 ms against a TimeOut of 100 gives +0.8,
        // and a negative figure means that Receive ended early.
        Late.push_back(static_cast<double>(W1 - W0) / 1e6 - Port.TimeOut);
    }
    std::printf("%s Receive waiting out TimeOut %u ms with nothing coming, 10 times:\n", What, Port.TimeOut);
    std::printf("  CPU time median %.3f%% of the wait, max %.3f%% (target <= 2%%)\n",
                Percentile(CpuShare, 0.5), Percentile(CpuShare, 1.0));
    std::printf("  end past TimeOut: min %+.3f ms, median %+.3f ms, max %+.3f ms (target 0 to +3 ms)\n",
                Percentile(Late, 0.0), Percentile(Late, 0.5), Percentile(Late, 1.0));
}

} // namespace

int main() {
    // Comes first so that XDG_CONFIG_HOME is set before any port looks for its settings, and so
    // that the folder is removed after everything else here is destroyed.
    const bench::ConfigHome Home;
    const std::string& Dir = Home.Path();
    // Gives the program the name vexo-test, matching the vexo-test.ini that is written before each
    // Open below.
    SetExecutablePathOverride("/bench/vexo-test");

    // Port 0 lets the system choose a free port, and Board.Port() then tells which one to write
    // into the settings.
    harness::BoardProcess Board({"--udp", "127.0.0.1:0", "--quiet"});
    std::ofstream(Dir + "/vexo-test.ini", std::ios::binary) << harness::LoopbackIni(Board.Port());

    TCOMPort Port(nullptr);
    // The name ties the port to its settings: the serial case below writes its keys with the
    // prefix COMPORT1_.
    Port.Name = "COMPort1";
    if (!Port.Open()) {
        std::fprintf(stderr, "cannot open the port\n");
        return 1;
    }
    RawClient Raw(Board.Port());

    std::vector<double> Ours, Plain;
    int Failures = 0;
    for (int B = 0; B < Blocks; ++B) {
        for (int I = 0; I < Exchanges / Blocks; ++I) {
            const uint64_t T0 = MonotonicNs();
            Port.TxBuffer[0] = cmdGetADCs;
            Port.Send(GetADCsLength);
            // The comparison adds 1 for a reply of the wrong length or none. Such an exchange
            // still goes into the timings, so a timeout shows in the p99.
            Failures += Port.Receive(255) != ADCReplyLength;
            Ours.push_back(static_cast<double>(MonotonicNs() - T0) / 1000.0);
        }
        for (int I = 0; I < Exchanges / Blocks; ++I) {
            const uint64_t T0 = MonotonicNs();
            Failures += Raw.Exchange() != static_cast<int>(ADCReplyLength);
            Plain.push_back(static_cast<double>(MonotonicNs() - T0) / 1000.0);
        }
    }
    const double OurMedian = Percentile(Ours, 0.5), PlainMedian = Percentile(Plain, 0.5);
    std::printf("get ADCs exchanges: %d each, %d failed\n", Exchanges, Failures);
    std::printf("  TCOMPort      median %7.1f us   p99 %7.1f us\n", OurMedian, Percentile(Ours, 0.99));
    std::printf("  plain socket  median %7.1f us   p99 %7.1f us\n", PlainMedian, Percentile(Plain, 0.99));
    std::printf("  median ratio TCOMPort/plain %.2f (target <= 1.05)\n", OurMedian / PlainMedian);

    harness::BoardProcess Silent({"--udp", "127.0.0.1:0", "--no-reply", "--quiet"});
    // The first port is closed before the shared settings file is rewritten for the silent board;
    // a new port object then opens with the new contents.
    Port.Close();
    std::ofstream(Dir + "/vexo-test.ini", std::ios::binary) << harness::LoopbackIni(Silent.Port());
    TCOMPort Quiet(nullptr);
    Quiet.Name = "COMPort1";
    Quiet.Open();
    ReportQuietWait(Quiet, "UDP");

    // The same over a quiet pseudo-terminal, and how late the quiet time ends a serial reply.
    const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave side cannot be opened until grantpt and unlockpt have run, so both come before its
    // path goes into the settings.
    grantpt(Master);
    unlockpt(Master);
    std::ofstream(Dir + "/vexo-test.ini", std::ios::binary)
        << "[DEFAULT]\r\nCOMPORT1_PORT=" << ptsname(Master) << "\r\nCOMPORT1_PARITY=0\r\n";
    TCOMPort Serial(nullptr);
    Serial.Name = "COMPort1";
    if (!Serial.Open()) {
        std::fprintf(stderr, "cannot open the pseudo-terminal\n");
        return 1;
    }
    ReportQuietWait(Serial, "serial");
    std::vector<double> QuietLate, QuietCpu;
    // Four channels of two bytes each make the 8 bytes that the report below speaks of.
    const TADCReply Reply = EncodeADCReply({1, 2, 3, 4});
    for (int I = 0; I < 20; ++I) {
        // The whole reply is written before the clock starts, so what Receive spends is nearly all
        // the quiet time that ends a serial reply, not the time of the bytes arriving.
        if (write(Master, Reply.data(), Reply.size()) != static_cast<ssize_t>(Reply.size()))
            return 1;
        const uint64_t W0 = MonotonicNs(), C0 = bench::ThreadCpuNs();
        const uint16_t Got = Serial.Receive(255);
        const uint64_t W1 = MonotonicNs(), C1 = bench::ThreadCpuNs();
        if (Got != ADCReplyLength)
            std::fprintf(stderr, "short reply: %u\n", Got);
        // Measured against ShortTimeOut, not TimeOut, because bytes have arrived and it is the
        // silence after them that ends the wait.
        QuietLate.push_back(static_cast<double>(W1 - W0) / 1e6 - Serial.ShortTimeOut);
        QuietCpu.push_back(100.0 * static_cast<double>(C1 - C0) / static_cast<double>(W1 - W0));
    }
    std::printf("serial reply of 8 bytes ended by ShortTimeOut %u ms of quiet, 20 times:\n",
                Serial.ShortTimeOut);
    std::printf(
        "  end past the quiet time: min %+.3f ms, median %+.3f ms, max %+.3f ms (target 0 to +3 ms)\n",
        Percentile(QuietLate, 0.0), Percentile(QuietLate, 0.5), Percentile(QuietLate, 1.0));
    std::printf("  CPU time median %.3f%% of the wait, max %.3f%% (target <= 0.5%%)\n",
                Percentile(QuietCpu, 0.5), Percentile(QuietCpu, 1.0));
    // The port lets go of the slave side before the master closes, so it never holds a terminal
    // that has hung up.
    Serial.Close();
    close(Master);
    return 0;
}
