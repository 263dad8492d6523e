// The replies that --delay and --split-at hold back, each due at its own time. Time is kept
// to the nanosecond of the steady clock: a reply never leaves earlier than its delay, where
// whole milliseconds let it leave up to one early.
#pragma once

#include "BoardCore.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <vector>

namespace vexo::board {

using Clock = std::chrono::steady_clock;

struct Part {
    std::vector<uint8_t> Bytes;
    sockaddr_in To;
    bool Last; // the reply's final part: it stops counting as waiting once this is gone
};

// Reply parts ordered by the time they are due; parts due at the same time keep the
// order they were scheduled in. Each reply keeps its own timing, whatever else waits.
class ReplyQueue {
public:
    static constexpr size_t MaxWaiting = 1024; // replies; later requests go unanswered

    // Now gives the time; tests put in a clock of their own.
    explicit ReplyQueue(std::function<Clock::time_point()> Now = Clock::now) : FNow(std::move(Now)) {}

    // Schedules Bytes (delayed and split as the options say); false when MaxWaiting replies
    // already wait.
    bool Add(const Options& O, std::vector<uint8_t> Bytes, const sockaddr_in& To);

    size_t WaitingReplies() const { return Waiting; }

    // The time until the next part is due (zero when one is), at most Otherwise.
    Clock::duration Timeout(Clock::duration Otherwise) const;

    // Hands every part that is due to Send, earliest first, while Send gives true.
    template <class F> void SendDue(F&& Send) {
        while (!Parts.empty() && Parts.begin()->first <= FNow()) {
            auto Node = Parts.extract(Parts.begin());
            if (Node.mapped().Last)
                --Waiting;
            if (!Send(Node.mapped()))
                return;
        }
    }

private:
    std::function<Clock::time_point()> FNow;
    std::multimap<Clock::time_point, Part> Parts;
    size_t Waiting = 0;
};

} // namespace vexo::board
