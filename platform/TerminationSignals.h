#pragma once
// The termination requests of the session and the terminal (SIGTERM, SIGINT, SIGHUP), turned
// from signals into input on a descriptor, so that an event loop can act on them at its own
// pace and outside a signal handler.
#include <cstdint>

namespace vexo {

// Catches the three signals; each one then makes the descriptor given here readable. The same
// descriptor every time; -1 when it cannot be made (the signals are then left as they were).
// On Windows the console's Ctrl+C, Ctrl+Break and close are the requests (SIGINT, SIGINT and
// SIGTERM), and the "descriptor" is an event handle that each one sets.
int CatchTerminationSignals();
// Gives the three signals their default action back; the descriptor stays.
void ReleaseTerminationSignals();
// Takes every signal waiting on the descriptor without blocking: the last one that came, or 0
// when none was waiting.
int TakeTerminationSignal();
// Waits at most Ms milliseconds for a request on the descriptor given above (or, for -1, only
// waits); true when one came, and then it has been taken.
bool TerminationRequestWithin(int Descriptor, uint64_t Ms);

} // namespace vexo
