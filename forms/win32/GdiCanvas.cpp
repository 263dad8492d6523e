#include "forms/win32/GdiCanvas.h"

#include "forms/win32/Dpi.h"
#include "forms/win32/Text.h"

#include <algorithm>
#include <cstdlib>

namespace vexo::win32 {
namespace {

COLORREF Ref(TColour C) {
    return RGB(C.R, C.G, C.B);
}

// Dashes as the Qt pens draw them: in pen widths, 4 on and 2 off; dots 1 on and 2 off.
std::vector<DWORD> Dashes(TPenStyle Style, int Unit) {
    if (Style == TPenStyle::Dash)
        return {static_cast<DWORD>(4 * Unit), static_cast<DWORD>(2 * Unit)};
    return {static_cast<DWORD>(Unit), static_cast<DWORD>(2 * Unit)};
}

int Ceiled(int DevicePixels, UINT Dpi) {
    return (DevicePixels * 96 + static_cast<int>(Dpi) - 1) / static_cast<int>(Dpi);
}

} // namespace

class TGdiObjects {
public:
    TGdiObjects() = default;
    TGdiObjects(const TGdiObjects&) = delete;
    TGdiObjects& operator=(const TGdiObjects&) = delete;
    ~TGdiObjects() {
        Clear();
        if (FBlendDc) {
            SelectObject(FBlendDc, FBlendOld);
            DeleteDC(FBlendDc);
            DeleteObject(FBlendBitmap);
        }
    }

    // Width in device pixels; dashes in pen widths.
    HPEN Pen(TColour Colour, int Width, TPenStyle Style) {
        const COLORREF C = Ref(Colour);
        for (const TPenEntry& E : FPens)
            if (E.Colour == C && E.Width == Width && E.Style == Style)
                return E.Pen;
        HPEN Pen = nullptr;
        const LOGBRUSH Brush{BS_SOLID, C, 0};
        if (Style == TPenStyle::Solid) {
            // Cosmetic, the fastest pen GDI has; wider solid lines are several of it (Wide).
            Pen = CreatePen(PS_SOLID, 1, C);
        } else {
            // Geometric also at one pixel: a cosmetic pen's own dashes are the driver's to
            // stretch (Wine draws them three times as long).
            const std::vector<DWORD> D = Dashes(Style, Width);
            Pen = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | PS_JOIN_MITER,
                               static_cast<DWORD>(Width), &Brush, static_cast<DWORD>(D.size()), D.data());
        }
        if (!Pen)
            Pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
        else
            FPens.push_back({C, Width, Style, Pen});
        return Pen;
    }

    // The face of Font turned a quarter to the left.
    HFONT Rotated(HFONT Font) {
        if (!FRotated) {
            LOGFONTW L{};
            GetObjectW(Font, sizeof L, &L);
            L.lfEscapement = L.lfOrientation = 900;
            FRotated = CreateFontIndirectW(&L);
        }
        return FRotated;
    }

    // A device context holding one pixel of Colour: what a blended fill stretches over its box.
    HDC BlendSource(TColour Colour) {
        if (!FBlendDc) {
            BITMAPINFO Info{};
            Info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
            void* Bits = nullptr;
            FBlendBitmap = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
            if (!FBlendBitmap)
                return nullptr;
            FBlendPixel = static_cast<uint32_t*>(Bits);
            FBlendDc = CreateCompatibleDC(nullptr);
            FBlendOld = SelectObject(FBlendDc, FBlendBitmap);
        }
        GdiFlush();
        *FBlendPixel =
            (static_cast<uint32_t>(Colour.R) << 16) | (static_cast<uint32_t>(Colour.G) << 8) | Colour.B;
        return FBlendDc;
    }

    // Pens and the turned font are for one density and one font. None may be selected.
    void Clear() {
        for (const TPenEntry& E : FPens)
            DeleteObject(E.Pen);
        FPens.clear();
        if (FRotated)
            DeleteObject(FRotated);
        FRotated = nullptr;
    }
    size_t Pens() const { return FPens.size(); }

private:
    struct TPenEntry {
        COLORREF Colour;
        int Width;
        TPenStyle Style;
        HPEN Pen;
    };
    std::vector<TPenEntry> FPens;
    HFONT FRotated = nullptr;
    HDC FBlendDc = nullptr;
    HBITMAP FBlendBitmap = nullptr;
    HGDIOBJ FBlendOld = nullptr;
    uint32_t* FBlendPixel = nullptr;
};

