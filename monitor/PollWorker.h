#pragma once
// The monitor's link to the board, on a thread of its own: the port's waits (a reply may take
// its whole time-out) block that thread, never the window. The thread owns its port, which has
// no settings file, so nothing there touches the settings store: the window reads the link and
// hands it over. What the thread has to tell goes to the window as calls queued on the window's
// thread; a run ended by the window is told by a shared counter, so that a read still waiting
// when Stop was pressed is dropped, not shown.
#include "client/LinkChoice.h"
#include "client/Readings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexo {

struct TPollResult {
    uint64_t Run = 0; // the run it belongs to
    TReading Reading;
    std::string Failure; // for people, when the read failed
    uint16_t Late = 0;   // late replies dropped before this read's request
};

// Reads go to the window at most this often (milliseconds), several at a time when they come
// faster: each delivery wakes the window's thread, and a hundred wake-ups a second cost more
// than the reads.
constexpr int DeliveryMs = 50;

using TPollResults = std::vector<TPollResult>;

// The PWM values asked for in this window and whether the board has them: sent, and a good read
// since, on the same link with no failed read between. The board cannot be asked what it
// drives, so before anything is asked here nothing is known.
enum class TPWMState { NotAsked, NotTaken, Taken };
struct TPWMStatus {
    TPWMState State = TPWMState::NotAsked;
    uint16_t Pwm1 = 0, Pwm2 = 0; // asked
    bool operator==(const TPWMStatus&) const = default;
};
// For people, beside the sliders.
std::string DescribePWMStatus(const TPWMStatus& Status);

// What the link's thread tells the window. Each runs on the window's thread, never after the
// TPollThread that was made with them has gone, so they may use what outlives that object.
// An empty one is not called.
struct TPollCallbacks {
    // Reads of the run the window wants now, oldest first; never empty.
    std::function<void(const TPollResults& Results)> ReadsDone;
    // A "set PWM" frame could not be sent; for people.
    std::function<void(const std::string& Text)> PWMFailed;
    // What the board has of the values asked, each time that changes.
    std::function<void(const TPWMStatus& Status)> PWMStatusChanged;
    // The port is closed, as Release asked.
    std::function<void()> Released;
    // Queues a call on the window's thread, from the link's thread. Empty: QueueOnWindowThread
    // (forms/Controls.h); tests give a window thread of their own.
    std::function<void(std::function<void()> Call)> Post;
};

// The link's thread, from the window's side. Made, called and destroyed on the window's thread;
// every call but the destructor returns at once.
class TPollThread {
public:
    explicit TPollThread(TPollCallbacks Callbacks);
    // Waits for a read in progress to end (its time-out at most), then ends the thread. Calls
    // still queued on the window's thread are dropped when they come.
    ~TPollThread();
    TPollThread(const TPollThread&) = delete;
    TPollThread& operator=(const TPollThread&) = delete;

    // Uses Link from now on; a held port is let go.
    void SetLink(const TLinkChoice& Link);
    // Starts a new run and gives its number: reads at once and then every IntervalMs.
    uint64_t Start(int IntervalMs);
    void SetInterval(int IntervalMs);
    // From now on nothing of the run that was going is wanted.
    void Stop();
    // The run whose reads are wanted; 0 when stopped.
    uint64_t CurrentRun() const { return FCurrentRun->load(); }
    // Both outputs; sent as soon as the gap since the last frame allows, and sent again when
    // the link comes back (the first good read after failed ones, a new link, a new run).
    void SetPWM(uint16_t Pwm1, uint16_t Pwm2);
    // Closes the port and keeps it closed until the next SetLink, so that another port of the
    // program may open the same device; then tells Released.
    void Release();

private:
    class TWorker;
    struct TWindowSide;
    std::shared_ptr<std::atomic<uint64_t>> FCurrentRun;
    uint64_t FLastRun = 0;
    // The callbacks and whether this object is still there, kept by every queued call.
    std::shared_ptr<TWindowSide> FWindowSide;
    std::unique_ptr<TWorker> FWorker; // and its thread
};

} // namespace vexo
