// vexo-board's output and its termination signals. SIGTERM and SIGINT stay blocked except
// where the simulator waits (for input, for room in its output), so that a signal always
// finds it in ppoll and its output never stops halfway through a line.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

namespace vexo::board {

// Blocks the termination signals and sets the handler that asks the loops to stop.
void InstallStopSignals();

// A termination signal has come.
bool Stopping();

// The signal mask for ppoll: the termination signals let through.
const sigset_t* WaitMask();

// Writes all of P to Fd, waiting for a slow reader; false when a termination signal came
// first or the write failed.
bool WriteAll(int Fd, const char* P, size_t N);

void Print(const std::string& Line);

// "vexo-board: Line" on standard error.
void PrintError(const std::string& Line);

// --quiet: only the first line and the summary are printed.
void SetQuiet(bool Quiet);

// Callers test Logging() first, so that --quiet costs no formatting.
bool Logging();

// Line with the local time of day, to the millisecond.
void Log(const std::string& Line);

} // namespace vexo::board
