#pragma once
// The drawing of forms/Canvas.h on a QPainter: what a paint box of the Qt widget set draws with,
// and the pictures the forms make off the screen. Only Qt code includes this.
#include "forms/Canvas.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

namespace vexo {

inline QColor QtColour(TColour C) {
    return QColor(C.R, C.G, C.B, C.A);
}

// The calls of a canvas on a painter that is active on its device for as long as the canvas
// lives. Lines are not anti-aliased unless the painter's hints say so; text is as the painter
// draws it. A pen is whole pixels of the device wide, at least one, so that a line of one pixel
// is two of a screen at twice the density and never a blur between pixels.
template <class Base> class TQtPainting : public Base {
public:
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

    QPainter& Painter() const { return *FPainter; }

protected:
    // Painter's font, or Font where one is given (it becomes the painter's).
    explicit TQtPainting(QPainter& Painter, const QFont* Font = nullptr);

private:
    qreal PenWidth(int Width) const;
    void DrawText(const QRect& R, int Flags, const std::string& Text, TColour Colour);
    const QPoint* Copy(const TPoint* Points, size_t Count);
    QPainter* FPainter;
    QFontMetrics FMetrics;
    qreal FRatio;             // device pixels per canvas pixel
    std::vector<QPoint> FPts; // kept between calls, so that a frame allocates nothing
};

class TQtCanvas final : public TQtPainting<TCanvas> {
public:
    explicit TQtCanvas(QPainter& Painter) : TQtPainting(Painter) {}
    TQtCanvas(QPainter& Painter, const QFont& Font) : TQtPainting(Painter, &Font) {}
};

// A white picture of Width x Height canvas pixels at DevicePixelRatio device pixels each (the
// screen's, so that the picture holds what the screen shows), text in Font. Pixel gives a
// canvas pixel's top left device pixel, and nothing (all zero) outside the picture; SavePNG
// replaces the file whole or leaves it as it was (platform/Files.h).
std::unique_ptr<TImageCanvas> QtImage(int Width, int Height, const QFont& Font, qreal DevicePixelRatio);

// The image behind a picture of QtImage, as drawn so far (with its device pixel ratio); a
// std::logic_error for a picture of any other kind.
QImage QtImageOf(const TImageCanvas& Picture);

} // namespace vexo
