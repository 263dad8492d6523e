// Drawn on a QPainter rather than with Qt Charts: a QLineSeries holding an hour of readings
// rebuilds its whole path on every point appended (seconds per reading), takes about 1 kB per
// reading and 150 ms per frame; even fed only the per-column envelope it needs about 30 ms a
// frame, against 2 to 5 ms here (bench/bench_traceplot).
#include "monitor/TracePlot.h"

#include "monitor/PlotTools.h"
#include "monitor/TraceGaps.h"
#include "monitor/TraceStore.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLine>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vexo {

namespace {

constexpr int64_t MaxSpanMs = int64_t{1} << 40; // about 35 years: any longer window shows everything
constexpr int64_t MaxTimeMs = int64_t{1} << 50; // keeps every sum of times and spans in range
constexpr int64_t ShortestAllMs = 1000;         // "all" of a run that has barely begun
constexpr double Padding = 0.05;                // of the value range, above and below the data
constexpr double SmallestValueRange = 10;       // counts; a flat trace still gets a few ticks
constexpr int ValueTickSpacing = 40;            // pixels between value ticks, at least
constexpr int TimeLabelGap = 24;                // pixels between time labels, at least
constexpr int WheelScrollDivisor = 10;          // one wheel notch scrolls a tenth of the view
constexpr double WheelZoomFactor = 1.25;        // one notch with Ctrl narrows the value axis so much
constexpr int ClickSlop = 4;                    // pixels a click may move and still be a click
// Fewer readings in view than a point per so many pixels of width: each gets a marker.
constexpr int PixelsPerMarkedPoint = 6;

const QColor Background(255, 255, 255);
const QColor Grid(228, 228, 228);
const QColor Frame(130, 130, 130);
const QColor Text(40, 40, 40);

// 1, 2 or 5 times a power of ten, the smallest not under Raw (and not under 1 count).
double NiceValueStep(double Raw) {
    if (!(Raw > 1))
        return 1;
    const double Power = std::pow(10.0, std::floor(std::log10(Raw)));
    for (double M : {1.0, 2.0, 5.0, 10.0})
        if (M * Power >= Raw)
            return M * Power;
    return 10 * Power;
}

// Steps that read well on a clock, in milliseconds; past an hour, whole hours.
int64_t NiceTimeStep(int64_t Raw) {
    static constexpr int64_t Steps[] = {1,      2,      5,      10,     20,      50,     100,   200,
                                        500,    1000,   2000,   5000,   10000,   15000,  30000, 60000,
                                        120000, 300000, 600000, 900000, 1800000, 3600000};
    for (int64_t S : Steps)
        if (S >= Raw)
            return S;
    const int64_t Hour = 3600000;
    return (Raw + Hour - 1) / Hour * Hour;
}

int TimeDecimals(int64_t StepMs) {
    if (StepMs % 1000 == 0)
        return 0;
    if (StepMs % 100 == 0)
        return 1;
    if (StepMs % 10 == 0)
        return 2;
    return 3;
}

int64_t FloorDiv(int64_t A, int64_t B) {
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)));
}

} // namespace

QColor TraceColour(size_t Channel) {
    // Strong on white and told apart at a glance; purple stands in for red so that no red and
    // green pair up for those who cannot tell them apart.
    static const std::array<QColor, ADCChannels> Colours{QColor(31, 119, 180), QColor(230, 120, 0),
                                                         QColor(30, 150, 60), QColor(150, 60, 190)};
    return Colours[Channel % ADCChannels];
}

struct TTracePlot::TData {
    TTraceStore Store;
    int64_t Window = 60000;
    bool Following = true;
    int64_t PausedEnd = 0, PausedSpan = 0;
    std::array<bool, ADCChannels> Visible{true, true, true, true};
    bool Dragging = false;
    int DragX = 0;
    int64_t DragEnd = 0;
    std::vector<TTraceStore::TColumn> Columns; // kept between frames, so a frame allocates nothing
    TPlotCursor Cursor;
    TTimeText TimeText;
    TLimitWatch Limits;
    TValueAxis Axis;
    // What a press of the left button began: a scroll or a click, a span to zoom into (with
    // Shift), or a move of the value axis (on its labels).
    enum class TPress { None, Plot, Span, Axis } Press = TPress::None;
    bool Moved = false;
    int PressX = 0, PressY = 0, SpanX = 0;
    int HoverX = 0; // the pointer's column, where the cursor is drawn
    std::pair<double, double> AxisAtPress;

