#include "forms/Bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vexo {

namespace {

// Edges in 64 bits: Left + Width of two stored 32-bit numbers does not fit in an int.
struct TEdges {
    int64_t L, T, R, B; // R and B one past the last pixel
};

TEdges EdgesOf(const TBounds& B) {
    return {B.Left, B.Top, int64_t{B.Left} + B.Width, int64_t{B.Top} + B.Height};
}

bool SaneSize(const TBounds& B) {
    return B.Width >= MinFrameSize && B.Width <= MaxFrameSize && B.Height >= MinFrameSize &&
           B.Height <= MaxFrameSize;
}

int64_t Overlap(int64_t A0, int64_t A1, int64_t B0, int64_t B1) {
    return std::max<int64_t>(0, std::min(A1, B1) - std::max(A0, B0));
}

// The title bar lies along the frame's top edge: the user can take it when its first rows lie
// on the screen and enough of its length does. A frame smaller than that is reachable when
// all of it is on the screen.
bool TitleBarOn(const TEdges& F, const TEdges& S) {
    const int64_t NeedX = std::min<int64_t>(MinVisiblePart, std::min(F.R - F.L, S.R - S.L));
    const int64_t NeedY = std::min<int64_t>(MinVisiblePart, std::min(F.B - F.T, S.B - S.T));
    return Overlap(F.L, F.R, S.L, S.R) >= NeedX && F.T >= S.T && F.T + NeedY <= S.B;
}

// Gap between two intervals along one axis (0 when they overlap).
int64_t Gap(int64_t A0, int64_t A1, int64_t B0, int64_t B1) {
    return std::max<int64_t>({0, B0 - A1, A0 - B1});
}

// The screen a frame belongs to: the one that shows the most of it, else the nearest one.
const TEdges& ScreenOf(const TEdges& F, const std::vector<TEdges>& Areas) {
    const TEdges* Best = &Areas.front();
    int64_t BestShown = -1;
    int64_t BestGap = std::numeric_limits<int64_t>::max();
    for (const TEdges& S : Areas) {
        // Overlaps of at most 2^32 each, gaps of at most 2^33 each: both fit.
        const int64_t Shown = Overlap(F.L, F.R, S.L, S.R) * Overlap(F.T, F.B, S.T, S.B);
        const int64_t G = Gap(F.L, F.R, S.L, S.R) + Gap(F.T, F.B, S.T, S.B);
        if (Shown > BestShown || (Shown == 0 && BestShown == 0 && G < BestGap)) {
            Best = &S;
            BestShown = Shown;
            BestGap = G;
        }
    }
    return *Best;
}

// Start of an interval of length Len (at most S1 - S0) moved as little as possible to lie
// within [S0, S1).
int64_t MoveInto(int64_t A0, int64_t Len, int64_t S0, int64_t S1) {
    return std::clamp(A0, S0, S1 - Len);
}

// The nearest whole pixel, halves up; the same on both sides of the origin, so that a frame
// keeps its size wherever it is.
int64_t Nearest(double V) {
    return static_cast<int64_t>(std::floor(V + 0.5));
}

} // namespace

TBounds ShowableBounds(const TBounds& Wanted, const TBounds& Fallback, const std::vector<TBounds>& Screens,
                       TSize Smallest) {
    if (!SaneSize(Wanted)) {
        // The fallback is the default placement; it is checked too, but once only.
        return SaneSize(Fallback) ? ShowableBounds(Fallback, Fallback, Screens, Smallest)
                                  : TBounds{0, 0, MinFrameSize, MinFrameSize};
    }
    const TBounds Grown{Wanted.Left, Wanted.Top, std::clamp(Smallest.Width, Wanted.Width, MaxFrameSize),
                        std::clamp(Smallest.Height, Wanted.Height, MaxFrameSize)};
    std::vector<TEdges> Areas;
    Areas.reserve(Screens.size());
    for (const TBounds& S : Screens)
        if (S.Width > 0 && S.Height > 0)
            Areas.push_back(EdgesOf(S));
    if (Areas.empty())
        return Grown;
    const TEdges F = EdgesOf(Grown);
    const TEdges& S = ScreenOf(F, Areas);
    // A window manager shows a frame larger than the screen with its title bar and its
    // borders beyond the edges (or not at all), where the user can neither move nor close it.
    const int Width = static_cast<int>(std::min<int64_t>(Grown.Width, S.R - S.L));
    const int Height = static_cast<int>(std::min<int64_t>(Grown.Height, S.B - S.T));
    if (Width == Wanted.Width && Height == Wanted.Height &&
        std::any_of(Areas.begin(), Areas.end(), [&](const TEdges& A) { return TitleBarOn(F, A); }))
        return Wanted;
    // The screen's edges are ints, the size no more than the screen's: the result fits in an int.
    return {static_cast<int>(MoveInto(F.L, Width, S.L, S.R)),
            static_cast<int>(MoveInto(F.T, Height, S.T, S.B)), Width, Height};
}

TBounds ToNativePixels(const TBounds& B, const TScale& Scale) {
    const auto X = [&](int64_t V) {
        return Scale.OriginX + Nearest(double(V - Scale.OriginX) * Scale.Factor);
    };
    const auto Y = [&](int64_t V) {
        return Scale.OriginY + Nearest(double(V - Scale.OriginY) * Scale.Factor);
    };
    const TEdges E = EdgesOf(B);
    const int64_t L = X(E.L), T = Y(E.T);
    // Bounds that the window system holds, so within a few times MaxFramePosition: all fit.
    return {static_cast<int>(L), static_cast<int>(T), static_cast<int>(X(E.R) - L),
            static_cast<int>(Y(E.B) - T)};
}

int MarginInDeviceIndependentPixels(int Native, double Factor) {
    return static_cast<int>(Nearest(Native / Factor));
}

bool ShowsBounds(const TBounds& Native, const TBounds& Wanted, const TScale& Scale) {
    const TEdges Shown = EdgesOf(Native), Asked = EdgesOf(ToNativePixels(Wanted, Scale));
    const auto Near = [&](int64_t A, int64_t B) { return double(std::abs(A - B)) < Scale.Factor; };
    return Near(Shown.L, Asked.L) && Near(Shown.T, Asked.T) && Near(Shown.R, Asked.R) &&
           Near(Shown.B, Asked.B);
}

} // namespace vexo
