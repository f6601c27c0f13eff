/*
 * Tests the GDI layer: rectangle arithmetic, bitmap and DIB section layout, GetDIBits bounds,
 * stock objects, palettes, regions, device contexts, blits to a window and text output. The
 * rectangle and object tests run without any window. The DeviceContexts fixture keeps an
 * NMainLoopThread alive through each of its tests. CountingDevice is installed through
 * CHDeviceContext::SetDeviceFactoryForTesting and records what a window blit asks of the 3D
 * device. gDevice lets the test read that record after the factory has handed the device away.
 * Header builds the minimal BITMAPINFO that most bitmap tests start from.
 */
#include "GDI/CHBitmap.h"
#include "GDI/CHDeviceContext.h"
#include "GDI/CHRegion.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Windows/CHWindow.h"

#include "Tests/Vodir3DTestDevice.h"

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace GDITests
{
// Compares through EqualRect so tests can write a == b for RECTs; the using-directive below makes
// it visible in the test bodies.
bool operator==(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

// A 3D device that counts what a blit asks of it.
class CountingDevice : public Vodir3DTestDevice::TestDevice
{
  public:
    // Records the texture's name, using an empty string for a null name, along with its
    // description, then creates the texture through the test device as usual.
    std::unique_ptr<Vodir3DTexture> CreateTexture(const Vodir3DTextureDesc& desc,
                                                  const std::vector<Vodir3DSubresourceDataDesc>& data, bool defer,
                                                  const char* name) override
    {
        textures.push_back(name != nullptr ? name : "");
        lastDesc = desc;
        return TestDevice::CreateTexture(desc, data, defer, name);
    }
    // Counts the blit without passing it on to the base device.
    void BlitToDeviceBackbuffer(Vodir3DTexture&, bool, const NRectangleT<float>*, const NRectangleT<float>*) override
    {
        ++blits;
    }
    void Swap() override { ++swaps; }

    std::vector<std::string> textures;
    Vodir3DTextureDesc lastDesc;
    int blits = 0;
    int swaps = 0;
};

// Points at the device MakeCountingDevice last made but does not own it, since the unique_ptr goes
// to the caller. The blit test resets it to null when done.
CountingDevice* gDevice = nullptr;

std::unique_ptr<Vodir3DDevice> MakeCountingDevice(CHWindow*)
{
    auto device = std::make_unique<CountingDevice>();
    gDevice = device.get();
    return device;
}

// Fills only the fields a plain uncompressed DIB needs: biCompression stays 0, and a positive
// height means bottom-up rows. Callers set anything else themselves.
BITMAPINFO Header(LONG width, LONG height, WORD bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    return info;
}
} // namespace GDITests

using namespace GDITests;

TEST(GDIRectangles, UnionAndSubtractByTable)
{
    struct Case
    {
        bool subtract;
        RECT a, b, result;
        BOOL answer;
    };
    // Union ignores empty rectangles and fails only when both are empty. Subtract shrinks a only
    // when b covers one whole side: {0,0,10,10} minus {0,0,5,10} leaves {5,0,10,10}. A hole inside
    // a, or a rectangle elsewhere, leaves a whole. Covering all of a, or starting from an empty a,
    // gives an empty result and FALSE.
    const Case cases[] = {
        {false, {0, 0, 0, 0}, {5, 5, 5, 9}, {0, 0, 0, 0}, FALSE},
        {false, {0, 0, 1, 1}, {3, 3, 3, 3}, {0, 0, 1, 1}, TRUE},
        {false, {3, 3, 3, 3}, {0, 0, 1, 1}, {0, 0, 1, 1}, TRUE},
        {false, {0, 0, 2, 2}, {5, 6, 7, 8}, {0, 0, 7, 8}, TRUE},
        {true, {0, 0, 10, 10}, {0, 0, 5, 10}, {5, 0, 10, 10}, TRUE},
        {true, {0, 0, 10, 10}, {5, 0, 12, 10}, {0, 0, 5, 10}, TRUE},
        {true, {0, 0, 10, 10}, {-1, 6, 11, 10}, {0, 0, 10, 6}, TRUE},
        {true, {0, 0, 10, 10}, {2, 2, 4, 4}, {0, 0, 10, 10}, TRUE}, // a hole leaves it whole
        {true, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 0, 0}, FALSE},
        {true, {0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 10, 10}, TRUE},
        {true, {5, 5, 5, 5}, {0, 0, 1, 1}, {0, 0, 0, 0}, FALSE},
    };
    for (const Case& c : cases)
    {
        // Starting from -1 everywhere shows that even a failing call writes its result.
        RECT result{-1, -1, -1, -1};
        const BOOL answer = c.subtract ? SubtractRect(&result, &c.a, &c.b) : UnionRect(&result, &c.a, &c.b);
        EXPECT_EQ(answer, c.answer) << (c.subtract ? "subtract " : "union ") << c.b.left << "," << c.b.top;
        EXPECT_TRUE(result == c.result) << (c.subtract ? "subtract " : "union ") << c.b.left << "," << c.b.top;
    }
    RECT r{0, 0, 10, 10};
    // The right and bottom edges are outside, so (10, 5) misses, and a rectangle that only touches
    // at x = 10 does not intersect.
    EXPECT_TRUE(PtInRect(&r, POINT{0, 0}));
    EXPECT_FALSE(PtInRect(&r, POINT{10, 5}));
    RECT out{};
    const RECT beside{10, 0, 20, 10}, overlapping{5, 5, 20, 20};
    EXPECT_FALSE(IntersectRect(&out, &r, &beside));
    EXPECT_TRUE(IntersectRect(&out, &r, &overlapping));
    EXPECT_TRUE(out == (RECT{5, 5, 10, 10}));
}

