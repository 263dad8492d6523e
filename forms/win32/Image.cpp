// Pictures off the screen: a 32-bit DIB section drawn by the GDI canvas, written as PNG by the
// Windows Imaging Component. WIC rather than GDI+: each of its steps answers for itself (the
// encoder, the frame, the pixel format it takes, the commits), it needs no process-wide start
// and end as GdiplusStartup/GdiplusShutdown, and it comes through COM (ole32) with no DLL of its
// own to import; Wine's GDI+ writes its PNGs through Wine's WIC anyway. The encoder writes into
// memory, and the file is ours to write: whole under a temporary name in the same folder, then
// renamed over the target, so that a failure leaves the file that was there before.
#include "forms/win32/GdiCanvas.h"
#include "forms/win32/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <objbase.h>
#include <string>
#include <vector>
#include <wincodec.h>

namespace vexo::win32 {
namespace {

// The pixels and the device context a picture is drawn on, made before its canvas is.
struct TDibSection {
    TDibSection(int Width, int Height, HFONT FontFrom)
        : Width(std::max(0, Width)), Height(std::max(0, Height)) {
        LOGFONTW L{};
        if (GetObjectW(FontFrom, sizeof L, &L) || GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof L, &L))
            Font = CreateFontIndirectW(&L);
        Dc = CreateCompatibleDC(nullptr);
    }
    ~TDibSection() {
        if (Dc) {
            SelectObject(Dc, Old);
            DeleteDC(Dc);
        }
        if (Bitmap)
            DeleteObject(Bitmap);
        if (Font)
            DeleteObject(Font);
    }
    TDibSection(const TDibSection&) = delete;
    TDibSection& operator=(const TDibSection&) = delete;
    // Device pixels across and down; white.
    void Make(int DeviceWidth, int DeviceHeight) {
        BITMAPINFO Info{};
        // Top-down: row 0 is the top one, as the canvas counts.
        Info.bmiHeader = {sizeof(BITMAPINFOHEADER),
                          std::max(1, DeviceWidth),
                          -std::max(1, DeviceHeight),
                          1,
                          32,
                          BI_RGB,
                          0,
                          0,
                          0,
                          0,
                          0};
        void* P = nullptr;
        Bitmap = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &P, nullptr, 0);
        if (!Bitmap || !Dc)
            return;
        Bits = static_cast<uint32_t*>(P);
        DeviceW = std::max(1, DeviceWidth);
        DeviceH = std::max(1, DeviceHeight);
        std::memset(Bits, 0xFF, static_cast<size_t>(DeviceW) * static_cast<size_t>(DeviceH) * 4);
        Old = SelectObject(Dc, Bitmap);
    }
    int Width, Height; // units
    int DeviceW = 0, DeviceH = 0;
    HDC Dc = nullptr;
    HBITMAP Bitmap = nullptr;
    HGDIOBJ Old = nullptr;
    HFONT Font = nullptr;
    uint32_t* Bits = nullptr; // BGRX, DeviceW a row
};

template <class T> class TCom {
public:
    TCom() = default;
    TCom(const TCom&) = delete;
    TCom& operator=(const TCom&) = delete;
    ~TCom() {
        if (P)
            P->Release();
    }
    T** operator&() { return &P; }
    T* operator->() const { return P; }
    T* P = nullptr;
};

// COM on this thread for as long as it lives, in whichever apartment the thread already has.
class TComScope {
public:
    TComScope() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~TComScope() {
        if (SUCCEEDED(FResult))
            CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;
    bool Usable() const { return SUCCEEDED(FResult) || FResult == RPC_E_CHANGED_MODE; }

private:
    HRESULT FResult;
};

// The PNG of Width x Height pixels (BGR rows of Stride bytes) in memory.
bool EncodePng(const std::vector<uint8_t>& Rows, UINT Width, UINT Height, UINT Stride,
               std::vector<uint8_t>& Png) {
    TComScope Com;
    if (!Com.Usable())
        return false;
    TCom<IWICImagingFactory> Factory;
    TCom<IStream> Stream;
    TCom<IWICBitmapEncoder> Encoder;
    TCom<IWICBitmapFrameEncode> Frame;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&Factory))) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &Stream)) ||
        FAILED(Factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &Encoder)) ||
        FAILED(Encoder->Initialize(Stream.P, WICBitmapEncoderNoCache)) ||
        FAILED(Encoder->CreateNewFrame(&Frame, nullptr)) || FAILED(Frame->Initialize(nullptr)) ||
        FAILED(Frame->SetSize(Width, Height)))
        return false;
    // The encoder may offer another format than the one asked for: only this one is written.
    WICPixelFormatGUID Format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(Frame->SetPixelFormat(&Format)) || !IsEqualGUID(Format, GUID_WICPixelFormat24bppBGR))
        return false;
    if (FAILED(Frame->WritePixels(Height, Stride, static_cast<UINT>(Rows.size()),
                                  const_cast<BYTE*>(Rows.data()))) ||
        FAILED(Frame->Commit()) || FAILED(Encoder->Commit()))
        return false;
    STATSTG Stat{};
    HGLOBAL Memory = nullptr;
    if (FAILED(Stream->Stat(&Stat, STATFLAG_NONAME)) || FAILED(GetHGlobalFromStream(Stream.P, &Memory)) ||
        Stat.cbSize.QuadPart == 0 || Stat.cbSize.QuadPart > GlobalSize(Memory))
        return false;
    const void* Data = GlobalLock(Memory);
    if (!Data)
        return false;
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    Png.assign(Bytes, Bytes + Stat.cbSize.QuadPart);
    GlobalUnlock(Memory);
    return true;
}

