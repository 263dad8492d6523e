#pragma once
// Every read of the four ADCs, good or failed, with block summaries over them, so that the
// minimum, maximum and sum of any run of reads, and the per-column envelope of a drawing, cost
// a few hundred steps however many reads there are. No GUI toolkit.
//
// Reads live in chunks of a fixed size, never moved once written: the store grows by one chunk
// at a time and never copies its history, so an append costs the same after a day as after a
// second. It keeps the raw reads of the newest RawLimit reads at least; older chunks are let go
// and only the summaries of their blocks of 1024 reads stay, enough for a view of the whole run.
#include "protocol/BoardProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace vexo {

class TTraceStore {
public:
    // The summaries of level L cover 32^L reads each; five levels reach 32^5 (about 33
    // million) reads, 92 hours at 100 reads per second, beyond which the top level just
    // grows longer.
    static constexpr unsigned FanoutBits = 5;
    static constexpr unsigned Levels = 5;
    // Reads of a chunk; a whole number of the blocks kept once the raw reads are gone.
    static constexpr size_t ChunkReads = 4096;
    // The finest summaries that outlive the raw reads: 1024 reads, 10 s at 100 reads per second.
    static constexpr unsigned KeptLevel = 2;
    // A day at the fastest interval, 10 ms.
    static constexpr size_t DefaultRawLimit = size_t{24} * 3600 * 100;

    // What a read gave; a failed read has no values, only its time and why.
    enum class TKind : uint8_t { Good, Timeout, Error };

    // What a run of reads holds. Min, Max, Sum, First and Last are over the good reads only.
    struct TSummary {
        uint64_t Count = 0;  // good reads
        uint64_t Failed = 0; // failed reads
        uint8_t Kinds = 0;   // bit K for a failed read of kind K
        // A failed read comes before the first good one, or after the last: the trace does not
        // go on across that edge.
        bool FailedBefore = false, FailedAfter = false;
        int64_t FirstMs = 0, LastMs = 0;         // of any read
        int64_t FirstGoodMs = 0, LastGoodMs = 0; // of the good ones
        std::array<int16_t, ADCChannels> Min{}, Max{}, First{}, Last{};
        std::array<int64_t, ADCChannels> Sum{}; // 360,000 reads of 32767 overflow 32 bits
        uint64_t Reads() const { return Count + Failed; }
    };

    explicit TTraceStore(size_t RawLimit = DefaultRawLimit);
    ~TTraceStore();
    TTraceStore(const TTraceStore&) = delete;
    TTraceStore& operator=(const TTraceStore&) = delete;

    // Raw reads kept at least; 0 counts as 1. Takes effect at the next append.
    void SetRawLimit(size_t Reads) { FRawLimit = Reads == 0 ? 1 : Reads; }
    size_t RawLimit() const { return FRawLimit; }

    // Times never go back: one earlier than the newest is taken as the newest.
    void Append(int64_t TimeMs, const TADCValues& Values) { Add(TimeMs, TKind::Good, Values); }
    void AppendFailed(int64_t TimeMs, TKind Kind) {
        Add(TimeMs, Kind == TKind::Good ? TKind::Error : Kind, {});
    }
    void Clear();

    // Reads are numbered from 0 since the last Clear, the ones let go included.
    size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }
    // The first read whose raw values are still kept; a multiple of ChunkReads.
    size_t FirstRaw() const { return FFirstChunk * ChunkReads; }
    // Time of the first and of the newest read; 0 when empty.
    int64_t FirstTime() const { return FFirstMs; }
    int64_t LastTime() const { return FLastMs; }
    // Raw reads, for I < Size(). Below FirstRaw() they stand for their kept block: its first
    // read's time, its first good values (zeros when none) and Timeout or Error when it holds
    // no good read.
    int64_t Time(size_t I) const;
    TKind Kind(size_t I) const;
    const TADCValues& Values(size_t I) const;

    // The first read at or after TimeMs, searching from From on. Where only summaries are
    // left, the first read of the kept block that holds reads at or after TimeMs.
    size_t LowerBound(int64_t TimeMs, size_t From = 0) const;

    // Reads Begin to End (not included). Where only summaries are left, both ends are taken
    // down to their block.
    TSummary Summarise(size_t Begin, size_t End) const;

    // One column of a drawing: the reads whose times fall in it, and what they hold.
    struct TColumn {
        size_t Begin = 0, End = 0; // no read when equal
        TSummary S;
    };
    // Columns equal slices of the times StartMs to EndMs (not included), left to right.
    void Envelope(int64_t StartMs, int64_t EndMs, size_t Columns, std::vector<TColumn>& Out) const;

    // Heap bytes the store holds, chunks and summaries, for the figures of the benchmark.
    size_t Bytes() const;

private:
    static constexpr size_t BlocksPerChunk = ChunkReads >> FanoutBits;
    struct TChunk {
        std::array<int64_t, ChunkReads> Times;
        std::array<TADCValues, ChunkReads> Values;
        std::array<TKind, ChunkReads> Kinds;
        std::array<TSummary, BlocksPerChunk> Blocks; // level 1, let go with the raw reads
    };
    // Summaries of one level at and above KeptLevel, in fixed-size pieces for the same reason.
    class TBlockList {
    public:
        static constexpr size_t PieceBlocks = 512;
        size_t Size() const { return FSize; }
        TSummary& operator[](size_t I) { return (*FPieces[I / PieceBlocks])[I % PieceBlocks]; }
        const TSummary& operator[](size_t I) const { return (*FPieces[I / PieceBlocks])[I % PieceBlocks]; }
        TSummary& Add();
        void Clear();
        size_t Bytes() const;

    private:
        std::deque<std::unique_ptr<std::array<TSummary, PieceBlocks>>> FPieces;
        size_t FSize = 0;
    };

    void Add(int64_t TimeMs, TKind Kind, const TADCValues& Values);
    const TChunk& ChunkOf(size_t I) const { return *FChunks[I / ChunkReads - FFirstChunk]; }
    TSummary& Block(unsigned Level, size_t B);
    const TSummary& Block(unsigned Level, size_t B) const;
    void LetGoOfOldChunks();
    template <bool WithSum> void Summarise(size_t Begin, size_t End, TSummary& S) const;

    size_t FRawLimit;
    size_t FSize = 0;
    int64_t FFirstMs = 0, FLastMs = 0;
    size_t FFirstChunk = 0; // the number of the oldest chunk kept
    std::deque<std::unique_ptr<TChunk>> FChunks;
    std::unique_ptr<TChunk> FSpare; // the last chunk let go, taken again for the next one
    std::array<TBlockList, Levels - KeptLevel + 1> FKept; // [L - KeptLevel], levels KeptLevel up
};

} // namespace vexo
