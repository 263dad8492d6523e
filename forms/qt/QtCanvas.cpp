/*
 * Carries out canvas calls on a QPainter and provides the off-screen picture, which can be read
 * back pixel by pixel or saved as PNG. Callers give canvas pixels, and the painter scales them to
 * the device; only pen widths, the picture's size and pixel reads apply the ratio here. The
 * painter's pen is state shared between calls: SetPen sets it for the line and outline calls that
 * follow, and calls taking their own colour put it back.
 */
#include "forms/qt/QtCanvas.h"

#include "platform/Files.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace vexo {

namespace {

QRect Q(TRect R) {
    return {R.Left, R.Top, R.Width, R.Height};
}

// Passing the length keeps any NUL bytes inside the text, where a plain C string would end.
QString Q(const std::string& S) {
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

int QtAlignment(TTextAlignment A) {
    // Right wins over centre, and left is what remains when neither bit is set; bottom, centre and
    // top follow the same order.
    const int H = (A & taRight) ? Qt::AlignRight : (A & taHCentre) ? Qt::AlignHCenter : Qt::AlignLeft;
    const int V = (A & taBottom) ? Qt::AlignBottom : (A & taVCentre) ? Qt::AlignVCenter : Qt::AlignTop;
    return H | V;
}

// The font has to be on the painter before its metrics are read, or text would be measured in one
// font and drawn in another.
QFontMetrics MetricsOf(QPainter& Painter, const QFont* Font) {
    if (Font)
        Painter.setFont(*Font);
    return Painter.fontMetrics();
}

} // namespace

template <class Base>
TQtPainting<Base>::TQtPainting(QPainter& Painter, const QFont* Font)
    : FPainter(&Painter), FMetrics(MetricsOf(Painter, Font)),
      FRatio(Painter.device() ? Painter.device()->devicePixelRatioF() : 1.0) {
    FPainter->setPen(QPen(Qt::black, PenWidth(1)));
    FPainter->setBrush(Qt::NoBrush);
}

// Rounds the width to whole device pixels, then converts back to canvas units. At ratio 1.5 a
// width of 1 becomes round(1.5) = 2 device pixels, returned as 1.33; widths below 1 count as 1.
template <class Base> qreal TQtPainting<Base>::PenWidth(int Width) const {
    return std::max(1.0, std::round(std::max(Width, 1) * FRatio)) / FRatio;
}

template <class Base> void TQtPainting<Base>::SetPen(TColour Colour, int Width, TPenStyle Style) {
    const Qt::PenStyle S = Style == TPenStyle::Dash  ? Qt::DashLine
                           : Style == TPenStyle::Dot ? Qt::DotLine
                                                     : Qt::SolidLine;
    FPainter->setPen(QPen(QtColour(Colour), PenWidth(Width), S, Qt::SquareCap));
}

template <class Base> void TQtPainting<Base>::Line(TPoint A, TPoint B) {
    FPainter->drawLine(A.X, A.Y, B.X, B.Y);
}

// The returned pointer is good only until the next call, which overwrites or may reallocate the
// same buffer.
template <class Base> const QPoint* TQtPainting<Base>::Copy(const TPoint* Points, size_t Count) {
    FPts.resize(Count);
    std::transform(Points, Points + Count, FPts.begin(), [](TPoint P) { return QPoint(P.X, P.Y); });
    return FPts.data();
}

template <class Base> void TQtPainting<Base>::Lines(const TPoint* Points, size_t Count) {
    // Points are taken in pairs and an odd last one is dropped: 5 points give 2 lines.
    if (Count >= 2)
        FPainter->drawLines(Copy(Points, Count & ~size_t{1}), static_cast<int>(Count / 2));
}

template <class Base> void TQtPainting<Base>::Polyline(const TPoint* Points, size_t Count) {
    if (Count >= 2)
        FPainter->drawPolyline(Copy(Points, Count), static_cast<int>(Count));
}

template <class Base> void TQtPainting<Base>::FrameRect(TRect R) {
    if (R.Width <= 0 || R.Height <= 0)
        return;
    // A painter's outline of a rectangle covers a pixel more than it each way.
    const QBrush Brush = FPainter->brush();
    // drawRect also fills with the current brush, so the brush is taken off for the outline.
    FPainter->setBrush(Qt::NoBrush);
    FPainter->drawRect(QRect(R.Left, R.Top, R.Width - 1, R.Height - 1));
    FPainter->setBrush(Brush);
}

template <class Base> void TQtPainting<Base>::FillRect(TRect R, TColour Colour) {
    if (R.Width > 0 && R.Height > 0)
        FPainter->fillRect(Q(R), QtColour(Colour)); // a colour below opaque is blended over
}

template <class Base> void TQtPainting<Base>::FillCircle(TPoint Centre, int Radius, TColour Colour) {
    // Outlined in its own colour, so that the circle is as wide one way as the other about the
    // centre pixel: 2 * Radius + 1.
    const QPen Pen = FPainter->pen();
    FPainter->setPen(QPen(QtColour(Colour), PenWidth(1)));
    FPainter->setBrush(QtColour(Colour));
    FPainter->drawEllipse(QPoint(Centre.X, Centre.Y), Radius, Radius);
    // Leaves no brush, as the constructor does, whatever was set before; only the pen is restored.
    FPainter->setBrush(Qt::NoBrush);
    FPainter->setPen(Pen);
}

template <class Base>
void TQtPainting<Base>::DrawText(const QRect& R, int Flags, const std::string& Text, TColour Colour) {
    const QPen Pen = FPainter->pen();
    FPainter->setPen(QtColour(Colour));
    FPainter->drawText(R, Flags, Q(Text));
    FPainter->setPen(Pen);
}

template <class Base>
void TQtPainting<Base>::Text(TRect R, const std::string& Text, TColour Colour, TTextAlignment Align) {
    DrawText(Q(R), QtAlignment(Align), Text, Colour);
}

template <class Base> void TQtPainting<Base>::VerticalText(TRect R, const std::string& Text, TColour Colour) {
    FPainter->save();
    // A quarter turn to the left about the bottom left corner of R: the text's rectangle runs up
    // R's left edge, as high as R and as wide.
    FPainter->translate(R.Left, R.Bottom());
    // After the turn x runs up the page and y to the right, hence R's height is passed as the
    // text's width.
    FPainter->rotate(-90);
    FPainter->setPen(QtColour(Colour));
    FPainter->drawText(QRect(0, 0, R.Height, R.Width), Qt::AlignCenter, Q(Text));
    FPainter->restore();
}

// Measures with the metrics taken at construction; a font set on the painter later does not change
// the result.
template <class Base> int TQtPainting<Base>::TextWidth(const std::string& Text) const {
    return FMetrics.horizontalAdvance(Q(Text));
}

template <class Base> int TQtPainting<Base>::LineHeight() const {
    return FMetrics.height();
}

// Nested clips intersect, so an inner one cannot draw outside the outer: columns 0 to 100, then 50
// to 150, leave 50 to 100. Each push saves a painter state and needs its own PopClip.
template <class Base> void TQtPainting<Base>::PushClip(TRect R) {
    const bool Clipped = FPainter->hasClipping();
    FPainter->save();
    FPainter->setClipRect(Q(R), Clipped ? Qt::IntersectClip : Qt::ReplaceClip);
}

template <class Base> void TQtPainting<Base>::PopClip() {
    // The painter's restore would give back the pen of the push too; the pen stays as set.
    const QPen Pen = FPainter->pen();
    FPainter->restore();
    FPainter->setPen(Pen);
}

// The member definitions are visible only in this source file, so a further Base needs its own
// line here to link.
template class TQtPainting<TCanvas>;
template class TQtPainting<TImageCanvas>;

namespace {

// The image comes first, then the painter on it, then the canvas's calls on the painter.
struct TQtImageParts {
    QImage Image;
    QPainter Ink;
    // Sizes round to the nearest device pixel and are at least 1, since a painter cannot begin on
    // an empty image. The ratio is set before the painter begins, so that it draws in canvas
    // pixels.
    TQtImageParts(int Width, int Height, qreal Ratio)
        : Image(std::max(1, static_cast<int>(std::lround(Width * Ratio))),
                std::max(1, static_cast<int>(std::lround(Height * Ratio))), QImage::Format_RGB32) {
        Image.setDevicePixelRatio(Ratio);
        Image.fill(Qt::white);
        Ink.begin(&Image);
    }
};

// The order of the bases matters: TQtPainting's constructor already uses Ink, which must be active
// on the image by then. Destruction runs in reverse, ending the painter before its image goes.
class TQtImage final : private TQtImageParts, public TQtPainting<TImageCanvas> {
public:
    // A negative size is reported as 0 although the image still has one device pixel; Pixel then
    // finds every position outside.
    TQtImage(int Width, int Height, const QFont& Font, qreal Ratio)
        : TQtImageParts(Width, Height, Ratio), TQtPainting(Ink, &Font), FWidth(std::max(Width, 0)),
          FHeight(std::max(Height, 0)), FImageRatio(Ratio) {}

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }

