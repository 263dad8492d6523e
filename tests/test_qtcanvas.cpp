// The drawing of forms/Canvas.h on Qt: which pixels each call covers, at one device pixel per
// canvas pixel and at two, translucent fills, dashed pens, text turned along an axis, nested
// clipping, and pictures written whole or not at all.
#include "forms/qt/QtCanvas.h"

#include "tests/TestSupport.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace vexo;

namespace {

constexpr TColour Black{0, 0, 0}, White{255, 255, 255}, Blue{31, 119, 180};

// The canvas pixels of Where with the colour.
int Count(const TImageCanvas& C, TColour Colour, TRect Where) {
    int N = 0;
    for (int Y = Where.Top; Y < Where.Bottom(); ++Y)
        for (int X = Where.Left; X < Where.Right(); ++X)
            N += C.Pixel(X, Y) == Colour;
    return N;
}

int Count(const TImageCanvas& C, TColour Colour) {
    return Count(C, Colour, {0, 0, C.Width(), C.Height()});
}

// The smallest rectangle that holds every pixel other than white.
TRect Ink(const TImageCanvas& C) {
    int L = C.Width(), T = C.Height(), R = -1, B = -1;
    for (int Y = 0; Y < C.Height(); ++Y)
        for (int X = 0; X < C.Width(); ++X)
            if (!(C.Pixel(X, Y) == White)) {
                L = std::min(L, X);
                T = std::min(T, Y);
                R = std::max(R, X);
                B = std::max(B, Y);
            }
    return R < 0 ? TRect{} : TRect{L, T, R - L + 1, B - T + 1};
}

struct ShapeCase {
    const char* Name;
    void (*Draw)(TCanvas&);
    TRect Covered; // every pixel the shape covers, in canvas pixels
    int Pixels;    // how many of them it colours; -1: not counted (a circle's are the rasteriser's)
};
void PrintTo(const ShapeCase& C, std::ostream* Os) {
    *Os << C.Name;
}

class QtCanvasShape : public ::testing::TestWithParam<std::tuple<ShapeCase, double>> {};

// Each shape covers the same canvas pixels however many device pixels stand for each.
TEST_P(QtCanvasShape, CoversItsPixels) {
    const auto& [C, Ratio] = GetParam();
    auto Image = QtImage(40, 30, QApplication::font(), Ratio);
    ASSERT_EQ(Image->Width(), 40);
    ASSERT_EQ(Image->Height(), 30);
    ASSERT_EQ(Count(*Image, White), 40 * 30) << "a fresh picture is white";
    Image->SetPen(Blue);
    C.Draw(*Image);
    EXPECT_EQ(Ink(*Image), C.Covered);
    if (C.Pixels >= 0) {
        EXPECT_EQ(Count(*Image, Blue, C.Covered), C.Pixels);
    }
    EXPECT_EQ(Count(*Image, Blue), Count(*Image, Blue, C.Covered)) << "nothing outside";
    EXPECT_EQ(Count(*Image, Blue) + Count(*Image, White), 40 * 30) << "no blend of the two";
    // The device holds Ratio x Ratio pixels for each, none of them a blend either: a line of one
    // pixel is whole pixels of the device wide.
    const QImage Q = QtImageOf(*Image);
    EXPECT_EQ(Q.size(), QSize(static_cast<int>(40 * Ratio), static_cast<int>(30 * Ratio)));
    int Odd = 0;
    for (int Y = 0; Y < Q.height(); ++Y)
        for (int X = 0; X < Q.width(); ++X)
            Odd += Q.pixel(X, Y) != qRgb(Blue.R, Blue.G, Blue.B) && Q.pixel(X, Y) != qRgb(255, 255, 255);
    EXPECT_EQ(Odd, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, QtCanvasShape,
    ::testing::Combine(
        ::testing::Values(
            ShapeCase{"LineWithBothEnds",
                      [](TCanvas& C) {
                          C.Line({3, 5}, {12, 5});
                      },
                      {3, 5, 10, 1},
                      10},
            ShapeCase{"VerticalLine",
                      [](TCanvas& C) {
                          C.Line({7, 2}, {7, 20});
                      },
                      {7, 2, 1, 19},
                      19},
            ShapeCase{"LinesArePairs",
                      [](TCanvas& C) {
                          const TPoint P[] = {{1, 1}, {1, 4}, {10, 1}, {10, 4}, {20, 20}};
                          C.Lines(P, 5); // the fifth point pairs with none
                      },
                      {1, 1, 10, 4},
                      8},
            ShapeCase{"Polyline",
                      [](TCanvas& C) {
                          const TPoint P[] = {{2, 2}, {2, 10}, {12, 10}};
                          C.Polyline(P, 3);
                      },
                      {2, 2, 11, 9},
                      19},
            ShapeCase{
                "FrameRectInsideIt",
                [](TCanvas& C) {
                    C.FrameRect({5, 6, 10, 8});
                },
                {5, 6, 10, 8},
                2 * 10 + 2 * 6},
            ShapeCase{"FillRect", [](TCanvas& C) { C.FillRect({5, 6, 10, 8}, Blue); }, {5, 6, 10, 8}, 80},
            ShapeCase{"EmptyFillRect", [](TCanvas& C) { C.FillRect({5, 6, 0, 8}, Blue); }, {}, 0},
            ShapeCase{"FillCircle", [](TCanvas& C) { C.FillCircle({20, 15}, 4, Blue); }, {16, 11, 9, 9}, -1}),
        ::testing::Values(1.0, 2.0)),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) > 1 ? "_Dense" : "");
    });