    // Of any read, failed ones too: "all" starts with the run, not with its first good read.
    int64_t First() const { return Store.FirstTime(); }
    int64_t Last() const { return Store.LastTime(); }
    int64_t AllSpan() const { return std::max(Last() + 1 - First(), ShortestAllMs); }
    int64_t Span() const {
        if (!Following)
            return PausedSpan;
        return Window > 0 ? Window : AllSpan();
    }
    // Following, the view ends just after the newest point, or, before a whole window has
    // passed, a window after the first point.
    int64_t FollowEnd(int64_t Span) const { return std::max(Last() + 1, First() + Span); }
    int64_t End() const {
        const int64_t S = Span();
        if (Following)
            return FollowEnd(S);
        return std::clamp(PausedEnd, First() + S, FollowEnd(S));
    }
    int64_t Start() const { return End() - Span(); }

    struct TLayout {
        QRect Plot;
        double Bottom = 0, Top = 0, Step = 1; // counts
    };
    TLayout Layout(const QFontMetrics& Fm, QSize Size) const;
};

TTracePlot::TTracePlot(QWidget* Parent) : QWidget(Parent), D(std::make_unique<TData>()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
    setMouseTracking(true); // the cursor follows the pointer without a button held
}

TTracePlot::~TTracePlot() = default;

void TTracePlot::Append(uint64_t TimeMs, const TADCValues& Values) {
    const int64_t Start = D->Start(), End = D->End();
    const auto T = static_cast<int64_t>(std::min<uint64_t>(TimeMs, MaxTimeMs));
    D->Store.Append(T, Values);
    const int64_t Stored = D->Last();
    D->Limits.Add(Stored, Values);
    if (D->Following || (Stored >= Start && Stored < End)) {
        update();
        emit ViewChanged();
    }
}

void TTracePlot::AppendFailed(uint64_t TimeMs, bool TimedOut) {
    const int64_t Start = D->Start(), End = D->End();
    const auto T = static_cast<int64_t>(std::min<uint64_t>(TimeMs, MaxTimeMs));
    D->Store.AppendFailed(T, TimedOut ? TTraceStore::TKind::Timeout : TTraceStore::TKind::Error);
    D->Limits.Break();
    const int64_t Stored = D->Last();
    if (D->Following || (Stored >= Start && Stored < End)) {
        update();
        emit ViewChanged();
    }
}

void TTracePlot::SetRawLimit(size_t Reads) {
    D->Store.SetRawLimit(Reads);
}

void TTracePlot::Clear() {
    D->Store.Clear();
    D->Limits.Clear();
    D->Cursor.ClearMarkers();
    D->TimeText.OriginUtcMs.reset();
    D->PausedEnd = 0;
    update();
    emit ViewChanged();
}

size_t TTracePlot::Points() const {
    return static_cast<size_t>(D->Store.Summarise(0, D->Store.Size()).Count);
}

void TTracePlot::SetTimeWindow(uint64_t Ms) {
    D->Window = static_cast<int64_t>(std::min<uint64_t>(Ms, MaxSpanMs));
    if (!D->Following) {
        // Paused, the right edge stays; "all", as wide as everything up to now, shows it all.
        D->PausedSpan = D->Window > 0 ? D->Window : D->AllSpan();
    }
    update();
    emit ViewChanged();
}

uint64_t TTracePlot::TimeWindow() const {
    return static_cast<uint64_t>(D->Window);
}

void TTracePlot::SetTraceVisible(size_t Channel, bool Visible) {
    if (Channel >= ADCChannels || D->Visible[Channel] == Visible)
        return;
    D->Visible[Channel] = Visible;
    update();
}

bool TTracePlot::TraceVisible(size_t Channel) const {
    return Channel < ADCChannels && D->Visible[Channel];
}

void TTracePlot::SetFollowing(bool Following) {
    if (D->Following == Following)
        return;
    if (!Following) {
        D->PausedSpan = D->Span();
        D->PausedEnd = D->End();
    }
    D->Following = Following;
    update();
    emit FollowingChanged(Following);
    emit ViewChanged();
}

