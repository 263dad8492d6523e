#pragma once
// Outer window bounds as plain integers, and the rule that turns any four stored numbers into
// bounds the window system can show: a window always has a usable size and can be seen on a
// screen, and no arithmetic on the numbers overflows.
#include <vector>

namespace vexo {

struct TBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    friend bool operator==(const TBounds&, const TBounds&) = default;
};

// A frame narrower or lower than MinFrameSize is no usable window (0 or less is never mapped).
// X holds positions in 16 signed bits and sizes in 16 unsigned bits: up to 16000 both stay
// within them also at twice the pixel density.
constexpr int MinFrameSize = 32;
constexpr int MaxFrameSize = 16000;
constexpr int MaxFramePosition = 16000;
// How much of a frame must lie on a screen for the user to reach it.
constexpr int MinVisiblePart = 32;

// Wanted itself when its size lies within the limits above and enough of it lies on one of
// Screens; Fallback (put through the same rule) when its size does not; else Wanted moved, at
// its size, the least way into the screen nearest to it, its top left corner on the screen
// when it is larger. With no screens at all only the size is checked.
TBounds ShowableBounds(const TBounds& Wanted, const TBounds& Fallback, const std::vector<TBounds>& Screens);

// The areas of the screens that windows may use (without panels and docks), for ShowableBounds.
std::vector<TBounds> ScreenAreas();

} // namespace vexo
