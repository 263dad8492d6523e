#pragma once
// Four ADC traces over time on one plot: every read is kept raw (failed ones as their time and
// why) up to a limit and as block summaries beyond it, the drawing is decimated to the pixels
// it covers, so a day at 100 reads per second stays smooth. A failed read breaks every trace.
//
// Free of any toolkit: the plot draws on a TCanvas (forms/Canvas.h) and takes the mouse, the
// wheel and the keys as the forms hand them on, so that its view arithmetic and its drawing are
// the same code on every system.
#include "client/Checks.h"
#include "forms/Bounds.h"
#include "forms/Canvas.h"
#include "forms/WidgetSet.h"
#include "monitor/PlotTools.h"
#include "protocol/BoardProtocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vexo {

class TPaintBox;

// The colour of each trace, ADC1 to ADC4, for the plot and its legend.
TColour TraceColour(size_t Channel);

class TTracePlot {
public:
    // Draws on Box and takes its mouse, wheel and keys (it sets the box's OnPaint, OnMouse*,
    // OnDoubleClick, OnMouseLeave, OnWheel and OnKeyDown, and clears them as it goes: the plot
    // goes before its box); its size is the box's, its text in the font of the box's form, and
    // its pictures are made by CreateImage.
    explicit TTracePlot(TPaintBox& Box);
    // A plot on no box, for benchmarks and tests: MakeImage makes its pictures (and the canvas
    // whose font measures its text), Resize gives its size, and the handlers below are called
    // by hand.
    TTracePlot(TImageMaker MakeImage, int Width, int Height);
    ~TTracePlot();
    TTracePlot(const TTracePlot&) = delete;
    TTracePlot& operator=(const TTracePlot&) = delete;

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
    std::unique_ptr<TImageCanvas> Picture() const;

    // The times shown, in milliseconds since the start of the run: from ViewStart up to, not
    // including, ViewEnd.
    int64_t ViewStart() const;
    int64_t ViewEnd() const;
    // Where the traces are drawn, in the plot's own pixels, and the counts at the bottom and the
    // top edge of that area.
    TRect PlotArea() const;
    double ValueAxisBottom() const;
    double ValueAxisTop() const;

    // The cursor and the markers: Esc clears the markers, Ctrl+C copies ReadoutText.
    std::string ReadoutText() const;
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

    // The plot's size: its box's, or the one Resize gave.
    int Width() const;
    int Height() const;
    void Resize(int Width, int Height); // a plot on no box only; a box has the form's layout
    // What a form gives the plot at first, and the least that holds the value labels, the whole
    // legend and a few value ticks.
    static constexpr TSize PreferredSize{800, 480};
    TSize MinimumSize() const;

    // The drawing and the input, as a paint box hands them on. PaintOn draws the plot as it
    // would be at Width x Height (for benchmarks and pictures); Paint at the plot's size.
    void Paint(TCanvas& Canvas) const;
    void PaintOn(TCanvas& Canvas, int Width, int Height) const;
    void MouseDown(const TMouseEvent& E);
    void MouseMove(const TMouseEvent& E);
    void MouseUp(const TMouseEvent& E);
    void DoubleClick(const TMouseEvent& E);
    void MouseLeave();
    void Wheel(const TWheelEvent& E);
    // Whether the key was the plot's (Esc with markers set, Ctrl+C).
    bool KeyDown(const TKeyEvent& E);

    // The view moved or the data in it changed: statistics shown beside it are due.
    std::function<void()> OnViewChanged;
    // A wheel turn or a drag paused the view, or SetFollowing changed it.
    std::function<void(bool Following)> OnFollowingChanged;
    // The value axis was zoomed, moved or given back to the data by the mouse or SetValueAxis.
    std::function<void()> OnValueAxisChanged;
    std::function<void()> OnReadoutChanged;

private:
    int64_t TimeAt(int X) const;
    struct TData;
    std::unique_ptr<TData> D;
};

} // namespace vexo