bool TTracePlot::Following() const {
    return D->Following;
}

void TTracePlot::ScrollBy(int64_t Ms) {
    SetFollowing(false);
    const int64_t Before = D->End();
    const int64_t Step = std::clamp(Ms, -MaxTimeMs, MaxTimeMs);
    D->PausedEnd = std::clamp(Before + Step, D->First() + D->PausedSpan, D->FollowEnd(D->PausedSpan));
    if (D->PausedEnd != Before) {
        update();
        emit ViewChanged();
    }
}

TTracePlot::TChannelStats TTracePlot::Stats(size_t Channel) const {
    TChannelStats R;
    if (Channel >= ADCChannels)
        return R;
    const TTraceStore& S = D->Store;
    const size_t Begin = S.LowerBound(D->Start());
    const size_t End = S.LowerBound(D->End(), Begin);
    const TTraceStore::TSummary Sum = S.Summarise(Begin, End);
    if (Sum.Count == 0)
        return R;
    R.Any = true;
    R.Last = Sum.Last[Channel];
    R.Min = Sum.Min[Channel];
    R.Max = Sum.Max[Channel];
    R.Mean = static_cast<double>(Sum.Sum[Channel]) / static_cast<double>(Sum.Count);
    return R;
}

int64_t TTracePlot::ViewStart() const {
    return D->Start();
}

int64_t TTracePlot::ViewEnd() const {
    return D->End();
}

TTracePlot::TData::TLayout TTracePlot::TData::Layout(const QFontMetrics& Fm, QSize Size) const {
    TLayout L;
    const int Line = Fm.height();
    const int Gap = std::max(4, Line / 3);
    // Room for the widest value label the raw range can have, so the plot does not jump
    // sideways as the scale changes.
    const int ValueLabels = Fm.horizontalAdvance("-32768");
    const int Left = Gap + Line + Gap + ValueLabels + Gap;
    const int Top = Gap + Line + Gap; // the legend
    const int Bottom = Gap + Line + Gap + Line + Gap;
    const int Right = Fm.horizontalAdvance("00000") / 2 + Gap; // half of the last time label
    L.Plot =
        QRect(Left, Top, std::max(1, Size.width() - Left - Right), std::max(1, Size.height() - Top - Bottom));

    if (Axis.Fixed) {
        L.Bottom = Axis.Fixed->first;
        L.Top = Axis.Fixed->second;
        L.Step = NiceValueStep((L.Top - L.Bottom) * ValueTickSpacing / std::max(1, L.Plot.height()));
        return L;
    }
    double Lo = 0, Hi = 0;
    bool Any = false;
    const size_t Begin = Store.LowerBound(Start());
    const size_t EndIndex = Store.LowerBound(End(), Begin);
    const TTraceStore::TSummary S = Store.Summarise(Begin, EndIndex);
    if (S.Count > 0) {
        for (size_t C = 0; C < ADCChannels; ++C) {
            if (!Visible[C])
                continue;
            Lo = Any ? std::min<double>(Lo, S.Min[C]) : S.Min[C];
            Hi = Any ? std::max<double>(Hi, S.Max[C]) : S.Max[C];
            Any = true;
        }
    }
    // A limit of a trace shown stays in view, so that its line is seen with the data.
    for (size_t C = 0; C < ADCChannels && Any; ++C) {
        if (const auto& Limit = Limits.Limit(C); Limit && Visible[C]) {
            Lo = std::min<double>(Lo, Limit->Low);
            Hi = std::max<double>(Hi, Limit->High);
        }
    }
    if (!Any) {
        Lo = INT16_MIN;
        Hi = INT16_MAX;
    }
    if (Hi - Lo < SmallestValueRange) {
        const double Mid = (Hi + Lo) / 2;
        Lo = Mid - SmallestValueRange / 2;
        Hi = Mid + SmallestValueRange / 2;
    }
    const double Pad = (Hi - Lo) * Padding;
    L.Bottom = Lo - Pad;
    L.Top = Hi + Pad;
    L.Step = NiceValueStep((L.Top - L.Bottom) * ValueTickSpacing / std::max(1, L.Plot.height()));
    return L;
}

