// vexo-board's two links: each loop waits for requests and for the replies that are due,
// until a termination signal; then it prints what it dropped, and gives the exit status.
#pragma once

#include "BoardCore.h"

namespace vexo::board {

int RunUdp(const Options& O);
int RunPty(const Options& O);

} // namespace vexo::board
