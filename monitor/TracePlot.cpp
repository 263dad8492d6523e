// Drawn line by line on a canvas rather than with a chart library: Qt Charts' QLineSeries
// holding an hour of readings rebuilds its whole path on every point appended (seconds per
// reading), takes about 1 kB per reading and 150 ms per frame; even fed only the per-column
// envelope it needs about 30 ms a frame, against 2 to 5 ms here (bench/bench_traceplot).
#include "monitor/TracePlot.h"

#include "forms/Controls.h"
#include "monitor/PlotTools.h"
#include "monitor/TraceGaps.h"
#include "monitor/TraceStore.h"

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
constexpr int MarkerRadius = 2; // pixels of such a reading's dot

constexpr TColour Background{255, 255, 255};
constexpr TColour Grid{228, 228, 228};
constexpr TColour Frame{130, 130, 130};
constexpr TColour Text{40, 40, 40};
constexpr TColour Ink{30, 30, 30};       // the markers
constexpr TColour CursorInk{90, 90, 90}; // the line under the pointer
constexpr TColour SpanShade{60, 60, 60, 40};
constexpr TColour ReadoutBack{255, 255, 255, 190}; // the traces show through it
constexpr double ReadoutDarker = 1 / 1.3;          // the values' text against their traces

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

std::string Counts(double V) {
    return std::to_string(std::llround(V));
}

std::vector<std::string> Split(const std::string& S, char At) {
    std::vector<std::string> Parts;
    size_t From = 0;
    while (From <= S.size()) {
        const size_t To = std::min(S.find(At, From), S.size());
        Parts.push_back(S.substr(From, To - From));
        From = To + 1;
    }
    return Parts;
}

} // namespace

TColour TraceColour(size_t Channel) {
    // Strong on white and told apart at a glance; purple stands in for red so that no red and
    // green pair up for those who cannot tell them apart.
    static constexpr std::array<TColour, ADCChannels> Colours{TColour{31, 119, 180}, TColour{230, 120, 0},
                                                              TColour{30, 150, 60}, TColour{150, 60, 190}};
    return Colours[Channel % ADCChannels];
}

struct TTracePlot::TData {
    TPaintBox* Box = nullptr;
    TImageMaker MakeImage;
    int Width = 0, Height = 0; // of a plot on no box
    // Measures the text where no paint gives a canvas: the layout of the mouse's arithmetic.
    mutable std::unique_ptr<TImageCanvas> Metrics;
    TTraceStore Store;
    int64_t Window = 60000;
    bool Following = true;
    int64_t PausedEnd = 0, PausedSpan = 0;
    std::array<bool, ADCChannels> Visible{true, true, true, true};
    bool Dragging = false;
    int DragX = 0;
    int64_t DragEnd = 0;
    // Kept between frames, so that a frame allocates nothing.
    mutable std::vector<TTraceStore::TColumn> Columns;
    mutable std::vector<TPoint> Lines;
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
        TRect Plot;
        double Bottom = 0, Top = 0, Step = 1; // counts
    };
    TLayout Layout(const TCanvas& Fm, int Width, int Height) const;
    const TCanvas& Measure() const {
        if (!Metrics)
            Metrics = MakeImage(1, 1);
        return *Metrics;
    }
    TLayout Layout(int Width, int Height) const { return Layout(Measure(), Width, Height); }

    // Where a time and a count are drawn in a plot area showing Start to Start + Span and
    // Bottom to Top counts.
    struct TScale {
        TRect Area;
        int64_t Start, Span;
        double Top, Scale;
        TScale(const TRect& A, int64_t S, int64_t E, double Bottom, double T)
            : Area(A), Start(S), Span(E - S), Top(T), Scale((A.Height - 1) / (T - Bottom)) {}
        int Y(double V) const { return Area.Top + static_cast<int>(std::lround((Top - V) * Scale)); }
        int X(int64_t T) const {
            return Area.Left + static_cast<int>(std::floor(static_cast<double>(T - Start) * Area.Width /
                                                           static_cast<double>(Span)));
        }
    };
    void PaintTools(TCanvas& P, const TScale& M, const std::string& Readout) const;

    void Update() const {
        if (Box)
            Box->Invalidate();
    }
};

