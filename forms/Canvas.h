#pragma once
// Drawing, free of any toolkit: what a custom-drawn control (TPaintBox) and an off-screen picture
// draw with. The few calls a plot needs (lines, polylines, filled rectangles and circles, text
// with its metrics, clipping), so that a drawing and the arithmetic that places it are written
// once and every widget set only translates them: QPainter on Linux, GDI on Windows.
//
// Coordinates are the control's own pixels, the units of its Bounds() (device-independent where
// the toolkit scales: a backend maps them onto the device's pixels, line widths and text
// included). A rectangle's Width and Height count pixels: {0, 0, 2, 2} covers four of them.
// Texts are UTF-8. The text is drawn in the font of the form the canvas belongs to.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexo {

struct TColour {
    uint8_t R = 0, G = 0, B = 0;
    uint8_t A = 255; // 255 opaque; below that blended over what is drawn there
    constexpr bool operator==(const TColour&) const = default;
};

// Each component times Factor (0..1: darker), as a legend's text is drawn darker than its trace.
constexpr TColour Darker(TColour C, double Factor) {
    return {static_cast<uint8_t>(C.R * Factor), static_cast<uint8_t>(C.G * Factor),
            static_cast<uint8_t>(C.B * Factor), C.A};
}

struct TPoint {
    int X = 0, Y = 0;
    constexpr bool operator==(const TPoint&) const = default;
};

struct TRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    constexpr int Right() const { return Left + Width; } // the first pixel right of it
    constexpr int Bottom() const { return Top + Height; }
    constexpr bool Contains(TPoint P) const {
        return P.X >= Left && P.X < Right() && P.Y >= Top && P.Y < Bottom();
    }
    constexpr bool operator==(const TRect&) const = default;
};

enum class TPenStyle : uint8_t { Solid, Dash, Dot };

// Where a text goes in its rectangle; it is never wrapped, and what does not fit is clipped.
enum TTextAlign : uint8_t {
    taLeft = 0,
    taHCentre = 1,
    taRight = 2,
    taTop = 0,
    taVCentre = 4,
    taBottom = 8,
};
using TTextAlignment = uint8_t;

class TCanvas {
public:
    virtual ~TCanvas() = default;

    // The pen of Line, Lines, Polyline and FrameRect from now on (a fresh canvas: black, 1, solid).
    virtual void SetPen(TColour Colour, int Width = 1, TPenStyle Style = TPenStyle::Solid) = 0;
    // The pixels from A to B, both ends included.
    virtual void Line(TPoint A, TPoint B) = 0;
    // Count/2 separate segments: Points[0]-Points[1], Points[2]-Points[3], ...
    virtual void Lines(const TPoint* Points, size_t Count) = 0;
    // One line through Count points in turn.
    virtual void Polyline(const TPoint* Points, size_t Count) = 0;
    // The outline of R, inside it: its first and last rows and columns.
    virtual void FrameRect(TRect R) = 0;
    virtual void FillRect(TRect R, TColour Colour) = 0;
    // A filled circle of Radius pixels around Centre, in Colour, without an outline.
    virtual void FillCircle(TPoint Centre, int Radius, TColour Colour) = 0;

    // Text in Colour, placed in R as Align says.
    virtual void Text(TRect R, const std::string& Text, TColour Colour,
                      TTextAlignment Align = taLeft | taVCentre) = 0;
    // Text turned a quarter to the left (read from bottom to top), centred in R.
    virtual void VerticalText(TRect R, const std::string& Text, TColour Colour) = 0;
    // How far Text advances, and the height of a line of the font (ascent and descent).
    virtual int TextWidth(const std::string& Text) const = 0;
    virtual int LineHeight() const = 0;

    // Drawing from now on is held inside R (within the clipping already set); PopClip gives the
    // clipping before the PushClip it ends back.
    virtual void PushClip(TRect R) = 0;
    virtual void PopClip() = 0;
};

// A picture drawn off the screen, at Width() x Height() of the canvas's pixels (the backend may
// hold more device pixels for each, as it does on the screen).
class TImageCanvas : public TCanvas {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Draws Image with its top left corner at At.
    virtual void DrawImage(TPoint At, const TImageCanvas& Image) = 0;
    // The colour at (X, Y) in the canvas's pixels, for tests and checks of what was drawn.
    virtual TColour Pixel(int X, int Y) const = 0;
    // Writes the picture as a PNG file; false when it cannot be written whole.
    virtual bool SavePNG(const std::string& Path) const = 0;
};

} // namespace vexo
