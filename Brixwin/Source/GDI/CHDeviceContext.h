#pragma once

#include "System/CHObject.h"

#include "Display/CVodirDisplay.h"

#include <windows.h>

#include <list>
#include <memory>

namespace Brixwin
{
// The stock objects by number, made on first request (GetStockObject).
extern CHObject* gStockObjects[21];
} // namespace Brixwin

class CHBitmap;
class CHRegion;
class CHWindow;
class Vodir3DDevice;

// An HDC: a window's client or whole-window DC, a memory DC or the display DC. Its GDI state lives in a
// stack of records, the current one first. Selected objects are not referenced, except the clip region: the
// DC keeps its own copy of a selected region (shared between saved records by reference) and releases only
// that. Drawing is accepted and not rasterised; a bitmap blit to a window DC reaches the window's 3D device.
class CHDeviceContext : public CHObject
{
  public:
    struct State
    {
        bool nullBrush = false;
        bool nullPen = false;
        HBITMAP bitmap = nullptr;
        HBRUSH brush = nullptr;
        HFONT font = nullptr;
        HPEN pen = nullptr;
        HPALETTE palette = nullptr;
        CHRegion* clip = nullptr; // owned: one reference per record
        int mapMode = MM_TEXT;
        int backgroundMode = OPAQUE;
        UINT textAlign = 0;
        COLORREF backgroundColour = 0x00FFFFFF;
        COLORREF textColour = 0;
    };

    CHDeviceContext(CHWindow* window, bool client);
    explicit CHDeviceContext(const CVodirDisplay& display);

    static CHDeviceContext* FromHandle(const void* h)
    {
        return CHObject::FromHandle<CHDeviceContext>(h, kHandleTypeDeviceContext);
    }
    HDC GetHandle() { return static_cast<HDC>(AsHandle()); }

    CHWindow* GetWindow() const { return mWindow; }
    int GetCaps(int index) const;
    void PushState();
    void PopState();
    State& Current() { return mStates.front(); }

    CHRegion* GetClipRegion() { return Current().clip; }
    // The region is copied; the DC's previous copy is released.
    void SetClipRegion(const RECT& bounds);
    void SetClientDC(bool client) { mClient = client; }
    bool IsClientDC() const { return mClient; }

    POINT GetPenPosition() const { return mPenPosition; }
    void SetPenPosition(POINT point) { mPenPosition = point; }
    POINT GetOffset() const { return mWindowOrigin; }
    void SetOffset(POINT point) { mWindowOrigin = point; }
    HPALETTE GetPalette() { return Current().palette; }

    // The selected bitmap; for the default bitmap of a window DC, the window's screen bitmap.
    CHBitmap* GetBitmap(bool substitute);
    CHBitmap* UpdateWindowBitmap();

    // Primitives: nothing is rasterised.
    COLORREF GetPixel(int, int) const { return 0x0000FF00; }

    // Copies a bitmap; a window DC uploads it to its 3D device and presents it.
    void DrawBitmap(CHDeviceContext* source, CHBitmap* bitmap, const RECT& sourceRect, const RECT& destRect, DWORD rop);

    static HBITMAP GetDefaultBitmap();
    // Lets tests make the window DC's 3D device (the factory otherwise opens the platform device).
    using DeviceFactory = std::unique_ptr<Vodir3DDevice> (*)(CHWindow* window);
    static void SetDeviceFactoryForTesting(DeviceFactory factory);

  private:
    ~CHDeviceContext() override;
    void Initialise();
    void BeginDrawing();
    void DrawBitmapSimple(CHBitmap* bitmap);
    void DrawBitmapComplex(CHDeviceContext* source, CHBitmap* bitmap, CHBitmap* destination, const RECT& sourceRect,
                           const RECT& destRect, DWORD rop);

    CHWindow* mWindow = nullptr; // retained
    CVodirDisplay mDisplay;
    POINT mPenPosition{};
    POINT mWindowOrigin{};
    bool mClient = true;
    std::list<State> mStates;
    std::unique_ptr<Vodir3DDevice> mDevice;
    CHBitmap* mScreenBitmap = nullptr;
};