QRect TTracePlot::PlotArea() const {
    return D->Layout(fontMetrics(), size()).Plot;
}

double TTracePlot::ValueAxisBottom() const {
    return D->Layout(fontMetrics(), size()).Bottom;
}

double TTracePlot::ValueAxisTop() const {
    return D->Layout(fontMetrics(), size()).Top;
}

QSize TTracePlot::sizeHint() const {
    return {800, 480};
}

QSize TTracePlot::minimumSizeHint() const {
    // Wide enough for the value labels and the whole legend above the plot, high enough for
    // a few value ticks.
    const QFontMetrics Fm = fontMetrics();
    const int Line = Fm.height();
    const int Legend = static_cast<int>(ADCChannels) * (Fm.horizontalAdvance("ADC4") + 2 * Line);
    return {Fm.horizontalAdvance("-32768") + 3 * Line + Legend + Fm.horizontalAdvance("00000"), Line * 12};
}

QImage TTracePlot::Picture() {
    const qreal Ratio = devicePixelRatioF();
    QImage Image(size() * Ratio, QImage::Format_RGB32);
    Image.setDevicePixelRatio(Ratio);
    QPainter P(&Image);
    P.setFont(font());
    render(&P, QPoint(), QRegion(), RenderFlags(DrawChildren));
    return Image;
}

