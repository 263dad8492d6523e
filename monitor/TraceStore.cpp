/*
 * Stores reads one at a time and answers questions about ranges from block summaries instead of
 * visiting every read. Add writes a read into the newest chunk and into one block of each level,
 * then drops old chunks that the raw limit no longer needs. Envelope finds the edges of its
 * columns with LowerBound and fills them through Summarise, which joins raw reads and whole blocks
 * with AddRead and AddRun. The searches rely on times that never decrease, and every lookup of a
 * raw read relies on FFirstChunk matching the front of FChunks.
 */
#include "monitor/TraceStore.h"

#include <algorithm>

namespace vexo {

namespace {

using TSummary = TTraceStore::TSummary;

// 32 reads at level 1, 1024 at level 2, 32768 at level 3.
constexpr size_t BlockReads(unsigned Level) {
    return size_t{1} << (TTraceStore::FanoutBits * Level);
}
constexpr size_t KeptReads = BlockReads(TTraceStore::KeptLevel);
static_assert(TTraceStore::ChunkReads % KeptReads == 0, "a chunk let go leaves whole kept blocks");
static_assert(TTraceStore::KeptLevel >= 1 && TTraceStore::KeptLevel <= TTraceStore::Levels);

template <bool WithSum>
void AddRead(TSummary& S, int64_t TimeMs, TTraceStore::TKind Kind, const TADCValues& V) {
    // Tested before either counter changes, since Reads() is their sum.
    if (S.Reads() == 0)
        S.FirstMs = TimeMs;
    S.LastMs = TimeMs;
    if (Kind != TTraceStore::TKind::Good) {
        ++S.Failed;
        S.Kinds |= static_cast<uint8_t>(1u << static_cast<unsigned>(Kind));
        // Set only while no good read has come; FailedAfter is set by each failure and cleared by
        // the next good read. Failed, good, failed therefore ends with both true.
        S.FailedBefore = S.FailedBefore || S.Count == 0;
        S.FailedAfter = true;
        return;
    }
    if (S.Count == 0) {
        S.FirstGoodMs = TimeMs;
        S.First = S.Min = S.Max = V;
        if constexpr (WithSum)
            for (size_t C = 0; C < ADCChannels; ++C)
                S.Sum[C] = V[C];
    } else {
        for (size_t C = 0; C < ADCChannels; ++C) {
            S.Min[C] = std::min(S.Min[C], V[C]);
            S.Max[C] = std::max(S.Max[C], V[C]);
            if constexpr (WithSum)
                S.Sum[C] += V[C];
        }
    }
    ++S.Count;
    S.LastGoodMs = TimeMs;
    S.Last = V;
    S.FailedAfter = false;
}

// S followed by B, as if B's reads had been added to S one by one.
template <bool WithSum> void AddRun(TSummary& S, const TSummary& B) {
    if (B.Reads() == 0)
        return;
    if (S.Reads() == 0) {
        // Copies the whole summary, Sum included even without WithSum, so Sum has no meaning in
        // that mode.
        S = B;
        return;
    }
    S.LastMs = B.LastMs;
    if (B.Count > 0) {
        // S holds only failures here, so its FailedBefore is already true and stays so.
        if (S.Count == 0) {
            S.FirstGoodMs = B.FirstGoodMs;
            S.First = B.First;
            S.Min = B.Min;
            S.Max = B.Max;
            if constexpr (WithSum)
                S.Sum = B.Sum;
        } else {
            for (size_t C = 0; C < ADCChannels; ++C) {
                S.Min[C] = std::min(S.Min[C], B.Min[C]);
                S.Max[C] = std::max(S.Max[C], B.Max[C]);
                if constexpr (WithSum)
                    S.Sum[C] += B.Sum[C];
            }
        }
        S.LastGoodMs = B.LastGoodMs;
        S.Last = B.Last;
        S.FailedAfter = B.FailedAfter;
    } else {
        S.FailedBefore = S.FailedBefore || S.Count == 0;
        S.FailedAfter = true;
    }
    // The counters change last because the branches above test S.Count as it was before B.
    S.Count += B.Count;
    S.Failed += B.Failed;
    S.Kinds |= B.Kinds;
}

} // namespace

TSummary& TTraceStore::TBlockList::Add() {
    // A new piece is needed at blocks 0, 512, 1024 and so on. Existing pieces stay where they are,
    // so references to earlier blocks remain valid.
    if (FSize % PieceBlocks == 0)
        FPieces.push_back(std::make_unique<std::array<TSummary, PieceBlocks>>());
    TSummary& B = (*this)[FSize++];
    B = TSummary{};
    return B;
}

void TTraceStore::TBlockList::Clear() {
    FPieces.clear();
    FSize = 0;
}

size_t TTraceStore::TBlockList::Bytes() const {
    return FPieces.size() * sizeof(std::array<TSummary, PieceBlocks>);
}

TTraceStore::TTraceStore(size_t RawLimit) {
    SetRawLimit(RawLimit);
}

TTraceStore::~TTraceStore() = default;

TSummary& TTraceStore::Block(unsigned Level, size_t B) {
    if (Level < KeptLevel) {
        // Level 1 blocks live in their chunk, which must still be held. With no chunk dropped,
        // block 130 starts at read 4160, which is chunk 1, offset 64, block 2 there.
        const size_t First = B << (FanoutBits * Level);
        return FChunks[First / ChunkReads - FFirstChunk]->Blocks[(First % ChunkReads) >> FanoutBits];
    }
    return FKept[Level - KeptLevel][B];
}

const TSummary& TTraceStore::Block(unsigned Level, size_t B) const {
    return const_cast<TTraceStore*>(this)->Block(Level, B);
}

void TTraceStore::Add(int64_t TimeMs, TKind Kind, const TADCValues& Values) {
    if (FSize == 0)
        FFirstMs = TimeMs;
    else
        TimeMs = std::max(TimeMs, FLastMs);
    FLastMs = TimeMs;
    const size_t I = FSize;
    const size_t At = I % ChunkReads;
    // A chunk taken from FSpare still has its old contents; each slot is overwritten as its read
    // arrives.
    if (At == 0)
        FChunks.push_back(FSpare ? std::move(FSpare) : std::make_unique<TChunk>());
    TChunk& Chunk = *FChunks.back();
    Chunk.Times[At] = TimeMs;
    Chunk.Values[At] = Values;
    Chunk.Kinds[At] = Kind;
    // The newest block of every level takes the read in; a block is read only once complete.
    for (unsigned L = 1; L <= Levels; ++L) {
        const size_t B = I >> (FanoutBits * L);
        TSummary* Into = nullptr;
        if (L < KeptLevel) {
            Into = &Chunk.Blocks[At >> (FanoutBits * L)];
            // The first read of a block resets it, or a reused chunk would add its former summary
            // to the new one.
            if ((I & (BlockReads(L) - 1)) == 0)
                *Into = TSummary{};
        } else {
            TBlockList& List = FKept[L - KeptLevel];
            // Read 1024 opens block 1 of level 2, as the list then holds one block; read 1025
            // finds that block present.
            Into = B == List.Size() ? &List.Add() : &List[B];
        }
        AddRead<true>(*Into, TimeMs, Kind, Values);
    }
    ++FSize;
    LetGoOfOldChunks();
}

void TTraceStore::LetGoOfOldChunks() {
    // Whole chunks only, the oldest first, while the rest still hold the limit.
    while (FChunks.size() > 1 && FSize - FirstRaw() - ChunkReads >= FRawLimit) {
        FSpare = std::move(FChunks.front());
        FChunks.pop_front();
        // Goes with pop_front: FirstRaw and ChunkOf both count from this number.
        ++FFirstChunk;
    }
}

void TTraceStore::Clear() {
    FChunks.clear();
    FSpare.reset();
    for (TBlockList& L : FKept)
        L.Clear();
    FSize = 0;
    FFirstChunk = 0;
    FFirstMs = FLastMs = 0;
}

int64_t TTraceStore::Time(size_t I) const {
    if (I < FirstRaw())
        return FKept[0][I / KeptReads].FirstMs;
    return ChunkOf(I).Times[I % ChunkReads];
}

TTraceStore::TKind TTraceStore::Kind(size_t I) const {
    if (I < FirstRaw()) {
        const TSummary& B = FKept[0][I / KeptReads];
        if (B.Count > 0)
            return TKind::Good;
        // When a block without good reads holds both kinds of failure, Error wins over Timeout.
        return B.Kinds & (1u << static_cast<unsigned>(TKind::Error)) ? TKind::Error : TKind::Timeout;
    }
    return ChunkOf(I).Kinds[I % ChunkReads];
}

const TADCValues& TTraceStore::Values(size_t I) const {
    if (I < FirstRaw())
        return FKept[0][I / KeptReads].First;
    return ChunkOf(I).Values[I % ChunkReads];
}

size_t TTraceStore::LowerBound(int64_t TimeMs, size_t From) const {
    From = std::min(From, FSize);
    const size_t Raw = FirstRaw();
    if (From < Raw) {
        // Only the kept blocks know their times here.
        const TBlockList& K = FKept[0];
        size_t Lo = From / KeptReads, Hi = Raw / KeptReads;
        while (Lo < Hi) {
            const size_t Mid = Lo + (Hi - Lo) / 2;
            // Comparing the last time finds the first block that still reaches TimeMs, even if it
            // began earlier.
            if (K[Mid].LastMs < TimeMs)
                Lo = Mid + 1;
            else
                Hi = Mid;
        }
        if (Lo < Raw / KeptReads)
            return std::max(From, Lo * KeptReads);
        // Every kept block ends before TimeMs, so the search goes on in the raw reads. If none
        // matches there either, the result is FSize.
        From = Raw;
    }
    size_t Lo = From, Hi = FSize;
    while (Lo < Hi) {
        const size_t Mid = Lo + (Hi - Lo) / 2;
        if (Time(Mid) < TimeMs)
            Lo = Mid + 1;
        else
            Hi = Mid;
    }
    return Lo;
}

template <bool WithSum> void TTraceStore::Summarise(size_t Begin, size_t End, TSummary& S) const {
    S = TSummary{};
    End = std::min(End, FSize);
    const size_t Raw = FirstRaw();
    if (Begin < Raw) {
        // Only whole kept blocks can be read here, so a range of 1500 to 2500 becomes 1024 to
        // 3072.
        Begin -= Begin % KeptReads;
        if (End < Raw)
            End = std::min(Raw, (End + KeptReads - 1) / KeptReads * KeptReads);
    }
    // Left to right, each step takes the largest whole block that starts here and ends in the
    // range: at most 31 steps on each level going up and 31 coming down. Where the raw reads
    // are gone both ends sit on kept blocks, so no step goes below them there.
    size_t I = Begin;
    while (I < End) {
        unsigned L = 0;
        // Going up a level needs both alignment and room. With raw reads held, 0 to 1100 takes one
        // block of 1024, two of 32 and 12 single reads: 15 steps.
        while (L < Levels && (I & (BlockReads(L + 1) - 1)) == 0 && End - I >= BlockReads(L + 1))
            ++L;
        if (L == 0) {
            const TChunk& C = ChunkOf(I);
            const size_t At = I % ChunkReads;
            AddRead<WithSum>(S, C.Times[At], C.Kinds[At], C.Values[At]);
        } else {
            AddRun<WithSum>(S, Block(L, I >> (FanoutBits * L)));
        }
        I += BlockReads(L);
    }
}

TSummary TTraceStore::Summarise(size_t Begin, size_t End) const {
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
    for (size_t X = 0; X < Columns; ++X) {
        const auto K = static_cast<int64_t>(X + 1);
        // The last edge is EndMs itself, so the division loses nothing: a span of 10 in 3 columns
        // from 0 has edges 3, 6 and 10.
        const int64_t Edge = X + 1 == Columns ? EndMs
                             : Exact          ? StartMs + Span * K / N
                                              : StartMs + Span / N * K;
        // Searching from the previous edge makes neighbouring columns meet without sharing a read.
        const size_t Next = LowerBound(Edge, Index);
        TColumn& Col = Out[X];
        Col.Begin = Index;
        Col.End = Next;
        if (Next > Index)
            Summarise<false>(Index, Next, Col.S);
        Index = Next;
    }
}

size_t TTraceStore::Bytes() const {
    // The spare chunk counts too, as it stays allocated.
    size_t N = (FChunks.size() + (FSpare ? 1 : 0)) * sizeof(TChunk);
    for (const TBlockList& L : FKept)
        N += L.Bytes();
    return N;
}

} // namespace vexo