// More pens than a drawing of the forms uses; past it they are made again at the next Begin.
constexpr size_t MostPensKept = 64;

template <class Base>
TGdiDrawing<Base>::TGdiDrawing(HDC Dc, UINT Dpi, HFONT Font)
    : FDc(Dc), FDpi(Dpi ? Dpi : 96), FFont(Font), FObjects(std::make_unique<TGdiObjects>()) {
    Begin(FDpi, Font);
}

template <class Base> TGdiDrawing<Base>::~TGdiDrawing() {
    while (FClipDepth > 0)
        PopClip();
    // The device context may live on (a paint box's buffer): nothing of ours stays selected.
    SelectObject(FDc, GetStockObject(BLACK_PEN));
    SelectObject(FDc, GetStockObject(SYSTEM_FONT));
}

template <class Base> void TGdiDrawing<Base>::Begin(UINT Dpi, HFONT Font) {
    while (FClipDepth > 0)
        PopClip();
    SelectClipRgn(FDc, nullptr);
    Dpi = Dpi ? Dpi : 96;
    if (Dpi != FDpi || Font != FFont || FObjects->Pens() > MostPensKept) {
        SelectObject(FDc, GetStockObject(BLACK_PEN));
        SelectObject(FDc, GetStockObject(SYSTEM_FONT));
        FObjects->Clear();
    }
    FDpi = Dpi;
    FFont = Font;
    SelectObject(FDc, FFont);
    SetBkMode(FDc, TRANSPARENT);
    SetTextAlign(FDc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    FPenSelected = false;
    SetPen({0, 0, 0, 255}, 1, TPenStyle::Solid);
}

template <class Base> int TGdiDrawing<Base>::Device(int Units) const {
    return Scaled(Units, FDpi);
}

template <class Base> int TGdiDrawing<Base>::Units(int DevicePixels) const {
    return Unscaled(DevicePixels, FDpi);
}

template <class Base> RECT TGdiDrawing<Base>::DeviceRect(TRect R) const {
    return {Device(R.Left), Device(R.Top), Device(R.Right()), Device(R.Bottom())};
}

template <class Base> int TGdiDrawing<Base>::Centre(int V) const {
    // A wide pen on a point covers as many pixels on each side of it as the other, the odd one
    // before it: with the point half a unit pixel in, the pen covers that unit pixel's device ones.
    const int From = Device(V);
    return From + (Device(V + 1) - From) / 2;
}

template <class Base> bool TGdiDrawing<Base>::Wide() const {
    return FPenWidth > 1 && FPenStyle == TPenStyle::Solid;
}

template <class Base> void TGdiDrawing<Base>::AddSegment(TPoint A, TPoint B) {
    POINT S = At(A), E = At(B);
    const bool AlongX = std::abs(E.x - S.x) >= std::abs(E.y - S.y);
    if (Wide()) {
        // FPenWidth one-pixel lines side by side, each reaching half the width beyond the ends,
        // as a square end does: Wine draws a wide pen through a region of its outline, a
        // hundred times slower. Where the width is the unit's, it covers the unit pixels whole.
        const int Before = FPenWidth / 2, After = (FPenWidth - 1) / 2;
        LONG POINT::*Along = AlongX ? &POINT::x : &POINT::y;
        LONG POINT::*Across = AlongX ? &POINT::y : &POINT::x;
        const int Run = E.*Along - S.*Along, Rise = E.*Across - S.*Across;
        const int Step = Run < 0 ? -1 : 1;
        // Along the line, so that a slanted one keeps its slope.
        const auto Reach = [&](int By) { return Run == 0 ? 0 : MulDiv(By, Rise, std::abs(Run)); };
        S.*Along -= Step * Before;
        S.*Across -= Reach(Before);
        E.*Along += Step * (After + 1); // one more: a one-pixel line leaves out its last pixel
        E.*Across += Reach(After + 1);
        for (int K = -Before; K <= After; ++K) {
            POINT From = S, To = E;
            From.*Across += K;
            To.*Across += K;
            FPoints.push_back(From);
            FPoints.push_back(To);
        }
        return;
    }
    // A one-pixel pen leaves out the last pixel: along a row or a column one more draws it; a
    // slanted line keeps its slope, and a segment of its own, which starts there, draws it.
    FPoints.push_back(S);
    if (S.y == E.y || S.x == E.x) {
        (AlongX ? E.x : E.y) += (AlongX ? E.x < S.x : E.y < S.y) ? -1 : 1;
        FPoints.push_back(E);
        return;
    }
    FPoints.push_back(E);
    FPoints.push_back(E);
    FPoints.push_back({E.x + 1, E.y});
}

template <class Base> void TGdiDrawing<Base>::SelectPen() {
    if (FPenSelected)
        return;
    SelectObject(FDc, FObjects->Pen(FPenColour, Wide() ? 1 : FPenWidth, FPenStyle));
    FPenSelected = true;
}

template <class Base> void TGdiDrawing<Base>::SetPen(TColour Colour, int Width, TPenStyle Style) {
    const int W = std::max(1, Device(std::max(1, Width)));
    if (FPenSelected && Colour == FPenColour && W == FPenWidth && Style == FPenStyle)
        return;
    FPenUnits = std::max(1, Width);
    FPenColour = Colour;
    FPenWidth = W;
    FPenStyle = Style;
    FPenSelected = false;
}

template <class Base> void TGdiDrawing<Base>::Line(TPoint A, TPoint B) {
    const TPoint Ends[2] = {A, B};
    Lines(Ends, 2);
}

template <class Base> void TGdiDrawing<Base>::Lines(const TPoint* Points, size_t Count) {
    Count &= ~size_t{1};
    if (Count == 0)
        return;
    FPoints.clear();
    for (size_t I = 0; I < Count; I += 2)
        AddSegment(Points[I], Points[I + 1]);
    DrawSegments();
}

template <class Base> void TGdiDrawing<Base>::Polyline(const TPoint* Points, size_t Count) {
    if (Count < 2) {
        if (Count == 1)
            Line(Points[0], Points[0]);
        return;
    }
    if (Wide()) {
        FPoints.clear();
        for (size_t I = 0; I + 1 < Count; ++I)
            AddSegment(Points[I], Points[I + 1]);
        DrawSegments();
        return;
    }
    // One line through the points, so that a dashed pen's pattern runs on around the corners;
    // the last point as a segment does it.
    SelectPen();
    FPoints.clear();
    for (size_t I = 0; I + 1 < Count; ++I)
        FPoints.push_back(At(Points[I]));
    ::Polyline(FDc, FPoints.data(), static_cast<int>(FPoints.size()));
    FPoints.clear();
    AddSegment(Points[Count - 2], Points[Count - 1]);
    DrawSegments();
}

template <class Base> void TGdiDrawing<Base>::DrawSegments() {
    SelectPen();
    FCounts.assign(FPoints.size() / 2, 2);
    PolyPolyline(FDc, FPoints.data(), FCounts.data(), static_cast<DWORD>(FCounts.size()));
}

template <class Base> void TGdiDrawing<Base>::FrameRect(TRect R) {
    if (R.Width <= 0 || R.Height <= 0)
        return;
    if (FPenStyle != TPenStyle::Solid) {
        // Dashes along the outermost unit pixels of each side.
        const int L = R.Left, T = R.Top, Ri = R.Right() - 1, B = R.Bottom() - 1;
        const TPoint Sides[8] = {{L, T}, {Ri, T}, {Ri, T}, {Ri, B}, {Ri, B}, {L, B}, {L, B}, {L, T}};
        Lines(Sides, 8);
        return;
    }
    // Solid: four bars of the pen's width in units inside the box, whole unit pixels at every
    // density.
    const int W = std::min({FPenUnits, (R.Width + 1) / 2, (R.Height + 1) / 2});
    const TRect Bars[4] = {{R.Left, R.Top, R.Width, W},
                           {R.Left, R.Bottom() - W, R.Width, W},
                           {R.Left, R.Top + W, W, R.Height - 2 * W},
                           {R.Right() - W, R.Top + W, W, R.Height - 2 * W}};
    for (const TRect& Bar : Bars)
        FillRect(Bar, {FPenColour.R, FPenColour.G, FPenColour.B, 255});
}

template <class Base> void TGdiDrawing<Base>::FillRect(TRect R, TColour Colour) {
    if (R.Width <= 0 || R.Height <= 0 || Colour.A == 0)
        return;
    const RECT D = DeviceRect(R);
    if (Colour.A == 255) {
        SetDCBrushColor(FDc, Ref(Colour));
        ::FillRect(FDc, &D, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        return;
    }
    // The one pixel stretched over the box at the colour's opacity; the clipping holds for it.
    if (HDC Source = FObjects->BlendSource(Colour)) {
        const BLENDFUNCTION Blend{AC_SRC_OVER, 0, Colour.A, 0};
        GdiAlphaBlend(FDc, D.left, D.top, D.right - D.left, D.bottom - D.top, Source, 0, 0, 1, 1, Blend);
    }
}

template <class Base> void TGdiDrawing<Base>::FillCircle(TPoint Centre, int Radius, TColour Colour) {
    if (Radius < 0 || Colour.A == 0)
        return;
    const TRect Box{Centre.X - Radius, Centre.Y - Radius, 2 * Radius + 1, 2 * Radius + 1};
    const RECT D = DeviceRect(Box);
    // A region rather than Ellipse, whose size without an outline differs between systems; a
    // region leaves out its box's right and bottom edge.
    const HRGN Circle = CreateEllipticRgn(D.left, D.top, D.right + 1, D.bottom + 1);
    if (!Circle)
        return;
    if (Colour.A == 255) {
        SetDCBrushColor(FDc, Ref(Colour));
        FillRgn(FDc, Circle, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    } else {
        // A blended box held inside the circle.
        SaveDC(FDc);
        ExtSelectClipRgn(FDc, Circle, RGN_AND);
        FillRect(Box, Colour);
        RestoreDC(FDc, -1);
    }
    DeleteObject(Circle);
}

template <class Base>
void TGdiDrawing<Base>::Text(TRect R, const std::string& Text, TColour Colour, TTextAlignment Align) {
    if (Text.empty() || R.Width <= 0 || R.Height <= 0)
        return;
    const std::wstring W = Utf16(Text);
    RECT D = DeviceRect(R);
    UINT Format = DT_SINGLELINE | DT_NOPREFIX;
    Format |= (Align & taRight) ? DT_RIGHT : (Align & taHCentre) ? DT_CENTER : DT_LEFT;
    Format |= (Align & taBottom) ? DT_BOTTOM : (Align & taVCentre) ? DT_VCENTER : DT_TOP;
    SetTextColor(FDc, Ref(Colour));
    DrawTextW(FDc, W.c_str(), static_cast<int>(W.size()), &D, Format);
}

template <class Base> void TGdiDrawing<Base>::VerticalText(TRect R, const std::string& Text, TColour Colour) {
    if (Text.empty() || R.Width <= 0 || R.Height <= 0)
        return;
    const std::wstring W = Utf16(Text);
    SIZE Size{};
    GetTextExtentPoint32W(FDc, W.c_str(), static_cast<int>(W.size()), &Size);
    TEXTMETRICW M{};
    GetTextMetricsW(FDc, &M);
    const RECT D = DeviceRect(R);
    // Turned, the text runs upwards from its reference point, and its line's height lies to
    // the right of it.
    const int X = (D.left + D.right) / 2 - M.tmHeight / 2;
    const int Y = (D.top + D.bottom) / 2 + Size.cx / 2;
    SetTextColor(FDc, Ref(Colour));
    SelectObject(FDc, FObjects->Rotated(FFont));
    ExtTextOutW(FDc, X, Y, ETO_CLIPPED, &D, W.c_str(), static_cast<UINT>(W.size()), nullptr);
    SelectObject(FDc, FFont);
}

template <class Base> int TGdiDrawing<Base>::TextWidth(const std::string& Text) const {
    if (Text.empty())
        return 0;
    const std::wstring W = Utf16(Text);
    SIZE Size{};
    GetTextExtentPoint32W(FDc, W.c_str(), static_cast<int>(W.size()), &Size);
    return Ceiled(Size.cx, FDpi);
}

template <class Base> int TGdiDrawing<Base>::LineHeight() const {
    TEXTMETRICW M{};
    GetTextMetricsW(FDc, &M);
    return Ceiled(M.tmHeight, FDpi);
}

template <class Base> void TGdiDrawing<Base>::PushClip(TRect R) {
    SaveDC(FDc);
    const RECT D = DeviceRect(R);
    IntersectClipRect(FDc, D.left, D.top, std::max(D.left, D.right), std::max(D.top, D.bottom));
    ++FClipDepth;
}

template <class Base> void TGdiDrawing<Base>::PopClip() {
    if (FClipDepth == 0)
        return;
    // The device context's objects come back as they were at the PushClip: the pen is chosen
    // again at the next line.
    RestoreDC(FDc, -1);
    --FClipDepth;
    FPenSelected = false;
    SelectObject(FDc, FFont);
}

template class TGdiDrawing<TCanvas>;
template class TGdiDrawing<TImageCanvas>;

} // namespace vexo::win32