void TTracePlot::paintEvent(QPaintEvent*) {
    QPainter P(this);
    const QFontMetrics Fm = fontMetrics();
    const TData::TLayout L = D->Layout(Fm, size());
    const QRect& Area = L.Plot;
    const int64_t Start = D->Start(), End = D->End(), Span = End - Start;
    const double Scale = (Area.height() - 1) / (L.Top - L.Bottom);
    auto Y = [&](double V) { return Area.top() + static_cast<int>(std::lround((L.Top - V) * Scale)); };
    auto X = [&](int64_t T) {
        return Area.left() + static_cast<int>(std::floor(static_cast<double>(T - Start) * Area.width() /
                                                         static_cast<double>(Span)));
    };

    P.fillRect(rect(), Background);
    D->Store.Envelope(Start, End, static_cast<size_t>(Area.width()), D->Columns);
    DrawFailureBands(P, D->Columns, Area);
    P.setPen(Text);

    // Value axis: grid lines and labels at each step, the title turned along the axis.
    const double FirstTick = std::ceil(L.Bottom / L.Step) * L.Step;
    for (double V = FirstTick; V <= L.Top; V += L.Step) {
        const int Ty = Y(V);
        P.setPen(Grid);
        P.drawLine(Area.left(), Ty, Area.right(), Ty);
        P.setPen(Text);
        const QRect Label(0, Ty - Fm.height() / 2, Area.left() - Fm.height() / 3 - 2, Fm.height());
        if (Label.top() >= 0 && Label.bottom() < height())
            P.drawText(Label, Qt::AlignRight | Qt::AlignVCenter, QString::number(V, 'f', 0));
    }
    P.save();
    P.translate(Fm.height() / 3.0, Area.center().y());
    P.rotate(-90);
    P.drawText(QRect(-Area.height() / 2, 0, Area.height(), Fm.height()), Qt::AlignCenter, tr("Counts"));
    P.restore();

    // Time axis in seconds since the start of the run, or in the time of day; the ticks fall on
    // round times of the axis's own scale.
    const TTimeText& Tt = D->TimeText;
    const int LabelWidth = Fm.horizontalAdvance(Tt.Label(End, 3)) + TimeLabelGap;
    const int64_t TStep =
        NiceTimeStep(static_cast<int64_t>(std::ceil(static_cast<double>(Span) * LabelWidth / Area.width())));
    const int Decimals = TimeDecimals(TStep);
    const int64_t AxisStart = Tt.AxisTime(Start), AxisEnd = Tt.AxisTime(End);
    for (int64_t A = (FloorDiv(AxisStart - 1, TStep) + 1) * TStep; A < AxisEnd; A += TStep) {
        const int64_t T = Tt.RunTime(A);
        const int Tx = X(T);
        P.setPen(Grid);
        P.drawLine(Tx, Area.top(), Tx, Area.bottom());
        P.setPen(Text);
        const QString S = Tt.Label(T, Decimals);
        const int W = Fm.horizontalAdvance(S);
        const QRect Label(Tx - W / 2 - 1, Area.bottom() + Fm.height() / 3, W + 2, Fm.height());
        if (Label.left() >= 0 && Label.right() < width())
            P.drawText(Label, Qt::AlignCenter, S);
    }
    P.drawText(QRect(Area.left(), height() - Fm.height() - Fm.height() / 3, Area.width(), Fm.height()),
               Qt::AlignCenter, Tt.Title());

    // The traces, broken where reads failed (TraceGaps.h).
    const TTraceMapping Map{Area, X, [&](int16_t V) { return Y(V); }};
    P.save();
    P.setClipRect(Area);
    std::vector<QLine> Lines;
    Lines.reserve(2 * D->Columns.size() + 2);
    // Two pixels of the screen on a high-density one, where one is too thin to see.
    const qreal Ratio = devicePixelRatioF();
    const bool Dense = Ratio >= 1.5 || logicalDpiY() >= 144;
    const qreal LineWidth = Ratio >= 1.5 ? std::max<qreal>(1.0, 2.0 / Ratio) : Dense ? 2.0 : 1.0;
    const TTraceStore& S = D->Store;
    const size_t ViewFrom = S.LowerBound(Start), ViewTo = S.LowerBound(End, ViewFrom);
    // Only raw good reads are dots: a failed read has no value, a kept block no single time.
    const auto InView = static_cast<size_t>(S.Summarise(ViewFrom, ViewTo).Count);
    const bool MarkPoints = ViewFrom >= S.FirstRaw() && InView > 0 &&
                            InView * PixelsPerMarkedPoint <= static_cast<size_t>(Area.width());
    for (size_t C = 0; C < ADCChannels; ++C) {
        if (!D->Visible[C])
            continue;
        TraceLines(S, D->Columns, C, Map, Lines);
        QPen Pen(TraceColour(C), LineWidth);
        Pen.setCapStyle(Qt::SquareCap);
        P.setPen(Pen);
        P.drawLines(Lines.data(), static_cast<int>(Lines.size()));
        if (MarkPoints) {
            // Few readings in view: each one is a dot, so that a line between two is not taken
            // for readings along it.
            P.setBrush(TraceColour(C));
            const int R = 2 * static_cast<int>(std::ceil(LineWidth));
            for (size_t I = ViewFrom; I < ViewTo; ++I)
                if (S.Kind(I) == TTraceStore::TKind::Good)
                    P.drawEllipse(QPoint(X(S.Time(I)), Y(S.Values(I)[C])), R, R);
            P.setBrush(Qt::NoBrush);
        }
    }
    DrawFailureTicks(P, D->Columns, Area);
    P.restore();

    P.setPen(Frame);
    P.setBrush(Qt::NoBrush);
    P.drawRect(Area.adjusted(-1, -1, 0, 0));

    // The legend above the plot, right-aligned: a swatch and the name of each trace shown.
    int Lx = Area.right();
    const int Swatch = Fm.height() * 2 / 3;
    for (size_t C = ADCChannels; C-- > 0;) {
        if (!D->Visible[C])
            continue;
        const QString Name = QString("ADC%1").arg(C + 1);
        const int W = Fm.horizontalAdvance(Name);
        Lx -= W;
        const QRect NameRect(Lx, Area.top() - Fm.height() - Fm.height() / 3, W, Fm.height());
        P.setPen(Text);
        P.drawText(NameRect, Qt::AlignLeft | Qt::AlignVCenter, Name);
        Lx -= Swatch + Fm.height() / 3;
        P.fillRect(QRect(Lx, NameRect.center().y() - Swatch / 2, Swatch, Swatch), TraceColour(C));
        Lx -= Fm.height();
    }
    PaintTools(P, Area, L.Bottom, L.Top);
}

int64_t TTracePlot::TimeAt(double Px) const {
    const QRect Area = PlotArea();
    const int64_t Start = D->Start(), Span = D->End() - Start;
    return Start + static_cast<int64_t>(std::floor((Px - Area.left()) * static_cast<double>(Span) /
                                                   std::max(1, Area.width())));
}

