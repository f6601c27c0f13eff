// The cursor API: system cursors, the current cursor, the show counter, the clip rectangle, and cursors and
// icons made from bitmaps.

#include "Cursors/CHCursor.h"
#include "Cursors/CHIcon.h"

#include "GDI/CHBitmap.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Images/CImage.h"
#include "Input/CMouseUtilities.h"

#include <wingdi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Brixwin
{
// ShowCursor's display counter. It starts at 0, and ManageBrixCursorVisibility hides the cursor
// while it is below 0. SetCursor reads it too.
std::atomic<int> gInternalCounter{0};
// Set when SetCursor gets a handle that is no CHCursor, null included. While it is set, GetCursor
// reports null and the cursor stays hidden whatever the counter says.
std::atomic<bool> CURSOR_IsNull{false};

void ManageBrixCursorVisibility()
{
    // Example: the counter starts at 0. ShowCursor(FALSE) makes it -1 and hides the cursor;
    // ShowCursor(TRUE) brings it back to 0 and shows it again.
    if (gInternalCounter.load() < 0 || CURSOR_IsNull.load())
        CMouseUtilities::HideCursor(false);
    else
        CMouseUtilities::UnhideCursor(false);
}
} // namespace Brixwin

namespace BrixCursorAPI
{
// The sixteen resource numbers that LoadCursorW serves from sSystemCursors. A number's index here
// is its slot there, so the two arrays must keep the same length and order. Any other number or
// name goes to LoadImageW instead.
constexpr std::array<uint32_t, 16> kSystemCursors = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                                     32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};

// Guards the lazy filling of sSystemCursors, so that two first loads of the same number make only
// one cursor.
std::mutex sSystemLock;
// Each slot is null until its first load. After that it holds a shared cursor, which DestroyCursor
// never frees.
std::array<CHCursor*, 16> sSystemCursors{};

// Guards sClipActive and sClip for both ClipCursor and GetClipCursor.
std::mutex sClipLock;
bool sClipActive = false;
// The rectangle as the caller gave it, as left, top, right and bottom. It means something only
// while sClipActive is true.
RECT sClip{};

// A bitmap of the image's pixels in the format, rows packed as CreateBitmap wants them.
HBITMAP BitmapOf(const CImage& image, IBPixelFormat format)
{
    // Works on a converted copy of the image. A failed conversion gives a null bitmap.
    std::unique_ptr<CImage> converted(image.CopyAsFormat(format));
    if (converted == nullptr)
        return nullptr;
    const CImageBuffer& buffer = converted->GetImageBuffer();
    const uint32_t bits = CImageBuffer::GetPixelSize(format) * 8;
    // Row bytes rounded up to a whole number of 16-bit words. Example: a width of 3 at 32 bits
    // gives ((96+15)/16)*2 = 12 bytes. A width of 3 at 8 bits gives ((24+15)/16)*2 = 4 bytes,
    // which leaves one pad byte.
    const size_t packed = ((size_t(buffer.GetWidth()) * bits + 15) / 16) * 2;
    std::vector<uint8_t> pixels(packed * buffer.GetHeight());
    const auto* source = static_cast<const uint8_t*>(buffer.GetData());
    // Each row copies the smaller of the packed size and the source row size, so neither buffer is
    // overrun. When the buffer has no data, the pixels stay zero.
    for (uint32_t row = 0; source != nullptr && row < buffer.GetHeight(); ++row)
        std::memcpy(pixels.data() + row * packed, source + size_t(row) * buffer.GetRowBytes(),
                    std::min<size_t>(packed, buffer.GetRowBytes()));
    return CreateBitmap(int(buffer.GetWidth()), int(buffer.GetHeight()), 1, bits, pixels.data());
}
} // namespace BrixCursorAPI

using namespace BrixCursorAPI;

