/*
 * Implements the HDC object: each DC keeps a stack of state records with the current one first,
 * seeded from shared default objects that are made once and never released. A window DC retains
 * its window, can put a screen bitmap sized to the window frame in place of the default bitmap,
 * and opens a 3D device on its first draw. DrawBitmap brackets every blit with BeginDrawing, which
 * creates and locks the device, and with Swap then UnlockContext. Between them it either combines
 * pixels into the selected memory bitmap or uploads the whole bitmap as a texture and blits it to
 * the device's back buffer.
 */
#include "GDI/CHDeviceContext.h"

#include "GDI/CHBitmap.h"
#include "GDI/CHRegion.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Core/CVodirGPU.h"
#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DTexture.h"
#include "Display/CVodirDisplayManager.h"
#include "Window/CVodirWindow.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace
{
struct Defaults
{
    HBITMAP bitmap = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HPEN pen = nullptr;
    HPALETTE palette = nullptr;
};

const Defaults& GetDefaults()
{
    // The function-local static is built once, on first use, even if several threads reach it
    // together; its 1x1 32-bit bitmap is what a fresh DC has selected and what GetBitmap and
    // DrawBitmap compare against.
    static const Defaults sDefaults = []
    {
        Defaults d;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 1;
        info.bmiHeader.biHeight = 1;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        auto* bitmap = new CHBitmap(&info, nullptr, true, nullptr, nullptr, 0, 4);
        d.bitmap = static_cast<HBITMAP>(bitmap->AsHandle());
        d.brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        d.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
        d.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
        d.palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
        for (void* h : {static_cast<void*>(d.bitmap), static_cast<void*>(d.brush), static_cast<void*>(d.font),
                        static_cast<void*>(d.pen), static_cast<void*>(d.palette)})
            if (h != nullptr)
                static_cast<CHObject*>(h)->mReleaseOnClose = 0; // never released by CloseHandle
        return d;
    }();
    return sDefaults;
}

// When set, the factory replaces the whole platform path in MakeDevice.
std::atomic<CHDeviceContext::DeviceFactory> sDeviceFactory{nullptr};

std::unique_ptr<Vodir3DDevice> MakeDevice(CHWindow* window)
{
    if (CHDeviceContext::DeviceFactory factory = sDeviceFactory.load())
        return factory(window);
    // Without a framework window or a current GPU no device is made, and the blits that need one
    // do nothing.
    CVodirWindow* framework = window->GetFrameworkWindow();
    if (framework == nullptr)
        return nullptr;
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    if (gpu == nullptr)
        return nullptr;
    Vodir3DConfig config;
    config.SetOption<K3DConfig::Core::API>(gpu->GetBestMatchingAPI(Vodir3D::API(0)));
    return Vodir3DDevice::Create(*gpu, framework, 0, 0, 0, 0, config);
}
} // namespace

CHDeviceContext::CHDeviceContext(CHWindow* window, bool client)
    : CHObject(kHandleTypeDeviceContext, NString()), mWindow(window),
      mDisplay(CVodirDisplayManager::GetScreenDevice()), mClient(client)
{
    // An invalid screen device falls back to the main display, which GetCaps reads for sizes.
    if (!mDisplay.IsValid())
        mDisplay = CVodirDisplay(CVodirDisplay::GetMainDisplayID());
    // Balanced by the Release in the destructor.
    if (mWindow != nullptr)
        mWindow->Retain();
    Initialise();
}

CHDeviceContext::CHDeviceContext(const CVodirDisplay& display)
    : CHObject(kHandleTypeDeviceContext, NString()), mDisplay(display)
{
    // With no window, this DC never substitutes a screen bitmap and GetCaps reports the display's
    // size.
    Initialise();
}

void CHDeviceContext::Initialise()
{
    const Defaults& defaults = GetDefaults();
    State state;
    state.bitmap = defaults.bitmap;
    state.brush = defaults.brush;
    state.font = defaults.font;
    state.pen = defaults.pen;
    state.palette = defaults.palette;
    // The first clip spans ±32767 on both axes, and its single reference belongs to this record.
    state.clip = new CHRegion(RECT{-32767, -32767, 32767, 32767});
    if (mWindow != nullptr)
        if (HFONT font = mWindow->GetFont())
            state.font = font;
    // PopState never removes this first record, so Current always has a front element.
    mStates.push_front(state);
}

CHDeviceContext::~CHDeviceContext()
{
    // The device is destroyed first, while the window it was made for is still retained.
    mDevice.reset();
    for (State& state : mStates)
        if (state.clip != nullptr)
            state.clip->Release();
    if (mScreenBitmap != nullptr)
        mScreenBitmap->Release();
    if (mWindow != nullptr)
        mWindow->Release();
}

