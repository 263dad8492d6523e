#pragma once
// Four ADC traces over time on one plot: every read is kept raw (failed ones as their time and
// why) up to a limit and as block summaries beyond it, the drawing is decimated to the pixels
// it covers, so a day at 100 reads per second stays smooth. A failed read breaks every trace.
#include "protocol/BoardProtocol.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

namespace vexo {

// The colour of each trace, ADC1 to ADC4, for the plot and its legend.
QColor TraceColour(size_t Channel);

class TTracePlot : public QWidget {
    Q_OBJECT
public:
    explicit TTracePlot(QWidget* Parent = nullptr);
    ~TTracePlot() override;

    // A successful read at TimeMs since the start of the run; times never go back.
    void Append(uint64_t TimeMs, const TADCValues& Values);
    // A read that failed at TimeMs: a gap in every trace, marked on the time axis.
    void AppendFailed(uint64_t TimeMs, bool TimedOut);
    // Reads whose raw values are kept at least; older ones leave only their summaries.
    void SetRawLimit(size_t Reads);
    // Forgets every point (a new run).
    void Clear();
    // Good reads taken in since the last Clear; failed ones are not points.
    size_t Points() const;

    // The span of time shown, in milliseconds; 0 shows everything.
    void SetTimeWindow(uint64_t Ms);
    uint64_t TimeWindow() const;

    void SetTraceVisible(size_t Channel, bool Visible);
    bool TraceVisible(size_t Channel) const;

    // Following, the view ends at the newest point. Paused, it stays where it is while points
    // keep coming, and can be scrolled back and forth (mouse wheel, drag, or ScrollBy).
    void SetFollowing(bool Following);
    bool Following() const;
    void ScrollBy(int64_t Ms);

    struct TChannelStats {
        bool Any = false; // no point in view: the rest means nothing
        int16_t Last = 0, Min = 0, Max = 0;
        double Mean = 0;
    };
    // Over the time shown; Last is the newest point in view.
    TChannelStats Stats(size_t Channel) const;

    // The plot as drawn now, at its size.
    QImage Picture();

    // The times shown, in milliseconds since the start of the run: from ViewStart up to, not
    // including, ViewEnd.
    int64_t ViewStart() const;
    int64_t ViewEnd() const;
    // Where the traces are drawn, in the widget's coordinates, and the counts at the bottom
    // and the top edge of that area.
    QRect PlotArea() const;
    double ValueAxisBottom() const;
    double ValueAxisTop() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The view moved or the data in it changed: statistics shown beside it are due.
    void ViewChanged();
    // A wheel turn or a drag paused the view, or SetFollowing changed it.
    void FollowingChanged(bool Following);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    struct TData;
    std::unique_ptr<TData> D;
};

} // namespace vexo
