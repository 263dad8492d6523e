#include "platform/SystemTicks_p.h"
#include "platform/Ticks.h"

namespace vexo {
namespace {

class TSystemClock final : public TTickClock {
public:
    uint32_t Now() override { return detail::SystemNowMs(); }
    void Nap(uint32_t MaxMs) override { detail::SystemNap(MaxMs); }
};

TSystemClock SystemClock;
// The clock in use. Set statically to the system clock, so that it is right before any other
// static object's start-up code may read it.
TTickClock* ActiveTickClock = &SystemClock;

} // namespace

uint32_t GetTickCount() {
    return ActiveTickClock->Now();
}
void NapBriefly(uint32_t MaxMs) {
    ActiveTickClock->Nap(MaxMs);
}
void SetTickClock(TTickClock* C) {
    ActiveTickClock = C ? C : &SystemClock;
}

} // namespace vexo
