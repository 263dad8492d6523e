#include "monitor/TraceGaps.h"

#include <algorithm>

namespace vexo {

namespace {

constexpr int BandShade = 5; // the band is a fifth of the colour over white

bool HasFailed(const TTraceStore::TColumn& K) {
    return K.S.Failed > 0;
}

TColour ColumnColour(const TTraceStore::TColumn& K) {
    const auto ErrorBit = 1u << static_cast<unsigned>(TTraceStore::TKind::Error);
    return FailureColour(K.S.Kinds & ErrorBit ? TTraceStore::TKind::Error : TTraceStore::TKind::Timeout);
}

TColour Shade(TColour C) {
    auto Mix = [](uint8_t V) { return static_cast<uint8_t>(255 - (255 - V) / BandShade); };
    return {Mix(C.R), Mix(C.G), Mix(C.B)};
}

// Each run of neighbouring columns in an outage, of one colour, as one rectangle. A column
// without reads is in the outage when the reads on both sides of it failed: where reads are
// further apart than columns (a slow interval, or the summaries of an old part) the outage is
// a band, not a few ticks.
template <typename F> void ForEachFailedRun(const std::vector<TTraceStore::TColumn>& Columns, F Draw) {
    size_t X = 0;
    bool InOutage = false; // the last read before X failed
    TColour Colour;
    while (X < Columns.size()) {
        const TTraceStore::TColumn& K = Columns[X];
        if (K.End == K.Begin) {
            if (!InOutage) {
                ++X;
                continue;
            }
            size_t Next = X;
            while (Next < Columns.size() && Columns[Next].End == Columns[Next].Begin)
                ++Next;
            if (Next < Columns.size() && Columns[Next].S.FailedBefore)
                Draw(static_cast<int>(X), static_cast<int>(Next - X), Colour);
            X = Next;
            continue;
        }
        InOutage = K.S.FailedAfter;
        if (!HasFailed(K)) {
            ++X;
            continue;
        }
        Colour = ColumnColour(K);
        size_t End = X + 1;
        while (End < Columns.size() && Columns[End].End > Columns[End].Begin && HasFailed(Columns[End]) &&
               ColumnColour(Columns[End]) == Colour) {
            InOutage = Columns[End].S.FailedAfter;
            ++End;
        }
        Draw(static_cast<int>(X), static_cast<int>(End - X), Colour);
        X = End;
    }
}

} // namespace

TColour FailureColour(TTraceStore::TKind Kind) {
    return Kind == TTraceStore::TKind::Timeout ? TColour{215, 40, 40} : TColour{110, 60, 20};
}

void TraceLines(const TTraceStore& Store, const std::vector<TTraceStore::TColumn>& Columns, size_t Channel,
                const TTraceMapping& M, std::vector<TPoint>& Lines) {
    Lines.clear();
    const auto First = std::find_if(Columns.begin(), Columns.end(),
                                    [](const TTraceStore::TColumn& K) { return K.End > K.Begin; });
    if (First == Columns.end())
        return;
    TPoint Prev;
    bool HavePrev = false;
    bool Broken = false; // a failed read since Prev
    if (First->Begin > 0) {
        // The good read just before the view, so that the trace enters from the left edge;
        // none when a read failed after it.
        const TTraceStore::TSummary Before = Store.Summarise(0, First->Begin);
        if (Before.Count > 0 && !Before.FailedAfter) {
            Prev = {M.X(Before.LastGoodMs), M.Y(Before.Last[Channel])};
            HavePrev = true;
        }
    }
    size_t LastEnd = 0;
    for (size_t Col = 0; Col < Columns.size(); ++Col) {
        const TTraceStore::TColumn& K = Columns[Col];
        if (K.End == K.Begin)
            continue;
        LastEnd = K.End;
        if (K.S.Count == 0) {
            Broken = true;
            continue;
        }
        const int Cx = M.Area.Left + static_cast<int>(Col);
        // Where only summaries are left a column is a whole block, which may span many
        // columns: its range is drawn over all of them, not in its last one alone.
        const int From = K.Begin < Store.FirstRaw() ? std::clamp(M.X(K.S.FirstGoodMs), M.Area.Left, Cx) : Cx;
        if (HavePrev && !Broken && !K.S.FailedBefore) {
            Lines.push_back(Prev);
            Lines.push_back({From, M.Y(K.S.First[Channel])});
        }
        for (int Bx = From; Bx <= Cx; ++Bx) {
            Lines.push_back({Bx, M.Y(K.S.Max[Channel])});
            Lines.push_back({Bx, M.Y(K.S.Min[Channel])});
        }
        Prev = {Cx, M.Y(K.S.Last[Channel])};
        HavePrev = true;
        Broken = K.S.FailedAfter;
    }
    if (HavePrev && !Broken && LastEnd < Store.Size()) {
        const TTraceStore::TSummary After = Store.Summarise(LastEnd, Store.Size());
        if (After.Count > 0 && !After.FailedBefore) {
            Lines.push_back(Prev);
            Lines.push_back({M.X(After.FirstGoodMs), M.Y(After.First[Channel])});
        }
    }
}

void DrawFailureBands(TCanvas& Canvas, const std::vector<TTraceStore::TColumn>& Columns, const TRect& Area) {
    ForEachFailedRun(Columns, [&](int X, int Width, TColour Colour) {
        Canvas.FillRect({Area.Left + X, Area.Top, Width, Area.Height}, Shade(Colour));
    });
}

void DrawFailureTicks(TCanvas& Canvas, const std::vector<TTraceStore::TColumn>& Columns, const TRect& Area) {
    ForEachFailedRun(Columns, [&](int X, int Width, TColour Colour) {
        Canvas.FillRect({Area.Left + X, Area.Bottom() - FailureTickHeight, Width, FailureTickHeight}, Colour);
    });
}

} // namespace vexo