TEST(GDIObjects, BitmapsStridesFormatsAndColourTables)
{
    // A 0 by 0 compatible bitmap becomes 1 by 1 with 1 bit per pixel and a two-entry palette. A 0
    // by 5 one keeps its height, becomes 1 wide and gets 32 bits per pixel.
    HBITMAP tiny = CreateCompatibleBitmap(nullptr, 0, 0);
    DIBSECTION section{};
    ASSERT_EQ(GetObjectW(tiny, sizeof section, &section), int(sizeof section));
    EXPECT_EQ(section.dsBm.bmWidth, 1);
    EXPECT_EQ(section.dsBm.bmBitsPixel, 1);
    CHBitmap* tinyBitmap = CHBitmap::FromHandle(tiny);
    ASSERT_EQ(tinyBitmap->GetColourCount(), 2u);
    EXPECT_EQ(tinyBitmap->GetImageBuffer().GetPalette()[1], 0xFF000000u);
    HBITMAP tall = CreateCompatibleBitmap(nullptr, 0, 5);
    BITMAP plain{};
    ASSERT_EQ(GetObjectA(tall, sizeof plain, &plain), int(sizeof plain));
    EXPECT_EQ(plain.bmWidth, 1);
    EXPECT_EQ(plain.bmHeight, 5);
    EXPECT_EQ(plain.bmBitsPixel, 32);
    // A buffer smaller than a BITMAP gets nothing.
    EXPECT_EQ(GetObjectA(tall, 20, &plain), 0);

    BITMAPINFO info = Header(10, 4, 24);
    // bits starts at a non-null dummy, so the check below proves CreateDIBSection stored the real
    // address.
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bits, nullptr);
    GetObjectW(dib, sizeof section, &section);
    // Rows round up to whole DWORDs, so 10 pixels × 3 bytes = 30 bytes become 32. The 10-pixel
    // monochrome row needs 2 bytes and is expected to stay at 2.
    EXPECT_EQ(section.dsBm.bmWidthBytes, 32);
    EXPECT_EQ(section.dsBm.bmBits, bits);
    HBITMAP mono = CreateBitmap(10, 2, 1, 1, nullptr);
    GetObjectW(mono, sizeof section, &section);
    EXPECT_EQ(section.dsBm.bmWidthBytes, 2);

    struct
    {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } bitfields{Header(4, 4, 16).bmiHeader, {0xF800, 0x07E0, 0x001F}};
    bitfields.header.biCompression = BI_BITFIELDS;
    HBITMAP sixteen = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bitfields), DIB_RGB_COLORS, &bits,
                                       nullptr, 0);
    GetObjectW(sixteen, sizeof section, &section);
    // The masks passed in are not kept: the section reports the masks of the
    // kIBPixelFormatX1R5G5B5 format the image is stored in.
    EXPECT_EQ(section.dsBitfields[0], 0x7C00u);
    EXPECT_EQ(section.dsBitfields[1], 0x03E0u);
    EXPECT_EQ(CHBitmap::FromHandle(sixteen)->GetImageBuffer().GetFormat(), kIBPixelFormatX1R5G5B5);

    // An odd height keeps its middle row.
    BITMAPINFO odd = Header(1, 3, 32);
    const uint32_t rows[3] = {1, 2, 3};
    // The three one-pixel rows hold 1, 2 and 3. Flipping a height of 3 swaps the outer rows and
    // leaves the middle one in place.
    HBITMAP flipped = CreateDIBitmap(nullptr, &odd.bmiHeader, CBM_INIT, rows, &odd, DIB_RGB_COLORS);
    CHBitmap::FromHandle(flipped)->FlipImage();
    const auto* flippedRows = reinterpret_cast<const uint32_t*>(CHBitmap::FromHandle(flipped)->GetBits());
    EXPECT_EQ(flippedRows[0], 3u);
    EXPECT_EQ(flippedRows[1], 2u);
    EXPECT_EQ(flippedRows[2], 1u);

    // A claimed colour count beyond what the depth can index is held to 2^bits entries.
    struct
    {
        BITMAPINFOHEADER header;
        RGBQUAD table[16];
    } indexed{Header(2, 2, 4).bmiHeader, {}};
    // With 4 bits only 2^4 = 16 colours can be indexed, so the huge claimed count is held to 16,
    // which the 16-entry table after the header covers.
    indexed.header.biClrUsed = 0x7FFFFFFF;
    HBITMAP four = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&indexed), DIB_RGB_COLORS, &bits,
                                    nullptr, 0);
    EXPECT_EQ(CHBitmap::FromHandle(four)->GetColourCount(), 16u);

    // Each handle must delete successfully exactly once.
    for (HBITMAP h : {tiny, tall, dib, mono, sixteen, flipped, four})
        EXPECT_TRUE(DeleteObject(h));
}

