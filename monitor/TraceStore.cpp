#include "monitor/TraceStore.h"

#include <algorithm>

namespace vexo {

namespace {

constexpr size_t BlockPoints(unsigned Level) {
    return size_t{1} << (TTraceStore::FanoutBits * Level);
}

} // namespace

void TTraceStore::Append(int64_t TimeMs, const TADCValues& Values) {
    if (!FTimes.empty())
        TimeMs = std::max(TimeMs, FTimes.back());
    const size_t I = FTimes.size();
    FTimes.push_back(TimeMs);
    FValues.push_back(Values);
    // The newest block of every level takes the point in; a block is read only once complete.
    for (unsigned L = 1; L <= Levels; ++L) {
        std::vector<TBlock>& Level = FBlocks[L - 1];
        const size_t B = I >> (FanoutBits * L);
        if (B == Level.size()) {
            TBlock& N = Level.emplace_back();
            N.Min = N.Max = Values;
            for (size_t C = 0; C < ADCChannels; ++C)
                N.Sum[C] = Values[C];
            continue;
        }
        TBlock& Block = Level.back();
        for (size_t C = 0; C < ADCChannels; ++C) {
            Block.Min[C] = std::min(Block.Min[C], Values[C]);
            Block.Max[C] = std::max(Block.Max[C], Values[C]);
            Block.Sum[C] += Values[C];
        }
    }
}

void TTraceStore::Clear() {
    FTimes.clear();
    FValues.clear();
    for (std::vector<TBlock>& Level : FBlocks)
        Level.clear();
}

size_t TTraceStore::LowerBound(int64_t TimeMs, size_t From) const {
    From = std::min(From, FTimes.size());
    return static_cast<size_t>(
        std::lower_bound(FTimes.begin() + static_cast<ptrdiff_t>(From), FTimes.end(), TimeMs) -
        FTimes.begin());
}

template <bool WithSum> void TTraceStore::Summarise(size_t Begin, size_t End, TSummary& S) const {
    End = std::min(End, FTimes.size());
    if (Begin >= End) {
        S = TSummary{};
        return;
    }
    S.Count = End - Begin;
    S.Min.fill(INT16_MAX);
    S.Max.fill(INT16_MIN);
    S.Sum.fill(0);
    // Left to right, each step takes the largest whole block that starts here and ends in the
    // range: at most 31 steps on each level going up and 31 coming down.
    size_t I = Begin;
    while (I < End) {
        unsigned L = 0;
        while (L < Levels && (I & (BlockPoints(L + 1) - 1)) == 0 && End - I >= BlockPoints(L + 1))
            ++L;
        if (L == 0) {
            const TADCValues& V = FValues[I];
            for (size_t C = 0; C < ADCChannels; ++C) {
                S.Min[C] = std::min(S.Min[C], V[C]);
                S.Max[C] = std::max(S.Max[C], V[C]);
                if constexpr (WithSum)
                    S.Sum[C] += V[C];
            }
            ++I;
            continue;
        }
        const TBlock& B = FBlocks[L - 1][I >> (FanoutBits * L)];
        for (size_t C = 0; C < ADCChannels; ++C) {
            S.Min[C] = std::min(S.Min[C], B.Min[C]);
            S.Max[C] = std::max(S.Max[C], B.Max[C]);
            if constexpr (WithSum)
                S.Sum[C] += B.Sum[C];
        }
        I += BlockPoints(L);
    }
}

TTraceStore::TSummary TTraceStore::Summarise(size_t Begin, size_t End) const {
    TSummary S;
    Summarise<true>(Begin, End, S);
    return S;
}

void TTraceStore::Envelope(int64_t StartMs, int64_t EndMs, size_t Columns, std::vector<TColumn>& Out) const {
    Out.assign(Columns, TColumn{});
    if (Columns == 0 || EndMs <= StartMs)
        return;
    // Column edges computed from the start each time, so that rounding never adds up; spans
    // too long for that product (millions of years) are sliced a little less evenly.
    const int64_t Span = EndMs - StartMs;
    const auto N = static_cast<int64_t>(Columns);
    const bool Exact = Span <= INT64_MAX / N;
    size_t Index = LowerBound(StartMs);
    TSummary S;
    for (size_t X = 0; X < Columns; ++X) {
        const auto K = static_cast<int64_t>(X + 1);
        const int64_t Edge = X + 1 == Columns ? EndMs
                             : Exact          ? StartMs + Span * K / N
                                              : StartMs + Span / N * K;
        const size_t Next = LowerBound(Edge, Index);
        TColumn& Col = Out[X];
        Col.Begin = Index;
        Col.End = Next;
        if (Next > Index) {
            Summarise<false>(Index, Next, S);
            Col.Min = S.Min;
            Col.Max = S.Max;
        }
        Index = Next;
    }
}

} // namespace vexo
