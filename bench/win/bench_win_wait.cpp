// How much processor time a 200 ms wait of the port costs on Windows: the UDP wait (select),
// the serial wait (the device queue looked at once a millisecond) and Delay. Prints one line
// per kind: wall time and processor time (user + kernel) per wait.
//   bench_win_wait [--com COMn] [--rounds N]
#include "platform/Paths.h"
#include "platform/SerialApi.h"
#include "platform/Sockets.h"
#include "port/KCOMPort.h"
#include "settings/Util.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <windows.h>

using namespace vexo;

namespace {

double CpuMs() {
    FILETIME Create, Exit, Kernel, User;
    GetProcessTimes(GetCurrentProcess(), &Create, &Exit, &Kernel, &User);
    auto Ms = [](const FILETIME& F) {
        return static_cast<double>((static_cast<uint64_t>(F.dwHighDateTime) << 32) | F.dwLowDateTime) / 1e4;
    };
    return Ms(Kernel) + Ms(User);
}

double WallMs() {
    return static_cast<double>(MonotonicNs()) / 1e6;
}

void Measure(const char* What, int Rounds, const std::function<bool()>& Wait) {
    const double Wall0 = WallMs(), Cpu0 = CpuMs();
    for (int I = 0; I < Rounds; ++I)
        if (!Wait()) {
            std::printf("%-32s could not be measured\n", What);
            return;
        }
    const double Wall = (WallMs() - Wall0) / Rounds, Cpu = (CpuMs() - Cpu0) / Rounds;
    std::printf("%-32s %7.1f ms wall  %6.2f ms CPU per wait  (%4.1f %% of a core, %d waits)\n", What, Wall,
                Cpu, 100.0 * Cpu / Wall, Rounds);
}

} // namespace

int main(int Argc, char** Argv) {
    std::string Com;
    int Rounds = 10;
    for (int I = 1; I + 1 < Argc; I += 2) {
        if (std::strcmp(Argv[I], "--com") == 0)
            Com = Argv[I + 1];
        else if (std::strcmp(Argv[I], "--rounds") == 0)
            Rounds = std::atoi(Argv[I + 1]);
    }
    // A settings file of its own, beside the program, so that nothing of the user's is read.
    char Tmp[MAX_PATH + 1];
    GetTempPathA(sizeof Tmp, Tmp);
    SetExecutablePathOverride(std::string(Tmp) + "bench_win_wait.exe");

    Measure("Delay(200)", Rounds, [] {
        Delay(200);
        return true;
    });

    TCOMPort Udp(nullptr);
    Udp.Name = "COMPort1";
    Udp.IniFileName = std::string(Tmp) + "bench_win_wait_missing.ini";
    Udp.SettingsLoaded = true; // nothing is read: the link is set here
    Udp.SetUDPMode(true);
    Udp.IPAddress = "127.0.0.1";
    Udp.UDPPort = 9; // discard: nothing answers
    Udp.TimeOut = 200;
    if (Udp.Open())
        Measure("UDP Receive, no reply (200 ms)", Rounds,
                [&] { return Udp.Receive(255) == 0 && Udp.TimedOut; });

    if (!Com.empty()) {
        TCOMPort Serial(nullptr);
        Serial.Name = "COMPort1";
        Serial.IniFileName = Udp.IniFileName;
        Serial.SettingsLoaded = true;
        Serial.PortName = Com;
        Serial.BaudIndex = 8;
        Serial.ParityIndex = 0;
        Serial.StopBitsIndex = 0;
        Serial.TimeOut = 200;
        if (Serial.Open())
            Measure("serial Receive, no reply (200 ms)", Rounds,
                    [&] { return Serial.Receive(255) == 0 && Serial.TimedOut; });
        else
            std::printf("serial: %s\n", DescribeLinkFailure(Serial.LastFailure()).c_str());
    }
    return 0;
}