// A colour below opaque is blended over what is there; an opaque one replaces it.
TEST(QtCanvas, TranslucentFillsBlend) {
    auto Image = QtImage(20, 10, QApplication::font(), 1);
    Image->FillRect({0, 0, 20, 10}, Black);
    Image->FillRect({0, 0, 10, 10}, TColour{255, 255, 255, 190});
    Image->FillRect({10, 0, 10, 10}, TColour{60, 60, 60, 40});
    const TColour Light = Image->Pixel(5, 5), Dark = Image->Pixel(15, 5);
    EXPECT_NEAR(Light.R, 190, 2);
    EXPECT_EQ(Light.R, Light.B);
    EXPECT_NEAR(Dark.R, 60 * 40 / 255, 2);
    EXPECT_EQ(Image->Pixel(20, 5), (TColour{0, 0, 0, 0})) << "outside the picture: nothing";
}

TEST(QtCanvas, DashedPensLeaveGapsAndTheNextPenIsSolid) {
    auto Image = QtImage(200, 10, QApplication::font(), 1);
    Image->SetPen(Blue, 1, TPenStyle::Dash);
    Image->Line({0, 2}, {199, 2});
    Image->SetPen(Blue, 1, TPenStyle::Dot);
    Image->Line({0, 4}, {199, 4});
    Image->SetPen(Blue);
    Image->Line({0, 6}, {199, 6});
    const int Dashes = Count(*Image, Blue, {0, 2, 200, 1}), Dots = Count(*Image, Blue, {0, 4, 200, 1});
    EXPECT_GT(Dashes, 200 / 2);
    EXPECT_LT(Dashes, 200 * 9 / 10);
    EXPECT_GT(Dots, 200 / 5);
    EXPECT_LT(Dots, Dashes) << "dots are shorter than dashes";
    EXPECT_EQ(Count(*Image, Blue, {0, 6, 200, 1}), 200);
}

// Pens are whole device pixels: one pixel of the canvas is two of a screen at twice the
// density, and a pen two wide is two canvas pixels.
TEST(QtCanvas, PenWidthsAreWholeDevicePixels) {
    for (const int Width : {1, 2})
        for (const double Ratio : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(::testing::Message() << Width << " at " << Ratio);
            auto Image = QtImage(20, 20, QApplication::font(), Ratio);
            Image->SetPen(Blue, Width);
            Image->Line({2, 10}, {17, 10});
            const QImage Q = QtImageOf(*Image);
            int Rows = 0;
            const int X = static_cast<int>(10 * Ratio);
            for (int Y = 0; Y < Q.height(); ++Y)
                Rows += Q.pixel(X, Y) == qRgb(Blue.R, Blue.G, Blue.B);
            EXPECT_EQ(Rows, static_cast<int>(std::lround(Width * Ratio)));
        }
}

// The text reads from bottom to top inside its rectangle: the heavy start below, the dots at the
// top; as long as the text is wide, and no wider than a line of it.
TEST(QtCanvas, VerticalTextTurnsToTheLeftInsideItsRectangle) {
    auto Image = QtImage(60, 120, QApplication::font(), 1);
    const std::string S = "W......";
    const TRect R{10, 5, Image->LineHeight(), 110};
    Image->VerticalText(R, S, Black);
    const TRect I = Ink(*Image);
    ASSERT_GT(I.Height, 0);
    EXPECT_GE(I.Left, R.Left);
    EXPECT_LE(I.Right(), R.Right());
    EXPECT_GE(I.Top, R.Top);
    EXPECT_LE(I.Bottom(), R.Bottom());
    EXPECT_NEAR(I.Height, Image->TextWidth(S), 3);
    EXPECT_LT(I.Width, Image->LineHeight());
    EXPECT_NEAR(I.Top + I.Height / 2, R.Top + R.Height / 2, 2) << "centred along the axis";
    const TRect Lower{I.Left, I.Bottom() - I.Height / 3, I.Width, I.Height / 3};
    const TRect Upper{I.Left, I.Top, I.Width, I.Height / 3};
    auto Inked = [&](TRect Where) { return Where.Width * Where.Height - Count(*Image, White, Where); };
    EXPECT_GT(Inked(Lower), 2 * Inked(Upper)) << "the text begins at the bottom";
}

struct AlignCase {
    const char* Name;
    TTextAlignment Align;
    int Column, Row; // -1: the text's ink is at the start, 0 in the middle, 1 at the end
};
void PrintTo(const AlignCase& C, std::ostream* Os) {
    *Os << C.Name;
}
class QtCanvasAlign : public ::testing::TestWithParam<AlignCase> {};

