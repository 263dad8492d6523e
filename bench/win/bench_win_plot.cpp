// The monitor's plot under Wine: a frame of an hour of readings (100 a second, four traces) at
// 1024 x 768, drawn by TTracePlot through the GDI canvas onto a DIB section as the paint box
// draws into its buffer, next to plain GDI drawing the same picture's lines two ways: a
// Polyline loop over every reading of the hour (what a plot without decimation draws), and
// PolyPolyline over exactly the segments the plot handed the canvas (what the drawing costs
// without the plot's arithmetic, its text and the canvas). Medians; a figure, not a test.
//   bench_win_plot.exe [FRAMES]     (default 31; run it through bench/win/plot.sh)
// The plot's headers before <windows.h>, whose macros take names of the platform's own.
#include "monitor/TracePlot.h"

#include "forms/win32/GdiCanvas.h"
#include "forms/win32/Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

using namespace vexo;

namespace {

constexpr int Width = 1024, Height = 768;
constexpr size_t HourPoints = 360000;
constexpr uint64_t PeriodMs = 10;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point T) {
    return std::chrono::duration<double, std::milli>(Clock::now() - T).count();
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

double MedianFrame(int Frames, const std::function<void()>& Frame) {
    std::vector<double> Times;
    for (int I = 0; I < Frames; ++I) {
        const auto T = Clock::now();
        Frame();
        GdiFlush();
        Times.push_back(MsSince(T));
    }
    return Median(Times);
}

// Slow waves with noise, a different one on each channel, and now and then a spike.
std::vector<TADCValues> Readings(size_t Count) {
    std::mt19937 Rng{12345};
    std::normal_distribution<double> Noise{0, 300};
    std::uniform_int_distribution<int> Spike{0, 9999};
    std::vector<TADCValues> Data(Count);
    for (size_t I = 0; I < Count; ++I)
        for (size_t C = 0; C < ADCChannels; ++C) {
            double X = 8000 * std::sin(static_cast<double>(I) / (3000.0 * static_cast<double>(C + 1))) +
                       4000.0 * static_cast<double>(C) - 6000 + Noise(Rng);
            if (Spike(Rng) == 0)
                X = 30000;
            Data[I][C] = static_cast<int16_t>(std::clamp(X, -32768.0, 32767.0));
        }
    return Data;
}

// The GDI canvas, keeping the points of every line it is given.
class TRecordingCanvas final : public win32::TGdiCanvas {
public:
    using win32::TGdiCanvas::TGdiDrawing;
    struct TCall {
        bool Pairs; // Lines, else Polyline
        COLORREF Colour;
        std::vector<POINT> Points;
    };
    std::vector<TCall> Calls;
    void SetPen(TColour Colour, int Width, TPenStyle Style) override {
        FColour = RGB(Colour.R, Colour.G, Colour.B);
        win32::TGdiCanvas::SetPen(Colour, Width, Style);
    }
    void Lines(const TPoint* Points, size_t Count) override {
        Record(true, Points, Count);
        win32::TGdiCanvas::Lines(Points, Count);
    }
    void Polyline(const TPoint* Points, size_t Count) override {
        Record(false, Points, Count);
        win32::TGdiCanvas::Polyline(Points, Count);
    }

private:
    void Record(bool Pairs, const TPoint* Points, size_t Count) {
        TCall Call{Pairs, FColour, {}};
        for (size_t I = 0; I < Count; ++I)
            Call.Points.push_back({Points[I].X, Points[I].Y});
        Calls.push_back(std::move(Call));
    }
    COLORREF FColour = 0;
};

// A DIB section of the frame's size on a memory device context, as the pictures have.
struct TSurface {
    explicit TSurface(int W, int H) {
        BITMAPINFO Info{};
        Info.bmiHeader = {sizeof(BITMAPINFOHEADER), W, -H, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* Bits = nullptr;
        Bitmap = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
        Dc = CreateCompatibleDC(nullptr);
        Old = SelectObject(Dc, Bitmap);
    }
    ~TSurface() {
        SelectObject(Dc, Old);
        DeleteDC(Dc);
        DeleteObject(Bitmap);
    }
    TSurface(const TSurface&) = delete;
    TSurface& operator=(const TSurface&) = delete;
    void Clear(int W, int H) const {
        const RECT All{0, 0, W, H};
        FillRect(Dc, &All, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    HBITMAP Bitmap;
    HDC Dc;
    HGDIOBJ Old;
};

void Run(int Frames, UINT Dpi) {
    const int W = MulDiv(Width, static_cast<int>(Dpi), 96), H = MulDiv(Height, static_cast<int>(Dpi), 96);
    const HFONT Font = win32::CreateFormFont("Tahoma", 13, Dpi);
    const std::vector<TADCValues> Data = Readings(HourPoints + static_cast<size_t>(Frames) + 1);
    TTracePlot Plot([&](int PW, int PH) { return win32::CreateGdiImage(PW, PH, Dpi, Font); }, Width, Height);
    for (size_t I = 0; I < HourPoints; ++I)
        Plot.Append(I * PeriodMs, Data[I]);
    Plot.SetTimeWindow(0);
    size_t Next = HourPoints;

    // The plot, each frame after a new reading as live, on the same buffer each time.
    TSurface Target(W, H);
    TRecordingCanvas Canvas(Target.Dc, Dpi, Font);
    const double PlotMs = MedianFrame(Frames, [&] {
        Plot.Append(Next * PeriodMs, Data[Next]);
        ++Next;
        Canvas.Begin(Dpi, Font);
        Canvas.Calls.clear();
        Plot.PaintOn(Canvas, Width, Height);
    });
    // The frame as a picture, to look at: VEXO_PLOT_PNG_DIR names the folder.
    if (const char* Folder = std::getenv("VEXO_PLOT_PNG_DIR"))
        if (const auto Picture = Plot.Picture();
            !Picture ||
            !Picture->SavePNG(std::string(Folder) + "\\wine-plot-" + std::to_string(Dpi) + ".png"))
            std::printf("  (the picture was not written to %s)\n", Folder);
    size_t Segments = 0;
    for (const auto& Call : Canvas.Calls)
        Segments += Call.Pairs ? Call.Points.size() / 2 : Call.Points.size() - 1;

    // Every reading of the hour as a point of its trace, across the plot's area.
    const TRect Area = Plot.PlotArea();
    const double Bottom = Plot.ValueAxisBottom(), Top = Plot.ValueAxisTop();
    const auto Scale = [&](int V) { return MulDiv(V, static_cast<int>(Dpi), 96); };
    std::vector<std::vector<POINT>> Traces(ADCChannels, std::vector<POINT>(HourPoints));
    for (size_t C = 0; C < ADCChannels; ++C)
        for (size_t I = 0; I < HourPoints; ++I) {
            const double Y = Area.Bottom() - 1 - (Data[I][C] - Bottom) / (Top - Bottom) * (Area.Height - 1);
            Traces[C][I] = {
                Scale(Area.Left + static_cast<int>(I * static_cast<size_t>(Area.Width) / HourPoints)),
                Scale(static_cast<int>(std::lround(Y)))};
        }
    TSurface Plain(W, H);
    // A pen of one pixel, and one as wide as a line of the plot at this density: Wine draws a
    // pen wider than a pixel through a region of its outline, so slowly that it gets one frame.
    const auto Loop = [&](int PenWidth, int Times) {
        std::vector<HPEN> Pens;
        for (size_t C = 0; C < ADCChannels; ++C) {
            const TColour T = TraceColour(C);
            Pens.push_back(CreatePen(PS_SOLID, PenWidth, RGB(T.R, T.G, T.B)));
        }
        const double Ms = MedianFrame(Times, [&] {
            Plain.Clear(W, H);
            for (size_t C = 0; C < ADCChannels; ++C) {
                const HGDIOBJ Old = SelectObject(Plain.Dc, Pens[C]);
                Polyline(Plain.Dc, Traces[C].data(), static_cast<int>(Traces[C].size()));
                SelectObject(Plain.Dc, Old);
            }
        });
        for (const HPEN P : Pens)
            DeleteObject(P);
        return Ms;
    };
    const int Wide = MulDiv(1, static_cast<int>(Dpi), 96);
    const double LoopMs = Loop(1, Frames);
    const double WideLoopMs = Wide > 1 ? Loop(Wide, 1) : LoopMs;

    // The plot's own lines, in device pixels as the canvas had them, straight to GDI.
    std::vector<std::vector<POINT>> Device;
    std::vector<HPEN> CallPens;
    for (const auto& Call : Canvas.Calls) {
        std::vector<POINT> P;
        for (const POINT& Q : Call.Points)
            P.push_back({Canvas.Centre(Q.x), Canvas.Centre(Q.y)});
        Device.push_back(std::move(P));
        CallPens.push_back(CreatePen(PS_SOLID, 1, Call.Colour));
    }
    const double SameMs = MedianFrame(Frames, [&] {
        Plain.Clear(W, H);
        for (size_t I = 0; I < Device.size(); ++I) {
            const HGDIOBJ Old = SelectObject(Plain.Dc, CallPens[I]);
            if (Canvas.Calls[I].Pairs) {
                const std::vector<DWORD> Twos(Device[I].size() / 2, 2);
                PolyPolyline(Plain.Dc, Device[I].data(), Twos.data(), static_cast<DWORD>(Twos.size()));
            } else {
                Polyline(Plain.Dc, Device[I].data(), static_cast<int>(Device[I].size()));
            }
            SelectObject(Plain.Dc, Old);
        }
    });
    for (const HPEN P : CallPens)
        DeleteObject(P);
    DeleteObject(Font);

    std::printf("== %u DPI (%dx%d device pixels), %d frames each, medians\n", Dpi, W, H, Frames);
    std::printf("  plot through the GDI canvas (TTracePlot::PaintOn, whole frame)  %9.2f ms\n", PlotMs);
    std::printf("  GDI Polyline loop over the hour's %zu points, 1-px pen  %9.2f ms   plot / loop %.3f\n",
                ADCChannels * HourPoints, LoopMs, PlotMs / LoopMs);
    if (Wide > 1)
        std::printf(
            "  the same loop with a %d-px pen (1 frame)                      %9.0f ms   plot / loop %.5f\n",
            Wide, WideLoopMs, PlotMs / WideLoopMs);
    std::printf(
        "  GDI PolyPolyline of the plot's own %zu segments, 1-px pen      %9.2f ms   plot / these %.2f\n",
        Segments, SameMs, PlotMs / SameMs);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int Frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
    std::printf("The monitor's plot under Wine: an hour at 100 reads/s (%zu readings), 4 traces, %dx%d\n",
                HourPoints, Width, Height);
    Run(Frames, 96);
    Run(Frames, 192);
    return 0;
}