HBITMAP CHDeviceContext::GetDefaultBitmap()
{
    return GetDefaults().bitmap;
}

void CHDeviceContext::SetDeviceFactoryForTesting(DeviceFactory factory)
{
    sDeviceFactory = factory;
}

int CHDeviceContext::GetCaps(int index) const
{
    switch (index)
    {
        case HORZSIZE:
            // The physical size is rounded to the nearest integer: 344.6 gives 345.
            return int(mDisplay.GetPhysicalSize().width + 0.5f);
        case VERTSIZE:
            return int(mDisplay.GetPhysicalSize().height + 0.5f);
        case HORZRES:
            // A window DC reports the frame queried with false, whatever mClient holds, instead of
            // the display size.
            return mWindow != nullptr ? int(mWindow->GetFrame(false).width) : int(mDisplay.GetSize().width);
        case VERTRES:
            return mWindow != nullptr ? int(mWindow->GetFrame(false).height) : int(mDisplay.GetSize().height);
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        case NUMBRUSHES:
        case NUMPENS:
        case NUMMARKERS:
        case NUMFONTS:
            return 255;
        case NUMCOLORS:
            return 1;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 72;
        case VREFRESH:
            return 60;
        default:
            return 0;
    }
}

void CHDeviceContext::PushState()
{
    State copy = Current();
    // The copy shares the clip pointer, so it takes its own reference to keep one per record.
    if (copy.clip != nullptr)
        copy.clip->Retain();
    mStates.push_front(copy);
}

void CHDeviceContext::PopState()
{
    if (mStates.size() < 2)
        return; // the first record stays
    // Only the popped record's reference is dropped; the record below holds its own.
    if (CHRegion* clip = mStates.front().clip)
        clip->Release();
    mStates.pop_front();
}

void CHDeviceContext::SetClipRegion(const RECT& bounds)
{
    CHRegion* old = Current().clip;
    // Only the current record's pointer changes; saved records keep the old region alive through
    // their own references.
    Current().clip = new CHRegion(bounds);
    if (old != nullptr)
        old->Release();
}

CHBitmap* CHDeviceContext::GetBitmap(bool substitute)
{
    HBITMAP bitmap = Current().bitmap;
    // Substitution happens only for the default bitmap on a window DC when asked; if no screen
    // bitmap comes back, the default bitmap is returned.
    if (bitmap == GetDefaults().bitmap && mWindow != nullptr && substitute)
        if (CHBitmap* screen = UpdateWindowBitmap())
            return screen;
    return CHBitmap::FromHandle(bitmap);
}

CHBitmap* CHDeviceContext::UpdateWindowBitmap()
{
    if (mWindow == nullptr)
        return nullptr;
    const BrixFrame frame = mWindow->GetFrame(mClient);
    const LONG width = LONG(frame.width), height = LONG(frame.height);
    // The screen bitmap is reused while the frame size matches and remade zero-filled when it
    // changes; a 640x480 frame gives positive height, so bottom-up rows, and a 2560-byte stride.
    if (mScreenBitmap != nullptr && LONG(mScreenBitmap->GetWidth()) == width &&
        LONG(mScreenBitmap->GetHeight()) == height)
        return mScreenBitmap;
    if (mScreenBitmap != nullptr)
        mScreenBitmap->Release();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    mScreenBitmap = new CHBitmap(&info, nullptr, true, nullptr, nullptr, 0, 4);
    return mScreenBitmap;
}

void CHDeviceContext::BeginDrawing()
{
    // A failed creation leaves mDevice null, so the next call tries again.
    if (mDevice == nullptr && mWindow != nullptr)
    {
        mDevice = MakeDevice(mWindow);
        if (mDevice != nullptr)
            if (CVodirWindow* framework = mWindow->GetFrameworkWindow())
                mDevice->SetFrameBufferSize(framework->GetFrame().size);
    }
    if (mDevice != nullptr)
        mDevice->LockContext();
}

void CHDeviceContext::DrawBitmap(CHDeviceContext* source, CHBitmap* bitmap, const RECT& sourceRect,
                                 const RECT& destRect, DWORD rop)
{
    BeginDrawing();
    // These four raster codes are combined pixel by pixel into the selected bitmap, and only when
    // it is not the shared default; every other code uploads the whole source bitmap.
    if (rop == 0x11 || rop == 0x220326 || rop == SRCAND || rop == SRCPAINT)
    {
        CHBitmap* destination = CHBitmap::FromHandle(Current().bitmap);
        if (destination != nullptr && Current().bitmap != GetDefaults().bitmap)
            DrawBitmapComplex(source, bitmap, destination, sourceRect, destRect, rop);
    }
    else
        DrawBitmapSimple(bitmap);
    // Swap and unlock run whenever a device exists, matching the lock from BeginDrawing, even when
    // only the memory bitmap changed.
    if (mDevice != nullptr)
    {
        mDevice->Swap();
        mDevice->UnlockContext();
    }
}

