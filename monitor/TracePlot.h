#pragma once
// Four ADC traces over time on one plot: every read is kept raw (failed ones as their time and
// why) up to a limit and as block summaries beyond it, the drawing is decimated to the pixels
// it covers, so a day at 100 reads per second stays smooth. A failed read breaks every trace.
#include "client/Checks.h"
#include "protocol/BoardProtocol.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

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

    // The cursor and the markers: Esc clears the markers, Ctrl+C copies ReadoutText.
    QString ReadoutText() const;
    void ClearMarkers();

    // The value axis held from Bottom to Top counts, or following the data again (nothing).
    void SetValueAxis(const std::optional<std::pair<double, double>>& Axis);
    std::optional<std::pair<double, double>> FixedValueAxis() const;
    // Shows StartMs to EndMs of the run, paused there.
    void ZoomTime(int64_t StartMs, int64_t EndMs);

    // A channel's low and high limit, drawn, with the reads outside it counted and marked.
    void SetLimit(size_t Channel, const std::optional<TRange>& Limit);
    uint64_t Outside(size_t Channel) const;
    // Outside is a lower bound: part of the count is from block summaries (TLimitWatch::AtLeast).
    bool OutsideAtLeast(size_t Channel) const;

    // The wall clock at run time 0 (UTC milliseconds since 1970), and whether the time axis
    // shows the time of day from it.
    void SetClockOrigin(std::optional<int64_t> UtcMs);
    void SetClockTime(bool On);
    bool ClockTime() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The view moved or the data in it changed: statistics shown beside it are due.
    void ViewChanged();
    // A wheel turn or a drag paused the view, or SetFollowing changed it.
    void FollowingChanged(bool Following);
    // The value axis was zoomed, moved or given back to the data by the mouse or SetValueAxis.
    void ValueAxisChanged();
    void ReadoutChanged();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void PaintTools(QPainter& P, const QRect& Area, double Bottom, double Top);
    int64_t TimeAt(double X) const;
    struct TData;
    std::unique_ptr<TData> D;
};

} // namespace vexo
