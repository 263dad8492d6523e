#pragma once
// What the plot draws of the reads that failed: each trace stops at the last good read before a
// failed one and starts again at the first good read after it, so that an outage is a gap and
// never a line from the value before it to the value after; and the columns that hold failed
// reads are marked along the time axis in the colour of why they failed.
#include "forms/Canvas.h"
#include "monitor/TraceStore.h"

#include <functional>
#include <vector>

namespace vexo {

// Pixels of the strip along the time axis that marks failed reads; other marks keep off it.
inline constexpr int FailureTickHeight = 4;

// Timeouts and other failures (a wrong length, a link that failed), told apart at a glance and
// apart from the four traces.
TColour FailureColour(TTraceStore::TKind Kind);

struct TTraceMapping {
    TRect Area;                    // column X of the envelope is Area.Left + X
    std::function<int(int64_t)> X; // a time to its pixel column
    std::function<int(int16_t)> Y; // a value to its pixel row
};

// The lines of one channel's trace over Columns (the store's envelope of the view): per column a
// line from its lowest to its highest good read, and from the last good read of one column to
// the first of the next, unless a failed read lies between them; the same to the good reads
// just outside the view. Lines is cleared first and holds the ends of each line in turn, as
// TCanvas::Lines takes them.
void TraceLines(const TTraceStore& Store, const std::vector<TTraceStore::TColumn>& Columns, size_t Channel,
                const TTraceMapping& M, std::vector<TPoint>& Lines);

// A band in a light shade of the failure's colour over the whole height of each column with
// failed reads, under the traces, and a strip in the full colour along the time axis,
// FailureTickHeight high.
void DrawFailureBands(TCanvas& Canvas, const std::vector<TTraceStore::TColumn>& Columns, const TRect& Area);
void DrawFailureTicks(TCanvas& Canvas, const std::vector<TTraceStore::TColumn>& Columns, const TRect& Area);

} // namespace vexo
