// The monitor's trace plot: what it draws from an hour of readings, the statistics over the
// view, hidden traces, pausing and scrolling, "all", the value axis at the raw extremes, and the
// gaps of failed reads; and its store: chunks, the raw limit and the summaries beyond it.
#include "monitor/TracePlot.h"

#include "forms/Controls.h"
#include "forms/qt/QtCanvas.h"
#include "forms/qt/QtForms.h"
#include "monitor/PlotTools.h"
#include "monitor/TraceGaps.h"
#include "monitor/TraceStore.h"
#include "tests/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <vector>

using namespace vexo;

namespace {

constexpr size_t HourPoints = 360000; // 100 reads a second for an hour
constexpr int64_t PeriodMs = 10;
constexpr TSize PictureSize{1024, 768};

using TPicture = std::unique_ptr<TImageCanvas>;

// Pictures as the Qt widget set makes them, one device pixel per pixel, in the forms' font.
TImageMaker Pictures() {
    return [](int Width, int Height) { return QtImage(Width, Height, QApplication::font(), 1); };
}

// Keeps the picture as <artifacts>/Name.png for people to look at.
void Keep(const TImageCanvas& Image, const std::string& Name) {
    const char* Env = std::getenv("VEXO_ARTIFACTS");
    const std::string Dir = Env && *Env ? Env : VEXO_DEFAULT_ARTIFACTS;
    std::error_code Error;
    std::filesystem::create_directories(Dir, Error);
    if (!Image.SavePNG(Dir + "/" + Name + ".png"))
        ADD_FAILURE() << "could not keep " << Dir + "/" + Name + ".png";
}

bool IsColour(const TImageCanvas& Image, int X, int Y, TColour Colour) {
    return X >= 0 && Y >= 0 && X < Image.Width() && Y < Image.Height() && Image.Pixel(X, Y) == Colour;
}

size_t CountColour(const TImageCanvas& Image, TColour Colour, TRect Where = {}) {
    if (Where == TRect{})
        Where = {0, 0, Image.Width(), Image.Height()};
    size_t N = 0;
    for (int Y = Where.Top; Y < Where.Bottom(); ++Y)
        for (int X = Where.Left; X < Where.Right(); ++X)
            N += IsColour(Image, X, Y, Colour);
    return N;
}

bool SamePicture(const TImageCanvas& A, const TImageCanvas& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return false;
    for (int Y = 0; Y < A.Height(); ++Y)
        for (int X = 0; X < A.Width(); ++X)
            if (!(A.Pixel(X, Y) == B.Pixel(X, Y)))
                return false;
    return true;
}

TPoint Centre(const TRect& R) {
    return {R.Left + (R.Width - 1) / 2, R.Top + (R.Height - 1) / 2};
}
int LastColumn(const TRect& R) {
    return R.Right() - 1;
}
int LastRow(const TRect& R) {
    return R.Bottom() - 1;
}

bool HasTheSize(const TImageCanvas& Image) {
    return Image.Width() == PictureSize.Width && Image.Height() == PictureSize.Height;
}

// Where the plot must draw a point, worked out from its area, view and value axis alone.
struct TMapping {
    TRect Area;
    int64_t Start, End;
    double Bottom, Top;
    explicit TMapping(const TTracePlot& P)
        : Area(P.PlotArea()), Start(P.ViewStart()), End(P.ViewEnd()), Bottom(P.ValueAxisBottom()),
          Top(P.ValueAxisTop()) {}
    int X(int64_t T) const {
        return Area.Left + static_cast<int>(static_cast<double>(T - Start) * Area.Width /
                                            static_cast<double>(End - Start));
    }
    int Y(double V) const {
        return Area.Top + static_cast<int>(std::lround((Top - V) * (Area.Height - 1) / (Top - Bottom)));
    }
};

// Whether some pixel within one of (X, Y) has the colour.
bool Near(const TImageCanvas& Image, int X, int Y, TColour Colour) {
    for (int Dy = -1; Dy <= 1; ++Dy)
        for (int Dx = -1; Dx <= 1; ++Dx)
            if (IsColour(Image, X + Dx, Y + Dy, Colour))
                return true;
    return false;
}

// What the plot told of itself, counted.
struct TEvents {
    int ViewChanged = 0, ValueAxisChanged = 0, ReadoutChanged = 0;
    std::vector<bool> FollowingChanged;
    void Watch(TTracePlot& P) {
        P.OnViewChanged = [this] { ++ViewChanged; };
        P.OnValueAxisChanged = [this] { ++ValueAxisChanged; };
        P.OnReadoutChanged = [this] { ++ReadoutChanged; };
        P.OnFollowingChanged = [this](bool F) { FollowingChanged.push_back(F); };
    }
};

// The pointer and the wheel as a paint box hands them on.
TMouseEvent Mouse(TPoint At, TMouseButton Button = TMouseButton::None, bool LeftDown = false,
                  TShift Shift = 0) {
    return {At.X, At.Y, Button, LeftDown, Shift};
}
void Click(TTracePlot& P, TPoint At, TShift Shift = 0) {
    P.MouseDown(Mouse(At, TMouseButton::Left, true, Shift));
    P.MouseUp(Mouse(At, TMouseButton::Left, false, Shift));
}
// A press at From, moves half way and to To with the button held, and the release there.
void Drag(TTracePlot& P, TPoint From, TPoint To, TShift Shift = 0) {
    P.MouseDown(Mouse(From, TMouseButton::Left, true, Shift));
    P.MouseMove(Mouse({(From.X + To.X) / 2, (From.Y + To.Y) / 2}, TMouseButton::None, true, Shift));
    P.MouseMove(Mouse(To, TMouseButton::None, true, Shift));
    P.MouseUp(Mouse(To, TMouseButton::Left, false, Shift));
}
void Wheel(TTracePlot& P, TPoint At, int Notches, TShift Shift = 0) {
    P.Wheel({At.X, At.Y, 120 * Notches, Shift});
}

// Count points PeriodMs apart from FromMs on, each made by Value(index).
template <typename F> void FillPlot(TTracePlot& Plot, size_t Count, F Value, int64_t FromMs) {
    for (size_t I = 0; I < Count; ++I)
        Plot.Append(static_cast<uint64_t>(FromMs + static_cast<int64_t>(I) * PeriodMs), Value(I));
}

class TracePlot : public ::testing::Test {
protected:
    TracePlot() { Events.Watch(Plot); }
    template <typename F> void Fill(size_t Count, F Value, int64_t FromMs = 0) {
        FillPlot(Plot, Count, Value, FromMs);
    }
    test::ScopedConfigHome Home;
    TTracePlot Plot{Pictures(), PictureSize.Width, PictureSize.Height};
    TEvents Events;
};

// The plot on a paint box of a form of the Qt widget set, shown: for the tests of what the
// widget set hands on (real Qt events, the window manager's resize, the clipboard).
class TracePlotOnAForm : public ::testing::Test {
protected:
    static TFormDescription Description() {
        TFormDescription D{.Name = "PlotForm",
                           .Caption = "Trace plot",
                           .ClientWidth = PictureSize.Width,
                           .ClientHeight = PictureSize.Height};
        D.Controls.push_back({.Kind = ckPaintBox,
                              .Name = "Plot",
                              .Width = PictureSize.Width,
                              .Height = PictureSize.Height,
                              .TabOrder = 0,
                              .Anchors = akLeft | akTop | akRight | akBottom});
        return D;
    }
    TracePlotOnAForm() { Events.Watch(Plot); }
    template <typename F> void Fill(size_t Count, F Value, int64_t FromMs = 0) {
        FillPlot(Plot, Count, Value, FromMs);
    }
    test::ScopedConfigHome Home;
    TForm Form{nullptr, Description()};
    TPaintBox& Box = *Form.Control<TPaintBox>("Plot");
    QWidget* Widget = QtWidgetOf(Box);
    TTracePlot Plot{Box};
    TEvents Events;
};

// --- A single spike among an hour of points is drawn at its column ---

struct SpikeCase {
    const char* Name;
    size_t Index;
    int16_t Value;
    uint64_t Window;
};
void PrintTo(const SpikeCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class TracePlotSpike : public TracePlot, public ::testing::WithParamInterface<SpikeCase> {};

TEST_P(TracePlotSpike, IsDrawnAtItsColumn) {
    const SpikeCase& C = GetParam();
    std::mt19937 Rng(7);
    std::uniform_int_distribution<int> Noise(-200, 200);
    Fill(HourPoints, [&](size_t I) {
        const auto Base = static_cast<int16_t>(Noise(Rng));
        return TADCValues{I == C.Index ? C.Value : Base, Base, Base, Base};
    });
    for (size_t Ch = 1; Ch < ADCChannels; ++Ch)
        Plot.SetTraceVisible(Ch, false);
    Plot.SetTimeWindow(C.Window);
    const TPicture Image = Plot.Picture();
    const TMapping M(Plot);
    ASSERT_LE(M.Start, 0);
    const int X = M.X(static_cast<int64_t>(C.Index) * PeriodMs);
    const int Y = M.Y(C.Value);
    ASSERT_TRUE(M.Area.Contains({X, Y})) << X << "," << Y;
    EXPECT_TRUE(Near(*Image, X, Y, TraceColour(0))) << "no trace pixel at the spike's tip, column " << X;
    // Nothing else reaches halfway to the spike: the envelope keeps it in its own column.
    const int Half = M.Y(C.Value / 2);
    for (int Col = M.Area.Left; Col < M.Area.Right(); ++Col)
        if (std::abs(Col - X) > 2) {
            EXPECT_FALSE(IsColour(*Image, Col, Half, TraceColour(0))) << "column " << Col;
        }
    if (C.Index == 180001)
        Keep(*Image, "traceplot-spike");
}

INSTANTIATE_TEST_SUITE_P(Hour, TracePlotSpike,
                         ::testing::Values(SpikeCase{"Middle", 180001, 30000, 0},
                                           SpikeCase{"Downwards", 123457, -30000, 0},
                                           SpikeCase{"FirstPoint", 0, 25000, 0},
                                           SpikeCase{"LastOfABlock", 32 * 32 * 32 * 3 - 1, 25000, 0},
                                           SpikeCase{"FirstOfABlock", 32 * 32 * 32 * 3, 25000, 0},
                                           SpikeCase{"NewestPoint", HourPoints - 1, 25000, 0},
                                           SpikeCase{"HourWindow", 271828, 30000, 3600000}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- Statistics over the view match a brute-force count ---

struct StatsCase {
    const char* Name;
    uint64_t Window;
    int64_t PausedEndMs; // -1: following
};
void PrintTo(const StatsCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class TracePlotStats : public TracePlot, public ::testing::WithParamInterface<StatsCase> {};

// Random values over the whole raw range at uneven times, with a minute without readings
// from 500 s to 560 s.
TEST_P(TracePlotStats, MatchBruteForce) {
    const StatsCase& C = GetParam();
    std::mt19937 Rng(2026);
    std::uniform_int_distribution<int> Value(INT16_MIN, INT16_MAX);
    std::uniform_int_distribution<int> Step(1, 25);
    std::vector<int64_t> Times;
    std::vector<TADCValues> Values;
    int64_t T = 0;
    while (T < 1500000) {
        T += Step(Rng);
        if (T > 500000 && T < 560000)
            T = 560000;
        TADCValues V;
        for (auto& X : V)
            X = static_cast<int16_t>(Value(Rng));
        Times.push_back(T);
        Values.push_back(V);
        Plot.Append(static_cast<uint64_t>(T), V);
    }
    Plot.SetTimeWindow(C.Window);
    if (C.PausedEndMs >= 0) {
        Plot.SetFollowing(false);
        Plot.ScrollBy(C.PausedEndMs - Plot.ViewEnd());
        ASSERT_EQ(Plot.ViewEnd(), C.PausedEndMs);
    } else {
        EXPECT_EQ(Plot.ViewEnd(), Times.back() + 1) << "following ends just after the newest point";
    }
    if (C.Window > 0) {
        EXPECT_EQ(Plot.ViewEnd() - Plot.ViewStart(), static_cast<int64_t>(C.Window));
    }
    for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
        SCOPED_TRACE("ADC" + std::to_string(Ch + 1));
        size_t Count = 0;
        int Min = INT16_MAX, Max = INT16_MIN, Last = 0;
        double Sum = 0;
        for (size_t I = 0; I < Times.size(); ++I) {
            if (Times[I] < Plot.ViewStart() || Times[I] >= Plot.ViewEnd())
                continue;
            ++Count;
            Min = std::min<int>(Min, Values[I][Ch]);
            Max = std::max<int>(Max, Values[I][Ch]);
            Last = Values[I][Ch];
            Sum += Values[I][Ch];
        }
        const TTracePlot::TChannelStats S = Plot.Stats(Ch);
        ASSERT_EQ(S.Any, Count > 0);
        if (!Count)
            continue;
        EXPECT_EQ(S.Last, Last);
        EXPECT_EQ(S.Min, Min);
        EXPECT_EQ(S.Max, Max);
        EXPECT_NEAR(S.Mean, Sum / static_cast<double>(Count), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, TracePlotStats,
                         ::testing::Values(StatsCase{"TenSecondsFollowing", 10000, -1},
                                           StatsCase{"OneMinuteFollowing", 60000, -1},
                                           StatsCase{"TenMinutesFollowing", 600000, -1},
                                           StatsCase{"AllFollowing", 0, -1},
                                           StatsCase{"TenSecondsScrolledBack", 10000, 777777},
                                           StatsCase{"OneMinuteAcrossTheGap", 60000, 530000},
                                           StatsCase{"TenSecondsInTheGap", 10000, 530000},
                                           StatsCase{"TenMinutesNearTheStart", 600000, 700000}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// An hour at the raw extremes: sums past 32 bits, means at the very ends of the range.
TEST_F(TracePlot, StatsOfAnHourAtTheExtremes) {
    Fill(HourPoints, [](size_t I) {
        return TADCValues{INT16_MAX, INT16_MIN, static_cast<int16_t>(I % 2 ? INT16_MAX : INT16_MIN), 0};
    });
    Plot.SetTimeWindow(0);
    const TTracePlot::TChannelStats Max = Plot.Stats(0), Min = Plot.Stats(1), Both = Plot.Stats(2);
    EXPECT_EQ(Max.Mean, 32767.0);
    EXPECT_EQ(Min.Mean, -32768.0);
    EXPECT_EQ(Both.Mean, -0.5);
    EXPECT_EQ(Both.Min, INT16_MIN);
    EXPECT_EQ(Both.Max, INT16_MAX);
    EXPECT_EQ(Both.Last, INT16_MAX);
}

// --- Hidden traces are not drawn ---

struct HiddenCase {
    const char* Name;
    std::array<bool, ADCChannels> Visible;
};
void PrintTo(const HiddenCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class TracePlotHidden : public TracePlot, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(TracePlotHidden, LeaveNoPixel) {
    // Four waves of one height at four speeds, so that a hidden trace would fall inside the
    // scale of those shown, and where they cross no trace covers another for long.
    Fill(60000, [](size_t I) {
        TADCValues V;
        for (size_t Ch = 0; Ch < ADCChannels; ++Ch)
            V[Ch] = static_cast<int16_t>(
                10000 * std::sin(static_cast<double>(I) / (400.0 * static_cast<double>(Ch + 1)) +
                                 static_cast<double>(Ch)));
        return V;
    });
    for (size_t Ch = 0; Ch < ADCChannels; ++Ch)
        Plot.SetTraceVisible(Ch, GetParam().Visible[Ch]);
    const TPicture Image = Plot.Picture();
    for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
        EXPECT_EQ(Plot.TraceVisible(Ch), GetParam().Visible[Ch]);
        const size_t Pixels = CountColour(*Image, TraceColour(Ch));
        if (GetParam().Visible[Ch]) {
            EXPECT_GT(Pixels, 500u) << "ADC" << Ch + 1 << " is shown";
        } else {
            EXPECT_EQ(Pixels, 0u) << "ADC" << Ch + 1 << " is hidden";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Traces, TracePlotHidden,
                         ::testing::Values(HiddenCase{"AllShown", {true, true, true, true}},
                                           HiddenCase{"Adc1Hidden", {false, true, true, true}},
                                           HiddenCase{"Adc2And4Hidden", {true, false, true, false}},
                                           HiddenCase{"OnlyAdc4", {false, false, false, true}},
                                           HiddenCase{"AllHidden", {false, false, false, false}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A hidden trace does not stretch the value axis either.
TEST_F(TracePlot, HiddenTraceLeavesTheScale) {
    Fill(1000, [](size_t) { return TADCValues{100, 30000, 0, 0}; });
    Plot.SetTraceVisible(1, false);
    EXPECT_LT(Plot.ValueAxisTop(), 1000);
    Plot.SetTraceVisible(1, true);
    EXPECT_GT(Plot.ValueAxisTop(), 30000);
}

// --- Pausing and scrolling ---

TEST_F(TracePlot, PausedViewStaysWhilePointsComeAndScrollMovesIt) {
    auto Wave = [](size_t I) {
        const auto V = static_cast<int16_t>(10000 * std::sin(static_cast<double>(I) / 300.0));
        return TADCValues{V, static_cast<int16_t>(-V), 0, 5000};
    };
    Fill(12000, Wave); // two minutes
    Plot.SetTimeWindow(10000);
    Plot.SetFollowing(false);
    ASSERT_EQ(Events.FollowingChanged.size(), 1u);
    const int64_t Start = Plot.ViewStart(), End = Plot.ViewEnd();
    const TPicture Before = Plot.Picture();
    const TTracePlot::TChannelStats Stats = Plot.Stats(0);

    Events.ViewChanged = 0;
    Fill(
        3000, [&](size_t I) { return Wave(I + 12000); }, 120000); // half a minute more
    EXPECT_EQ(Plot.ViewStart(), Start);
    EXPECT_EQ(Plot.ViewEnd(), End);
    EXPECT_TRUE(SamePicture(*Plot.Picture(), *Before)) << "the paused picture moved";
    EXPECT_EQ(Plot.Stats(0).Mean, Stats.Mean);
    EXPECT_EQ(Events.ViewChanged, 0) << "nothing in view changed";
    EXPECT_FALSE(Plot.Following());

    Plot.ScrollBy(-5000);
    EXPECT_EQ(Plot.ViewEnd(), End - 5000);
    EXPECT_EQ(Plot.ViewStart(), Start - 5000);
    EXPECT_FALSE(SamePicture(*Plot.Picture(), *Before));
    EXPECT_GE(Events.ViewChanged, 1);

    // Forward, it stops at the newest point and back at the first; it stays paused.
    Plot.ScrollBy(int64_t{1} << 40);
    EXPECT_EQ(Plot.ViewEnd(), 150000 - PeriodMs + 1);
    Plot.ScrollBy(-(int64_t{1} << 40));
    EXPECT_EQ(Plot.ViewStart(), 0);
    EXPECT_FALSE(Plot.Following());

    Plot.SetFollowing(true);
    EXPECT_EQ(Plot.ViewEnd(), 150000 - PeriodMs + 1);
    Fill(100, Wave, 150000);
    EXPECT_EQ(Plot.ViewEnd(), 151000 - PeriodMs + 1) << "following moves with the points";
}

// The mouse as some source hands it on: to the plot's handlers, or as real events to its box.
struct TInput {
    std::function<void(TPoint At, int Notches)> Wheel;
    std::function<void(TPoint At)> Press, MoveHeld, MoveFree, Release;
};

void WheelAndDragPauseAndScroll(TTracePlot& Plot, const TEvents& Events, const TInput& In) {
    const int64_t End = Plot.ViewEnd();
    const TPoint Middle = Centre(Plot.PlotArea());

    // One notch away from the user: a tenth of the window back.
    In.Wheel(Middle, 1);
    EXPECT_FALSE(Plot.Following());
    ASSERT_EQ(Events.FollowingChanged.size(), 1u);
    EXPECT_FALSE(Events.FollowingChanged[0]);
    EXPECT_EQ(Plot.ViewEnd(), End - 1000);

    // Dragging to the right by a tenth of the plot's width brings a tenth of the window back.
    const int Tenth = Plot.PlotArea().Width / 10;
    In.Press(Middle);
    In.MoveHeld({Middle.X + Tenth / 2, Middle.Y});
    In.MoveHeld({Middle.X + Tenth, Middle.Y});
    In.Release({Middle.X + Tenth, Middle.Y});
    const int64_t Expected = End - 1000 - std::llround(10000.0 * Tenth / Plot.PlotArea().Width);
    EXPECT_NEAR(static_cast<double>(Plot.ViewEnd()), static_cast<double>(Expected), 1.0);
    // Moving without the button down does not drag.
    const int64_t Dropped = Plot.ViewEnd();
    In.MoveFree({Middle.X + 3 * Tenth, Middle.Y});
    EXPECT_EQ(Plot.ViewEnd(), Dropped);
}

TEST_F(TracePlot, WheelAndDragPauseAndScroll) {
    Fill(12000, [](size_t I) { return TADCValues{static_cast<int16_t>(I % 1000), 0, 0, 0}; });
    Plot.SetTimeWindow(10000);
    WheelAndDragPauseAndScroll(Plot, Events,
                               {[&](TPoint At, int Notches) { Wheel(Plot, At, Notches); },
                                [&](TPoint At) { Plot.MouseDown(Mouse(At, TMouseButton::Left, true)); },
                                [&](TPoint At) { Plot.MouseMove(Mouse(At, TMouseButton::None, true)); },
                                [&](TPoint At) { Plot.MouseMove(Mouse(At)); },
                                [&](TPoint At) { Plot.MouseUp(Mouse(At, TMouseButton::Left)); }});
}

// The same through Qt's own events to the paint box: the widget set hands them on as the
// plot takes them.
TEST_F(TracePlotOnAForm, WheelAndDragPauseAndScroll) {
    Fill(12000, [](size_t I) { return TADCValues{static_cast<int16_t>(I % 1000), 0, 0, 0}; });
    Plot.SetTimeWindow(10000);
    Form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(QtWidgetOf(Form)));
    auto Q = [](TPoint At) { return QPoint(At.X, At.Y); };
    WheelAndDragPauseAndScroll(
        Plot, Events,
        {[&](TPoint At, int Notches) {
             QWheelEvent E(Q(At), Widget->mapToGlobal(Q(At)), QPoint(), QPoint(0, 120 * Notches),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(Widget, &E);
         },
         [&](TPoint At) { QTest::mousePress(Widget, Qt::LeftButton, Qt::NoModifier, Q(At)); },
         [&](TPoint At) { QTest::mouseMove(Widget, Q(At)); },
         [&](TPoint At) { QTest::mouseMove(Widget, Q(At)); },
         [&](TPoint At) { QTest::mouseRelease(Widget, Qt::LeftButton, Qt::NoModifier, Q(At)); }});
}

// At its smallest, the plot still has room for the whole legend beside the value labels.
TEST_F(TracePlot, SmallestSizeHoldsTheLegend) {
    Fill(1000, [](size_t I) {
        const auto V = static_cast<int16_t>(I);
        return TADCValues{V, static_cast<int16_t>(-V), 0, 500};
    });
    const TSize Smallest = Plot.MinimumSize();
    Plot.Resize(Smallest.Width, Smallest.Height);
    const TPicture Image = Plot.Picture();
    ASSERT_EQ(Image->Width(), Smallest.Width);
    ASSERT_EQ(Image->Height(), Smallest.Height);
    const TRect Area = Plot.PlotArea();
    const TRect Above{0, 0, Image->Width(), Area.Top - 1};
    const TRect AboveTheLabels{0, 0, Area.Left - 1, Area.Top - 1};
    for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
        EXPECT_GT(CountColour(*Image, TraceColour(Ch), Above), 0u) << "the swatch of ADC" << Ch + 1;
        EXPECT_EQ(CountColour(*Image, TraceColour(Ch), AboveTheLabels), 0u) << "ADC" << Ch + 1;
    }
    EXPECT_GT(Area.Height, 3 * Image->LineHeight());
}

// Real pointer and window events from the X server, under a window manager: a drag by the
// pointer scrolls, a resize by the window manager redraws at the new size.
TEST_F(TracePlotOnAForm, DragAndResizeUnderAWindowManager) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server with a window manager; EndToEnd.TracePlot runs it under Xvfb "
                        "and openbox";
    Fill(12000, [](size_t I) { return TADCValues{static_cast<int16_t>(I % 1000), 0, 0, 0}; });
    Plot.SetTimeWindow(10000);
    Form.SetLeft(100);
    Form.SetTop(100);
    Form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(QtWidgetOf(Form)));
    QTest::qWait(300); // the window manager's frame
    const int64_t End = Plot.ViewEnd();
    const TPoint Middle = Centre(Plot.PlotArea());
    const QPoint From = Widget->mapToGlobal(QPoint(Middle.X, Middle.Y));
    const int Dx = Plot.PlotArea().Width / 5;
    auto XDo = [](const QStringList& Args) {
        QProcess P;
        P.start("xdotool", Args);
        while (P.state() != QProcess::NotRunning)
            QTest::qWait(20);
        return P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
    };
    ASSERT_TRUE(XDo({"mousemove", QString::number(From.x()), QString::number(From.y()), "mousedown", "1",
                     "mousemove", QString::number(From.x() + Dx / 2), QString::number(From.y()), "mousemove",
                     QString::number(From.x() + Dx), QString::number(From.y()), "mouseup", "1"}));
    const int64_t Expected = End - std::llround(10000.0 * Dx / Plot.PlotArea().Width);
    for (int I = 0; I < 100 && Plot.ViewEnd() != Expected; ++I)
        QTest::qWait(50);
    EXPECT_FALSE(Plot.Following());
    EXPECT_NEAR(static_cast<double>(Plot.ViewEnd()), static_cast<double>(Expected), 1.0);

    // The window manager sizes the form's window; the paint box follows its edges.
    ASSERT_TRUE(XDo({"windowsize", QString::number(QtWidgetOf(Form)->winId()), "700", "420"}));
    for (int I = 0; I < 100 && (Plot.Width() != 700 || Plot.Height() != 420); ++I)
        QTest::qWait(50);
    ASSERT_EQ(Plot.Width(), 700);
    ASSERT_EQ(Plot.Height(), 420);
    const TPicture Image = Plot.Picture();
    EXPECT_EQ(Image->Width(), 700);
    EXPECT_EQ(Image->Height(), 420);
    const TRect Area = Plot.PlotArea();
    EXPECT_TRUE(Area.Left >= 0 && Area.Top >= 0 && Area.Right() <= 700 && Area.Bottom() <= 420);
    EXPECT_GT(CountColour(*Image, TraceColour(0), Area), 100u);
    Keep(*Image, "traceplot-resized");
    // What the box shows is what the plot draws: the screen's pixels of the plot area.
    const QImage Shown = Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(Shown.width(), 700);
    int Same = 0;
    for (int Y = Area.Top; Y < Area.Bottom(); Y += 7)
        for (int X = Area.Left; X < Area.Right(); X += 7) {
            const TColour C = Image->Pixel(X, Y);
            Same += Shown.pixel(X, Y) == qRgb(C.R, C.G, C.B);
        }
    EXPECT_GT(Same, (Area.Width / 7) * (Area.Height / 7) * 9 / 10);
}

// --- "All" covers every point ---

struct AllCase {
    const char* Name;
    bool PauseFirst;
};
void PrintTo(const AllCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class TracePlotAll : public TracePlot, public ::testing::WithParamInterface<AllCase> {};

TEST_P(TracePlotAll, CoversEveryPoint) {
    Fill(HourPoints, [](size_t I) {
        const int16_t Edge = I == 0 ? 20000 : I == HourPoints - 1 ? -20000 : 0;
        return TADCValues{Edge, 1, 2, 3};
    });
    Plot.SetTimeWindow(60000);
    if (GetParam().PauseFirst) {
        Plot.SetFollowing(false);
        Plot.ScrollBy(-1000000);
    }
    Plot.SetTimeWindow(0);
    EXPECT_EQ(Plot.TimeWindow(), 0u);
    EXPECT_LE(Plot.ViewStart(), 0);
    EXPECT_EQ(Plot.ViewEnd(), static_cast<int64_t>(HourPoints - 1) * PeriodMs + 1);
    const TTracePlot::TChannelStats S = Plot.Stats(0);
    EXPECT_EQ(S.Max, 20000);
    EXPECT_EQ(S.Min, -20000);
    EXPECT_EQ(S.Last, -20000);
    EXPECT_EQ(S.Mean, 0.0);
    // Both ends are drawn: the first and the last column of the plot hold the trace.
    const TPicture Image = Plot.Picture();
    const TMapping M(Plot);
    EXPECT_TRUE(Near(*Image, M.Area.Left, M.Y(20000), TraceColour(0)));
    EXPECT_TRUE(Near(*Image, LastColumn(M.Area), M.Y(-20000), TraceColour(0)));
}

INSTANTIATE_TEST_SUITE_P(Modes, TracePlotAll,
                         ::testing::Values(AllCase{"Following", false}, AllCase{"Paused", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- The value axis at the raw extremes ---

struct ScaleCase {
    const char* Name;
    int16_t Low, High; // the data alternates between the two
};
void PrintTo(const ScaleCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class TracePlotScale : public TracePlot, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(TracePlotScale, CoversTheDataWithoutOverflow) {
    const ScaleCase& C = GetParam();
    Fill(2000, [&](size_t I) {
        const int16_t V = (I / 100) % 2 ? C.High : C.Low;
        return TADCValues{V, V, V, V};
    });
    for (size_t Ch = 1; Ch < ADCChannels; ++Ch)
        Plot.SetTraceVisible(Ch, false);
    const double Bottom = Plot.ValueAxisBottom(), Top = Plot.ValueAxisTop();
    EXPECT_LT(Bottom, C.Low);
    EXPECT_GT(Top, C.High);
    EXPECT_LT(Top - Bottom, 1.2 * std::max(10.0, double(C.High) - double(C.Low)))
        << "the scale fits the data";
    const TPicture Image = Plot.Picture();
    const TMapping M(Plot);
    const int64_t T = 150 * PeriodMs; // inside the first run at High
    EXPECT_TRUE(Near(*Image, M.X(T), M.Y(C.High), TraceColour(0)));
    EXPECT_TRUE(Near(*Image, M.X(T + 100 * PeriodMs), M.Y(C.Low), TraceColour(0)));
    EXPECT_TRUE(M.Area.Contains({M.X(T), M.Y(C.High)}));
    EXPECT_TRUE(M.Area.Contains({M.X(T), M.Y(C.Low)}));
    if (C.Low == INT16_MIN && C.High == INT16_MAX)
        Keep(*Image, "traceplot-extremes");
}

INSTANTIATE_TEST_SUITE_P(Ranges, TracePlotScale,
                         ::testing::Values(ScaleCase{"FullRange", INT16_MIN, INT16_MAX},
                                           ScaleCase{"AllAtTheTop", INT16_MAX, INT16_MAX},
                                           ScaleCase{"AllAtTheBottom", INT16_MIN, INT16_MIN},
                                           ScaleCase{"TopHalf", 0, INT16_MAX},
                                           ScaleCase{"OneCountApart", -1, 0}, ScaleCase{"Flat", 1234, 1234}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The very first reading already shows, as a dot, on a scale around it.
TEST_F(TracePlot, OneReadingIsDrawn) {
    Plot.Append(1500, TADCValues{-12345, 0, 0, 0});
    for (size_t Ch = 1; Ch < ADCChannels; ++Ch)
        Plot.SetTraceVisible(Ch, false);
    const TPicture Image = Plot.Picture();
    const TMapping M(Plot);
    EXPECT_LT(M.Bottom, -12345);
    EXPECT_GT(M.Top, -12345);
    EXPECT_TRUE(Near(*Image, M.X(1500), M.Y(-12345), TraceColour(0)));
    const TTracePlot::TChannelStats S = Plot.Stats(0);
    EXPECT_TRUE(S.Any);
    EXPECT_EQ(S.Last, -12345);
    EXPECT_EQ(Plot.Points(), 1u);
}

// Odd input: times that go back or reach the end of the counter, windows of one millisecond
// and of forever, scrolls of any size. Nothing overflows (the sanitizers watch), the view
// keeps the newest point and the picture is drawn.
TEST_F(TracePlot, OddTimesAndWindows) {
    Plot.Append(5000, TADCValues{1, 2, 3, 4});
    Plot.Append(4000, TADCValues{5, 6, 7, 8}); // earlier than the one before: taken as 5000
    EXPECT_EQ(Plot.Stats(0).Last, 5);
    EXPECT_EQ(Plot.ViewEnd(), 65000) << "a window after the first point";
    Plot.Append(UINT64_MAX, TADCValues{INT16_MIN, INT16_MAX, 0, 0});
    for (const uint64_t Window : {uint64_t{1}, uint64_t{10000}, uint64_t{0}, UINT64_MAX}) {
        SCOPED_TRACE(Window);
        Plot.SetTimeWindow(Window);
        EXPECT_LT(Plot.ViewStart(), Plot.ViewEnd());
        EXPECT_EQ(Plot.Stats(0).Last, INT16_MIN);
        EXPECT_TRUE(HasTheSize(*Plot.Picture()));
        for (const int64_t Step : {INT64_MIN, int64_t{-1}, INT64_MAX}) {
            Plot.ScrollBy(Step);
            EXPECT_LT(Plot.ViewStart(), Plot.ViewEnd());
            EXPECT_TRUE(HasTheSize(*Plot.Picture()));
        }
        Plot.SetFollowing(true);
    }
    Plot.Clear();
    EXPECT_EQ(Plot.Points(), 0u);
    EXPECT_FALSE(Plot.Stats(0).Any);
    EXPECT_TRUE(HasTheSize(*Plot.Picture()));
}

// --- The picture people see ---

TEST_F(TracePlot, PictureOfAnHour) {
    std::mt19937 Rng(1);
    std::normal_distribution<double> Noise(0, 250);
    Fill(HourPoints, [&](size_t I) {
        TADCValues V;
        for (size_t Ch = 0; Ch < ADCChannels; ++Ch)
            V[Ch] = static_cast<int16_t>(
                std::clamp(6000 * std::sin(static_cast<double>(I) / (4000.0 * static_cast<double>(Ch + 1))) +
                               5000.0 * static_cast<double>(Ch) - 8000 + Noise(Rng),
                           -32768.0, 32767.0));
        return V;
    });
    Plot.SetTimeWindow(0);
    const TPicture Image = Plot.Picture();
    EXPECT_TRUE(HasTheSize(*Image));
    Keep(*Image, "traceplot-hour");
    Plot.SetTimeWindow(10000);
    Keep(*Plot.Picture(), "traceplot-10s");
    // Around the plot, nothing of a trace: the traces stay inside their frame.
    for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
        const TRect Area = Plot.PlotArea();
        const TRect Below{0, LastRow(Area) + 2, Image->Width(), Image->Height() - LastRow(Area) - 2};
        EXPECT_EQ(CountColour(*Image, TraceColour(Ch), Below), 0u);
    }
}

// --- The store: chunks, the limit, the summaries ---

using TKind = TTraceStore::TKind;

// Read I of a made-up run: every Fail-th read fails (none when 0), the others vary by channel.
struct TRun {
    size_t Fail = 0;
    TKind Kind(size_t I) const { return Fail && I % Fail == Fail - 1 ? TKind::Timeout : TKind::Good; }
    static TADCValues Values(size_t I) {
        const auto V = static_cast<int16_t>((I * 7919) % 20001);
        return TADCValues{static_cast<int16_t>(V - 10000), static_cast<int16_t>(-V),
                          static_cast<int16_t>(I % 3), static_cast<int16_t>(I & 0x7FFF)};
    }
    void Fill(TTraceStore& S, size_t Count, size_t From = 0) const {
        for (size_t I = From; I < From + Count; ++I) {
            if (Kind(I) == TKind::Good)
                S.Append(static_cast<int64_t>(I) * PeriodMs, Values(I));
            else
                S.AppendFailed(static_cast<int64_t>(I) * PeriodMs, Kind(I));
        }
    }
    // What a summary of reads Begin to End must say, read by read.
    TTraceStore::TSummary Expect(size_t Begin, size_t End) const {
        TTraceStore::TSummary W;
        W.Min.fill(INT16_MAX);
        W.Max.fill(INT16_MIN);
        for (size_t I = Begin; I < End; ++I) {
            if (Kind(I) != TKind::Good) {
                ++W.Failed;
                W.FailedBefore = W.FailedBefore || W.Count == 0;
                W.FailedAfter = true;
                continue;
            }
            const TADCValues V = Values(I);
            if (W.Count++ == 0)
                W.First = V;
            W.Last = V;
            W.FailedAfter = false;
            for (size_t C = 0; C < ADCChannels; ++C) {
                W.Min[C] = std::min(W.Min[C], V[C]);
                W.Max[C] = std::max(W.Max[C], V[C]);
                W.Sum[C] += V[C];
            }
        }
        return W;
    }
};

void ExpectSummary(const TTraceStore::TSummary& Got, const TTraceStore::TSummary& Want) {
    EXPECT_EQ(Got.Count, Want.Count);
    EXPECT_EQ(Got.Failed, Want.Failed);
    EXPECT_EQ(Got.FailedBefore, Want.FailedBefore);
    EXPECT_EQ(Got.FailedAfter, Want.FailedAfter);
    if (Want.Count == 0)
        return;
    EXPECT_EQ(Got.Min, Want.Min);
    EXPECT_EQ(Got.Max, Want.Max);
    EXPECT_EQ(Got.Sum, Want.Sum);
    EXPECT_EQ(Got.First, Want.First);
    EXPECT_EQ(Got.Last, Want.Last);
}

// A raw read, once stored, stays where it is however many follow: the store grows by chunks
// and never copies what it holds.
TEST(TraceStore, ReadsStayWhereTheyAreAsTheStoreGrows) {
    TTraceStore S;
    const TRun Run;
    Run.Fill(S, 10);
    const TADCValues* Tenth = &S.Values(9);
    Run.Fill(S, 50 * TTraceStore::ChunkReads, 10);
    EXPECT_EQ(&S.Values(9), Tenth);
    EXPECT_EQ(S.Values(9), TRun::Values(9));
    EXPECT_EQ(S.FirstRaw(), 0u);
}

struct LimitCase {
    const char* Name;
    size_t Limit, Reads, Fail;
};
void PrintTo(const LimitCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class TraceStoreLimit : public ::testing::TestWithParam<LimitCase> {};

// Past the limit the oldest chunks go, whole; the newest Limit reads stay raw, and the
// summaries still cover the whole run, good and failed reads alike.
TEST_P(TraceStoreLimit, KeepsTheNewestRawAndSummariesOfAll) {
    const LimitCase& C = GetParam();
    TTraceStore S(C.Limit);
    const TRun Run{C.Fail};
    Run.Fill(S, C.Reads);
    ASSERT_EQ(S.Size(), C.Reads);
    EXPECT_EQ(S.FirstRaw() % TTraceStore::ChunkReads, 0u);
    EXPECT_GE(S.Size() - S.FirstRaw(), std::min(C.Limit, C.Reads)) << "at least the limit stays raw";
    EXPECT_LT(S.Size() - S.FirstRaw(), std::max(C.Limit, size_t{1}) + TTraceStore::ChunkReads)
        << "no more than a chunk beyond it";
    for (size_t I = S.FirstRaw(); I < S.Size(); I += 97) {
        EXPECT_EQ(S.Time(I), static_cast<int64_t>(I) * PeriodMs);
        EXPECT_EQ(S.Kind(I), Run.Kind(I));
        if (Run.Kind(I) == TKind::Good) {
            EXPECT_EQ(S.Values(I), TRun::Values(I));
        }
    }
    EXPECT_EQ(S.FirstTime(), 0);
    EXPECT_EQ(S.LastTime(), static_cast<int64_t>(C.Reads - 1) * PeriodMs);
    // Below the raw reads, a read stands for its kept block.
    for (size_t I = 0; I < S.FirstRaw(); I += 1000) {
        const size_t Block = I - I % 1024;
        EXPECT_EQ(S.Time(I), static_cast<int64_t>(Block) * PeriodMs);
        EXPECT_EQ(S.Values(I), Run.Expect(Block, Block + 1024).First);
    }
    {
        SCOPED_TRACE("the whole run");
        ExpectSummary(S.Summarise(0, S.Size()), Run.Expect(0, C.Reads));
    }
    // Ranges on the kept blocks where the raw reads are gone, across the edge, and raw.
    std::mt19937 Rng(7);
    for (int K = 0; K < 200; ++K) {
        size_t Begin = std::uniform_int_distribution<size_t>(0, C.Reads - 1)(Rng);
        size_t End = std::uniform_int_distribution<size_t>(Begin, C.Reads)(Rng);
        if (Begin < S.FirstRaw())
            Begin -= Begin % 1024;
        if (End < S.FirstRaw())
            End -= End % 1024;
        SCOPED_TRACE(::testing::Message() << Begin << " to " << End);
        ExpectSummary(S.Summarise(Begin, End), Run.Expect(Begin, End));
    }
    // "All" drawn from the store: every read in exactly one column, in order.
    std::vector<TTraceStore::TColumn> Columns;
    S.Envelope(S.FirstTime(), S.LastTime() + 1, 700, Columns);
    size_t Next = 0;
    uint64_t Good = 0, Failed = 0;
    for (const TTraceStore::TColumn& Col : Columns) {
        ASSERT_EQ(Col.Begin, Next);
        Next = Col.End;
        Good += Col.S.Count;
        Failed += Col.S.Failed;
        if (Col.Begin < S.FirstRaw()) {
            EXPECT_EQ(Col.Begin % 1024, 0u) << "columns of the old part sit on kept blocks";
        }
    }
    EXPECT_EQ(Next, S.Size());
    const TTraceStore::TSummary All = Run.Expect(0, C.Reads);
    EXPECT_EQ(Good, All.Count);
    EXPECT_EQ(Failed, All.Failed);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TraceStoreLimit,
                         ::testing::Values(LimitCase{"UnderTheLimit", 100000, 30000, 0},
                                           LimitCase{"ALimitOfOneChunk", 4096, 100000, 0},
                                           LimitCase{"ALimitBetweenChunks", 5000, 70001, 13},
                                           LimitCase{"ALimitOfOne", 1, 20000, 5},
                                           LimitCase{"ALimitOfZeroKeepsOne", 0, 9000, 0},
                                           LimitCase{"EveryOtherReadFails", 6000, 40000, 2}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The memory of a store at its limit grows by the kept summaries alone, a small fraction of
// what the raw reads took.
TEST(TraceStore, AtTheLimitMemoryGrowsByTheSummariesAlone) {
    TTraceStore S(20000);
    const TRun Run;
    Run.Fill(S, 100000);
    const size_t At100k = S.Bytes();
    const size_t Raw = S.Size() - S.FirstRaw();
    Run.Fill(S, 900000, 100000);
    const double PerRead = static_cast<double>(S.Bytes() - At100k) / 900000;
    EXPECT_LT(PerRead, 0.5) << "bytes per read let go";
    EXPECT_GT(static_cast<double>(At100k) / static_cast<double>(Raw), 10) << "bytes per raw read kept";
}

struct FailCase {
    const char* Name;
    const char* Reads; // g a good read, t a timeout, e another failure, one per 10 ms
    uint64_t Count, Failed;
    bool Before, After;
    uint8_t Kinds;
};
void PrintTo(const FailCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class TraceStoreFailures : public ::testing::TestWithParam<FailCase> {};

// A summary tells whether a failure comes before the first good read or after the last, which
// is where the traces must stop; the same whether read off the raw reads or off whole blocks.
TEST_P(TraceStoreFailures, AreSummarisedAtTheEdges) {
    const FailCase& C = GetParam();
    for (size_t Repeat : {size_t{1}, size_t{1024}}) {
        SCOPED_TRACE(Repeat);
        TTraceStore S;
        for (const char* P = C.Reads; *P; ++P)
            for (size_t K = 0; K < Repeat; ++K) {
                const auto T = static_cast<int64_t>(S.Size()) * PeriodMs;
                if (*P == 'g')
                    S.Append(T, TADCValues{static_cast<int16_t>(P - C.Reads), 0, 0, 0});
                else
                    S.AppendFailed(T, *P == 't' ? TKind::Timeout : TKind::Error);
            }
        const TTraceStore::TSummary Sum = S.Summarise(0, S.Size());
        EXPECT_EQ(Sum.Count, C.Count * Repeat);
        EXPECT_EQ(Sum.Failed, C.Failed * Repeat);
        EXPECT_EQ(Sum.FailedBefore, C.Before);
        EXPECT_EQ(Sum.FailedAfter, C.After);
        EXPECT_EQ(Sum.Kinds, C.Kinds);
        EXPECT_EQ(Sum.FirstMs, 0);
        EXPECT_EQ(Sum.LastMs, static_cast<int64_t>(S.Size() - 1) * PeriodMs);
    }
}

constexpr uint8_t T_ = 1 << static_cast<unsigned>(TKind::Timeout);
constexpr uint8_t E_ = 1 << static_cast<unsigned>(TKind::Error);
INSTANTIATE_TEST_SUITE_P(Runs, TraceStoreFailures,
                         ::testing::Values(FailCase{"AllGood", "ggg", 3, 0, false, false, 0},
                                           FailCase{"AnOutageInside", "gttg", 2, 2, false, false, T_},
                                           FailCase{"FailsFirst", "tgg", 2, 1, true, false, T_},
                                           FailCase{"FailsLast", "gge", 2, 1, false, true, E_},
                                           FailCase{"OnlyFailures", "tet", 0, 3, true, true, T_ | E_},
                                           FailCase{"BothEnds", "egt", 1, 2, true, true, T_ | E_}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- Failed reads: a gap in every trace, marked on the time axis ---

struct GapCase {
    const char* Name;
    uint64_t Window; // 0 for all
    size_t Limit;    // raw reads kept
    bool TimedOut;
    size_t Slack; // reads each side where the outage may show: the old part is drawn by blocks
};
void PrintTo(const GapCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class TracePlotGap : public TracePlot, public ::testing::WithParamInterface<GapCase> {};

// 20 s at one level, 13 s of failed reads, 20 s at another: no trace pixel between the last
// read before the outage and the first after it, and the failure's colour along the time axis
// there; the traces on both sides are drawn.
TEST_P(TracePlotGap, HasNoTraceAcrossAnOutage) {
    const GapCase& C = GetParam();
    Plot.SetRawLimit(C.Limit);
    Plot.SetTimeWindow(C.Window);
    const size_t Before = 2000, Outage = 1300 + 2 * C.Slack, After = 2000;
    Fill(Before, [](size_t) { return TADCValues{-8000, 2000, 4000, 8000}; });
    for (size_t I = 0; I < Outage; ++I)
        Plot.AppendFailed((Before + I) * PeriodMs, C.TimedOut);
    Fill(
        After,
        [](size_t) {
            return TADCValues{8000, -2000, -4000, -8000};
        },
        static_cast<int64_t>(Before + Outage) * PeriodMs);
    EXPECT_EQ(Plot.Points(), Before + After) << "failed reads are no points";
    const TPicture Image = Plot.Picture();
    Keep(*Image, std::string("traceplot-gap-") + C.Name);
    const TMapping M(Plot);
    const int GapLeft = M.X(static_cast<int64_t>(Before - 1 + C.Slack) * PeriodMs) + 2;
    const int GapRight = M.X(static_cast<int64_t>(Before + Outage - C.Slack) * PeriodMs) - 2;
    ASSERT_GT(GapRight - GapLeft, 20) << "the outage spans columns";
    const TRect Gap{GapLeft, M.Area.Top, GapRight - GapLeft + 1, M.Area.Height};
    for (size_t Ch = 0; Ch < ADCChannels; ++Ch) {
        EXPECT_EQ(CountColour(*Image, TraceColour(Ch), Gap), 0u) << "ADC" << Ch + 1 << " across the outage";
        EXPECT_GT(CountColour(*Image, TraceColour(Ch),
                              TRect{M.Area.Left, M.Area.Top, GapLeft - M.Area.Left, M.Area.Height}),
                  0u);
        EXPECT_GT(CountColour(*Image, TraceColour(Ch),
                              TRect{GapRight, M.Area.Top, LastColumn(M.Area) - GapRight, M.Area.Height}),
                  0u);
    }
    const TColour Mark = FailureColour(C.TimedOut ? TKind::Timeout : TKind::Error);
    const TRect Axis{GapLeft, LastRow(M.Area) - 3, GapRight - GapLeft + 1, 4};
    EXPECT_EQ(CountColour(*Image, Mark, Axis), static_cast<size_t>(Axis.Width * Axis.Height))
        << "the outage marked along the time axis";
    const int Clear = M.X(static_cast<int64_t>(Before - C.Slack) * PeriodMs) - 2;
    EXPECT_EQ(CountColour(*Image, Mark, TRect{M.Area.Left, LastRow(M.Area) - 3, Clear - M.Area.Left, 4}), 0u)
        << "and nothing else";
}

INSTANTIATE_TEST_SUITE_P(Views, TracePlotGap,
                         ::testing::Values(GapCase{"All", 0, TTraceStore::DefaultRawLimit, true, 0},
                                           GapCase{"OneMinute", 60000, TTraceStore::DefaultRawLimit, true, 0},
                                           GapCase{"LinkFailed", 60000, TTraceStore::DefaultRawLimit, false,
                                                   0},
                                           GapCase{"AllFromSummaries", 0, 1, true, 1024}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Reads that fail from the start: "all" begins with them, at the start of the run.
TEST_F(TracePlot, AllStartsWithTheFirstReadEvenWhenItFailed) {
    for (int64_t T = 0; T < 5000; T += PeriodMs)
        Plot.AppendFailed(static_cast<uint64_t>(T), true);
    Fill(
        500,
        [](size_t) {
            return TADCValues{1, 2, 3, 4};
        },
        5000);
    Plot.SetTimeWindow(0);
    EXPECT_EQ(Plot.ViewStart(), 0);
    EXPECT_EQ(Plot.ViewEnd(), 5000 + 499 * PeriodMs + 1);
    EXPECT_EQ(Plot.Stats(0).Last, 1);
}

} // namespace

// --- The tools: cursor and markers, value-axis and time zoom, limits, clock time ---

namespace {

// The readout's line that begins with Head ("A", "B", "delta", "cursor").
std::string ReadoutLine(const TTracePlot& P, const std::string& Head) {
    const std::string Text = P.ReadoutText();
    size_t From = 0;
    while (From <= Text.size()) {
        const size_t To = std::min(Text.find('\n', From), Text.size());
        const std::string L = Text.substr(From, To - From);
        if (L.rfind(Head + " ", 0) == 0)
            return L;
        From = To + 1;
    }
    return {};
}

bool Has(const std::string& S, const std::string& Part) {
    return S.find(Part) != std::string::npos;
}

std::string Fixed3(double V) {
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%.3f", V);
    return Buf;
}

} // namespace

TEST_F(TracePlot, MarkersSitOnReadingsAndTellTheirDifferences) {
    // ADC1 counts the readings, ADC2 falls twice as fast, ADC3 and ADC4 stay.
    Fill(1000, [](size_t I) {
        return TADCValues{static_cast<int16_t>(I), static_cast<int16_t>(-2 * static_cast<int>(I)), 7, 7};
    });
    Plot.SetTimeWindow(0);
    const TMapping M(Plot);
    const int Y = Centre(M.Area).Y;
    Click(Plot, {M.X(2000), Y});
    Click(Plot, {M.X(5000), Y});
    // Each on the reading nearest the click: a pixel of the plot is about a reading wide.
    const std::string A = ReadoutLine(Plot, "A"), B = ReadoutLine(Plot, "B");
    std::smatch Ma, Mb;
    ASSERT_TRUE(
        std::regex_match(A, Ma, std::regex("A ([0-9.]+) s ADC1=([0-9]+) ADC2=(-?[0-9]+) ADC3=7 ADC4=7")))
        << A;
    ASSERT_TRUE(
        std::regex_match(B, Mb, std::regex("B ([0-9.]+) s ADC1=([0-9]+) ADC2=(-?[0-9]+) ADC3=7 ADC4=7")))
        << B;
    const int Ia = std::stoi(Ma[2]), Ib = std::stoi(Mb[2]);
    EXPECT_NEAR(Ia, 200, 2);
    EXPECT_NEAR(Ib, 500, 2);
    EXPECT_EQ(std::stoi(Ma[3]), -2 * Ia) << "A's values are one reading's";
    EXPECT_DOUBLE_EQ(std::stod(Ma[1]), Ia * PeriodMs / 1000.0) << "A's time is that reading's";
    EXPECT_EQ(ReadoutLine(Plot, "delta"), "delta " + Fixed3((Ib - Ia) * PeriodMs / 1000.0) + " s ADC1=+" +
                                              std::to_string(Ib - Ia) + " ADC2=-" +
                                              std::to_string(2 * (Ib - Ia)) + " ADC3=0 ADC4=0");
    // A third click begins again at A; Esc clears both.
    Click(Plot, {M.X(8000), Y});
    EXPECT_TRUE(ReadoutLine(Plot, "B").empty());
    EXPECT_TRUE(Has(ReadoutLine(Plot, "A"), "ADC1=8")) << ReadoutLine(Plot, "A");
    EXPECT_TRUE(Plot.KeyDown({TKey::Escape}));
    EXPECT_TRUE(ReadoutLine(Plot, "A").empty());
    EXPECT_FALSE(Plot.KeyDown({TKey::Escape})) << "no markers: Esc is the form's";
    // A drag scrolls and sets no marker; a hidden trace leaves the readout.
    Plot.MouseDown(Mouse({M.X(3000), Y}, TMouseButton::Left, true));
    Plot.MouseMove(Mouse({M.X(3000) + 30, Y}, TMouseButton::None, true));
    Plot.MouseUp(Mouse({M.X(3000) + 30, Y}, TMouseButton::Left));
    EXPECT_TRUE(ReadoutLine(Plot, "A").empty());
    Plot.SetTraceVisible(1, false);
    Plot.MouseMove(Mouse({Centre(M.Area).X, Y}));
    const std::string Cursor = ReadoutLine(Plot, "cursor");
    EXPECT_TRUE(Has(Cursor, "ADC1=") && !Has(Cursor, "ADC2=")) << Cursor;
    // The pointer's line is drawn where the pointer is.
    const TPicture Image = Plot.Picture();
    EXPECT_GT(CountColour(*Image, TColour{90, 90, 90}, TRect{Centre(M.Area).X, M.Area.Top, 1, M.Area.Height}),
              static_cast<size_t>(M.Area.Height / 2));
    // The pointer gone, so is the cursor.
    Plot.MouseLeave();
    EXPECT_TRUE(ReadoutLine(Plot, "cursor").empty());
}

// Keys through Qt's own events to the paint box: Ctrl+C puts the readout on the clipboard, Esc
// clears the markers.
TEST_F(TracePlotOnAForm, CtrlCCopiesTheReadoutAndEscClearsTheMarkers) {
    Fill(1000, [](size_t I) { return TADCValues{static_cast<int16_t>(I), 0, 7, 7}; });
    Plot.SetTimeWindow(0);
    Form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(QtWidgetOf(Form)));
    const TMapping M(Plot);
    const QPoint At(M.X(2000), Centre(M.Area).Y);
    QTest::mouseClick(Widget, Qt::LeftButton, Qt::NoModifier, At);
    ASSERT_FALSE(ReadoutLine(Plot, "A").empty());
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(Widget, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), Plot.ReadoutText());
    EXPECT_TRUE(Has(QGuiApplication::clipboard()->text().toStdString(), "A ")) << "the marker is in it";
    QTest::keyClick(Widget, Qt::Key_Escape);
    EXPECT_TRUE(ReadoutLine(Plot, "A").empty());
}

TEST_F(TracePlot, ValueAxisZoomsAboutThePointerMovesAndComesBack) {
    Fill(1000, [](size_t I) { return TADCValues{static_cast<int16_t>(I), 0, 0, 0}; });
    Plot.SetTimeWindow(0);
    const double Bottom = Plot.ValueAxisBottom(), Top = Plot.ValueAxisTop();
    const TMapping Before(Plot);
    const TPoint At{Centre(Before.Area).X, Before.Y(750)};
    // Two notches with Ctrl: the axis 1.25^2 times narrower, 750 where it was.
    Wheel(Plot, At, 2, ssCtrl);
    ASSERT_TRUE(Plot.FixedValueAxis());
    EXPECT_NEAR(Plot.ValueAxisTop() - Plot.ValueAxisBottom(), (Top - Bottom) / 1.5625, 0.01);
    EXPECT_NEAR(TMapping(Plot).Y(750), At.Y, 1);
    EXPECT_TRUE(Plot.Following()) << "zooming the values leaves the time alone";
    // Over the value labels the wheel alone does it; towards the user it widens.
    Wheel(Plot, {Before.Area.Left - 10, At.Y}, -2);
    EXPECT_NEAR(Plot.ValueAxisTop() - Plot.ValueAxisBottom(), Top - Bottom, 0.01);
    // A drag on the labels moves the counts with the pointer: down by a tenth shows higher ones.
    const double Span = Plot.ValueAxisTop() - Plot.ValueAxisBottom();
    const double Lo = Plot.ValueAxisBottom();
    const int Tenth = (Before.Area.Height - 1) / 10;
    const TPoint Label{Before.Area.Left - 10, Centre(Before.Area).Y};
    Drag(Plot, Label, {Label.X, Label.Y + Tenth});
    EXPECT_NEAR(Plot.ValueAxisBottom(), Lo + Span * Tenth / (Before.Area.Height - 1), 0.01);
    // Paused, and with more points, the held axis stays.
    Plot.SetFollowing(false);
    const auto Held = Plot.FixedValueAxis();
    Fill(
        10,
        [](size_t) {
            return TADCValues{30000, 0, 0, 0};
        },
        20000);
    EXPECT_EQ(Plot.FixedValueAxis(), Held);
    // A double click on the labels follows the data again.
    // (A double click comes as a press, a release, the double click in place of the second
    // press, and its release.)
    Click(Plot, Label);
    Plot.DoubleClick(Mouse(Label, TMouseButton::Left, true));
    Plot.MouseUp(Mouse(Label, TMouseButton::Left));
    EXPECT_FALSE(Plot.FixedValueAxis());
    EXPECT_DOUBLE_EQ(Plot.ValueAxisTop(), Top) << "the view shown is the same, and so its data's range";
    EXPECT_DOUBLE_EQ(Plot.ValueAxisBottom(), Bottom);
    EXPECT_GE(Events.ValueAxisChanged, 4);
}

TEST_F(TracePlot, ADragWithShiftZoomsIntoItsSpan) {
    Fill(6000, [](size_t I) { return TADCValues{static_cast<int16_t>(I % 100), 0, 0, 0}; });
    Plot.SetTimeWindow(60000);
    const TMapping M(Plot);
    const int Y = Centre(M.Area).Y;
    const TPoint From{M.X(20000), Y}, To{M.X(35000), Y};
    // While the span is chosen, it is shaded.
    Plot.MouseDown(Mouse(From, TMouseButton::Left, true, ssShift));
    Plot.MouseMove(Mouse(To, TMouseButton::None, true, ssShift));
    const TPicture Choosing = Plot.Picture();
    const TColour Shaded = Choosing->Pixel((From.X + To.X) / 2, M.Area.Top + 2);
    EXPECT_LT(Shaded.R, 255) << "the span is shaded";
    EXPECT_EQ(Choosing->Pixel(From.X - 20, M.Area.Top + 2), (TColour{255, 255, 255})) << "and only the span";
    Plot.MouseUp(Mouse(To, TMouseButton::Left, false, ssShift));
    EXPECT_FALSE(Plot.Following()) << "a zoomed view holds still";
    const double MsPerPixel = 60000.0 / M.Area.Width;
    EXPECT_NEAR(static_cast<double>(Plot.ViewStart()), 20000, 2 * MsPerPixel);
    EXPECT_NEAR(static_cast<double>(Plot.ViewEnd()), 35000, 2 * MsPerPixel);
    // Points coming in leave the zoomed view where it is.
    const int64_t Start = Plot.ViewStart();
    Fill(
        100, [](size_t) { return TADCValues{}; }, 60000);
    EXPECT_EQ(Plot.ViewStart(), Start);
}

TEST_F(TracePlot, LimitsCountTheReadsOutsideAndMarkThem) {
    // ADC1 from 0 to 99 over and over: 0..9 and 90..99 are outside 10..89.
    Fill(1000, [](size_t I) { return TADCValues{static_cast<int16_t>(I % 100), 0, 0, 0}; });
    Plot.SetTimeWindow(0);
    Plot.SetLimit(0, TRange{10, 89});
    EXPECT_EQ(Plot.Outside(0), 200u) << "counted again over what is stored";
    EXPECT_EQ(Plot.Outside(1), 0u);
    Fill(
        100,
        [](size_t I) {
            return TADCValues{static_cast<int16_t>(I % 100), 0, 0, 0};
        },
        10000);
    EXPECT_EQ(Plot.Outside(0), 220u) << "and counted as they come";
    Plot.SetLimit(1, TRange{1, 2});
    EXPECT_EQ(Plot.Outside(1), 1100u);
    const TPicture Image = Plot.Picture();
    Keep(*Image, "traceplot-limits");
    const TMapping M(Plot);
    // Each limit a dashed line in the trace's colour, the outside reads a strip along the bottom.
    for (const int V : {10, 89}) {
        const size_t Dashes =
            CountColour(*Image, TraceColour(0), TRect{M.Area.Left, M.Y(V), M.Area.Width, 1});
        EXPECT_GT(Dashes, static_cast<size_t>(M.Area.Width / 4)) << V;
        EXPECT_LT(Dashes, static_cast<size_t>(M.Area.Width * 9 / 10)) << V << ": not dashed";
    }
    // The strip sits above the marks of failed reads, which keep the bottom rows.
    const TRect Strip{M.Area.Left, LastRow(M.Area) - FailureTickHeight - 10, M.Area.Width, 10};
    EXPECT_GT(CountColour(*Image, TraceColour(0), Strip), static_cast<size_t>(M.Area.Width / 10));
    Plot.SetLimit(0, std::nullopt);
    EXPECT_EQ(Plot.Outside(0), 0u);
    Plot.Clear();
    EXPECT_EQ(Plot.Outside(1), 0u);
}

TEST_F(TracePlot, FailedReadsAreNoSamplesAndNoReadsOutside) {
    // ADC1 at 5, outside its 10..89, ADC2 at 50 inside; 200 reads in the middle timed out.
    for (size_t I = 0; I < 600; ++I) {
        const auto T = static_cast<uint64_t>(I) * PeriodMs;
        if (I >= 200 && I < 400)
            Plot.AppendFailed(T, true);
        else
            Plot.Append(T, TADCValues{5, 50, 50, 50});
    }
    Plot.SetTimeWindow(0);
    Plot.SetLimit(0, TRange{10, 89});
    Plot.SetLimit(1, TRange{10, 89});
    EXPECT_EQ(Plot.Outside(0), 400u) << "a failed read is not outside";
    EXPECT_EQ(Plot.Outside(1), 0u) << "a failed read has no values to be outside";
    Plot.AppendFailed(600 * PeriodMs, false);
    EXPECT_EQ(Plot.Outside(1), 0u) << "nor as it comes";
    EXPECT_FALSE(Plot.OutsideAtLeast(0)) << "every read is raw: the count is exact";
    const TMapping M(Plot);
    const TPicture Image = Plot.Picture();
    Keep(*Image, "traceplot-limits-and-gaps");
    // The outage is marked along the time axis, and the strip of the reads outside stops there
    // and keeps above those marks everywhere.
    const int Mid = M.X(300 * PeriodMs);
    const TRect Ticks{M.Area.Left, M.Area.Bottom() - FailureTickHeight, M.Area.Width, FailureTickHeight};
    EXPECT_EQ(CountColour(*Image, FailureColour(TTraceStore::TKind::Timeout),
                          TRect{Mid - 5, Ticks.Top, 10, FailureTickHeight}),
              size_t{10} * FailureTickHeight);
    EXPECT_EQ(CountColour(*Image, TraceColour(0), Ticks), 0u);
    const int Above = Ticks.Top - 10;
    EXPECT_GT(CountColour(*Image, TraceColour(0), TRect{M.X(100 * PeriodMs), Above, 1, 10}), 0u);
    EXPECT_EQ(CountColour(*Image, TraceColour(0), TRect{Mid - 5, Above, 10, 10}), 0u)
        << "no span over the gap";
    // A click in the outage sets the marker on the good read at its edge, not on a failed one.
    Click(Plot, {M.X(250 * PeriodMs), Centre(M.Area).Y});
    EXPECT_EQ(ReadoutLine(Plot, "A"), "A 1.990 s ADC1=5 ADC2=50 ADC3=50 ADC4=50");
    Click(Plot, {M.X(360 * PeriodMs), Centre(M.Area).Y});
    EXPECT_EQ(ReadoutLine(Plot, "B"), "B 4.000 s ADC1=5 ADC2=50 ADC3=50 ADC4=50");
}

TEST(LimitWatch, WhereOnlySummariesAreLeftABlockCountsFromItsRange) {
    // A chunk all outside 10..89, one inside, one that crosses the limit in every block; then
    // reads inside, enough that the first three chunks keep only their summaries.
    TTraceStore Store(TTraceStore::ChunkReads);
    TLimitWatch Live;
    Live.SetLimit(0, TRange{10, 89});
    const size_t N = TTraceStore::ChunkReads;
    for (size_t I = 0; I < 6 * N; ++I) {
        const int16_t V = I < N ? 5 : I < 2 * N ? 50 : I < 3 * N ? (I % 2 ? 5 : 50) : 50;
        Store.Append(static_cast<int64_t>(I) * PeriodMs, TADCValues{V, 0, 0, 0});
        Live.Add(static_cast<int64_t>(I) * PeriodMs, TADCValues{V, 0, 0, 0});
    }
    ASSERT_GE(Store.FirstRaw(), 3 * N);
    EXPECT_EQ(Live.Outside(0), N + N / 2);
    TLimitWatch W;
    W.SetLimit(0, TRange{10, 89});
    W.Recount(Store);
    const size_t CrossingBlocks = N >> (TTraceStore::FanoutBits * TTraceStore::KeptLevel);
    EXPECT_EQ(W.Outside(0), N + CrossingBlocks) << "a block all outside counts all; one across, one";
    EXPECT_TRUE(W.AtLeast(0));
    ASSERT_EQ(W.Spans(0).size(), 2u);
    EXPECT_EQ(W.Spans(0)[0].From, 0);
    EXPECT_EQ(W.Spans(0)[1].To, static_cast<int64_t>(3 * N - 1) * PeriodMs);
}

TEST_F(TracePlot, FewReadingsAreDotsAndManyAreALine) {
    Fill(20, [](size_t I) { return TADCValues{static_cast<int16_t>(I * 10), 0, 0, 0}; });
    Plot.SetTimeWindow(0);
    const TPicture Few = Plot.Picture();
    const TMapping M(Plot);
    // A dot is wider than the line through it: above and below the reading, the trace's colour.
    const int X = M.X(10 * PeriodMs), Y = M.Y(100);
    EXPECT_TRUE(IsColour(*Few, X, Y - 2, TraceColour(0)) && IsColour(*Few, X, Y + 2, TraceColour(0)));
    Fill(
        3000,
        [](size_t) {
            return TADCValues{100, 0, 0, 0};
        },
        1000);
    const TPicture Many = Plot.Picture();
    const TMapping N(Plot);
    EXPECT_FALSE(IsColour(*Many, N.X(2000), N.Y(100) - 2, TraceColour(0))) << "a dot per reading of 3000";
}

TEST(TimeText, SecondsOrTheTimeOfDay) {
    ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
    tzset();
    TTimeText T;
    EXPECT_EQ(T.Label(12345, 3), "12.345");
    T.ClockTime = true;
    EXPECT_EQ(T.Label(12345, 3), "12.345") << "no clock known yet";
    T.OriginUtcMs = 1797828912345 - 12345; // 2026-12-21T04:55:12.345Z at run time 12.345 s
    EXPECT_EQ(T.Label(12345, 3), "04:55:12.345");
    EXPECT_EQ(T.Label(12345, 1), "04:55:12.3");
    EXPECT_EQ(T.Label(12345, 0), "04:55:12");
    EXPECT_EQ(T.Title(), "Time of day");
    EXPECT_EQ(T.RunTime(T.AxisTime(12345)), 12345);
    // Ticks fall on round clock times: the axis time of the run's 12.345 s is a clock time.
    EXPECT_EQ(T.AxisTime(12345) % 1000, 345);
    ASSERT_EQ(setenv("TZ", "CET-1", 1), 0);
    tzset();
    EXPECT_EQ(T.Label(12345, 0), "05:55:12") << "the local time of day";
    EXPECT_EQ(T.RunTime(T.AxisTime(12345)), 12345);
}
