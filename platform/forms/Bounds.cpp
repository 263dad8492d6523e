#include "platform/forms/Bounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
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

bool Reachable(const TEdges& F, const TEdges& S) {
    // A frame smaller than the visible part asked for is reachable when all of it is on screen.
    const int64_t NeedX = std::min<int64_t>(MinVisiblePart, std::min(F.R - F.L, S.R - S.L));
    const int64_t NeedY = std::min<int64_t>(MinVisiblePart, std::min(F.B - F.T, S.B - S.T));
    return Overlap(F.L, F.R, S.L, S.R) >= NeedX && Overlap(F.T, F.B, S.T, S.B) >= NeedY;
}

// Gap between two intervals along one axis (0 when they overlap).
int64_t Gap(int64_t A0, int64_t A1, int64_t B0, int64_t B1) {
    return std::max<int64_t>({0, B0 - A1, A0 - B1});
}

// Start of an interval of length Len moved as little as possible to lie within [S0, S1); when
// it is longer than that, it starts at S0, so that the title bar and the window menu show.
int64_t MoveInto(int64_t A0, int64_t Len, int64_t S0, int64_t S1) {
    if (Len >= S1 - S0)
        return S0;
    return std::clamp(A0, S0, S1 - Len);
}

} // namespace

TBounds ShowableBounds(const TBounds& Wanted, const TBounds& Fallback, const std::vector<TBounds>& Screens) {
    if (!SaneSize(Wanted)) {
        // The fallback is the default placement; it is checked too, but once only.
        return SaneSize(Fallback) ? ShowableBounds(Fallback, Fallback, Screens)
                                  : TBounds{0, 0, MinFrameSize, MinFrameSize};
    }
    const TEdges F = EdgesOf(Wanted);
    const TEdges* Nearest = nullptr;
    int64_t NearestGap = std::numeric_limits<int64_t>::max();
    std::vector<TEdges> Areas;
    Areas.reserve(Screens.size());
    for (const TBounds& S : Screens)
        if (S.Width > 0 && S.Height > 0)
            Areas.push_back(EdgesOf(S));
    for (const TEdges& S : Areas) {
        if (Reachable(F, S))
            return Wanted;
        // Gaps of at most 2^33 each: their sum fits.
        const int64_t G = Gap(F.L, F.R, S.L, S.R) + Gap(F.T, F.B, S.T, S.B);
        if (G < NearestGap) {
            NearestGap = G;
            Nearest = &S;
        }
    }
    if (!Nearest)
        return Wanted;
    // The screen's edges are ints, the size at most MaxFrameSize: the result fits in an int.
    return {static_cast<int>(MoveInto(F.L, Wanted.Width, Nearest->L, Nearest->R)),
            static_cast<int>(MoveInto(F.T, Wanted.Height, Nearest->T, Nearest->B)), Wanted.Width,
            Wanted.Height};
}

std::vector<TBounds> ScreenAreas() {
    std::vector<TBounds> Areas;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Areas;
    for (const QScreen* S : QGuiApplication::screens()) {
        const QRect A = S->availableGeometry();
        Areas.push_back({A.x(), A.y(), A.width(), A.height()});
    }
    return Areas;
}

} // namespace vexo
