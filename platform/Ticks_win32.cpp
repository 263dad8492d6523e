#include "platform/SystemTicks_p.h"

#include <windows.h>

namespace vexo {
namespace {

// GetTickCount is the 32-bit counter the waits were written for; it wraps every 2^32 ms.
class TSystemClock final : public TTickClock {
public:
    uint32_t Now() override { return ::GetTickCount(); }
    void Nap(uint32_t MaxMs) override {
        if (MaxMs != 0)
            Sleep(MaxMs);
    }
};

TSystemClock SystemClock;

} // namespace

TTickClock* detail::ActiveTickClock = &SystemClock;

TTickClock& detail::SystemTickClock() {
    return SystemClock;
}

} // namespace vexo
