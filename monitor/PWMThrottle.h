#pragma once
// Paces the "set PWM" frames: at least a gap between two frames, and the newest wish always sent,
// however fast the sliders move. Times are readings of the tick counter; no clock of its own.
#include "port/LinkFacts.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace vexo {

class TPWMThrottle {
public:
    using TValues = std::pair<uint16_t, uint16_t>;

    explicit TPWMThrottle(uint32_t GapMs = PWMGapMs) : FGap(GapMs) {}

    // The values the outputs should have; a wish not yet sent is replaced.
    void Want(uint16_t Pwm1, uint16_t Pwm2) { FPending = TValues{Pwm1, Pwm2}; }
    bool Pending() const { return FPending.has_value(); }

    // The frame to send at Now, when one is waiting and the gap since the last one is over;
    // it then counts as sent at Now.
    std::optional<TValues> Due(uint32_t Now) {
        if (!FPending || WaitMs(Now) > 0)
            return std::nullopt;
        FLastSent = Now;
        FSentOnce = true;
        return std::exchange(FPending, std::nullopt);
    }

    // Milliseconds from Now until a waiting frame may go; 0 when it may go now or none waits.
    uint32_t WaitMs(uint32_t Now) const {
        if (!FPending || !FSentOnce)
            return 0;
        const uint32_t Gone = Now - FLastSent; // unsigned: right across the counter's wrap
        return Gone >= FGap ? 0 : FGap - Gone;
    }

private:
    uint32_t FGap;
    std::optional<TValues> FPending;
    bool FSentOnce = false;
    uint32_t FLastSent = 0;
};

} // namespace vexo