extern "C"
{
    HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName)
    {
        // The number is read from the pointer's low bits, and it is used only when IS_INTRESOURCE
        // says the pointer is an integer resource.
        const auto id = uint32_t(reinterpret_cast<uintptr_t>(lpCursorName));
        const auto found = IS_INTRESOURCE(lpCursorName) ? std::find(kSystemCursors.begin(), kSystemCursors.end(), id)
                                                        : kSystemCursors.end();
        // Names and numbers of no system cursor are the module's own cursors.
        if (found == kSystemCursors.end())
            return static_cast<HCURSOR>(LoadImageW(hInstance, lpCursorName, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
        std::lock_guard lock(sSystemLock);
        CHCursor*& slot = sSystemCursors[size_t(found - kSystemCursors.begin())];
        if (slot == nullptr)
        {
            // KindOfResource turns the number into the framework's cursor kind.
            slot = new CHCursor(id);
            // Marking the cursor shared makes DestroyCursor leave it alone, so the slot stays
            // valid.
            slot->MarkShared();
        }
        return reinterpret_cast<HCURSOR>(slot->AsHandle());
    }

    HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName)
    {
        // Integer resources pass through unchanged. Only names need conversion.
        if (IS_INTRESOURCE(lpCursorName))
            return LoadCursorW(hInstance, reinterpret_cast<LPCWSTR>(lpCursorName));
        // The converted name stays alive in name until the call returns.
        const std::u16string name = Brixwin::NarrowToWide(lpCursorName);
        return LoadCursorW(hInstance, name.c_str());
    }

    BOOL WINAPI DestroyCursor(HCURSOR hCursor)
    {
        // Shared cursors live for the process: destroying one must not free what others still use.
        if (CHCursor* cursor = CHCursor::FromHandle(hCursor); cursor != nullptr && cursor->IsShared())
            return TRUE;
        // Cursors that are not shared, and any other handle, go to DeleteObject.
        return DeleteObject(hCursor);
    }

    HCURSOR WINAPI GetCursor(void)
    {
        // After SetCursor with a null cursor, this reports null even though CHCursor's current
        // cursor is unchanged.
        if (Brixwin::CURSOR_IsNull.load())
            return nullptr;
        // When no cursor is current, Get installs the default arrow, so this has a cursor to
        // return.
        return reinterpret_cast<HCURSOR>(CHCursor::Get()->AsHandle());
    }

    HCURSOR WINAPI SetCursor(HCURSOR hCursor)
    {
        // Both values are read before anything changes, so the call returns the state from before
        // it. If the null state was on, it returns null.
        CHCursor* previous = CHCursor::Get();
        const bool wasNull = Brixwin::CURSOR_IsNull.load();
        if (CHCursor* cursor = CHCursor::FromHandle(hCursor))
        {
            Brixwin::CURSOR_IsNull = false;
            CMouseUtilities::sStashedCursorForHide = cursor->GetVodirCursor();
            cursor->Set();
            // Visibility is recomputed unless the cursor is already hidden and the counter is
            // negative. In that case it would be hidden anyway.
            if (!CMouseUtilities::IsCursorHidden() || Brixwin::gInternalCounter.load() >= 0)
                Brixwin::ManageBrixCursorVisibility();
        }
        else
        {
            Brixwin::CURSOR_IsNull = true;
            CMouseUtilities::HideCursor(false);
        }
        return wasNull ? nullptr : reinterpret_cast<HCURSOR>(previous->AsHandle());
    }

    int WINAPI ShowCursor(BOOL bShow)
    {
        // The pre-increment or pre-decrement yields the new value. Example: from 0,
        // ShowCursor(FALSE) returns -1.
        const int counter = bShow ? ++Brixwin::gInternalCounter : --Brixwin::gInternalCounter;
        // While sForceHide is set, the cursor is hidden whatever the counter is.
        if (CMouseUtilities::sForceHide)
            CMouseUtilities::HideCursor(false);
        else
            Brixwin::ManageBrixCursorVisibility();
        return counter;
    }

    BOOL WINAPI GetCursorInfo(PCURSORINFO pci)
    {
        if (pci == nullptr)
            return FALSE;
        // The flag follows whether the mouse utilities really hide the cursor, not the counter.
        pci->flags = CMouseUtilities::IsCursorHidden() ? 0 : CURSOR_SHOWING;
        pci->hCursor = GetCursor();
        GetCursorPos(&pci->ptScreenPos);
        return TRUE;
    }

    BOOL WINAPI ClipCursor(const RECT* lpRect)
    {
        std::lock_guard lock(sClipLock);
        // Releasing the clip when nothing is clipped does nothing.
        if (lpRect == nullptr && !sClipActive)
            return TRUE;
        if (lpRect != nullptr)
        {
            // Passing the same rectangle again returns early, with no new clip and no new window
            // grabs.
            if (sClipActive && std::memcmp(&sClip, lpRect, sizeof(RECT)) == 0)
                return TRUE;
            sClip = *lpRect;
            sClipActive = true;
            // The rectangle is converted to an origin and a size. Example: {10, 20, 110, 220}
            // becomes (10, 20, 100, 200).
            CMouseUtilities::SetClipRectangle(NRectangleT<float>(float(sClip.left), float(sClip.top),
                                                                 float(sClip.right - sClip.left),
                                                                 float(sClip.bottom - sClip.top)));
        }
        else
        {
            sClipActive = false;
            CMouseUtilities::UnsetClipRectangle();
        }
        // Windows that hold the whole clip rectangle keep the pointer.
        for (CHWindow* window : CWindowManager::Get().GetWindows())
        {
            // Brix desktop windows are skipped, so their grab is never changed.
            if (Brixwin::IsBrixDesktopWindow(window->GetHandle()))
                continue;
            const BrixFrame frame = window->GetFrame(true);
            // A window grabs only when the clip lies within its frame on all four sides. Example:
            // a frame with x 0 and width 800 takes a clip from left 10 to right 790 horizontally.
            // After a release sClipActive is false, so every window loses its grab.
            const bool inside = sClipActive && float(sClip.left) >= frame.x && float(sClip.right) <= frame.x + frame.width &&
                                float(sClip.top) >= frame.y && float(sClip.bottom) <= frame.y + frame.height;
            window->SetMouseGrab(inside);
        }
        return TRUE;
    }

    BOOL WINAPI GetClipCursor(LPRECT lpRect)
    {
        if (lpRect == nullptr)
            return FALSE;
        {
            std::lock_guard lock(sClipLock);
            // The rectangle is copied while the lock is held.
            if (sClipActive)
            {
                *lpRect = sClip;
                return TRUE;
            }
        }
        // Without a clip, the desktop window's rectangle is returned.
        return GetWindowRect(GetDesktopWindow(), lpRect);
    }

    BOOL WINAPI HideCaret(HWND)
    {
        // Always FALSE, and the caret is left untouched.
        return FALSE;
    }

    HICON WINAPI CreateIconIndirect(PICONINFO piconinfo)
    {
        if (piconinfo == nullptr)
            return nullptr;
        // The CHIcon copies both bitmaps, so the caller still owns the ones it passed in.
        if (piconinfo->fIcon)
            return reinterpret_cast<HICON>((new CHIcon(piconinfo->hbmColor, piconinfo->hbmMask))->AsHandle());
        // The cursor path uses only the colour bitmap; hbmMask is never read here.
        CHBitmap* color = CHBitmap::FromHandle(piconinfo->hbmColor);
        if (color == nullptr)
            return nullptr;
        // Flips the caller's colour bitmap in place before its pixels are read.
        color->FlipImage();
        // X8R8G8B8 pixels are taken with their fourth byte as alpha.
        CImageBuffer buffer = color->GetImageBuffer();
        if (buffer.GetFormat() == kIBPixelFormatX8R8G8B8)
            buffer.SetImage(buffer.GetWidth(), buffer.GetHeight(), kIBPixelFormatA8R8G8B8, buffer.GetRowBytes(),
                            static_cast<const void*>(buffer.GetData()));
        CImage image;
        // If the image cannot be made, no cursor is created and the call returns null.
        if (image.CreateFromImageBuffer(buffer) != kNoErr)
            return nullptr;
        const NPointT<float> hotSpot(float(piconinfo->xHotspot), float(piconinfo->yHotspot));
        return reinterpret_cast<HICON>((new CHCursor(image, hotSpot))->AsHandle());
    }

    BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo)
    {
        // Each failure sets its own last error: a null handle gives ERROR_INVALID_CURSOR_HANDLE, a
        // null structure gives ERROR_INVALID_ACCESS.
        if (hIcon == nullptr)
        {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        if (piconinfo == nullptr)
        {
            SetLastError(ERROR_INVALID_ACCESS);
            return FALSE;
        }
        if (CHIcon* icon = CHIcon::FromHandle(hIcon))
        {
            piconinfo->fIcon = TRUE;
            // Both bitmaps are fresh copies, owned by the caller.
            piconinfo->hbmColor = CHIcon::CopyBitmap(icon->GetXORBitmap());
            piconinfo->hbmMask = CHIcon::CopyBitmap(icon->GetANDBitmap());
            CHBitmap* color = CHBitmap::FromHandle(icon->GetXORBitmap());
            // The hot spot is the centre of the colour bitmap. Example: a 32×32 bitmap gives (16,
            // 16). Without a colour bitmap it is (0, 0).
            piconinfo->xHotspot = color != nullptr ? color->GetWidth() / 2 : 0;
            piconinfo->yHotspot = color != nullptr ? color->GetHeight() / 2 : 0;
            return TRUE;
        }
        CHCursor* cursor = CHCursor::FromHandle(hIcon);
        // Only the framework cursor's first image, index 0, is described.
        CImage* image = cursor != nullptr ? cursor->GetVodirCursor()->GetCursor(0) : nullptr;
        if (image == nullptr)
        {
            SetLastError(ERROR_INVALID_CURSOR_HANDLE);
            return FALSE;
        }
        const IBPixelFormat format = image->GetImageBuffer().GetFormat();
        // A8R8G8B8 and X8R8G8B8 images keep their format; every other format is converted to
        // X8R8G8B8.
        const bool direct = format == kIBPixelFormatA8R8G8B8 || format == kIBPixelFormatX8R8G8B8;
        piconinfo->fIcon = FALSE;
        piconinfo->hbmColor = BitmapOf(*image, direct ? format : kIBPixelFormatX8R8G8B8);
        // The mask bitmap is the same image converted to A8.
        piconinfo->hbmMask = BitmapOf(*image, kIBPixelFormatA8);
        // The float hot spot is truncated to whole pixels.
        piconinfo->xHotspot = DWORD(cursor->GetHotSpot().x);
        piconinfo->yHotspot = DWORD(cursor->GetHotSpot().y);
        return TRUE;
    }

    BOOL WINAPI DestroyIcon(HICON hIcon)
    {
        return CloseHandle(hIcon);
    }

    // Stubs that return FALSE and draw or restore nothing.
    BOOL WINAPI DrawIcon(HDC, int, int, HICON) { return 0; }
    BOOL WINAPI DrawIconEx(HDC, int, int, HICON, int, int, UINT, HBRUSH, UINT) { return 0; }
    BOOL WINAPI OpenIcon(HWND) { return 0; }
}
