/*
 * Tests the program's cursor functions: shared system cursors, the show count and the null cursor,
 * cursor clipping, cursors and icons built from bitmaps, and the class cursor a window brings when
 * shown. Before each test, the Cursors fixture resets CMouseUtilities and the show count and
 * selects the arrow. A main loop thread runs for the whole test. MakeDIB supplies 32 x 32 colour
 * and mask bitmaps whose first stored row is marked, so any flip of the rows can be seen.
 */
#include "Cursors/CHCursor.h"
#include "GDI/CHBitmap.h"

#include "Input/CMouseUtilities.h"
#include "Input/CVodirMouse.h"

#include <wingdi.h>
#include <windows.h>

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <cstring>

namespace CursorTests
{
// A 32-bit DIB section of 32 x 32 pixels, bottom-up unless asked otherwise, whose first stored row is red.
HBITMAP MakeDIB(bool bottomUp, void** bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 32;
    // A negative height makes the DIB top-down, so its first stored row is the top row.
    info.bmiHeader.biHeight = bottomUp ? 32 : -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(*bits);
    // The first 32 pixels are the first stored row of a 32-pixel-wide, 32-bit bitmap.
    for (int i = 0; i < 32; ++i)
        pixels[i] = 0xFFFF0000;
    return bitmap;
}

class Cursors : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CMouseUtilities::ResetForTesting();
        // The first loop raises the count until a call returns zero or more; the second lowers it
        // until a call returns zero or less. From a count of zero or more this ends at exactly
        // zero, where ShowCursorCountsAndANullCursorHides expects to start.
        while (ShowCursor(TRUE) < 0)
            ;
        while (ShowCursor(FALSE) > 0)
            ;
        // Several tests compare the current cursor with the arrow.
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
    NMainLoopThread mMainLoop;
};
} // namespace CursorTests

using namespace CursorTests;

TEST_F(Cursors, SystemCursorsAreSharedAndSurviveDestroyCursor)
{
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
    // The narrow entry point, given the same resource number, returns the same shared handle.
    EXPECT_EQ(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)), arrow);
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    EXPECT_NE(hand, arrow);
    // The hand's resource number maps to the framework's hand kind.
    EXPECT_EQ(CHCursor::KindOfResource(32649), kKCursorHand);
    // Destroying a shared system cursor reports success but leaves the cursor alive: loading it
    // again gives the same handle, and FromHandle still finds it.
    EXPECT_TRUE(DestroyCursor(hand));
    EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), hand);
    EXPECT_NE(CHCursor::FromHandle(hand), nullptr);
    // A resource number that names no system cursor gives null.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
}

TEST_F(Cursors, ShowCursorCountsAndANullCursorHides)
{
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_TRUE(CMouseUtilities::IsCursorHidden());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_FALSE(CMouseUtilities::IsCursorHidden());

    HCURSOR arrow = GetCursor();
    ASSERT_NE(arrow, nullptr);
    // A null cursor hides the pointer whatever the show count.
    EXPECT_EQ(SetCursor(nullptr), arrow);
    EXPECT_TRUE(CMouseUtilities::IsCursorHidden());
    EXPECT_EQ(SetCursor(nullptr), nullptr);
    EXPECT_EQ(GetCursor(), nullptr);
    // The count rises to 1, but the pointer stays hidden because the current cursor is null.
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_TRUE(CMouseUtilities::IsCursorHidden()); // still a null cursor
    EXPECT_EQ(ShowCursor(FALSE), 0);
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_FALSE(CMouseUtilities::IsCursorHidden());
    CURSORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetCursorInfo(&info));
    EXPECT_EQ(info.flags, DWORD(CURSOR_SHOWING));
    EXPECT_EQ(info.hCursor, arrow);
}

TEST_F(Cursors, ClipCursorKeepsItsRectangleUntilCleared)
{
    RECT desktop{};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    RECT clip{};
    // With no clip set, the reported clip rectangle is the desktop window's rectangle.
    EXPECT_TRUE(ClipCursor(nullptr));
    ASSERT_TRUE(GetClipCursor(&clip));
    EXPECT_EQ(std::memcmp(&clip, &desktop, sizeof clip), 0);

    const RECT area{10, 20, 110, 220};
    EXPECT_TRUE(ClipCursor(&area));
    EXPECT_TRUE(ClipCursor(&area));
    ASSERT_TRUE(GetClipCursor(&clip));
    EXPECT_EQ(std::memcmp(&clip, &area, sizeof clip), 0);
    NRectangleT<float> framework;
    ASSERT_TRUE(CMouseUtilities::GetClipRectangle(framework));
    // The framework rectangle holds an origin and a size, so left 10, top 20, right 110, bottom
    // 220 become origin 10, 20 with width 100 and height 200.
    EXPECT_EQ(framework, NRectangleT<float>(10.0f, 20.0f, 100.0f, 200.0f));
    EXPECT_TRUE(ClipCursor(nullptr));
    // Once the clip is cleared there is no framework clip rectangle, and a null output pointer is
    // refused.
    EXPECT_FALSE(CMouseUtilities::GetClipRectangle(framework));
    EXPECT_FALSE(GetClipCursor(nullptr));
}

