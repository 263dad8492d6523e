/*
 * Turns each reply into one or two timed parts, counted once as waiting until its last part is
 * taken out.
 */
#include "ReplyQueue.h"

#include <algorithm>

namespace vexo::board {

bool ReplyQueue::Add(const Options& O, std::vector<uint8_t> Bytes, const sockaddr_in& To) {
    if (Waiting >= MaxWaiting)
        return false;
    ++Waiting;
    const Clock::time_point Due = FNow() + std::chrono::milliseconds(O.DelayMs);
    // With 8 bytes, SplitAt 3 gives parts of 3 and 5; SplitAt 8 leaves the reply whole, so neither
    // half is empty.
    if (O.SplitAt > 0 && static_cast<size_t>(O.SplitAt) < Bytes.size()) {
        std::vector<uint8_t> Rest(Bytes.begin() + O.SplitAt, Bytes.end());
        Bytes.resize(static_cast<size_t>(O.SplitAt));
        Parts.emplace(Due, Part{std::move(Bytes), To, false});
        Parts.emplace(Due + std::chrono::milliseconds(O.GapMs), Part{std::move(Rest), To, true});
    } else {
        Parts.emplace(Due, Part{std::move(Bytes), To, true});
    }
    return true;
}

Clock::duration ReplyQueue::Timeout(Clock::duration Otherwise) const {
    if (Parts.empty())
        return Otherwise;
    const Clock::duration Left = Parts.begin()->first - FNow();
    // An overdue part makes Left negative, which becomes zero; Otherwise must not be negative, or
    // clamp is undefined.
    return std::clamp(Left, Clock::duration::zero(), Otherwise);
}

} // namespace vexo::board
