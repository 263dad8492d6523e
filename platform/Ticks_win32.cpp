#include "platform/SystemTicks_p.h"

#include <windows.h>

namespace vexo::detail {

// GetTickCount is the 32-bit counter the waits were written for; it wraps every 2^32 ms.
uint32_t SystemNowMs() {
    return ::GetTickCount();
}

void SystemNap(uint32_t MaxMs) {
    if (MaxMs != 0)
        Sleep(MaxMs);
}

} // namespace vexo::detail