namespace {
void Fire(const std::function<void()>& Event) {
    if (Event)
        Event();
}
} // namespace

TTracePlot::TTracePlot(TPaintBox& Box)
    : TTracePlot([&Box](int W, int H) { return CreateImage(Box.Form(), W, H); }, 0, 0) {
    D->Box = &Box;
    Box.OnPaint = [this](TCanvas& C) { Paint(C); };
    Box.OnMouseDown = [this](const TMouseEvent& E) { MouseDown(E); };
    Box.OnMouseMove = [this](const TMouseEvent& E) { MouseMove(E); };
    Box.OnMouseUp = [this](const TMouseEvent& E) { MouseUp(E); };
    Box.OnDoubleClick = [this](const TMouseEvent& E) { DoubleClick(E); };
    Box.OnMouseLeave = [this] { MouseLeave(); };
    Box.OnWheel = [this](const TWheelEvent& E) { Wheel(E); };
    Box.OnKeyDown = [this](const TKeyEvent& E) { return KeyDown(E); };
}

TTracePlot::TTracePlot(TImageMaker MakeImage, int Width, int Height) : D(std::make_unique<TData>()) {
    D->MakeImage = std::move(MakeImage);
    Resize(Width, Height);
}

TTracePlot::~TTracePlot() {
    if (TPaintBox* B = D->Box) {
        B->OnPaint = nullptr;
        B->OnMouseDown = B->OnMouseMove = B->OnMouseUp = B->OnDoubleClick = nullptr;
        B->OnMouseLeave = nullptr;
        B->OnWheel = nullptr;
        B->OnKeyDown = nullptr;
    }
}

int TTracePlot::Width() const {
    return D->Box ? D->Box->Width() : D->Width;
}

int TTracePlot::Height() const {
    return D->Box ? D->Box->Height() : D->Height;
}

void TTracePlot::Resize(int Width, int Height) {
    D->Width = std::max(Width, 0);
    D->Height = std::max(Height, 0);
    D->Update();
}

void TTracePlot::Append(uint64_t TimeMs, const TADCValues& Values) {
    const int64_t Start = D->Start(), End = D->End();
    const auto T = static_cast<int64_t>(std::min<uint64_t>(TimeMs, MaxTimeMs));
    D->Store.Append(T, Values);
    const int64_t Stored = D->Last();
    D->Limits.Add(Stored, Values);
    if (D->Following || (Stored >= Start && Stored < End)) {
        D->Update();
        Fire(OnViewChanged);
    }
}

