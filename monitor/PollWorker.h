#pragma once
// The monitor's link to the board, on a thread of its own: the port's waits (a reply may take
// its whole time-out) block this thread, never the window. The worker owns its port, which has
// no settings file, so nothing here touches the settings store: the window reads the link and
// hands it over. Reads come back as signals; a run ended by the window is told by a shared
// counter, so that a read still waiting when Stop was pressed is dropped, not shown.
#include "client/BoardClient.h"
#include "client/LinkChoice.h"
#include "client/Readings.h"
#include "monitor/MonitorSettings.h"
#include "monitor/PWMThrottle.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QTimer;

namespace vexo {

class TCOMPort;

struct TPollResult {
    uint64_t Run = 0; // the run it belongs to
    TReading Reading;
    QString Failure;   // for people, when the read failed
    uint16_t Late = 0; // late replies dropped before this read's request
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
QString DescribePWMStatus(const TPWMStatus& Status);

class TPollWorker : public QObject {
    Q_OBJECT
public:
    // CurrentRun is the run the window wants; 0 means none. Shared with the window.
    explicit TPollWorker(std::shared_ptr<std::atomic<uint64_t>> CurrentRun);
    ~TPollWorker() override;

    // Each of these is called on the worker's thread (queued from the window).
    // Uses Link from now on; a held port is let go.
    void SetLink(const TLinkChoice& Link);
    // Reads at once and then every IntervalMs until CurrentRun is no longer Run.
    void Start(uint64_t Run, int IntervalMs);
    void SetInterval(int IntervalMs);
    void Stop();
    // Both outputs; sent as soon as the gap since the last frame allows, and sent again when
    // the link comes back (the first good read after failed ones, a new link, a new run).
    void SetPWM(uint16_t Pwm1, uint16_t Pwm2);
    // Closes the port and keeps it closed until the next SetLink, so that another port of the
    // program may open the same device; then tells Released.
    void Release();

signals:
    // Reads of one run, oldest first.
    void ReadsDone(const vexo::TPollResults& Results);
    void PWMSent(quint16 Pwm1, quint16 Pwm2);
    void PWMFailed(const QString& Text);
    // What the board has of the values asked, each time that changes.
    void PWMStatusChanged(const vexo::TPWMStatus& Status);
    void Released();

private:
    void Poll();
    void Deliver();
    void SendPWM();
    // Whatever the board had may be gone: the asked values go again, and count as taken after
    // the next good read that follows their frame.
    void ResendAsked();
    void ReadOutcome(bool Good);
    void SetStatus(TPWMState State);

    std::shared_ptr<std::atomic<uint64_t>> FCurrentRun;
    std::unique_ptr<TCOMPort> FPort;
    TLinkChoice FLink;
    // The late-reply window is the link's time-out, as in vexo-cli by default.
    TADCReader FReader{0};
    bool FHasLink = false;
    bool FHeld = false;
    uint64_t FRun = 0;
    QElapsedTimer FRunClock; // the run's time, for the readings
    QTimer* FPollTimer;
    QTimer* FPWMTimer;
    QTimer* FDeliveryTimer;
    TPollResults FUndelivered;
    TPWMThrottle FThrottle;
    TPWMStatus FStatus;
    bool FSentAsked = false; // the asked values went out, no failed read since
    bool FLinkDoubt = true;  // the last read failed, or none was made on this link yet
};

// The worker's thread and the worker on it, from the window's side. Every call returns at once.
class TPollThread {
public:
    TPollThread();
    // Waits for a read in progress to end (its time-out at most), then ends the thread.
    ~TPollThread();
    TPollThread(const TPollThread&) = delete;
    TPollThread& operator=(const TPollThread&) = delete;

    TPollWorker* Worker() const { return FWorker; }
    void SetLink(const TLinkChoice& Link);
    // Starts a new run and gives its number.
    uint64_t Start(int IntervalMs);
    void SetInterval(int IntervalMs);
    // From now on nothing of the run that was going is wanted.
    void Stop();
    uint64_t CurrentRun() const { return FCurrentRun->load(); }
    void SetPWM(uint16_t Pwm1, uint16_t Pwm2);
    void Release();

private:
    std::shared_ptr<std::atomic<uint64_t>> FCurrentRun;
    uint64_t FLastRun = 0;
    QThread FThread;
    TPollWorker* FWorker;
};

} // namespace vexo

Q_DECLARE_METATYPE(vexo::TPollResult)
Q_DECLARE_METATYPE(vexo::TPollResults)
Q_DECLARE_METATYPE(vexo::TLinkChoice)
Q_DECLARE_METATYPE(vexo::TPWMStatus)
