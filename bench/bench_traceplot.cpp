// What an hour of readings costs the monitor's plot: one frame at 1024 x 768 with 360,000
// points per trace, taking in 100 readings a second, and memory per reading. The same for Qt
// Charts line series (when built with qt6-charts-dev), fed the raw points and fed the plot's
// per-column envelope, so that the choice of drawing is made on figures. Then a day of
// readings at 100 a second into the plot, as one line: the heap it holds at the end (mallinfo2,
// in use minus in use before) and the longest single append, where a stall of the window would
// show.
//   bench_traceplot [frames] [--own] [--day]   (default 50 frames; --own leaves Qt Charts out;
//                                               --day gives the day's line alone; run it on the
//                                               release build)
#include "forms/qt/QtCanvas.h"
#include "monitor/TracePlot.h"
#include "monitor/TraceStore.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#ifdef VEXO_BENCH_QTCHARTS
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#endif

using namespace vexo;

namespace {

constexpr int Width = 1024, Height = 768; // pixels
constexpr size_t HourPoints = 360000;     // 100 reads a second for an hour
constexpr int64_t PeriodMs = 10;          // between reads
constexpr double FrameBudgetMs = 8;       // per frame, to stay smooth
constexpr double MaxSecondsPerCase = 30;  // slow cases stop early, with fewer frames

using Clock = std::chrono::steady_clock;

// The pictures of the Qt widget set, as the monitor's plot makes them.
TImageMaker Pictures() {
    return [](int W, int H) { return QtImage(W, H, QApplication::font(), 1); };
}

double MsSince(Clock::time_point T) {
    return std::chrono::duration<double, std::milli>(Clock::now() - T).count();
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

// Bytes in use on the heap, large blocks (mapped on their own) included.
size_t HeapBytes() {
    const struct mallinfo2 M = mallinfo2();
    return M.uordblks + M.hblkhd;
}

// Slow waves, noise and now and then a spike, different on each channel: what makes the
// envelope work.
struct TSignal {
    std::mt19937 Rng{12345};
    std::normal_distribution<double> Noise{0, 300};
    std::uniform_int_distribution<int> Spike{0, 9999};
    TADCValues At(size_t I) {
        TADCValues V{};
        for (size_t C = 0; C < ADCChannels; ++C) {
            double X = 8000 * std::sin(static_cast<double>(I) / (3000.0 * static_cast<double>(C + 1))) +
                       4000.0 * static_cast<double>(C) - 6000 + Noise(Rng);
            if (Spike(Rng) == 0)
                X = 30000;
            V[C] = static_cast<int16_t>(std::clamp(X, -32768.0, 32767.0));
        }
        return V;
    }
};

// Runs Frame up to Frames times (fewer when it is slow) and returns the median in ms.
double MedianFrame(int Frames, const std::function<void()>& Frame, int* Done = nullptr) {
    std::vector<double> Times;
    const auto Begin = Clock::now();
    for (int I = 0; I < Frames; ++I) {
        const auto T = Clock::now();
        Frame();
        Times.push_back(MsSince(T));
        if (MsSince(Begin) > MaxSecondsPerCase * 1000)
            break;
    }
    if (Done)
        *Done = static_cast<int>(Times.size());
    return Median(Times);
}

void Own(int Frames) {
    std::printf("== TTracePlot (own drawing on the Qt canvas, per-column envelope from block summaries)\n");
    TSignal Signal;
    std::vector<TADCValues> Data(HourPoints + 10000);
    for (size_t I = 0; I < Data.size(); ++I)
        Data[I] = Signal.At(I);

    const size_t HeapBefore = HeapBytes();
    TTracePlot Plot(Pictures(), Width, Height);
    auto T = Clock::now();
    for (size_t I = 0; I < HourPoints; ++I)
        Plot.Append(static_cast<uint64_t>(I) * PeriodMs, Data[I]);
    const double FillMs = MsSince(T);
    const double PerReading = static_cast<double>(HeapBytes() - HeapBefore) / static_cast<double>(HourPoints);
    std::printf("memory: %.1f bytes per reading of 4 channels (%.1f per point of one trace), "
                "%.1f MB for the hour\n",
                PerReading, PerReading / 4, PerReading * HourPoints / 1e6);
    std::printf("append: %.3f us per reading while filling the hour\n", FillMs * 1000 / HourPoints);

    // A second of readings at the end of a full hour, each followed by the four statistics
    // the window shows beside the plot.
    size_t Next = HourPoints;
    std::vector<double> Seconds;
    double Sink = 0;
    for (int S = 0; S < 50; ++S) {
        T = Clock::now();
        for (int I = 0; I < 100; ++I, ++Next) {
            Plot.Append(static_cast<uint64_t>(Next) * PeriodMs, Data[Next]);
            for (size_t C = 0; C < ADCChannels; ++C)
                Sink += Plot.Stats(C).Mean;
        }
        Seconds.push_back(MsSince(T));
    }
    std::printf("append: %.3f ms of work per second of data (100 readings and 4 statistics after each)\n",
                Median(Seconds));

    const struct {
        const char* Name;
        uint64_t Window;
    } Windows[] = {{"all (one hour)", 0}, {"10 min", 600000}, {"1 min", 60000}, {"10 s", 10000}};
    for (const auto& W : Windows) {
        Plot.SetTimeWindow(W.Window);
        int Done = 0;
        // Each frame takes a new reading first, as it does live.
        const double Ms = MedianFrame(
            Frames,
            [&] {
                Plot.Append(static_cast<uint64_t>(Next) * PeriodMs, Data[Next % Data.size()]);
                ++Next;
                const auto Image = Plot.Picture();
                Sink += Image->Pixel(0, 0).R;
            },
            &Done);
        std::printf("frame %dx%d, window %-15s %7.2f ms median of %d frames (%s %g ms)\n", Width, Height,
                    W.Name, Ms, Done, Ms < FrameBudgetMs ? "under" : "OVER", FrameBudgetMs);
    }
    if (Sink == 12345.678)
        std::printf("\n");
}

// A day at 100 reads a second, made as they come rather than kept, so that the heap measured
// is the plot's alone; one read in a thousand times out, as on a bench.
void Day() {
    constexpr size_t DayReads = size_t{24} * 3600 * 100;
    TSignal Signal;
    const size_t HeapBefore = HeapBytes();
    auto Plot = std::make_unique<TTracePlot>(Pictures(), Width, Height);
    double Longest = 0;
    for (size_t I = 0; I < DayReads; ++I) {
        const TADCValues V = Signal.At(I);
        const auto Time = static_cast<uint64_t>(I) * PeriodMs;
        const auto T = Clock::now();
        if (I % 1000 == 999)
            Plot->AppendFailed(Time, true);
        else
            Plot->Append(Time, V);
        Longest = std::max(Longest, MsSince(T));
    }
    const double MB = static_cast<double>(HeapBytes() - HeapBefore) / 1e6;
    std::printf("24 h at 100 reads/s: %.0f MB, longest append %.3f ms\n", MB, Longest);
}

#ifdef VEXO_BENCH_QTCHARTS
struct TChart {
    QChart* Chart = new QChart;
    std::array<QLineSeries*, ADCChannels> Series{};
    QValueAxis* X = new QValueAxis;
    QValueAxis* Y = new QValueAxis;
    QChartView View{Chart};
    TChart() {
        Chart->legend()->setVisible(true);
        Chart->addAxis(X, Qt::AlignBottom);
        Chart->addAxis(Y, Qt::AlignLeft);
        for (size_t C = 0; C < ADCChannels; ++C) {
            Series[C] = new QLineSeries;
            Series[C]->setName(QString("ADC%1").arg(C + 1));
            Series[C]->setColor(QtColour(TraceColour(C)));
            Chart->addSeries(Series[C]);
            Series[C]->attachAxis(X);
            Series[C]->attachAxis(Y);
        }
        Y->setRange(-32768, 32767);
        View.resize(Width, Height);
        View.show();
    }
    double Frame() {
        QCoreApplication::processEvents();
        QImage Image(Width, Height, QImage::Format_RGB32);
        QPainter P(&Image);
        View.render(&P);
        return Image.pixel(0, 0);
    }
};

void ChartsFigures(int Frames) {
    TSignal Signal;
    std::vector<TADCValues> Data(HourPoints + 10000);
    for (size_t I = 0; I < Data.size(); ++I)
        Data[I] = Signal.At(I);
    double Sink = 0;

    std::printf("== Qt Charts QLineSeries, fed every raw point\n");
    {
        const size_t HeapBefore = HeapBytes();
        TChart C;
        std::array<QList<QPointF>, ADCChannels> Points;
        for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
            Points[Ch].reserve(HourPoints);
            for (size_t I = 0; I < HourPoints; ++I)
                Points[Ch].append(QPointF(static_cast<double>(I * PeriodMs) / 1000, Data[I][Ch]));
        }
        for (size_t Ch = 0; Ch < ADCChannels; ++Ch)
            C.Series[Ch]->replace(Points[Ch]);
        for (auto& P : Points)
            P = QList<QPointF>();
        C.X->setRange(0, static_cast<double>(HourPoints * PeriodMs) / 1000);
        Sink += C.Frame();
        const double PerReading =
            static_cast<double>(HeapBytes() - HeapBefore) / static_cast<double>(HourPoints);
        std::printf(
            "memory: %.1f bytes per reading of 4 channels after the first frame, %.1f MB for the hour\n",
            PerReading, PerReading * HourPoints / 1e6);

        // Each point appended makes the series recompute its whole path (and the outline
        // it uses for hit tests), so a few readings tell enough.
        size_t Next = HourPoints;
        int Done = 0;
        const double Reading = MedianFrame(
            std::min(Frames, 10),
            [&] {
                for (size_t Ch = 0; Ch < ADCChannels; ++Ch)
                    C.Series[Ch]->append(static_cast<double>(Next * PeriodMs) / 1000, Data[Next][Ch]);
                ++Next;
            },
            &Done);
        std::printf("append: %.1f ms per reading (median of %d), so %.0f ms of work per second of data\n",
                    Reading, Done, Reading * 100);

        double Ms = MedianFrame(
            Frames, [&] { Sink += C.Frame(); }, &Done);
        std::printf("frame %dx%d, all (one hour), data unchanged: %.2f ms median of %d frames (%s %g ms)\n",
                    Width, Height, Ms, Done, Ms < FrameBudgetMs ? "under" : "OVER", FrameBudgetMs);
        Ms = MedianFrame(
            Frames,
            [&] {
                for (size_t Ch = 0; Ch < ADCChannels; ++Ch)
                    C.Series[Ch]->append(static_cast<double>(Next * PeriodMs) / 1000, Data[Next][Ch]);
                ++Next;
                C.X->setRange(0, static_cast<double>(Next * PeriodMs) / 1000);
                Sink += C.Frame();
            },
            &Done);
        std::printf(
            "frame %dx%d, all (one hour), a new reading each: %.2f ms median of %d frames (%s %g ms)\n",
            Width, Height, Ms, Done, Ms < FrameBudgetMs ? "under" : "OVER", FrameBudgetMs);
    }

    std::printf("== Qt Charts QLineSeries, fed the per-column envelope (raw points kept in TTraceStore)\n");
    {
        TTraceStore Store;
        for (size_t I = 0; I < HourPoints; ++I)
            Store.Append(static_cast<int64_t>(I) * PeriodMs, Data[I]);
        TChart C;
        std::vector<TTraceStore::TColumn> Columns;
        std::array<QList<QPointF>, ADCChannels> Points;
        size_t Next = HourPoints;
        // The chart's own plot area is narrower than the view; its width in pixels is what
        // the envelope needs.
        Sink += C.Frame();
        const auto Cols = static_cast<size_t>(std::max(1.0, C.Chart->plotArea().width()));
        int Done = 0;
        const double Ms = MedianFrame(
            Frames,
            [&] {
                Store.Append(static_cast<int64_t>(Next) * PeriodMs, Data[Next]);
                ++Next;
                const int64_t End = static_cast<int64_t>(Next) * PeriodMs;
                Store.Envelope(0, End, Cols, Columns);
                for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
                    Points[Ch].clear();
                    for (size_t K = 0; K < Columns.size(); ++K) {
                        if (Columns[K].End == Columns[K].Begin)
                            continue;
                        const double Xs = static_cast<double>(End) * static_cast<double>(K) /
                                          static_cast<double>(Cols) / 1000;
                        Points[Ch].append(QPointF(Xs, Columns[K].Min[Ch]));
                        Points[Ch].append(QPointF(Xs, Columns[K].Max[Ch]));
                    }
                    C.Series[Ch]->replace(Points[Ch]);
                }
                C.X->setRange(0, static_cast<double>(End) / 1000);
                Sink += C.Frame();
            },
            &Done);
        std::printf("frame %dx%d, all (one hour): %.2f ms median of %d frames (%s %g ms)\n", Width, Height,
                    Ms, Done, Ms < FrameBudgetMs ? "under" : "OVER", FrameBudgetMs);
    }
    if (Sink == 12345.678)
        std::printf("\n");
}
#endif

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures as they come, also into a file
    QApplication App(argc, argv);
    int Frames = 50;
    bool Charts = true;
    bool DayOnly = false;
    for (int I = 1; I < argc; ++I) {
        if (std::string_view(argv[I]) == "--own")
            Charts = false;
        else if (std::string_view(argv[I]) == "--day")
            DayOnly = true;
        else
            Frames = std::max(1, std::atoi(argv[I]));
    }
    if (DayOnly) {
        Day();
        return 0;
    }
    Own(Frames);
#ifdef VEXO_BENCH_QTCHARTS
    if (Charts)
        ChartsFigures(Frames);
#else
    if (Charts)
        std::printf("== Qt Charts: not measured (built without qt6-charts-dev)\n");
#endif
    Day();
    return 0;
}
