#pragma once
// For the tick sources only: each system file provides its clock; Ticks_common.cpp reads
// whichever clock is in use.
#include "platform/Ticks.h"

namespace vexo::detail {

TTickClock& SystemTickClock();

// The clock in use. Set statically to the system clock, so that it is right before any
// other static object's start-up code may read it.
extern TTickClock* ActiveTickClock;

} // namespace vexo::detail