TEST(GDIObjects, GetDIBitsStaysInsideTheCallerRows)
{
    BITMAPINFO info = Header(4, 8, 32);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    // Pixel i holds i, so row r starts at 4r: row 5 starts at 20 and row 7 ends at 31.
    for (uint32_t i = 0; i < 32; ++i)
        pixels[i] = i;
    std::vector<uint32_t> out(3 * 4, 0xEEEEEEEE);
    // Asking for 10 rows from row 5 of an 8-row bitmap copies only rows 5 to 7 and returns 3. A
    // start of 9 is past the end and copies none.
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 5, 10, out.data(), &info, DIB_RGB_COLORS), 3);
    EXPECT_EQ(out[0], 20u);
    EXPECT_EQ(out[11], 31u);
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 9, 1, out.data(), &info, DIB_RGB_COLORS), 0);

    // A caller whose rows are two pixels wide gets two pixels a row, into a buffer of exactly that size.
    BITMAPINFO narrow = Header(2, 8, 32);
    std::vector<uint32_t> small(2 * 8);
    // Each row yields its first two pixels, so small[2] is row 1 pixel 0 = 4 and small[15] is row
    // 7 pixel 1 = 29.
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 8, small.data(), &narrow, DIB_RGB_COLORS), 8);
    EXPECT_EQ(small[2], 4u);
    EXPECT_EQ(small[15], 29u);
    BITMAPINFO otherFormat = Header(4, 8, 24);
    // A caller asking for a different bit depth gets no rows.
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 8, small.data(), &otherFormat, DIB_RGB_COLORS), 0);

    BITMAPINFO query{};
    // With no bits buffer, the call fills in the header, including the height of 8, and returns 1.
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 0, nullptr, &query, DIB_RGB_COLORS), 1);
    EXPECT_EQ(query.bmiHeader.biHeight, 8);
    // A null bitmap copies nothing and returns 0.
    EXPECT_EQ(GetDIBits(nullptr, nullptr, 0, 8, small.data(), &narrow, 0), 0);
    DeleteObject(bitmap);
}

