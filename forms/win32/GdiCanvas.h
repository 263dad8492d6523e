#pragma once
// The drawing of forms/Canvas.h over GDI, on any device context: a paint box's back buffer, a
// picture's DIB section. The canvas's units are the forms' 96-DPI pixels, scaled to the density
// it is given as the controls are (forms/win32/Dpi.h): positions, line widths and the font alike,
// so that a plot drawn at 192 DPI is the one drawn at 96 with every pixel doubled.
//
// Where GDI's own rules differ from the canvas's, the canvas's hold: a line includes both its
// ends (LineTo leaves out the last pixel), a frame lies inside its rectangle, a rectangle with
// a colour that is not opaque is blended (GdiAlphaBlend: gdi32's own, no msimg32 to import).
// Pens are made once for each colour, width and style and kept while the canvas lives.
#include "forms/Canvas.h"

#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace vexo::win32 {

// The pens, fonts and blending source one canvas makes, kept from one drawing to the next.
class TGdiObjects;

template <class Base> class TGdiDrawing : public Base {
public:
    // Draws on Dc at Dpi, text in Font (not owned: it must outlive the drawing).
    TGdiDrawing(HDC Dc, UINT Dpi, HFONT Font);
    ~TGdiDrawing() override;
    TGdiDrawing(const TGdiDrawing&) = delete;
    TGdiDrawing& operator=(const TGdiDrawing&) = delete;

    // A new drawing on the same device context: a fresh pen, no clipping; the density and font
    // may have changed (the form moved to another screen).
    void Begin(UINT Dpi, HFONT Font);
    HDC Dc() const { return FDc; }
    UINT Dpi() const { return FDpi; }
    HFONT Font() const { return FFont; }
    // A position or size in units as the device's pixels; a device's pixels as units (down).
    int Device(int Units) const;
    int Units(int DevicePixels) const;
    RECT DeviceRect(TRect R) const;
    // The device pixel in the middle of the unit pixel V: where a line through it runs.
    int Centre(int V) const;

    // TCanvas
    void SetPen(TColour Colour, int Width = 1, TPenStyle Style = TPenStyle::Solid) override;
    void Line(TPoint A, TPoint B) override;
    void Lines(const TPoint* Points, size_t Count) override;
    void Polyline(const TPoint* Points, size_t Count) override;
    void FrameRect(TRect R) override;
    void FillRect(TRect R, TColour Colour) override;
    void FillCircle(TPoint Centre, int Radius, TColour Colour) override;
    void Text(TRect R, const std::string& Text, TColour Colour,
              TTextAlignment Align = taLeft | taVCentre) override;
    void VerticalText(TRect R, const std::string& Text, TColour Colour) override;
    int TextWidth(const std::string& Text) const override;
    int LineHeight() const override;
    void PushClip(TRect R) override;
    void PopClip() override;

private:
    POINT At(TPoint P) const { return {Centre(P.X), Centre(P.Y)}; }
    // A solid pen wider than one pixel, drawn as one-pixel lines.
    bool Wide() const;
    // The segment from A to B, both ends included, as pairs of device points for PolyPolyline.
    void AddSegment(TPoint A, TPoint B);
    void DrawSegments();
    void SelectPen();
    HDC FDc;
    UINT FDpi;
    HFONT FFont;
    std::unique_ptr<TGdiObjects> FObjects;
    TColour FPenColour{};
    int FPenWidth = 1; // device pixels
    int FPenUnits = 1;
    TPenStyle FPenStyle = TPenStyle::Solid;
    bool FPenSelected = false;
    int FClipDepth = 0;
    std::vector<POINT> FPoints;
    std::vector<DWORD> FCounts;
};

extern template class TGdiDrawing<TCanvas>;
extern template class TGdiDrawing<TImageCanvas>;
using TGdiCanvas = TGdiDrawing<TCanvas>;

// A white picture of Width x Height units at Dpi (Width * Dpi / 96 device pixels across), on a
// 32-bit DIB section, its text in a copy of Font.
std::unique_ptr<TImageCanvas> CreateGdiImage(int Width, int Height, UINT Dpi, HFONT Font);

} // namespace vexo::win32
