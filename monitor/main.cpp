// Vexo Monitor: the board's four ADCs drawn over time, its two PWM outputs beside them.
#include "dialogs/PortDialogs.h"
#include "monitor/MonitorForm.h"
#include "vexo/Version.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// Where the settings file is on each system (settings/ finds it there).
#ifdef _WIN32
#define VEXO_SETTINGS_FILE R"(%APPDATA%\vexo-test.ini)"
#else
#define VEXO_SETTINGS_FILE "$XDG_CONFIG_HOME/vexo-test.ini, else ~/.config/vexo-test.ini"
#endif
const char* const Usage = R"(Usage: vexo-monitor [--start]

Watches the Vexo device board: reads its four ADCs at an interval (10 ms to 10 s) and draws
them over time, with the last value, minimum, maximum and mean of each; sets the two PWM
outputs; records every read to a CSV file (the format of vexo-cli monitor --csv) and shows
such a recording again; saves the plot as a PNG picture.

The link is the one the Vexo Test window uses, stored in its settings file
()" VEXO_SETTINGS_FILE R"(); "Link..." edits it there. The
window keeps its placement, interval, time window and shown traces in the same file.

Options:
  --start     start polling as soon as the window is shown
  --help      show this text
  --version   show the version
)";
} // namespace

int main(int argc, char** argv) {
    // Answered before any window or display is needed.
    bool Start = false;
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--help") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[I], "--version") == 0) {
            std::printf("vexo-monitor %s\n", VEXO_VERSION);
            return 0;
        }
        if (std::strcmp(argv[I], "--start") == 0)
            Start = true;
    }
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN); // a save over the file-size limit fails as a write error
#endif
    vexo::TApplication Application(argc, argv);
    vexo::InstallPortDialogs();
    Application.SetTitle("Vexo Monitor");
    Application.SetProgramName("vexo-monitor");
    auto* Form = Application.CreateForm<vexo::TMonitorForm>();
    Form->StartAtShow = Start;
    return Application.Run();
}