TEST(GDIObjects, StockObjectsPalettesAndRegions)
{
    // These two indices give no stock object. Repeated requests for a valid stock object give the
    // same handle, which DeleteObject refuses to delete.
    EXPECT_EQ(GetStockObject(9), nullptr);
    EXPECT_EQ(GetStockObject(21), nullptr);
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
    EXPECT_FALSE(DeleteObject(white));
    LOGBRUSH brush{};
    ASSERT_EQ(GetObjectW(white, sizeof brush, &brush), int(sizeof brush));
    EXPECT_EQ(brush.lbColor, 0xFFFFFFFFu);
    // Deleting a null handle is expected to succeed.
    EXPECT_TRUE(DeleteObject(nullptr));
    EXPECT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), 92, &brush), 92);

    struct
    {
        WORD version, count;
        PALETTEENTRY entries[2];
    } logical{0x300, 2, {{1, 2, 3, 0}, {4, 5, 6, 0}}};
    HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical));
    PALETTEENTRY out[3]{};
    // The palette holds two entries, so reading two from index 0 works, while reading two from
    // index 1 would run past the end and reads nothing.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 2, out), 2u);
    EXPECT_EQ(out[1].peBlue, 6);
    EXPECT_EQ(GetPaletteEntries(palette, 1, 2, out), 0u);
    DeleteObject(palette);

    // A polygon with no points is an empty region, and offsetting it keeps it empty; the rectangle
    // moves by (5, 5) to {5, 5, 15, 25}.
    HRGN polygon = CreatePolygonRgn(nullptr, 0, 0);
    EXPECT_EQ(OffsetRgn(polygon, 5, 5), NULLREGION);
    HRGN rect = CreateRectRgn(0, 0, 10, 20);
    EXPECT_EQ(OffsetRgn(rect, 5, 5), SIMPLEREGION);
    RECT box{};
    EXPECT_EQ(GetRgnBox(rect, &box), SIMPLEREGION);
    EXPECT_TRUE(box == (RECT{5, 5, 15, 25}));
    EXPECT_EQ(CombineRgn(rect, polygon, polygon, RGN_AND), SIMPLEREGION);
    DeleteObject(polygon);
    DeleteObject(rect);

    // No mapping mode is kept: points stay where they are and the call fails.
    POINT points[2] = {{3, 4}, {5, 6}};
    EXPECT_FALSE(LPtoDP(nullptr, points, 2));
    EXPECT_EQ(points[1].x, 5);
    // The GDI32 export table maps the name to this same function.
    EXPECT_EQ(GetGDI32_dllExportInfo()["LPtoDP"], reinterpret_cast<void*>(&LPtoDP));
}

class DeviceContexts : public ::testing::Test
{
  protected:
    // Alive for the whole of each test in this fixture.
    NMainLoopThread mMainLoop;
};

TEST_F(DeviceContexts, DisplayAndWindowCapabilitiesAndSavedStates)
{
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    // The display DC reports fixed capabilities: 1024 by 768 at 32 bits per pixel and 72 pixels
    // per inch. A "PRINTER" DC is not created.
    EXPECT_EQ(GetDeviceCaps(display, HORZRES), 1024);
    EXPECT_EQ(GetDeviceCaps(display, VERTRES), 768);
    EXPECT_EQ(GetDeviceCaps(display, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSX), 72);
    EXPECT_EQ(CreateDCA("PRINTER", nullptr, nullptr, nullptr), nullptr);

    // SetTextColor returns the previous colour, which is 0 on a new DC.
    EXPECT_EQ(SetTextColor(display, 0xFF), 0u);
    EXPECT_EQ(RestoreDC(display, -1), 1) << "nothing saved: nothing changes";
    EXPECT_EQ(GetTextColor(display), 0xFFu);
    SetTextColor(display, 0);
    // SaveDC returns the new save depth, 1 here, and RestoreDC(-1) returns to the most recent
    // saved state, undoing the colour set after it.
    EXPECT_EQ(SaveDC(display), 1);
    SetTextColor(display, 0xFF);
    RestoreDC(display, -1);
    EXPECT_EQ(GetTextColor(display), 0u);
    EXPECT_TRUE(DeleteDC(display));

    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = SelectObject(memory, GetStockObject(ANSI_VAR_FONT));
    // A new memory DC starts with the system font, and a value that names no object is not
    // selected.
    EXPECT_EQ(oldFont, GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(memory, reinterpret_cast<HGDIOBJ>(0x10)), nullptr);
    // GetPixel on a memory DC with no bitmap selected is expected to return this fixed colour.
    EXPECT_EQ(GetPixel(memory, 0, 0), 0x0000FF00u);
    DeleteDC(memory);

    WNDCLASSW record{};
    record.lpfnWndProc = DefWindowProcW;
    record.lpszClassName = u"GDITests.Window";
    RegisterClassW(&record);
    HWND window = CreateWindowExW(0, u"GDITests.Window", nullptr, WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    HDC dc = GetDC(window);
    // A window DC reports the window's own size, 300 by 200, not the display's.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 300);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 200);
    EXPECT_EQ(WindowFromDC(dc), window);
    EXPECT_TRUE(ReleaseDC(window, dc));

    PAINTSTRUCT paint{};
    HDC painting = BeginPaint(window, &paint);
    ASSERT_NE(painting, nullptr);
    // A window that has not been invalidated has nothing to paint, yet fErase is set.
    EXPECT_TRUE(paint.rcPaint == (RECT{0, 0, 0, 0}));
    EXPECT_TRUE(paint.fErase);
    EndPaint(window, &paint);
    DestroyWindow(window);
}

TEST_F(DeviceContexts, ASelectedRegionOutlivesItsDeviceContext)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HRGN region = CreateRectRgn(1, 2, 3, 4);
    // Selecting the region into a DC and saving the DC's state does not tie the region's life to
    // the DC. After DeleteDC the region still answers queries and deletes normally.
    SelectObject(dc, region);
    SaveDC(dc);
    EXPECT_TRUE(DeleteDC(dc));
    RECT box{};
    EXPECT_EQ(GetRgnBox(region, &box), SIMPLEREGION);
    EXPECT_TRUE(box == (RECT{1, 2, 3, 4}));
    EXPECT_TRUE(DeleteObject(region));

    // And the DC keeps its clip region after the caller deleted its own.
    HDC other = CreateCompatibleDC(nullptr);
    HRGN temporary = CreateRectRgn(0, 0, 5, 5);
    SelectObject(other, temporary);
    // The DC is expected to keep its own clip region, so deleting the caller's region leaves the
    // clip bounds at {0, 0, 5, 5}.
    EXPECT_TRUE(DeleteObject(temporary));
    RECT clip{};
    CHDeviceContext::FromHandle(other)->GetClipRegion()->GetBounds(clip);
    EXPECT_TRUE(clip == (RECT{0, 0, 5, 5}));
    DeleteDC(other);
}