// Writes Data to Path whole, or leaves Path as it was.
bool WriteWhole(const std::wstring& Path, const std::vector<uint8_t>& Data) {
    const size_t Slash = Path.find_last_of(L"\\/");
    const std::wstring Folder = Slash == std::wstring::npos ? L"." : Path.substr(0, Slash + 1);
    wchar_t Temporary[MAX_PATH + 16] = {};
    if (Folder.size() > MAX_PATH - 14 || !GetTempFileNameW(Folder.c_str(), L"png", 0, Temporary))
        return false;
    bool Written = false;
    const HANDLE File =
        CreateFileW(Temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File != INVALID_HANDLE_VALUE) {
        size_t Done = 0;
        while (Done < Data.size()) {
            DWORD Chunk = 0;
            const auto Ask = static_cast<DWORD>(std::min<size_t>(Data.size() - Done, 1 << 20));
            if (!WriteFile(File, Data.data() + Done, Ask, &Chunk, nullptr) || Chunk == 0)
                break;
            Done += Chunk;
        }
        Written = Done == Data.size() && FlushFileBuffers(File);
        Written = CloseHandle(File) && Written;
    }
    if (Written && MoveFileExW(Temporary, Path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(Temporary);
    return false;
}

class TGdiImage final : private TDibSection, public TGdiDrawing<TImageCanvas> {
public:
    TGdiImage(int Width, int Height, UINT Dpi, HFONT FontFrom)
        : TDibSection(Width, Height, FontFrom), TGdiDrawing<TImageCanvas>(TDibSection::Dc, Dpi,
                                                                          TDibSection::Font) {
        Make(Device(TDibSection::Width), Device(TDibSection::Height));
    }
    int Width() const override { return TDibSection::Width; }
    int Height() const override { return TDibSection::Height; }

    void DrawImage(TPoint At, const TImageCanvas& Image) override {
        const RECT D = DeviceRect({At.X, At.Y, Image.Width(), Image.Height()});
        if (const auto* G = dynamic_cast<const TGdiImage*>(&Image)) {
            if (G->DeviceW == D.right - D.left && G->DeviceH == D.bottom - D.top)
                BitBlt(TDibSection::Dc, D.left, D.top, G->DeviceW, G->DeviceH, G->TDibSection::Dc, 0, 0,
                       SRCCOPY);
            else
                StretchBlt(TDibSection::Dc, D.left, D.top, D.right - D.left, D.bottom - D.top,
                           G->TDibSection::Dc, 0, 0, G->DeviceW, G->DeviceH, SRCCOPY);
            return;
        }
        // A picture of another kind, pixel by pixel.
        for (int Y = 0; Y < Image.Height(); ++Y)
            for (int X = 0; X < Image.Width(); ++X)
                FillRect({At.X + X, At.Y + Y, 1, 1}, Image.Pixel(X, Y));
    }

    TColour Pixel(int X, int Y) const override {
        if (!Bits || X < 0 || Y < 0 || X >= TDibSection::Width || Y >= TDibSection::Height)
            return {0, 0, 0, 0};
        GdiFlush();
        const int Dx = std::min(Centre(X), DeviceW - 1), Dy = std::min(Centre(Y), DeviceH - 1);
        const uint32_t P =
            Bits[static_cast<size_t>(Dy) * static_cast<size_t>(DeviceW) + static_cast<size_t>(Dx)];
        return {static_cast<uint8_t>(P >> 16), static_cast<uint8_t>(P >> 8), static_cast<uint8_t>(P), 255};
    }

    bool SavePNG(const std::string& Path) const override {
        if (!Bits || Path.empty())
            return false;
        GdiFlush();
        const auto W = static_cast<size_t>(DeviceW), H = static_cast<size_t>(DeviceH);
        const size_t Stride = (3 * W + 3) & ~size_t{3};
        std::vector<uint8_t> Rows(Stride * H);
        for (size_t Y = 0; Y < H; ++Y)
            for (size_t X = 0; X < W; ++X) {
                const uint32_t P = Bits[Y * W + X];
                uint8_t* Out = &Rows[Y * Stride + 3 * X];
                Out[0] = static_cast<uint8_t>(P);
                Out[1] = static_cast<uint8_t>(P >> 8);
                Out[2] = static_cast<uint8_t>(P >> 16);
            }
        std::vector<uint8_t> Png;
        return EncodePng(Rows, static_cast<UINT>(W), static_cast<UINT>(H), static_cast<UINT>(Stride), Png) &&
               WriteWhole(Utf16(Path), Png);
    }
};

} // namespace

std::unique_ptr<TImageCanvas> CreateGdiImage(int Width, int Height, UINT Dpi, HFONT Font) {
    // One the system could not make draws nothing and is never saved.
    return std::make_unique<TGdiImage>(Width, Height, Dpi, Font);
}

} // namespace vexo::win32
