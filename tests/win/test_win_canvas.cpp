// The GDI canvas on pictures (DIB sections), at 96 and 192 DPI (where a unit is a whole number of
// pixels; at 120 or 144 unit pixels are one or two wide, and a line cannot keep to its own): lines
// where the canvas says (both ends, frames inside their box), dashes, clipping that holds and
// comes back, blending, circles, text with its metrics and alignment, pictures drawn on
// pictures, PNG files written whole or not at all, and the clipboard's text.
#include "forms/Controls.h"
#include "forms/win32/Clipboard.h"
#include "forms/win32/Dpi.h"
#include "forms/win32/GdiCanvas.h"
#include "forms/win32/Window.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

using namespace vexo;
using vexo::win32::CreateGdiImage;

namespace {

constexpr TColour White{255, 255, 255, 255};
constexpr TColour Black{0, 0, 0, 255};
constexpr TColour Red{220, 0, 0, 255};
constexpr TColour Blue{0, 0, 200, 255};

// Owns one GDI font. Copying is barred because two owners would delete the same handle. Tests
// declare the font before the pictures made with it, so it is released after them.
struct TFont {
    explicit TFont(UINT Dpi) : Handle(win32::CreateFormFont("Tahoma", 13, Dpi)) {}
    ~TFont() { DeleteObject(Handle); }
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;
    HFONT Handle;
};

// Each TEST_P below runs once per density. Sizes and coordinates are in units, so the same numbers
// are expected at 96 and at 192 DPI.
class Canvas : public ::testing::TestWithParam<UINT> {
protected:
    std::unique_ptr<TImageCanvas> Image(int W = 60, int H = 40) {
        return CreateGdiImage(W, H, GetParam(), Font.Handle);
    }
    // The test parameter is already set when googletest constructs the fixture, so GetParam can be
    // used in a member initializer.
    TFont Font{GetParam()};
};

// googletest takes only letters, digits and underscores in such a name, and no two may be equal:
// this gives Dpi96 and Dpi192.
std::string Name(const ::testing::TestParamInfo<UINT>& Info) {
    return "Dpi" + std::to_string(Info.param);
}

// The pixels of row Y (or column X) from From to To that have colour C, as a string of
// '#' and '.', so that a failure shows where the line went.
std::string Row(const TImageCanvas& I, int Y, int From, int To, TColour C) {
    std::string S;
    // Both ends are included: From 8 to 22 gives 15 characters, the first one for X = 8.
    for (int X = From; X <= To; ++X)
        S += I.Pixel(X, Y) == C ? '#' : '.';
    return S;
}
std::string Column(const TImageCanvas& I, int X, int From, int To, TColour C) {
    std::string S;
    for (int Y = From; Y <= To; ++Y)
        S += I.Pixel(X, Y) == C ? '#' : '.';
    return S;
}

// The box around every pixel that is not white (Width 0: none).
TRect Ink(const TImageCanvas& I) {
    // The box starts inside out, so the first inked pixel sets all four edges. R stays at -1 when
    // there is none.
    int L = I.Width(), T = I.Height(), R = -1, B = -1;
    for (int Y = 0; Y < I.Height(); ++Y)
        for (int X = 0; X < I.Width(); ++X)
            if (I.Pixel(X, Y) != White) {
                L = std::min(L, X);
                T = std::min(T, Y);
                R = std::max(R, X);
                B = std::max(B, Y);
            }
    // R and B are the last inked pixels, hence the + 1: ink from 10 to 29 is 20 wide.
    return R < 0 ? TRect{} : TRect{L, T, R - L + 1, B - T + 1};
}

// Columns run from 0 to 6 here, so 7 and -1 are the nearest ones outside. Alpha 0 tells them from
// a white pixel, whose alpha is 255.
TEST_P(Canvas, AFreshPictureIsWhiteAndOutsideItNothing) {
    const auto I = Image(7, 5);
    EXPECT_EQ(I->Width(), 7);
    EXPECT_EQ(I->Height(), 5);
    EXPECT_EQ(Ink(*I).Width, 0);
    EXPECT_EQ(I->Pixel(7, 0).A, 0);
    EXPECT_EQ(I->Pixel(-1, 0).A, 0);
}

// GDI's own LineTo leaves out the last pixel, so the end point is what needs watching. From 10 to
// 20 there must be 11 pixels, and a line from a point to itself must still draw that point.
TEST_P(Canvas, LinesIncludeBothEnds) {
    const auto I = Image();
    I->SetPen(Red);
    I->Line({10, 5}, {20, 5});
    I->Line({30, 30}, {30, 35});
    I->Line({2, 20}, {8, 26}); // a diagonal
    I->Line({50, 3}, {50, 3}); // a point
    EXPECT_EQ(Row(*I, 5, 8, 22, Red), "..###########..");
    EXPECT_EQ(Row(*I, 4, 8, 22, Red), "...............");
    EXPECT_EQ(Row(*I, 6, 8, 22, Red), "...............");
    EXPECT_EQ(Column(*I, 30, 28, 37, Red), "..######..");
    EXPECT_EQ(I->Pixel(2, 20), Red);
    EXPECT_EQ(I->Pixel(5, 23), Red);
    EXPECT_EQ(I->Pixel(8, 26), Red);
    // One step further along the diagonal than its end at 8,26: the end is drawn but not passed.
    EXPECT_NE(I->Pixel(9, 27), Red);
    EXPECT_EQ(Row(*I, 3, 48, 52, Red), "..#..");
}

TEST_P(Canvas, LinesArePairsAndAPolylineGoesThroughEveryPoint) {
    const auto I = Image();
    I->SetPen(Blue);
    const TPoint Pairs[] = {{5, 10}, {14, 10}, {20, 10}, {29, 10}};
    // The 4 counts points, not lines: it makes two lines, with 15 to 19 left white between them.
    // For Polyline the same 4 points make three joined segments.
    I->Lines(Pairs, 4);
    EXPECT_EQ(Row(*I, 10, 4, 30, Blue), ".##########.....##########.");
    const TPoint Path[] = {{5, 20}, {15, 20}, {15, 30}, {25, 30}};
    I->Polyline(Path, 4);
    EXPECT_EQ(Row(*I, 20, 4, 16, Blue), ".###########.");
    EXPECT_EQ(Column(*I, 15, 19, 31, Blue), ".###########.");
    EXPECT_EQ(Row(*I, 30, 14, 26, Blue), ".###########.");
}

TEST_P(Canvas, AWiderPenIsWiderByItsWidthAndStillReachesTheEnds) {
    const auto I = Image();
    I->SetPen(Red, 3);
    I->Line({10, 20}, {30, 20});
    // Three rows, the middle one on the line, and the ends drawn.
    EXPECT_EQ(Column(*I, 20, 17, 23, Red), "..###..");
    EXPECT_EQ(I->Pixel(10, 20), Red);
    EXPECT_EQ(I->Pixel(30, 20), Red);
}

TEST_P(Canvas, DashesAndDotsLeaveGapsInTheirPattern) {
    const auto I = Image(80, 20);
    // The line is 60 units long. A dash repeats every 6 units, so 10 repeats of 4 give 40 inked
    // pixels; a dot repeats every 3, so 20 repeats of 1 give 20. The substrings check that the
    // pattern starts with ink at x = 0.
    I->SetPen(Black, 1, TPenStyle::Dash);
    I->Line({0, 5}, {59, 5});
    I->SetPen(Black, 1, TPenStyle::Dot);
    I->Line({0, 10}, {59, 10});
    const std::string Dash = Row(*I, 5, 0, 59, Black), Dot = Row(*I, 10, 0, 59, Black);
    // Dashes: 4 on, 2 off; dots: 1 on, 2 off.
    EXPECT_EQ(std::count(Dash.begin(), Dash.end(), '#'), 40) << Dash;
    EXPECT_EQ(Dash.substr(0, 12), "####..####..") << Dash;
    EXPECT_EQ(std::count(Dot.begin(), Dot.end(), '#'), 20) << Dot;
    EXPECT_EQ(Dot.substr(0, 6), "#..#..") << Dot;
}

TEST_P(Canvas, AFrameLiesInsideItsRectangle) {
    const auto I = Image();
    I->SetPen(Black);
    // 10 wide from 5 ends at column 14, and 6 high from 5 ends at row 10, so columns 4 and 15 have
    // to stay clear.
    I->FrameRect({5, 5, 10, 6});
    EXPECT_EQ(Row(*I, 5, 4, 15, Black), ".##########.");
    EXPECT_EQ(Row(*I, 10, 4, 15, Black), ".##########.");
    EXPECT_EQ(Row(*I, 7, 4, 15, Black), ".#........#.");
    EXPECT_EQ(Column(*I, 5, 4, 11, Black), ".######.");
    // A wider pen grows inwards: the box covers 20 to 29, so the strokes take 20, 21 and 28, 29.
    I->SetPen(Red, 2);
    I->FrameRect({20, 5, 10, 10});
    EXPECT_EQ(Row(*I, 10, 19, 30, Red), ".##......##.");
    EXPECT_EQ(Column(*I, 25, 4, 15, Red), ".##......##.");
}

TEST_P(Canvas, ClippingHoldsForEveryCallAndComesBack) {
    const auto I = Image();
    I->SetPen(Red);
    I->PushClip({10, 10, 20, 10});
    I->FillRect({0, 0, 60, 40}, Blue);
    EXPECT_EQ(Ink(*I), (TRect{10, 10, 20, 10}));
    I->Line({0, 0}, {59, 0});     // red, clipped away: the pen of the outer clipping
    // Only the overlap of both clippings is left: columns 25 to 29, rows 10 to 19. That is why
    // 24,15 stays blue, 26,15 changes and 31,15 stays white.
    I->PushClip({25, 0, 30, 40}); // within the clipping already set
    I->FillRect({0, 0, 60, 40}, {0, 200, 0, 128});
    I->SetPen(Black); // a pen chosen and drawn with inside the clipping is the pen after it
    I->Line({0, 18}, {59, 18});
    I->PopClip();
    EXPECT_EQ(I->Pixel(24, 15), Blue);
    EXPECT_NE(I->Pixel(26, 15), Blue);
    EXPECT_EQ(I->Pixel(31, 15), White);
    // No pen is set after the PopClip, so black here shows that the pen outlived the clipping it
    // was chosen in. The ends at 10 and 29 show that the outer clipping is back.
    I->Line({0, 12}, {59, 12});
    EXPECT_EQ(Row(*I, 12, 8, 31, Black), "..####################..");
    I->PopClip();
    // With both clippings gone, a circle and a full-width line outside the old area must appear.
    I->FillCircle({45, 30}, 3, Red);
    I->Line({0, 35}, {59, 35});
    EXPECT_EQ(I->Pixel(45, 30), Red);
    EXPECT_EQ(Row(*I, 35, 0, 59, Black), std::string(60, '#'));
    I->PopClip(); // one too many does nothing
}

TEST_P(Canvas, ColoursThatAreNotOpaqueBlend) {
    const auto I = Image();
    I->FillRect({0, 0, 30, 40}, Black);
    // Alpha 128 is about half: over white, green becomes 255 * (1 - 128 / 255) = 127, and over
    // black, red becomes 128. The tolerance of 2 allows for rounding.
    I->FillRect({10, 10, 40, 20}, {255, 0, 0, 128});
    // Alpha 0 must leave the picture as it was, which the pixel at 50,37 checks.
    I->FillRect({0, 35, 60, 5}, {0, 0, 255, 0});
    const TColour OverWhite = I->Pixel(40, 20), OverBlack = I->Pixel(20, 20);
    EXPECT_NEAR(OverWhite.R, 255, 2);
    EXPECT_NEAR(OverWhite.G, 127, 2);
    EXPECT_NEAR(OverBlack.R, 128, 2);
    EXPECT_NEAR(OverBlack.G, 0, 2);
    // 40,9 is just above the red area and 50,20 just to the right of it, so blending must not
    // spill over its edges.
    EXPECT_EQ(I->Pixel(40, 9), White);
    EXPECT_EQ(I->Pixel(50, 20), White);
    EXPECT_EQ(I->Pixel(50, 37), White);
}

TEST_P(Canvas, CirclesAreRoundAndFilledToTheirRadius) {
    const auto I = Image();
    I->FillCircle({20, 20}, 5, Red);
    I->FillCircle({45, 20}, 6, {0, 0, 255, 100});
    // Radius 5 around 20 covers 15 to 25, the centre and 5 on each side: 11 pixels.
    EXPECT_EQ(Row(*I, 20, 14, 26, Red), ".###########.");
    EXPECT_EQ(Column(*I, 20, 14, 26, Red), ".###########.");
    EXPECT_NE(I->Pixel(25, 25), Red); // a corner of its box
    // Blue at alpha 100 over white leaves red at 255 * (1 - 100 / 255) = 155, between the two
    // limits.
    const TColour Middle = I->Pixel(45, 20);
    EXPECT_LT(Middle.R, 200);
    EXPECT_GT(Middle.R, 100);
    EXPECT_EQ(I->Pixel(51, 26), White);
}

TEST_P(Canvas, TextHasItsWidthAndStaysInItsBox) {
    const auto I = Image(200, 40);
    const int One = I->TextWidth("ADC1"), Two = I->TextWidth("ADC1ADC1");
    EXPECT_GT(One, 15);
    // Widths are rounded to whole units, so twice the text may differ by one from twice the width.
    EXPECT_NEAR(Two, 2 * One, 1);
    EXPECT_EQ(I->TextWidth(""), 0);
    // The same face at every density: its size in units is the one at 96 DPI.
    const TFont At96(96);
    const auto Plain = CreateGdiImage(10, 10, 96, At96.Handle);
    EXPECT_NEAR(One, Plain->TextWidth("ADC1"), 2);
    EXPECT_NEAR(I->LineHeight(), Plain->LineHeight(), 1);
    EXPECT_GE(I->LineHeight(), 13);

    I->Text({10, 5, 60, 20}, "Left", Black, taLeft | taVCentre);
    I->Text({10, 5, 180, 20}, "Right", Black, taRight | taVCentre);
    // One ink box spans both words: its left edge comes from "Left" and its right edge from
    // "Right", whose box ends at 10 + 180 = 190.
    const TRect Left = Ink(*I);
    EXPECT_LE(Left.Left, 11);
    EXPECT_GE(Left.Top, 5);
    EXPECT_LE(Left.Bottom(), 25);
    EXPECT_GE(Left.Right(), 189);
    EXPECT_LE(Left.Right(), 190);

    const auto C = Image(200, 40);
    C->Text({0, 0, 200, 40}, "ADC1", Black, taHCentre | taVCentre);
    const TRect Centred = Ink(*C);
    EXPECT_NEAR(Centred.Left + Centred.Width / 2, 100, 2);
    EXPECT_NEAR(Centred.Top + Centred.Height / 2, 20, 2);

    const auto Clipped = Image(200, 40);
    // The box covers columns 20 to 34, and ink beyond it would mean that the text is not clipped
    // to its box.
    Clipped->Text({20, 10, 15, 20}, "a text far longer than its box", Black);
    const TRect Inside = Ink(*Clipped);
    EXPECT_GE(Inside.Left, 20);
    EXPECT_LE(Inside.Right(), 35);
}

TEST_P(Canvas, VerticalTextReadsUpwardsCentredInItsBox) {
    const auto I = Image(40, 120);
    I->VerticalText({0, 0, 40, 120}, "Counts", Black);
    const TRect Box = Ink(*I);
    // Text laid out across the box would be wider than high, so the proportions show that it was
    // turned.
    EXPECT_GT(Box.Height, 2 * Box.Width) << "as tall as the word is long";
    EXPECT_NEAR(Box.Height, I->TextWidth("Counts"), 3);
    EXPECT_NEAR(Box.Top + Box.Height / 2, 60, 2);
    EXPECT_NEAR(Box.Left + Box.Width / 2, 20, 3);
}

TEST_P(Canvas, APictureIsDrawnOnAnotherAtItsPlace) {
    const auto Small = Image(6, 4);
    Small->FillRect({0, 0, 6, 4}, Blue);
    // One red pixel in the last corner makes the picture lopsided: 5,3 must land at 10 + 5, 20 +
    // 3. Had the picture been mirrored or flipped, red would turn up elsewhere.
    Small->FillRect({5, 3, 1, 1}, Red);
    const auto I = Image();
    I->DrawImage({10, 20}, *Small);
    EXPECT_EQ(Ink(*I), (TRect{10, 20, 6, 4}));
    EXPECT_EQ(I->Pixel(10, 20), Blue);
    EXPECT_EQ(I->Pixel(15, 23), Red);
}

INSTANTIATE_TEST_SUITE_P(Densities, Canvas, ::testing::Values(96u, 192u), Name);

// The file's own header: the PNG signature, then IHDR with the width and height.
std::pair<uint32_t, uint32_t> PngSize(const std::string& Path) {
    // A file that cannot be read counts as empty and so gives 0, 0, like one that is too short or
    // has another header. 24 bytes are needed because the height takes up bytes 20 to 23.
    const std::string Bytes = test::ReadFile(Path).value_or("");
    if (Bytes.size() < 24 || Bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        Bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    // PNG stores numbers with the highest byte first: 00 00 01 2C gives 1 * 256 + 44 = 300.
    // Without the cast, a byte above 7F would be sign-extended where char is signed and spoil the
    // higher bits.
    const auto Word = [&](size_t At) {
        uint32_t V = 0;
        for (size_t I = 0; I < 4; ++I)
            V = (V << 8) | static_cast<uint8_t>(Bytes[At + I]);
        return V;
    };
    return {Word(16), Word(20)};
}

// The picture the test script reads back with its own tool: the file and its expected pixels.
TEST(SavePNG, WritesThePictureAtItsDevicePixels) {
    // With the variable set, the pictures go to the caller's folder; otherwise to a temporary one,
    // where only the size check below uses them.
    const char* Out = std::getenv("VEXO_PNG_DIR");
    test::TempDir Tmp;
    const std::string Folder = Out ? std::string(Out) : Tmp.Path();
    for (const UINT Dpi : {96u, 192u}) {
        const TFont Font(Dpi);
        const auto I = CreateGdiImage(40, 30, Dpi, Font.Handle);
        I->FillRect({10, 10, 10, 10}, Red);
        I->SetPen(Blue);
        I->Line({0, 29}, {39, 29});
        const std::string Path = Folder + "\\canvas-" + std::to_string(Dpi) + ".png";
        ASSERT_TRUE(I->SavePNG(Path));
        const auto Size = PngSize(Path);
        // The file holds device pixels, not units: 40 by 30 units become 80 by 60 pixels at 192
        // DPI.
        EXPECT_EQ(Size.first, 40 * Dpi / 96);
        EXPECT_EQ(Size.second, 30 * Dpi / 96);
    }
}

TEST(SavePNG, ReplacesAFileWholeAndLeavesNothingElse) {
    test::TempDir Tmp;
    const std::string Path = Tmp / "picture.png";
    test::WriteFile(Path, "an older file, longer than nothing");
    const TFont Font(96);
    const auto I = CreateGdiImage(300, 200, 96, Font.Handle);
    ASSERT_TRUE(I->SavePNG(Path));
    EXPECT_EQ(PngSize(Path), (std::pair<uint32_t, uint32_t>{300, 200}));
    // The folder listing would also show a temporary file left behind by the writing.
    EXPECT_EQ(test::FolderEntries(Tmp.Path()), (std::vector<std::string>{"picture.png"}));
}

TEST(SavePNG, RefusesWhatCannotBeWrittenAndLeavesItAsItWas) {
    test::TempDir Tmp;
    const TFont Font(96);
    const auto I = CreateGdiImage(20, 20, 96, Font.Handle);
    // Three targets that cannot be written: a path in a folder that does not exist, a path that is
    // itself a folder, and an empty path.
    EXPECT_FALSE(I->SavePNG(Tmp / "no-such-folder\\a.png"));
    // A folder where the file would go.
    const std::string Folder = Tmp / "taken.png";
    ASSERT_TRUE(CreateDirectoryA(Folder.c_str(), nullptr));
    EXPECT_FALSE(I->SavePNG(Folder));
    EXPECT_EQ(GetFileAttributesA(Folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD{FILE_ATTRIBUTE_DIRECTORY});
    EXPECT_FALSE(I->SavePNG(""));
    // Shows both that the folder is still there and that none of the failed attempts left a file.
    EXPECT_EQ(test::FolderEntries(Tmp.Path()), (std::vector<std::string>{"taken.png"}));
}

// The picture a form makes has the form's font and density.
TEST(FormPicture, HasTheFontOfItsForm) {
    TFormDescription D;
    D.Name = "PictureForm";
    D.ClientWidth = 100;
    D.ClientHeight = 50;
    D.FontName = "Tahoma";
    // Unlike the 13 used elsewhere, so a picture that took some standard font instead of the
    // form's would measure differently.
    D.FontHeight = 20;
    TForm Form(nullptr, D);
    const auto Picture = CreateImage(Form, 50, 20);
    ASSERT_TRUE(Picture);
    const UINT Dpi = win32::DpiOf(nullptr);
    // Made by hand because TFont is fixed at height 13, so it also has to be deleted by hand
    // below.
    const HFONT Large = win32::CreateFormFont("Tahoma", 20, Dpi);
    const auto Same = CreateGdiImage(10, 10, Dpi, Large);
    EXPECT_EQ(Picture->TextWidth("ADC1 Counts"), Same->TextWidth("ADC1 Counts"));
    EXPECT_EQ(Picture->LineHeight(), Same->LineHeight());
    EXPECT_EQ(Picture->Pixel(0, 0), White);
    DeleteObject(Large);
}

std::wstring ClipboardText() {
    std::wstring Text;
    // A text of its own, so that a clipboard that could not be opened is not mistaken for an empty
    // one in the failure message.
    if (!OpenClipboard(nullptr))
        return L"(not opened)";
    // The handle stays the clipboard's: it is locked and unlocked here but not freed, and the text
    // is copied out before CloseClipboard, after which the handle must not be used.
    if (HANDLE Data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* P = static_cast<const wchar_t*>(GlobalLock(Data))) {
            Text = P;
            GlobalUnlock(Data);
        }
    }
    CloseClipboard();
    return Text;
}

TEST(Clipboard, TakesUnicodeTextWithWindowsLineBreaks) {
    // UTF-8 goes in and UTF-16 comes out: CE 94 is U+0394 and E2 88 92 is U+2212. The literal is
    // split before the 3 because a hex escape takes in each hex digit that follows it.
    ASSERT_TRUE(win32::CopyToClipboard("ADC1 \xce\x94t 1.5 s\nADC2 \xe2\x88\x92"
                                       "3"));
    EXPECT_EQ(ClipboardText(), L"ADC1 \x0394t 1.5 s\r\nADC2 \x2212"
                               L"3");
    // A line break that is already \r\n must stay as it is and not become \r\r\n.
    SetClipboardText("second\r\n");
    EXPECT_EQ(ClipboardText(), L"second\r\n");
}

} // namespace
