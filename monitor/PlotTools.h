#pragma once
// What a bench user reads off the trace plot besides the traces: a cursor under the pointer and
// two markers with the differences between them, the value axis held at chosen limits, each
// channel's low and high limit with the reads outside it, and the axis labels in clock time.
// The plot (TracePlot.h) owns one of each and draws them; they know nothing of widgets.
#include "client/Checks.h"
#include "forms/Canvas.h"
#include "monitor/TraceStore.h"
#include "protocol/BoardProtocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexo {

// One good reading of the store at a time on the plot, the nearest to it; a failed read is
// never one. Where only block summaries are left, a block's first or last good reading.
struct TPlotSample {
    int64_t TimeMs = 0;
    TADCValues Values{};
};
std::optional<TPlotSample> NearestSample(const TTraceStore& Store, int64_t TimeMs);

// The pointer's time while it is over the plot, and two markers set by clicks: the first click
// sets A, the second B, the third starts again at A. Markers sit on readings, not between them.
class TPlotCursor {
public:
    std::optional<int64_t> Hover;
    std::optional<TPlotSample> A, B;

    void Click(const TPlotSample& At) {
        if (!A || B) {
            A = At;
            B.reset();
        } else {
            B = At;
        }
    }
    void ClearMarkers() {
        A.reset();
        B.reset();
    }
};

// How a time reads on the axis and in the readouts: seconds since the start of the run, or the
// local time of day once the wall clock of the run's start is known.
class TTimeText {
public:
    std::optional<int64_t> OriginUtcMs; // the wall clock at run time 0
    bool ClockTime = false;

    bool ShowsClock() const { return ClockTime && OriginUtcMs.has_value(); }
    // The run time RunMs on the axis's own scale: seconds as they are, or the local wall clock.
    int64_t AxisTime(int64_t RunMs) const;
    int64_t RunTime(int64_t AxisMs) const;
    // "12.345" (seconds) or "14:02:07.250" (local time of day), with Decimals places.
    std::string Label(int64_t RunMs, int Decimals) const;
    std::string Title() const;
};

// A difference of counts, signed: "+12", "-3", "0".
std::string DeltaText(int Delta);

// The readout of the cursor and markers as lines of text: for the clipboard, and to compare.
//   cursor 12.345 s ADC1=0 ADC2=0 ADC3=17 ADC4=777
//   A 10.000 s ADC1=...
//   B 12.000 s ADC1=...
//   delta 2.000 s ADC1=+0 ...
std::string ReadoutText(const TPlotCursor& Cursor, const std::optional<TPlotSample>& AtHover,
                        const std::array<bool, ADCChannels>& Visible, const TTimeText& Time);

// Per channel a low and high limit, and the reads outside it: counted, and kept as spans of
// time for the marks on the plot. A limit set or changed counts the stored run again.
class TLimitWatch {
public:
    // A channel whose every other read is outside makes a span each; past this many the last
    // one grows instead, so that a day of such reads stays a few megabytes.
    static constexpr size_t MostSpans = 100000;

    struct TSpan {
        int64_t From = 0, To = 0; // the first and the last read outside, both included
    };

    const std::optional<TRange>& Limit(size_t Channel) const { return FLimits[Channel]; }
    void SetLimit(size_t Channel, const std::optional<TRange>& Limit) { FLimits[Channel] = Limit; }
    bool Any() const;

    void Add(int64_t TimeMs, const TADCValues& Values);
    // A failed read: the reads outside before and after it are two spans, with the gap between.
    void Break();
    // Failed reads are left out; where only block summaries are left, see AtLeast.
    void Recount(const TTraceStore& Store);
    void Clear();

    uint64_t Outside(size_t Channel) const { return FOutside[Channel]; }
    // The count took a summarised block that crosses the limit as one read outside: the true
    // number may be higher.
    bool AtLeast(size_t Channel) const { return FAtLeast[Channel]; }
    const std::vector<TSpan>& Spans(size_t Channel) const { return FSpans[Channel]; }

private:
    void AddSpan(size_t Channel, int64_t From, int64_t To);
    void AddBlock(const TTraceStore::TSummary& S);

    std::array<std::optional<TRange>, ADCChannels> FLimits;
    std::array<uint64_t, ADCChannels> FOutside{};
    std::array<bool, ADCChannels> FAtLeast{};
    std::array<std::vector<TSpan>, ADCChannels> FSpans;
    std::array<bool, ADCChannels> FWasOutside{};
};

// The value axis: following the data (with a margin), or held at limits a person chose.
struct TValueAxis {
    std::optional<std::pair<double, double>> Fixed; // bottom and top, in counts

    // Narrower by Factor above 1 (wider below 1), about the value At, which stays where it is.
    static std::pair<double, double> Zoomed(std::pair<double, double> Axis, double Factor, double At);
    // Moved by Counts, the same width.
    static std::pair<double, double> Moved(std::pair<double, double> Axis, double Counts);
};

// The picture of the plot with a title line above it: the date, the link, and each channel's
// minimum, maximum and mean of the time shown. MakeImage makes a white picture of that size in
// the plot's font (CreateImage).
using TImageMaker = std::function<std::unique_ptr<TImageCanvas>(int Width, int Height)>;
std::unique_ptr<TImageCanvas> TitledPicture(const TImageCanvas& Plot,
                                            const std::vector<std::string>& TitleLines,
                                            const TImageMaker& MakeImage);

} // namespace vexo
