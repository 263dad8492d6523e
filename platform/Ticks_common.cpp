#include "platform/SystemTicks_p.h"
#include "platform/Ticks.h"

namespace vexo {

uint32_t GetTickCount() {
    return detail::ActiveTickClock->Now();
}
void NapBriefly(uint32_t MaxMs) {
    detail::ActiveTickClock->Nap(MaxMs);
}
void SetTickClock(TTickClock* C) {
    detail::ActiveTickClock = C ? C : &detail::SystemTickClock();
}

} // namespace vexo