QString TTracePlot::ReadoutText() const {
    const auto AtHover = D->Cursor.Hover ? NearestSample(D->Store, *D->Cursor.Hover) : std::nullopt;
    return vexo::ReadoutText(D->Cursor, AtHover, D->Visible, D->TimeText);
}

void TTracePlot::ClearMarkers() {
    D->Cursor.ClearMarkers();
    update();
    emit ReadoutChanged();
}

void TTracePlot::SetValueAxis(const std::optional<std::pair<double, double>>& Axis) {
    D->Axis.Fixed = Axis;
    update();
    emit ValueAxisChanged();
}

std::optional<std::pair<double, double>> TTracePlot::FixedValueAxis() const {
    return D->Axis.Fixed;
}

void TTracePlot::ZoomTime(int64_t StartMs, int64_t EndMs) {
    if (EndMs <= StartMs)
        return;
    SetFollowing(false);
    D->PausedSpan = std::min(EndMs - StartMs, MaxSpanMs);
    D->PausedEnd = EndMs;
    update();
    emit ViewChanged();
}

void TTracePlot::SetLimit(size_t Channel, const std::optional<TRange>& Limit) {
    if (Channel >= ADCChannels || D->Limits.Limit(Channel) == Limit)
        return;
    D->Limits.SetLimit(Channel, Limit);
    D->Limits.Recount(D->Store);
    update();
    emit ViewChanged();
}

uint64_t TTracePlot::Outside(size_t Channel) const {
    return Channel < ADCChannels ? D->Limits.Outside(Channel) : 0;
}

bool TTracePlot::OutsideAtLeast(size_t Channel) const {
    return Channel < ADCChannels && D->Limits.AtLeast(Channel);
}

void TTracePlot::SetClockOrigin(std::optional<int64_t> UtcMs) {
    D->TimeText.OriginUtcMs = UtcMs;
    update();
}

void TTracePlot::SetClockTime(bool On) {
    D->TimeText.ClockTime = On;
    update();
    emit ReadoutChanged();
}

bool TTracePlot::ClockTime() const {
    return D->TimeText.ClockTime;
}

