#pragma once
// Outer window bounds as plain integers, and the rules that turn any four stored numbers into
// bounds the window system can show: a window always has a usable size, fits the screen it is
// on, and keeps its title bar on a screen, and no arithmetic on the numbers overflows. Free of
// any toolkit, so that every window system backend places its windows by the same rules.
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
// How much of a frame's top (its title bar) must lie on a screen for the user to reach it.
constexpr int MinVisiblePart = 32;

struct TSize {
    int Width = 0, Height = 0;
};

// Wanted itself when its size lies within the limits above, it fits the screen it lies on
// most (or, on none, the nearest one) and the top MinVisiblePart rows of at least
// MinVisiblePart columns lie on one of Screens. Fallback (put through the same rule) when its
// size does not lie within the limits. Else Wanted reduced to the size of that screen where
// it is larger, and moved the least way onto it. With no screens only the size is checked.
// Smallest: the smallest frame the window system gives the window (its controls' room); a
// smaller size is grown to it, though never beyond the screen, and moved onto the screen the
// least way where it then goes beyond it.
TBounds ShowableBounds(const TBounds& Wanted, const TBounds& Fallback, const std::vector<TBounds>& Screens,
                       TSize Smallest = {});

// How a screen's device-independent pixels map onto the window system's own: the screen's
// top left corner is the same in both, and from there one device-independent pixel is Factor
// of the others.
struct TScale {
    int OriginX = 0, OriginY = 0;
    double Factor = 1;
};

// Device-independent bounds in the window system's pixels, edge by edge (the nearest pixel).
TBounds ToNativePixels(const TBounds& B, const TScale& Scale);
// A frame's margin, as the toolkit gives it in device-independent pixels: to the nearest,
// halves up (a frame of 25 native rows at twice the density is 13).
int MarginInDeviceIndependentPixels(int Native, double Factor);
// Whether the window system shows the frame Native where Wanted (device-independent) was
// asked for: each edge within less than one device-independent pixel, as near as its pixels
// can come when the frame's margins are no whole number of device-independent pixels.
bool ShowsBounds(const TBounds& Native, const TBounds& Wanted, const TScale& Scale);

} // namespace vexo
