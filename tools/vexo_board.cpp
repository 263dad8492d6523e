// vexo-board: a stand-in for the Vexo device board, so that the tool and its tests can work
// without hardware. It answers "get ADCs" (0x0A) with four signed 16-bit little-endian values
// and takes "set PWM" (0x0B, PWM1, PWM2), over UDP or over a pseudo-terminal. The options and
// the answers are BoardCore's, the held-back replies ReplyQueue's, the pseudo-terminal
// PtyLine's, the two links' loops BoardLoops'.
#include "BoardCore.h"
#include "BoardLoops_p.h"
#include "Console_p.h"

#include <csignal>
#include <string>

namespace {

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

} // namespace

int main(int Argc, char** Argv) {
    const vexo::board::Options O = vexo::board::ParseOptions(Argc, Argv, Usage.c_str(), true);
    vexo::board::SetQuiet(O.Quiet);
    vexo::board::InstallStopSignals();
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN); // a log over the file-size limit fails its writes, not the board
    return O.Pty ? vexo::board::RunPty(O) : vexo::board::RunUdp(O);
}
