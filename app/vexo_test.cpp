// Vexo Test: set the title, create the main window, handle messages until it closes.
#include "app/Main.h"
#include "dialogs/PortDialogs.h"
#include "vexo/Version.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

const char* const Usage = R"(Usage: vexo-test [--help] [--version] [Qt options]

Reads the four ADC inputs of a Vexo device board and sets its two PWM outputs, in one
window. "Get ADCs" reads the inputs, the two sliders set the outputs, and "Settings" edits
the link to the board: a UDP peer (address and port) or a serial port. The link and the
window's position and size are kept in the settings file vexo-test.ini.

Options:
  --help              show this help
  --version           show the version

Any other option is left to Qt, for example -platform offscreen or -display :1.
)";

} // namespace

int main(int argc, char** argv) {
    // Answered before any window or display connection exists, so that they work anywhere.
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--help") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[I], "--version") == 0) {
            std::fputs("vexo-test " VEXO_VERSION "\n", stdout);
            return 0;
        }
    }
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN); // a save over the file-size limit fails as a write error
#endif
    vexo::TApplication Application(argc, argv);
    vexo::InstallPortDialogs();
    Application.SetTitle("Vexo Test");
    Application.SetProgramName("vexo-test");
    Application.CreateForm<vexo::TMainForm>();
    return Application.Run();
}
