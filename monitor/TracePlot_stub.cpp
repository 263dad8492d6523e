// A stand-in for the trace plot until its own implementation is in: keeps every point, draws
// plain lines over the time shown, and gives the statistics of that span.
#include "monitor/TracePlot.h"

#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <vector>

namespace vexo {

QColor TraceColour(size_t Channel) {
    static const QColor Colours[ADCChannels] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                                QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e)};
    // The remainder keeps the index inside the table, so channel numbers past the last reuse
    // colours: with four channels, 5 gets the colour of 1.
    return Colours[Channel % ADCChannels];
}

struct TTracePlot::TData {
    struct TPoint {
        uint64_t TimeMs;
        TADCValues Values;
    };
    std::vector<TPoint> Points;
    // Milliseconds shown; 0 means everything from time 0.
    uint64_t Window = 60000;
    bool Visible[ADCChannels] = {true, true, true, true};
    bool Following = true;
    uint64_t EndMs = 0; // the end of the view while paused

    // While following, the end is the newest point's time; while paused, it is the stored EndMs.
    // Without points it is 0 in both modes.
    uint64_t ViewEnd() const {
        if (Following || Points.empty())
            return Points.empty() ? 0 : Points.back().TimeMs;
        return EndMs;
    }
    uint64_t ViewStart() const {
        const uint64_t End = ViewEnd();
        // The comparison comes before the subtraction because the times are unsigned: an end of
        // 15000 with a window of 60000 would wrap to a huge start, so it gives 0.
        return Window == 0 || End < Window ? 0 : End - Window;
    }
};

TTracePlot::TTracePlot(QWidget* Parent) : QWidget(Parent), D(std::make_unique<TData>()) {
    setMinimumSize(200, 120);
}
TTracePlot::~TTracePlot() = default;

void TTracePlot::Append(uint64_t TimeMs, const TADCValues& Values) {
    D->Points.push_back({TimeMs, Values});
    update();
    emit ViewChanged();
}
void TTracePlot::Clear() {
    D->Points.clear();
    D->EndMs = 0;
    update();
    emit ViewChanged();
}
size_t TTracePlot::Points() const {
    return D->Points.size();
}
void TTracePlot::SetTimeWindow(uint64_t Ms) {
    D->Window = Ms;
    update();
    emit ViewChanged();
}
uint64_t TTracePlot::TimeWindow() const {
    return D->Window;
}
void TTracePlot::SetTraceVisible(size_t Channel, bool Visible) {
    D->Visible[Channel] = Visible;
    update();
}
bool TTracePlot::TraceVisible(size_t Channel) const {
    return D->Visible[Channel];
}
void TTracePlot::SetFollowing(bool Following) {
    if (!Following)
        D->EndMs = D->ViewEnd();
    D->Following = Following;
    update();
    emit ViewChanged();
}
bool TTracePlot::Following() const {
    return D->Following;
}
void TTracePlot::ScrollBy(int64_t Ms) {
    if (D->Following)
        return;
    // Signed arithmetic lets a step back pass zero and be clamped: 500 - 1000 gives an end of 0,
    // not a wrapped value.
    const int64_t End = static_cast<int64_t>(D->EndMs) + Ms;
    D->EndMs = static_cast<uint64_t>(std::max<int64_t>(0, End));
    update();
    emit ViewChanged();
}

TTracePlot::TChannelStats TTracePlot::Stats(size_t Channel) const {
    TChannelStats S;
    const uint64_t From = D->ViewStart(), To = D->ViewEnd();
    double Sum = 0;
    size_t N = 0;
    for (const auto& P : D->Points) {
        // Both ends of the view count, as in paintEvent, so the figures cover the points drawn.
        if (P.TimeMs < From || P.TimeMs > To)
            continue;
        const int16_t V = P.Values[Channel];
        // The first point in view seeds Min and Max, so no starting value of theirs can take part.
        S.Min = N == 0 ? V : std::min(S.Min, V);
        S.Max = N == 0 ? V : std::max(S.Max, V);
        S.Last = V;
        Sum += V;
        ++N;
    }
    S.Any = N > 0;
    S.Mean = N ? Sum / static_cast<double>(N) : 0;
    return S;
}

QImage TTracePlot::Picture() {
    QImage Image(size(), QImage::Format_ARGB32);
    Image.fill(Qt::white);
    render(&Image);
    return Image;
}

void TTracePlot::paintEvent(QPaintEvent*) {
    QPainter P(this);
    P.fillRect(rect(), Qt::white);
    P.setPen(Qt::gray);
    P.drawRect(rect().adjusted(0, 0, -1, -1));
    // To stays at least 1 ms past From, so with Window 0 the division by Span below is never by
    // zero.
    const uint64_t From = D->ViewStart(), To = std::max(D->ViewEnd(), From + 1);
    const double Span = static_cast<double>(D->Window ? D->Window : To - From);
    for (size_t C = 0; C < ADCChannels; ++C) {
        if (!D->Visible[C])
            continue;
        QPolygonF Line;
        for (const auto& Pt : D->Points) {
            if (Pt.TimeMs < From || Pt.TimeMs > To)
                continue;
            // Time is measured back from the right edge. With a 60000 ms window and a width of
            // 601, a point 30000 ms before To lands at 600 - 0.5 * 600 = 300.
            const double X = width() - 1 - static_cast<double>(To - Pt.TimeMs) / Span * (width() - 1);
            // 0 lies on the bottom row and 1023 on the top one, as y grows downwards.
            const double Y = height() - 1 - (Pt.Values[C] + 0.0) / 1023.0 * (height() - 1);
            Line << QPointF(X, Y);
        }
        P.setPen(QPen(TraceColour(C), 0));
        P.drawPolyline(Line);
    }
}

void TTracePlot::wheelEvent(QWheelEvent* Event) {
    // Rolling up goes back one second; ScrollBy ignores it while following.
    ScrollBy(Event->angleDelta().y() > 0 ? -1000 : 1000);
}
void TTracePlot::mousePressEvent(QMouseEvent*) {}
void TTracePlot::mouseMoveEvent(QMouseEvent*) {}

} // namespace vexo