TEST_P(QtCanvasAlign, PlacesTheTextInItsRectangle) {
    const AlignCase& C = GetParam();
    auto Image = QtImage(200, 100, QApplication::font(), 1);
    const TRect R{20, 10, 160, 80};
    const std::string S = "Counts";
    Image->Text(R, S, Black, C.Align);
    const TRect I = Ink(*Image);
    ASSERT_GT(I.Width, 0);
    const int W = Image->TextWidth(S), H = Image->LineHeight();
    auto Expect = [](int Place, int Start, int Room, int Size) {
        return Place < 0 ? Start : Place == 0 ? Start + (Room - Size) / 2 : Start + Room - Size;
    };
    EXPECT_NEAR(I.Left, Expect(C.Column, R.Left, R.Width, W), 3);
    EXPECT_NEAR(I.Top, Expect(C.Row, R.Top, R.Height, H), H / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(Alignments, QtCanvasAlign,
                         ::testing::Values(AlignCase{"LeftTop", taLeft | taTop, -1, -1},
                                           AlignCase{"CentreCentre", taHCentre | taVCentre, 0, 0},
                                           AlignCase{"RightBottom", taRight | taBottom, 1, 1},
                                           AlignCase{"LeftCentre", taLeft | taVCentre, -1, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Clips nest as an intersection and come back in turn; the pen set within one stays after it,
// and a text that does not fit its rectangle is cut at its edge.
TEST(QtCanvas, ClipsNestAndThePenOutlivesThem) {
    auto Image = QtImage(40, 40, QApplication::font(), 1);
    Image->PushClip({5, 5, 20, 20});
    Image->PushClip({15, 15, 20, 20});
    Image->FillRect({0, 0, 40, 40}, Blue);
    EXPECT_EQ(Ink(*Image), (TRect{15, 15, 10, 10}));
    Image->PopClip();
    Image->SetPen(Black);
    Image->FillRect({0, 0, 40, 2}, Blue);
    EXPECT_EQ(Count(*Image, Blue, {0, 0, 40, 2}), 0) << "still inside the first clip";
    Image->PopClip();
    Image->Line({0, 38}, {39, 38});
    EXPECT_EQ(Count(*Image, Black, {0, 38, 40, 1}), 40) << "the pen set inside, unclipped";

    auto Cut = QtImage(100, 40, QApplication::font(), 1);
    Cut->Text({10, 5, 12, Cut->LineHeight()}, "WWWWWWWW", Black, taLeft | taVCentre);
    const TRect I = Ink(*Cut);
    EXPECT_GE(I.Left, 10);
    EXPECT_LE(I.Right(), 22);
}

TEST(QtCanvas, PicturesAreDrawnIntoOthers) {
    auto Small = QtImage(10, 5, QApplication::font(), 1);
    Small->FillRect({0, 0, 10, 5}, Blue);
    auto Big = QtImage(30, 30, QApplication::font(), 1);
    Big->DrawImage({7, 20}, *Small);
    EXPECT_EQ(Ink(*Big), (TRect{7, 20, 10, 5}));
}

// What SavePNG writes reads back as the picture; where it cannot write the whole of it, it
// says so and leaves what was there.
TEST(QtCanvas, SavePNGWritesTheWholePictureOrNothing) {
    test::TempDir Dir;
    auto Image = QtImage(64, 48, QApplication::font(), 1);
    Image->FillRect({10, 10, 20, 20}, Blue);
    Image->Text({0, 30, 64, 18}, "Counts", Black);
    const std::string Path = Dir / "plot.png";
    ASSERT_TRUE(Image->SavePNG(Path));
    const QImage Back(QString::fromStdString(Path));
    ASSERT_FALSE(Back.isNull());
    EXPECT_EQ(Back.convertToFormat(QImage::Format_RGB32), QtImageOf(*Image));
    EXPECT_EQ(test::FolderEntries(Dir.Path()), std::vector<std::string>{"plot.png"});

    EXPECT_FALSE(Image->SavePNG(Dir / "missing/plot.png")) << "a folder that is not there";
    EXPECT_FALSE(Image->SavePNG(Dir.Path())) << "a folder by that name";

    // A full disk: the file-size limit stops the write midway.
    const std::string Old = test::ReadFile(Path).value_or("");
    auto Other = QtImage(640, 480, QApplication::font(), 1);
    for (int Y = 0; Y < 480; Y += 2)
        Other->FillRect({0, Y, 640, 1}, TColour{static_cast<uint8_t>(Y), 0, static_cast<uint8_t>(Y / 2)});
    const int Code = test::RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit Limit{static_cast<rlim_t>(Old.size()), static_cast<rlim_t>(Old.size())};
        setrlimit(RLIMIT_FSIZE, &Limit);
        return Other->SavePNG(Path) ? 1 : 0;
    });
    EXPECT_EQ(Code, 0) << "1: the save said it was written";
    EXPECT_EQ(test::ReadFile(Path), Old) << "the old picture is as it was";
    EXPECT_EQ(test::FolderEntries(Dir.Path()), std::vector<std::string>{"plot.png"}) << "nothing left over";
}

} // namespace