    void DrawImage(TPoint At, const TImageCanvas& Other) override {
        Ink.drawImage(QPoint(At.X, At.Y), QtImageOf(Other));
    }

    TColour Pixel(int X, int Y) const override {
        if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
            return {0, 0, 0, 0};
        // At ratio 1.5, X = 3 reads device column 4. Below 1 the product can pass the last column:
        // 8 canvas pixels at 0.3 make 2 columns, and X = 7 gives 2, held to 1.
        const int Dx = std::min(Image.width() - 1, static_cast<int>(X * FImageRatio));
        const int Dy = std::min(Image.height() - 1, static_cast<int>(Y * FImageRatio));
        const QRgb C = Image.pixel(Dx, Dy);
        return {static_cast<uint8_t>(qRed(C)), static_cast<uint8_t>(qGreen(C)),
                static_cast<uint8_t>(qBlue(C)), 255};
    }

    // The PNG is encoded in memory first, so a failed encoding returns before the file is touched.
    bool SavePNG(const std::string& Path) const override {
        QByteArray Bytes;
        QBuffer Buffer(&Bytes);
        if (!Buffer.open(QIODevice::WriteOnly) || !Image.save(&Buffer, "PNG"))
            return false;
        try {
            return ReplaceWholeFile(Path,
                                    std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())),
                                    TReplaceRules{UINT64_MAX, std::nullopt});
        } catch (const std::exception&) {
            return false; // a full disk, a folder by that name: the old file is as it was
        }
    }

    const QImage& Picture() const { return Image; }

private:
    int FWidth, FHeight;
    qreal FImageRatio;
};

} // namespace

std::unique_ptr<TImageCanvas> QtImage(int Width, int Height, const QFont& Font, qreal DevicePixelRatio) {
    // A ratio of zero, below zero or NaN fails the comparison and becomes 1.
    return std::make_unique<TQtImage>(Width, Height, Font, DevicePixelRatio > 0 ? DevicePixelRatio : 1.0);
}

QImage QtImageOf(const TImageCanvas& Picture) {
    // The cast to a reference's address yields null for another canvas type instead of throwing,
    // which lets the error below name the cause.
    const auto* Image = dynamic_cast<const TQtImage*>(&Picture);
    if (!Image)
        throw std::logic_error("a picture of another widget set");
    return Image->Picture();
}

} // namespace vexo