void TTracePlot::AppendFailed(uint64_t TimeMs, bool TimedOut) {
    const int64_t Start = D->Start(), End = D->End();
    const auto T = static_cast<int64_t>(std::min<uint64_t>(TimeMs, MaxTimeMs));
    D->Store.AppendFailed(T, TimedOut ? TTraceStore::TKind::Timeout : TTraceStore::TKind::Error);
    D->Limits.Break();
    const int64_t Stored = D->Last();
    if (D->Following || (Stored >= Start && Stored < End)) {
        D->Update();
        Fire(OnViewChanged);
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
    D->Update();
    Fire(OnViewChanged);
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
    D->Update();
    Fire(OnViewChanged);
}

uint64_t TTracePlot::TimeWindow() const {
    return static_cast<uint64_t>(D->Window);
}

void TTracePlot::SetTraceVisible(size_t Channel, bool Visible) {
    if (Channel >= ADCChannels || D->Visible[Channel] == Visible)
        return;
    D->Visible[Channel] = Visible;
    D->Update();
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
    D->Update();
    if (OnFollowingChanged)
        OnFollowingChanged(Following);
    Fire(OnViewChanged);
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
        D->Update();
        Fire(OnViewChanged);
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

TTracePlot::TData::TLayout TTracePlot::TData::Layout(const TCanvas& Fm, int Width, int Height) const {
    TLayout L;
    const int Line = Fm.LineHeight();
    const int Gap = std::max(4, Line / 3);
    // Room for the widest value label the raw range can have, so the plot does not jump
    // sideways as the scale changes.
    const int ValueLabels = Fm.TextWidth("-32768");
    const int Left = Gap + Line + Gap + ValueLabels + Gap;
    const int Top = Gap + Line + Gap; // the legend
    const int Bottom = Gap + Line + Gap + Line + Gap;
    const int Right = Fm.TextWidth("00000") / 2 + Gap; // half of the last time label
    L.Plot = {Left, Top, std::max(1, Width - Left - Right), std::max(1, Height - Top - Bottom)};

    if (Axis.Fixed) {
        L.Bottom = Axis.Fixed->first;
        L.Top = Axis.Fixed->second;
        L.Step = NiceValueStep((L.Top - L.Bottom) * ValueTickSpacing / std::max(1, L.Plot.Height));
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
    L.Step = NiceValueStep((L.Top - L.Bottom) * ValueTickSpacing / std::max(1, L.Plot.Height));
    return L;
}

TRect TTracePlot::PlotArea() const {
    return D->Layout(Width(), Height()).Plot;
}

double TTracePlot::ValueAxisBottom() const {
    return D->Layout(Width(), Height()).Bottom;
}

double TTracePlot::ValueAxisTop() const {
    return D->Layout(Width(), Height()).Top;
}

TSize TTracePlot::MinimumSize() const {
    // Wide enough for the value labels and the whole legend above the plot, high enough for
    // a few value ticks.
    const TCanvas& Fm = D->Measure();
    const int Line = Fm.LineHeight();
    const int Legend = static_cast<int>(ADCChannels) * (Fm.TextWidth("ADC4") + 2 * Line);
    return {Fm.TextWidth("-32768") + 3 * Line + Legend + Fm.TextWidth("00000"), Line * 12};
}

std::unique_ptr<TImageCanvas> TTracePlot::Picture() const {
    const int W = Width(), H = Height();
    auto Image = D->MakeImage(W, H);
    PaintOn(*Image, W, H);
    return Image;
}

void TTracePlot::Paint(TCanvas& Canvas) const {
    PaintOn(Canvas, Width(), Height());
}

void TTracePlot::PaintOn(TCanvas& P, int Width, int Height) const {
    const int Lh = P.LineHeight();
    const TData::TLayout L = D->Layout(P, Width, Height);
    const TRect& Area = L.Plot;
    const int64_t Start = D->Start(), End = D->End(), Span = End - Start;
    const TData::TScale M(Area, Start, End, L.Bottom, L.Top);
    auto Y = [&](double V) { return M.Y(V); };
    auto X = [&](int64_t T) { return M.X(T); };
    const int AreaRight = Area.Right() - 1, AreaBottom = Area.Bottom() - 1; // the last column and row

    P.FillRect({0, 0, Width, Height}, Background);
    D->Store.Envelope(Start, End, static_cast<size_t>(Area.Width), D->Columns);
    DrawFailureBands(P, D->Columns, Area);

    // Value axis: grid lines and labels at each step, the title turned along the axis.
    P.SetPen(Grid);
    const double FirstTick = std::ceil(L.Bottom / L.Step) * L.Step;
    for (double V = FirstTick; V <= L.Top; V += L.Step) {
        const int Ty = Y(V);
        P.Line({Area.Left, Ty}, {AreaRight, Ty});
        const TRect Label{0, Ty - Lh / 2, Area.Left - Lh / 3 - 2, Lh};
        if (Label.Top >= 0 && Label.Bottom() <= Height)
            P.Text(Label, Counts(V), Text, taRight | taVCentre);
    }
    P.VerticalText({Lh / 3, Area.Top, Lh, Area.Height}, "Counts", Text);

    // Time axis in seconds since the start of the run, or in the time of day; the ticks fall on
    // round times of the axis's own scale.
    const TTimeText& Tt = D->TimeText;
    const int LabelWidth = P.TextWidth(Tt.Label(End, 3)) + TimeLabelGap;
    const int64_t TStep =
        NiceTimeStep(static_cast<int64_t>(std::ceil(static_cast<double>(Span) * LabelWidth / Area.Width)));
    const int Decimals = TimeDecimals(TStep);
    const int64_t AxisStart = Tt.AxisTime(Start), AxisEnd = Tt.AxisTime(End);
    for (int64_t A = (FloorDiv(AxisStart - 1, TStep) + 1) * TStep; A < AxisEnd; A += TStep) {
        const int64_t T = Tt.RunTime(A);
        const int Tx = X(T);
        P.Line({Tx, Area.Top}, {Tx, AreaBottom});
        const std::string S = Tt.Label(T, Decimals);
        const int W = P.TextWidth(S);
        const TRect Label{Tx - W / 2 - 1, AreaBottom + Lh / 3, W + 2, Lh};
        if (Label.Left >= 0 && Label.Right() <= Width)
            P.Text(Label, S, Text, taHCentre | taVCentre);
    }
    P.Text({Area.Left, Height - Lh - Lh / 3, Area.Width, Lh}, Tt.Title(), Text, taHCentre | taVCentre);

    // The traces, broken where reads failed (TraceGaps.h).
    const TTraceMapping Map{Area, X, [&](int16_t V) { return Y(V); }};
    P.PushClip(Area);
    std::vector<TPoint>& Lines = D->Lines;
    Lines.reserve(4 * D->Columns.size() + 4);
    const TTraceStore& S = D->Store;
    const size_t ViewFrom = S.LowerBound(Start), ViewTo = S.LowerBound(End, ViewFrom);
    // Only raw good reads are dots: a failed read has no value, a kept block no single time.
    const auto InView = static_cast<size_t>(S.Summarise(ViewFrom, ViewTo).Count);
    const bool MarkPoints = ViewFrom >= S.FirstRaw() && InView > 0 &&
                            InView * PixelsPerMarkedPoint <= static_cast<size_t>(Area.Width);
    for (size_t C = 0; C < ADCChannels; ++C) {
        if (!D->Visible[C])
            continue;
        TraceLines(S, D->Columns, C, Map, Lines);
        // One pixel of the canvas: the backend makes it whole pixels of a denser screen.
        P.SetPen(TraceColour(C));
        P.Lines(Lines.data(), Lines.size());
        if (MarkPoints) {
            // Few readings in view: each one is a dot, so that a line between two is not taken
            // for readings along it.
            for (size_t I = ViewFrom; I < ViewTo; ++I)
                if (S.Kind(I) == TTraceStore::TKind::Good)
                    P.FillCircle({X(S.Time(I)), Y(S.Values(I)[C])}, MarkerRadius, TraceColour(C));
        }
    }
    DrawFailureTicks(P, D->Columns, Area);
    P.PopClip();

    P.SetPen(Frame);
    P.FrameRect({Area.Left - 1, Area.Top - 1, Area.Width + 2, Area.Height + 2});

    // The legend above the plot, right-aligned: a swatch and the name of each trace shown.
    int Lx = AreaRight;
    const int Swatch = Lh * 2 / 3;
    for (size_t C = ADCChannels; C-- > 0;) {
        if (!D->Visible[C])
            continue;
        const std::string Name = ChannelName(C);
        const int W = P.TextWidth(Name);
        Lx -= W;
        const TRect NameRect{Lx, Area.Top - Lh - Lh / 3, W, Lh};
        P.Text(NameRect, Name, Text, taLeft | taVCentre);
        Lx -= Swatch + Lh / 3;
        P.FillRect({Lx, NameRect.Top + (Lh - 1) / 2 - Swatch / 2, Swatch, Swatch}, TraceColour(C));
        Lx -= Lh;
    }
    D->PaintTools(P, M, ReadoutText());
}

void TTracePlot::TData::PaintTools(TCanvas& P, const TScale& M, const std::string& Readout) const {
    const TRect& Area = M.Area;
    const int64_t Start = M.Start, Span = M.Span;
    const int AreaRight = Area.Right() - 1, AreaBottom = Area.Bottom() - 1;
    const int Lh = P.LineHeight();
    P.PushClip(Area);

    // Limits: a dashed line at each end in the trace's colour; the reads outside them as a
    // strip per channel along the bottom edge, at least a pixel wide.
    const int Strip = std::max(3, Lh / 5);
    int Row = 0;
    for (size_t C = 0; C < ADCChannels; ++C) {
        const auto& Limit = Limits.Limit(C);
        if (!Limit || !Visible[C])
            continue;
        P.SetPen(TraceColour(C), 1, TPenStyle::Dash);
        for (const int V : {Limit->Low, Limit->High})
            P.Line({Area.Left, M.Y(V)}, {AreaRight, M.Y(V)});
        // Above the marks of failed reads along the time axis (TraceGaps.h), never over them.
        const int StripTop = AreaBottom - FailureTickHeight - Strip / 2 - (Row + 1) * Strip;
        for (const TLimitWatch::TSpan& Sp : Limits.Spans(C)) {
            if (Sp.To < Start || Sp.From >= Start + Span)
                continue;
            const int X0 = M.X(Sp.From), X1 = std::max(M.X(Sp.To), X0);
            P.FillRect({X0, StripTop, X1 - X0 + 1, Strip}, TraceColour(C));
        }
        ++Row;
    }

    // A span being chosen with Shift and the left button: shaded.
    if (Press == TPress::Span && Moved) {
        const int From = std::min(PressX, SpanX), To = std::max(PressX, SpanX);
        P.FillRect({From, Area.Top, To - From + 1, Area.Height}, SpanShade);
    }

    // Markers A and B: a dashed line each, named at the top.
    for (const auto* Marker : {&Cursor.A, &Cursor.B}) {
        if (!*Marker)
            continue;
        const int Mx = M.X((*Marker)->TimeMs);
        P.SetPen(Ink, 1, TPenStyle::Dash);
        P.Line({Mx, Area.Top}, {Mx, AreaBottom});
        P.Text({Mx + 3, Area.Top + 2, Lh, Lh}, Marker == &Cursor.A ? "A" : "B", Ink, taLeft | taTop);
    }
    // The cursor: a solid line under the pointer.
    if (Cursor.Hover) {
        const int Cx = HoverX;
        P.SetPen(CursorInk);
        P.Line({Cx, Area.Top}, {Cx, AreaBottom});
    }

    // The readout: a box at the top left of the plot, one line per line of ReadoutText, the
    // values in the colours of their traces.
    std::vector<std::string> Lines = Split(Readout, '\n');
    std::erase_if(Lines, [](const std::string& L) { return L.empty(); });
    if (!Lines.empty()) {
        int W = 0;
        for (const std::string& L : Lines)
            W = std::max(W, P.TextWidth(L));
        const int Pad = Lh / 4;
        // Beside the cursor where it fits, else on its left, and the traces show through it.
        const int BoxW = W + 2 * Pad, BoxH = Lh * static_cast<int>(Lines.size()) + 2 * Pad;
        const int Anchor = Cursor.Hover ? HoverX : Area.Left;
        const int Bx =
            Anchor + Pad + BoxW <= AreaRight ? Anchor + Pad : std::max(Area.Left, Anchor - Pad - BoxW);
        const TRect Box{Bx, Area.Top + Lh + Pad, BoxW, BoxH};
        P.FillRect(Box, ReadoutBack);
        P.SetPen(Frame);
        P.FrameRect(Box);
        for (size_t I = 0; I < Lines.size(); ++I) {
            int Tx = Box.Left + Pad;
            const int Ty = Box.Top + Pad + static_cast<int>(I) * Lh;
            for (const std::string& Word : Split(Lines[I], ' ')) {
                const bool Channel = Word.size() > 3 && Word.compare(0, 3, "ADC") == 0 && Word[3] >= '1' &&
                                     Word[3] < static_cast<char>('1' + ADCChannels);
                const TColour Colour =
                    Channel ? Darker(TraceColour(static_cast<size_t>(Word[3] - '1')), ReadoutDarker) : Text;
                P.Text({Tx, Ty, P.TextWidth(Word), Lh}, Word, Colour, taLeft | taTop);
                Tx += P.TextWidth(Word + ' ');
            }
        }
    }
    P.PopClip();
}

int64_t TTracePlot::TimeAt(int Px) const {
    const TRect Area = PlotArea();
    const int64_t Start = D->Start(), Span = D->End() - Start;
    return Start + static_cast<int64_t>(std::floor(static_cast<double>(Px - Area.Left) *
                                                   static_cast<double>(Span) / std::max(1, Area.Width)));
}

std::string TTracePlot::ReadoutText() const {
    const auto AtHover = D->Cursor.Hover ? NearestSample(D->Store, *D->Cursor.Hover) : std::nullopt;
    return vexo::ReadoutText(D->Cursor, AtHover, D->Visible, D->TimeText);
}

void TTracePlot::ClearMarkers() {
    D->Cursor.ClearMarkers();
    D->Update();
    Fire(OnReadoutChanged);
}

void TTracePlot::SetValueAxis(const std::optional<std::pair<double, double>>& Axis) {
    D->Axis.Fixed = Axis;
    D->Update();
    Fire(OnValueAxisChanged);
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
    D->Update();
    Fire(OnViewChanged);
}

void TTracePlot::SetLimit(size_t Channel, const std::optional<TRange>& Limit) {
    if (Channel >= ADCChannels || D->Limits.Limit(Channel) == Limit)
        return;
    D->Limits.SetLimit(Channel, Limit);
    D->Limits.Recount(D->Store);
    D->Update();
    Fire(OnViewChanged);
}

uint64_t TTracePlot::Outside(size_t Channel) const {
    return Channel < ADCChannels ? D->Limits.Outside(Channel) : 0;
}

bool TTracePlot::OutsideAtLeast(size_t Channel) const {
    return Channel < ADCChannels && D->Limits.AtLeast(Channel);
}

void TTracePlot::SetClockOrigin(std::optional<int64_t> UtcMs) {
    D->TimeText.OriginUtcMs = UtcMs;
    D->Update();
}

void TTracePlot::SetClockTime(bool On) {
    D->TimeText.ClockTime = On;
    D->Update();
    Fire(OnReadoutChanged);
}

bool TTracePlot::ClockTime() const {
    return D->TimeText.ClockTime;
}

void TTracePlot::Wheel(const TWheelEvent& E) {
    // Turning away from the user looks back in time.
    const int Notches = E.Delta;
    if (Notches == 0)
        return;
    const TData::TLayout L = D->Layout(Width(), Height());
    // With Ctrl, or over the value labels, the wheel zooms the value axis about the value under
    // the pointer: away from the user narrows it.
    if ((E.Shift & ssCtrl) || E.X < L.Plot.Left) {
        const double At = L.Top - (E.Y - L.Plot.Top) * (L.Top - L.Bottom) / std::max(1, L.Plot.Height - 1);
        SetValueAxis(TValueAxis::Zoomed({L.Bottom, L.Top}, std::pow(WheelZoomFactor, Notches / 120.0), At));
        return;
    }
    const int64_t Span = D->Span();
    ScrollBy(-static_cast<int64_t>(
        std::llround(static_cast<double>(Notches) / 120.0 * static_cast<double>(Span) / WheelScrollDivisor)));
}

void TTracePlot::MouseDown(const TMouseEvent& E) {
    if (E.Button != TMouseButton::Left)
        return;
    const TData::TLayout L = D->Layout(Width(), Height());
    D->PressX = D->SpanX = E.X;
    D->PressY = E.Y;
    D->Moved = false;
    if (D->PressX < L.Plot.Left) {
        D->Press = TData::TPress::Axis;
        D->AxisAtPress = {L.Bottom, L.Top};
    } else if (E.Shift & ssShift) {
        D->Press = TData::TPress::Span;
    } else {
        D->Press = TData::TPress::Plot;
        D->Dragging = true;
        D->DragX = D->PressX;
        D->DragEnd = D->End();
    }
}

void TTracePlot::MouseMove(const TMouseEvent& E) {
    const TRect Area = PlotArea();
    const std::optional<int64_t> Hover =
        Area.Contains({E.X, E.Y}) ? std::optional<int64_t>(TimeAt(E.X)) : std::nullopt;
    if (Hover != D->Cursor.Hover || E.X != D->HoverX) {
        D->Cursor.Hover = Hover;
        D->HoverX = E.X;
        D->Update();
        Fire(OnReadoutChanged);
    }
    if (!E.LeftDown || D->Press == TData::TPress::None) {
        D->Dragging = false;
        D->Press = TData::TPress::None;
        return;
    }
    if (std::abs(E.X - D->PressX) + std::abs(E.Y - D->PressY) >= ClickSlop)
        D->Moved = true;
    if (!D->Moved)
        return;
    if (D->Press == TData::TPress::Axis) {
        // The counts follow the pointer, as the times do when the plot is dragged.
        const auto [Bottom, Top] = D->AxisAtPress;
        const double Counts = (E.Y - D->PressY) * (Top - Bottom) / std::max(1, Area.Height - 1);
        SetValueAxis(TValueAxis::Moved(D->AxisAtPress, Counts));
    } else if (D->Press == TData::TPress::Span) {
        D->SpanX = std::clamp(E.X, Area.Left, Area.Right());
        D->Update();
    } else {
        const int Dx = E.X - D->DragX;
        // The data follows the pointer: dragging to the right brings earlier times into view.
        const int W = std::max(1, Area.Width);
        const auto Ms = static_cast<int64_t>(std::llround(static_cast<double>(Dx) * D->Span() / W));
        ScrollBy(D->DragEnd - Ms - D->End());
    }
}

void TTracePlot::MouseUp(const TMouseEvent& E) {
    if (E.Button != TMouseButton::Left || D->Press == TData::TPress::None)
        return;
    const TData::TPress Press = D->Press;
    D->Press = TData::TPress::None;
    D->Dragging = false;
    if (Press == TData::TPress::Span && D->Moved && std::abs(D->SpanX - D->PressX) >= ClickSlop) {
        ZoomTime(TimeAt(std::min(D->PressX, D->SpanX)), TimeAt(std::max(D->PressX, D->SpanX)));
    } else if (Press == TData::TPress::Plot && !D->Moved && PlotArea().Contains({D->PressX, D->PressY})) {
        if (const auto Sample = NearestSample(D->Store, TimeAt(D->PressX))) {
            D->Cursor.Click(*Sample);
            Fire(OnReadoutChanged);
        }
    }
    D->Update();
}

void TTracePlot::DoubleClick(const TMouseEvent& E) {
    // On the value labels: back to following the data.
    if (E.Button == TMouseButton::Left && E.X < PlotArea().Left) {
        SetValueAxis(std::nullopt);
        return;
    }
    // Elsewhere each click of the two is a click of its own (a marker).
    MouseDown(E);
}

bool TTracePlot::KeyDown(const TKeyEvent& E) {
    if (E.Key == TKey::Escape && (D->Cursor.A || D->Cursor.B)) {
        ClearMarkers();
        return true;
    }
    // Ctrl+C, and Ctrl+Insert where the desktops have it too.
    const bool Copy =
        E.Shift == ssCtrl && ((E.Key == TKey::Letter && E.Char == 'C') || E.Key == TKey::Insert);
    if (Copy) {
        SetClipboardText(ReadoutText());
        return true;
    }
    return false;
}

void TTracePlot::MouseLeave() {
    if (D->Cursor.Hover) {
        D->Cursor.Hover.reset();
        D->Update();
        Fire(OnReadoutChanged);
    }
}

} // namespace vexo