TEST_F(Cursors, CursorsFromBitmapsGiveTheirHotSpotAndBitmapsTheCallerDeletes)
{
    void* colorBits = nullptr;
    void* maskBits = nullptr;
    HBITMAP color = MakeDIB(true, &colorBits);
    HBITMAP mask = MakeDIB(false, &maskBits);
    // fIcon FALSE makes a cursor, with its hot spot at 5, 7.
    ICONINFO made{FALSE, 5, 7, mask, color};
    HICON cursor = CreateIconIndirect(&made);
    ASSERT_NE(cursor, nullptr);
    // The bottom-up colour bitmap was flipped in place: its red row is now the last one.
    auto* pixels = static_cast<const uint32_t*>(colorBits);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[31 * 32], 0xFFFF0000u);

    ICONINFO info{};
    // GetIconInfo hands out new bitmaps, deleted below, separate from the caller's originals,
    // which are deleted after the cursor.
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 5u);
    EXPECT_EQ(info.yHotspot, 7u);
    ASSERT_NE(info.hbmColor, nullptr);
    ASSERT_NE(info.hbmMask, nullptr);
    EXPECT_EQ(CHBitmap::FromHandle(info.hbmColor)->GetWidth(), 32u);
    // The mask reports a depth of 8, though it was made from a 32-bit DIB.
    EXPECT_EQ(CHBitmap::FromHandle(info.hbmMask)->GetDepth(), 8u);
    EXPECT_TRUE(DeleteObject(info.hbmColor));
    EXPECT_TRUE(DeleteObject(info.hbmMask));
    EXPECT_TRUE(DestroyCursor(cursor));
    EXPECT_TRUE(DeleteObject(color));
    EXPECT_TRUE(DeleteObject(mask));

    SetLastError(0);
    EXPECT_FALSE(GetIconInfo(nullptr, &info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_CURSOR_HANDLE));
}

TEST_F(Cursors, AnIconKeepsItsOwnBitmapsWhenTheCallerDeletesTheirs)
{
    void* colorBits = nullptr;
    void* maskBits = nullptr;
    HBITMAP color = MakeDIB(false, &colorBits);
    HBITMAP mask = MakeDIB(false, &maskBits);
    // For an icon the given hot spot is not used; the test expects the centre, 16, 16.
    ICONINFO made{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&made);
    ASSERT_NE(icon, nullptr);
    // The caller's bitmaps are deleted before the icon is queried, so the icon must hold its own
    // copies.
    EXPECT_TRUE(DeleteObject(color));
    EXPECT_TRUE(DeleteObject(mask));

    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_TRUE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 16u);
    EXPECT_EQ(info.yHotspot, 16u);
    ASSERT_NE(CHBitmap::FromHandle(info.hbmColor), nullptr);
    // A top-down colour bitmap is not flipped, so its first pixel is still red.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(CHBitmap::FromHandle(info.hbmColor)->GetBits()), 0xFFFF0000u);
    EXPECT_TRUE(DeleteObject(info.hbmColor));
    EXPECT_TRUE(DeleteObject(info.hbmMask));
    EXPECT_TRUE(DestroyIcon(icon));
}

TEST_F(Cursors, AClipInsideAWindowGrabsThePointer)
{
    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = DefWindowProcW;
    record.lpszClassName = u"CursorTests.Window";
    RegisterClassExW(&record);
    HWND window = CreateWindowExW(0, u"CursorTests.Window", u"Clip", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The pointer starts at 500, 400 points, outside the 100 x 50 point window.
    CVodirMouse::SetPosition(NPointT<float>(500.0f, 400.0f));
    const RECT outside{0, 0, 400, 400};
    // A clip that contains the whole window leaves the pointer where it is.
    ASSERT_TRUE(ClipCursor(&outside));
    EXPECT_EQ(CVodirMouse::GetPosition(), NPointT<float>(500.0f, 400.0f));
    const RECT inside{10, 10, 50, 50};
    // A clip lying inside the window pulls the pointer into the window.
    ASSERT_TRUE(ClipCursor(&inside));
    const NPointT<float> grabbed = CVodirMouse::GetPosition();
    EXPECT_LE(grabbed.x, 100.0f); // the window is 100 x 50 points
    EXPECT_LE(grabbed.y, 50.0f);
    ASSERT_TRUE(ClipCursor(nullptr));
    DestroyWindow(window);
}

// Showing a window brings its class's cursor; hiding or minimising it leaves the program's cursor alone.
TEST_F(Cursors, OnlyShowingAWindowTakesItsClassCursor)
{
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = DefWindowProcW;
    record.hCursor = hand;
    record.lpszClassName = u"CursorTests.HandWindow";
    RegisterClassExW(&record);
    HWND window = CreateWindowExW(0, u"CursorTests.HandWindow", u"Hand", 0, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The window is created hidden, so creating it leaves the current cursor unchanged.
    ASSERT_EQ(GetCursor(), arrow);
    for (const int command : {SW_HIDE, SW_MINIMIZE, SW_SHOWMINIMIZED, SW_FORCEMINIMIZE})
    {
        EXPECT_TRUE(ShowWindow(window, command));
        EXPECT_EQ(GetCursor(), arrow) << command;
    }
    for (const int command : {SW_SHOW, SW_SHOWNA, SW_RESTORE, SW_SHOWMAXIMIZED})
    {
        // Resetting to the arrow before each command shows that each show command brings the hand
        // by itself.
        SetCursor(arrow);
        EXPECT_TRUE(ShowWindow(window, command));
        EXPECT_EQ(GetCursor(), hand) << command;
    }
    DestroyWindow(window);
    UnregisterClassW(u"CursorTests.HandWindow", nullptr);
}