void CHDeviceContext::DrawBitmapSimple(CHBitmap* bitmap)
{
    if (mDevice == nullptr || bitmap == nullptr || bitmap->GetBits() == nullptr)
        return;
    if (bitmap->IsBottomUp())
        bitmap->FlipImage();
    // The whole bitmap as 32-bit BGRA rows (0xAARRGGBB in native order).
    CImageBuffer& buffer = bitmap->GetImageBuffer();
    const uint32_t width = buffer.GetWidth(), height = buffer.GetHeight();
    // Each row is converted from the bitmap's own format into 32-bit pixels, indexed formats
    // through the buffer's palette.
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        CImageBuffer::GetPixels(bitmap->GetBits() + size_t(y) * bitmap->GetStride(), buffer.GetFormat(), width,
                                pixels.data() + size_t(y) * width, buffer.GetPaletteCount(), buffer.GetPalette());
    Vodir3DTextureDesc desc;
    desc.type = Vodir3D::ResourceType::Texture2D;
    desc.mapAccess = 0;
    desc.binding = 0;
    desc.usage = 6;
    desc.storageFlags = 8;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.sampleCount = 0;
    // The mip count is floor(log2) of the larger side, at least 1: 640x480 gives 9 and 1x1 gives
    // 1.
    desc.mipCount = std::max(1u, unsigned(std::floor(std::log2(double(std::max({width, height, 1u}))))));
    desc.arraySize = 1;
    desc.format = 51; // 8-bit BGRA
    desc.flags = 0;
    std::unique_ptr<Vodir3DTexture> texture = mDevice->CreateBackbufferTexture(desc, "K3DOverlay texture");
    if (texture == nullptr)
        return;
    // Rows go up tightly packed, width*4 bytes each, into the whole texture, which is destroyed
    // when the function returns after the blit.
    texture->UpdateSubresource(pixels.data(), width * 4, width * height * 4, CVodirVector3<unsigned>(0, 0, 0),
                               CVodirVector3<unsigned>(width, height, 1), 0, 0);
    mDevice->BlitToDeviceBackbuffer(*texture, false, nullptr, nullptr);
}

void CHDeviceContext::DrawBitmapComplex(CHDeviceContext* source, CHBitmap* bitmap, CHBitmap* destination,
                                        const RECT& sourceRect, const RECT& destRect, DWORD rop)
{
    if (bitmap == nullptr || destination == nullptr)
        return;
    // The key is the source DC's background colour made opaque, or opaque black without a source:
    // a white background gives 0xFFFFFFFF, so under 0x11 white source pixels turn black and all
    // others white.
    const uint32_t key = source != nullptr ? source->Current().backgroundColour | 0xFF000000u : 0xFF000000u;
    CImageBuffer& from = bitmap->GetImageBuffer();
    CImageBuffer& to = destination->GetImageBuffer();
    // Only the part that lies inside both bitmaps is combined.
    const LONG width = sourceRect.right - sourceRect.left, height = sourceRect.bottom - sourceRect.top;
    // A reversed rectangle gives a negative width or height and combines nothing.
    for (LONG i = 0; i < height; ++i)
    {
        const LONG sy = sourceRect.top + i, dy = destRect.top + i;
        if (sy < 0 || dy < 0 || sy >= LONG(from.GetHeight()) || dy >= LONG(to.GetHeight()))
            continue;
        for (LONG j = 0; j < width; ++j)
        {
            const LONG sx = sourceRect.left + j, dx = destRect.left + j;
            if (sx < 0 || dx < 0 || sx >= LONG(from.GetWidth()) || dx >= LONG(to.GetWidth()))
                continue;
            const uint32_t s = from.GetPixel(uint32_t(sx), uint32_t(sy));
            const uint32_t d = to.GetPixel(uint32_t(dx), uint32_t(dy));
            uint32_t result = d;
            if (rop == 0x11)
                result = s == key ? 0xFF000000u : 0xFFFFFFFFu;
            else if (rop == 0x220326)
                result = (d & ~s) | 0xFF000000u;
            else if (rop == SRCAND)
                result = (d & s) | 0xFF000000u;
            else if (rop == SRCPAINT)
                result = (d | s) | 0xFF000000u;
            // The other codes combine bits with alpha forced opaque: SRCAND of 0xFF00FF00 and
            // 0xFF0000FF gives 0xFF000000.
            to.SetPixel(uint32_t(dx), uint32_t(dy), result);
        }
    }
}

namespace Brixwin
{
HDC CreateWindowDC(CHWindow* window)
{
    // A DC built with client set to false; the caller receives its handle.
    return (new CHDeviceContext(window, false))->GetHandle();
}
} // namespace Brixwin
