#pragma once
// Paces the "set PWM" frames: at least a gap between two frames, and the newest wish always sent,
// however fast the sliders move. Times are readings of a nanosecond clock that the caller takes
// (steady_clock in the program, any numbers in tests); the throttle has no clock of its own. A
// millisecond tick would not do: two readings 50 ticks apart may be only 49.0x ms apart.
#include "port/LinkFacts.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace vexo {

class TPWMThrottle {
public:
    using TValues = std::pair<uint16_t, uint16_t>;
    using TTime = std::chrono::nanoseconds; // since any fixed origin, never going back

    explicit TPWMThrottle(TTime Gap = std::chrono::milliseconds(PWMGapMs)) : FGap(Gap) {}

    // The values the outputs should have; a wish not yet sent is replaced.
    void Want(uint16_t Pwm1, uint16_t Pwm2) { FPending = TValues{Pwm1, Pwm2}; }
    bool Pending() const { return FPending.has_value(); }

    // The frame to send at Now, when one is waiting and the gap since the last one is over;
    // it then counts as sent at Now.
    std::optional<TValues> Due(TTime Now) {
        if (!FPending || Wait(Now) > TTime::zero())
            return std::nullopt;
        SentAt(Now);
        return std::exchange(FPending, std::nullopt);
    }

    // The frame that Due gave went out at Time, after Due's Now: the gap counts from there,
    // so that the time a send takes never shortens the next gap.
    void SentAt(TTime Time) {
        FLastSent = Time;
        FSentOnce = true;
    }

    // Time from Now until a waiting frame may go; zero when it may go now or none waits.
    TTime Wait(TTime Now) const {
        if (!FPending || !FSentOnce)
            return TTime::zero();
        const TTime Gone = Now - FLastSent;
        return Gone >= FGap ? TTime::zero() : FGap - Gone;
    }

    // Wait in whole milliseconds, rounded up, for a timer: one that fires early only finds
    // the frame still waiting.
    int WaitMs(TTime Now) const {
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(Wait(Now)).count());
    }

private:
    TTime FGap;
    std::optional<TValues> FPending;
    bool FSentOnce = false;
    TTime FLastSent{};
};

} // namespace vexo