void TTracePlot::PaintTools(QPainter& P, const QRect& Area, double Bottom, double Top) {
    const int64_t Start = D->Start(), Span = D->End() - Start;
    const double Scale = (Area.height() - 1) / (Top - Bottom);
    auto Y = [&](double V) { return Area.top() + static_cast<int>(std::lround((Top - V) * Scale)); };
    auto X = [&](int64_t T) {
        return Area.left() + static_cast<int>(std::floor(static_cast<double>(T - Start) * Area.width() /
                                                         static_cast<double>(Span)));
    };
    const QFontMetrics Fm = fontMetrics();
    P.save();
    P.setClipRect(Area);

    // Limits: a dashed line at each end in the trace's colour; the reads outside them as a
    // strip per channel along the bottom edge, at least a pixel wide.
    const int Strip = std::max(3, Fm.height() / 5);
    int Row = 0;
    for (size_t C = 0; C < ADCChannels; ++C) {
        const auto& Limit = D->Limits.Limit(C);
        if (!Limit || !D->Visible[C])
            continue;
        QPen Pen(TraceColour(C), 1, Qt::DashLine);
        P.setPen(Pen);
        for (const int V : {Limit->Low, Limit->High})
            P.drawLine(Area.left(), Y(V), Area.right(), Y(V));
        // Above the marks of failed reads along the time axis (TraceGaps.h), never over them.
        const int StripTop = Area.bottom() - FailureTickHeight - Strip / 2 - (Row + 1) * Strip;
        for (const TLimitWatch::TSpan& Sp : D->Limits.Spans(C)) {
            if (Sp.To < Start || Sp.From >= Start + Span)
                continue;
            const int X0 = X(Sp.From), X1 = std::max(X(Sp.To), X0);
            P.fillRect(QRect(X0, StripTop, X1 - X0 + 1, Strip), TraceColour(C));
        }
        ++Row;
    }

    // A span being chosen with Shift and the left button: shaded.
    if (D->Press == TData::TPress::Span && D->Moved)
        P.fillRect(QRect(QPoint(std::min(D->PressX, D->SpanX), Area.top()),
                         QPoint(std::max(D->PressX, D->SpanX), Area.bottom())),
                   QColor(60, 60, 60, 40));

    // Markers A and B: a dashed line each, named at the top.
    const QColor Ink(30, 30, 30);
    for (const auto* M : {&D->Cursor.A, &D->Cursor.B}) {
        if (!*M)
            continue;
        const int Mx = X((*M)->TimeMs);
        P.setPen(QPen(Ink, 1, Qt::DashLine));
        P.drawLine(Mx, Area.top(), Mx, Area.bottom());
        P.setPen(Ink);
        P.drawText(QRect(Mx + 3, Area.top() + 2, Fm.height(), Fm.height()), Qt::AlignLeft | Qt::AlignTop,
                   M == &D->Cursor.A ? "A" : "B");
    }
    // The cursor: a solid line under the pointer.
    if (D->Cursor.Hover) {
        const int Cx = D->HoverX;
        P.setPen(QPen(QColor(90, 90, 90), 1));
        P.drawLine(Cx, Area.top(), Cx, Area.bottom());
    }

    // The readout: a box at the top left of the plot, one line per line of ReadoutText, the
    // values in the colours of their traces.
    const QStringList Lines = ReadoutText().split('\n', Qt::SkipEmptyParts);
    if (!Lines.isEmpty()) {
        int W = 0;
        for (const QString& L : Lines)
            W = std::max(W, Fm.horizontalAdvance(L));
        const int Pad = Fm.height() / 4;
        // Beside the cursor where it fits, else on its left, and the traces show through it.
        const int BoxW = W + 2 * Pad, BoxH = Fm.height() * static_cast<int>(Lines.size()) + 2 * Pad;
        const int Anchor = D->Cursor.Hover ? D->HoverX : Area.left();
        const int Bx =
            Anchor + Pad + BoxW <= Area.right() ? Anchor + Pad : std::max(Area.left(), Anchor - Pad - BoxW);
        const QRect Box(Bx, Area.top() + Fm.height() + Pad, BoxW, BoxH);
        P.fillRect(Box, QColor(255, 255, 255, 190));
        P.setPen(Frame);
        P.drawRect(Box.adjusted(0, 0, -1, -1));
        for (int I = 0; I < Lines.size(); ++I) {
            int Tx = Box.left() + Pad;
            const int Ty = Box.top() + Pad + I * Fm.height();
            for (const QString& Word : Lines[I].split(' ')) {
                const int C = Word.startsWith("ADC") ? Word.mid(3, 1).toInt() - 1 : -1;
                P.setPen(C >= 0 ? TraceColour(static_cast<size_t>(C)).darker(130) : Text);
                P.drawText(QRect(Tx, Ty, Fm.horizontalAdvance(Word), Fm.height()), Qt::AlignLeft, Word);
                Tx += Fm.horizontalAdvance(Word + ' ');
            }
        }
    }
    P.restore();
}

void TTracePlot::wheelEvent(QWheelEvent* Event) {
    const QPoint Delta = Event->angleDelta();
    // Turning away from the user, or to the left, looks back in time.
    const int Notches = (Delta.y() != 0 ? Delta.y() : Delta.x());
    if (Notches == 0) {
        Event->ignore();
        return;
    }
    const TData::TLayout L = D->Layout(fontMetrics(), size());
    // With Ctrl, or over the value labels, the wheel zooms the value axis about the value under
    // the pointer: away from the user narrows it.
    if ((Event->modifiers() & Qt::ControlModifier) || Event->position().x() < L.Plot.left()) {
        const double At = L.Top - (Event->position().y() - L.Plot.top()) * (L.Top - L.Bottom) /
                                      std::max(1, L.Plot.height() - 1);
        SetValueAxis(TValueAxis::Zoomed({L.Bottom, L.Top}, std::pow(WheelZoomFactor, Notches / 120.0), At));
        Event->accept();
        return;
    }
    const int64_t Span = D->Span();
    ScrollBy(-static_cast<int64_t>(
        std::llround(static_cast<double>(Notches) / 120.0 * static_cast<double>(Span) / WheelScrollDivisor)));
    Event->accept();
}