TEST_F(DeviceContexts, ABlitToAWindowUploadsPresentsOnce)
{
    // Every device created from here on comes from MakeCountingDevice, until the factory is reset
    // at the end of the test.
    CHDeviceContext::SetDeviceFactoryForTesting(&MakeCountingDevice);
    WNDCLASSW record{};
    record.lpfnWndProc = DefWindowProcW;
    record.lpszClassName = u"GDITests.Blit";
    RegisterClassW(&record);
    HWND window = CreateWindowExW(0, u"GDITests.Blit", nullptr, WS_VISIBLE, 0, 0, 64, 32, nullptr, nullptr,
                                  nullptr, nullptr);
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = Header(16, 8, 32);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(memory, bitmap);
    // One blit to the window is expected to make one texture, named "K3DOverlay texture", 16 wide
    // with 4 mips, followed by one blit and one swap on the device.
    EXPECT_TRUE(BitBlt(screen, 0, 0, 16, 8, memory, 0, 0, SRCCOPY));
    ASSERT_NE(gDevice, nullptr);
    const std::vector<std::string> names{"K3DOverlay texture"};
    EXPECT_EQ(gDevice->textures, names);
    EXPECT_EQ(gDevice->lastDesc.width, 16u);
    EXPECT_EQ(gDevice->lastDesc.mipCount, 4u);
    EXPECT_EQ(gDevice->blits, 1);
    EXPECT_EQ(gDevice->swaps, 1);

    // Between memory DCs nothing changes, and a DC without a bitmap source fails.
    HDC target = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(BitBlt(target, 0, 0, 16, 8, memory, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(target, 0, 0, 16, 8, nullptr, 0, 0, SRCCOPY));
    // A negative destination height is accepted, and its magnitude, 50, is returned.
    EXPECT_EQ(StretchDIBits(target, 0, 0, 10, -50, 0, 0, 16, 8, bits, &info, DIB_RGB_COLORS, SRCCOPY), 50);
    DeleteDC(target);
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(window, screen);
    // Resetting the factory and gDevice keeps later tests from getting the counting device or
    // reading a pointer to a device they did not make.
    CHDeviceContext::SetDeviceFactoryForTesting(nullptr);
    gDevice = nullptr;
    DestroyWindow(window);
}

TEST(GDIDrawing, TextCallsPixelFormatsAndStubs)
{
    HDC dc = CreateCompatibleDC(nullptr);
    RECT rect{10, 10, 110, 40};
    // With DT_CALCRECT the call returns 30, the height of the 10..40 rectangle, and leaves the
    // rectangle unchanged; without it, DrawTextW returns 0.
    EXPECT_EQ(DrawTextA(dc, "text", -1, &rect, DT_CALCRECT), 30);
    EXPECT_TRUE(rect == (RECT{10, 10, 110, 40}));
    EXPECT_EQ(DrawTextW(dc, u"text", -1, &rect, 0), 0);
    // The update position starts at the pen, not at (x, y), and moves on by the text's width in the DC's
    // font; text that ends at the start (right or centre alignment) leaves it. The vertical alignment does
    // not move the pen, and DrawText, which places its text at the rectangle, never does.
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "text", 4, &extent));
    ASSERT_GT(extent.cx, 0);
    struct Case
    {
        UINT align;
        LONG movedBy;
    };
    for (const Case& c : {Case{TA_UPDATECP, extent.cx}, Case{TA_UPDATECP | TA_BASELINE, extent.cx},
                          Case{TA_UPDATECP | TA_BOTTOM, extent.cx}, Case{TA_UPDATECP | TA_RIGHT, 0},
                          Case{TA_UPDATECP | TA_CENTER, 0}, Case{TA_LEFT, 0}})
    {
        // Each case starts the pen at (7, 8) and draws at (100, 100), a position that the update
        // position ignores.
        MoveToEx(dc, 7, 8, nullptr);
        SetTextAlign(dc, c.align);
        EXPECT_TRUE(TextOutA(dc, 100, 100, "text", 4));
        POINT pen{};
        // MoveToEx both reads the pen and resets it to (0, 0), so the check below can tell whether
        // DrawText moved it.
        MoveToEx(dc, 0, 0, &pen);
        EXPECT_EQ(pen.x, 7 + c.movedBy) << c.align;
        EXPECT_EQ(pen.y, 8) << c.align;
        EXPECT_EQ(DrawTextA(dc, "text", -1, &rect, 0), 0);
        EXPECT_EQ(DrawTextW(dc, u"text", 4, &rect, 0), 0);
        MoveToEx(dc, 0, 0, &pen);
        EXPECT_EQ(pen.x, 0) << "DrawText, " << c.align;
    }
    SetTextAlign(dc, TA_LEFT);
    // One tab stop: every piece ends at the origin plus the stop; none: eight average characters.
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    ASSERT_GT(metrics.tmAveCharWidth, 0);
    // Tab origin 20 plus the stop 40 ends the text at 60, a width of 55 from x = 5. With no stops
    // the text ends at 20 + 8 × tmAveCharWidth, a width of 15 + 8 × tmAveCharWidth. The expected
    // value puts the width above bit 16 and tmHeight below it.
    EXPECT_EQ(TabbedTextOutW(dc, 5, 0, u"a\tb", 3, 1, std::array<INT, 1>{40}.data(), 20),
              LONG(55 << 16 | metrics.tmHeight));
    EXPECT_EQ(TabbedTextOutW(dc, 5, 0, u"a\tb", 3, 0, nullptr, 20),
              LONG((15 + 8 * metrics.tmAveCharWidth) << 16 | metrics.tmHeight));

    PIXELFORMATDESCRIPTOR format{};
    PIXELFORMATDESCRIPTOR described{};
    format.nSize = sizeof format;
    format.cColorBits = 32;
    // Without a descriptor nothing is chosen, while a 32-bit request gets format 1.
    EXPECT_EQ(ChoosePixelFormat(dc, nullptr), 0);
    EXPECT_EQ(ChoosePixelFormat(dc, &format), 1);
    // A size smaller than the descriptor returns 0. The full size returns 1 and fills in the 32
    // colour bits.
    EXPECT_EQ(DescribePixelFormat(dc, 1, 39, &described), 0);
    EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof described, &described), 1);
    EXPECT_EQ(described.cColorBits, 32);
    EXPECT_TRUE(SwapBuffers(dc));
    // SetLayout returns GDI_ERROR, StartDocA returns 1, and SetPixel returns the colour it was
    // given.
    EXPECT_EQ(SetLayout(dc, 0), int(GDI_ERROR));
    EXPECT_EQ(StartDocA(dc, nullptr), 1);
    EXPECT_EQ(SetPixel(dc, 1, 1, 0x123456), 0x123456u);
    DeleteDC(dc);
}
