// Drawn on a QPainter rather than with Qt Charts: a QLineSeries holding an hour of readings
// rebuilds its whole path on every point appended (seconds per reading), takes about 1 kB per
// reading and 150 ms per frame; even fed only the per-column envelope it needs about 30 ms a
// frame, against 2 to 5 ms here (bench/bench_traceplot).
#include "monitor/TracePlot.h"

#include "monitor/TraceGaps.h"
#include "monitor/TraceStore.h"

#include <QFontMetrics>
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

QString TimeLabel(int64_t Ms, int Decimals) {
    return QString::number(static_cast<double>(Ms) / 1000.0, 'f', Decimals);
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
}

TTracePlot::~TTracePlot() = default;

void TTracePlot::Append(uint64_t TimeMs, const TADCValues& Values) {
    const int64_t Start = D->Start(), End = D->End();
    const auto T = static_cast<int64_t>(std::min<uint64_t>(TimeMs, MaxTimeMs));
    D->Store.Append(T, Values);
    const int64_t Stored = D->Last();
    if (D->Following || (Stored >= Start && Stored < End)) {
        update();
        emit ViewChanged();
    }
}

void TTracePlot::AppendFailed(uint64_t TimeMs, bool TimedOut) {
    const int64_t Start = D->Start(), End = D->End();
    const auto T = static_cast<int64_t>(std::min<uint64_t>(TimeMs, MaxTimeMs));
    D->Store.AppendFailed(T, TimedOut ? TTraceStore::TKind::Timeout : TTraceStore::TKind::Error);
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

    // Time axis in seconds since the start of the run.
    const int LabelWidth = Fm.horizontalAdvance(TimeLabel(End, 3)) + TimeLabelGap;
    const int64_t TStep =
        NiceTimeStep(static_cast<int64_t>(std::ceil(static_cast<double>(Span) * LabelWidth / Area.width())));
    const int Decimals = TimeDecimals(TStep);
    for (int64_t T = (FloorDiv(Start - 1, TStep) + 1) * TStep; T < End; T += TStep) {
        const int Tx = X(T);
        P.setPen(Grid);
        P.drawLine(Tx, Area.top(), Tx, Area.bottom());
        P.setPen(Text);
        const QString S = TimeLabel(T, Decimals);
        const int W = Fm.horizontalAdvance(S);
        const QRect Label(Tx - W / 2 - 1, Area.bottom() + Fm.height() / 3, W + 2, Fm.height());
        if (Label.left() >= 0 && Label.right() < width())
            P.drawText(Label, Qt::AlignCenter, S);
    }
    P.drawText(QRect(Area.left(), height() - Fm.height() - Fm.height() / 3, Area.width(), Fm.height()),
               Qt::AlignCenter, tr("Time (s)"));

    // The traces, broken where reads failed (TraceGaps.h).
    const TTraceMapping Map{Area, X, [&](int16_t V) { return Y(V); }};
    P.save();
    P.setClipRect(Area);
    std::vector<QLine> Lines;
    Lines.reserve(2 * D->Columns.size() + 2);
    for (size_t C = 0; C < ADCChannels; ++C) {
        if (!D->Visible[C])
            continue;
        TraceLines(D->Store, D->Columns, C, Map, Lines);
        QPen Pen(TraceColour(C), 1);
        Pen.setCapStyle(Qt::SquareCap);
        P.setPen(Pen);
        P.drawLines(Lines.data(), static_cast<int>(Lines.size()));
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
}

void TTracePlot::wheelEvent(QWheelEvent* Event) {
    const QPoint Delta = Event->angleDelta();
    // Turning away from the user, or to the left, looks back in time.
    const int Notches = (Delta.y() != 0 ? Delta.y() : Delta.x());
    if (Notches == 0) {
        Event->ignore();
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
    D->Dragging = true;
    D->DragX = qRound(Event->position().x());
    D->DragEnd = D->End();
    Event->accept();
}

void TTracePlot::mouseMoveEvent(QMouseEvent* Event) {
    if (!D->Dragging || !(Event->buttons() & Qt::LeftButton)) {
        D->Dragging = false;
        QWidget::mouseMoveEvent(Event);
        return;
    }
    const int Dx = qRound(Event->position().x()) - D->DragX;
    if (Dx == 0)
        return;
    // The data follows the pointer: dragging to the right brings earlier times into view.
    const int Width = std::max(1, PlotArea().width());
    const auto Ms = static_cast<int64_t>(std::llround(static_cast<double>(Dx) * D->Span() / Width));
    ScrollBy(D->DragEnd - Ms - D->End());
    Event->accept();
}

} // namespace vexo