void TTracePlot::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(Event);
        return;
    }
    const TData::TLayout L = D->Layout(fontMetrics(), size());
    D->PressX = D->SpanX = qRound(Event->position().x());
    D->PressY = qRound(Event->position().y());
    D->Moved = false;
    if (D->PressX < L.Plot.left()) {
        D->Press = TData::TPress::Axis;
        D->AxisAtPress = {L.Bottom, L.Top};
    } else if (Event->modifiers() & Qt::ShiftModifier) {
        D->Press = TData::TPress::Span;
    } else {
        D->Press = TData::TPress::Plot;
        D->Dragging = true;
        D->DragX = D->PressX;
        D->DragEnd = D->End();
    }
    Event->accept();
}

void TTracePlot::mouseMoveEvent(QMouseEvent* Event) {
    const QRect Area = PlotArea();
    const QPoint At = Event->position().toPoint();
    const std::optional<int64_t> Hover =
        Area.contains(At) ? std::optional<int64_t>(TimeAt(Event->position().x())) : std::nullopt;
    if (Hover != D->Cursor.Hover || At.x() != D->HoverX) {
        D->Cursor.Hover = Hover;
        D->HoverX = At.x();
        update();
        emit ReadoutChanged();
    }
    if (!(Event->buttons() & Qt::LeftButton) || D->Press == TData::TPress::None) {
        D->Dragging = false;
        D->Press = TData::TPress::None;
        QWidget::mouseMoveEvent(Event);
        return;
    }
    if (std::abs(At.x() - D->PressX) + std::abs(At.y() - D->PressY) >= ClickSlop)
        D->Moved = true;
    if (!D->Moved)
        return;
    if (D->Press == TData::TPress::Axis) {
        // The counts follow the pointer, as the times do when the plot is dragged.
        const auto [Bottom, Top] = D->AxisAtPress;
        const double Counts = (At.y() - D->PressY) * (Top - Bottom) / std::max(1, Area.height() - 1);
        SetValueAxis(TValueAxis::Moved(D->AxisAtPress, Counts));
    } else if (D->Press == TData::TPress::Span) {
        D->SpanX = std::clamp(At.x(), Area.left(), Area.right() + 1);
        update();
    } else {
        const int Dx = At.x() - D->DragX;
        // The data follows the pointer: dragging to the right brings earlier times into view.
        const int Width = std::max(1, Area.width());
        const auto Ms = static_cast<int64_t>(std::llround(static_cast<double>(Dx) * D->Span() / Width));
        ScrollBy(D->DragEnd - Ms - D->End());
    }
    Event->accept();
}

void TTracePlot::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton || D->Press == TData::TPress::None) {
        QWidget::mouseReleaseEvent(Event);
        return;
    }
    const TData::TPress Press = D->Press;
    D->Press = TData::TPress::None;
    D->Dragging = false;
    if (Press == TData::TPress::Span && D->Moved && std::abs(D->SpanX - D->PressX) >= ClickSlop) {
        ZoomTime(TimeAt(std::min(D->PressX, D->SpanX)), TimeAt(std::max(D->PressX, D->SpanX)));
    } else if (Press == TData::TPress::Plot && !D->Moved && PlotArea().contains(D->PressX, D->PressY)) {
        if (const auto Sample = NearestSample(D->Store, TimeAt(D->PressX))) {
            D->Cursor.Click(*Sample);
            emit ReadoutChanged();
        }
    }
    update();
    Event->accept();
}

void TTracePlot::mouseDoubleClickEvent(QMouseEvent* Event) {
    // On the value labels: back to following the data.
    if (Event->button() == Qt::LeftButton && Event->position().x() < PlotArea().left()) {
        SetValueAxis(std::nullopt);
        Event->accept();
        return;
    }
    // Elsewhere each click of the two is a click of its own (a marker).
    mousePressEvent(Event);
}

void TTracePlot::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && (D->Cursor.A || D->Cursor.B)) {
        ClearMarkers();
        Event->accept();
        return;
    }
    if (Event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(ReadoutText());
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TTracePlot::leaveEvent(QEvent* Event) {
    if (D->Cursor.Hover) {
        D->Cursor.Hover.reset();
        update();
        emit ReadoutChanged();
    }
    QWidget::leaveEvent(Event);
}

} // namespace vexo
