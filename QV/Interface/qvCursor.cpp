/*
 * Builds window-system cursors from the cursor image and chooses between the window-system cursor
 * and the engine-drawn one. An image is loaded through UIL::LoadFile and decoded to RGBA, then
 * converted to a colour bitmap and a mask bitmap. These are joined with the hot spot read from a
 * sibling ".hotspot" image. GetProperCursor builds a cursor only as a probe, destroys it, and
 * picks the window cursor when the build worked, else the engine-drawn one.
 */
#include "qvCursor.h"

#include "qvUIL.h"
#include "qvUILFrames.h"

#include "crSystem.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace QV
{

// Nonzero skips the probe and always selects the engine-drawn cursor.
ZEK::LuaInt g_nUseDXCursor("config.UseDXCursor", 0);

namespace
{

struct Pixels
{
    // Owns the decoder's pixel buffer and frees it with stbi_image_free.
    std::unique_ptr<uint8_t, void (*)(void*)> rgba{nullptr, stbi_image_free};
    int width = 0, height = 0;
};

// Reads and decodes a cursor image into RGBA rows, top row first.
bool LoadCursorImage(const char* path, Pixels& out)
{
    std::vector<uint8_t> data;
    // Rejects an empty path, a missing or empty file, and a file larger than the decoder's int
    // size can describe.
    if (path == nullptr || *path == 0 || !UIL::LoadFile(path, data) || data.empty() || data.size() > size_t(INT_MAX))
        return false;
    int channels = 0;
    // The final 4 asks for RGBA whatever the file's channel count.
    out.rgba.reset(stbi_load_from_memory(data.data(), int(data.size()), &out.width, &out.height, &channels, 4));
    return out.rgba != nullptr && out.width > 0 && out.height > 0;
}

BITMAPINFO Header(int width, int height, WORD bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Takes ownership of both bitmaps, deleting them whether or not the cursor is made; a missing
// bitmap gives no cursor.
HCURSOR MakeCursor(const char* path, HBITMAP colour, HBITMAP mask)
{
    unsigned x = 0, y = 0;
    SetCursorHotSpot(path, x, y);
    ICONINFO icon{};
    icon.fIcon = FALSE;
    icon.xHotspot = x;
    icon.yHotspot = y;
    icon.hbmMask = mask;
    icon.hbmColor = colour;
    HCURSOR cursor = colour != nullptr && mask != nullptr ? CreateIconIndirect(&icon) : nullptr;
    if (colour != nullptr)
        DeleteObject(colour);
    if (mask != nullptr)
        DeleteObject(mask);
    return cursor;
}

} // namespace

// Function-local statics, created on first use and shared by every caller.
DXCursor& GetDXCursor()
{
    static DXCursor cursor;
    return cursor;
}

WINCursor& GetWINCursor()
{
    static WINCursor cursor;
    return cursor;
}

std::string HotSpotImageName(const std::string& name)
{
    // The extension is matched case-insensitively but kept as written, so "Cursor.TGA" becomes
    // "Cursor.hotspot.TGA". Any other name is returned unchanged.
    if (name.size() >= 4)
    {
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".tga" || tail == ".dds")
            return name.substr(0, name.size() - 4) + ".hotspot" + name.substr(name.size() - 4);
    }
    return name;
}

void SetCursorHotSpot(const std::string& name, unsigned& x, unsigned& y)
{
    // The hot spot stays 0,0 when the hot-spot image cannot be loaded.
    x = y = 0;
    std::vector<uint8_t> data;
    if (UIL::LoadFile(HotSpotImageName(name).c_str(), data))
        ReadHotSpot(data.data(), data.size(), x, y);
}

HCURSOR CreateCursorFromFileXP(const char* path)
{
    Pixels image;
    if (!LoadCursorImage(path, image))
        return nullptr;
    // Repacks each pixel with alpha in the top byte and red, green and blue below, so the colour
    // bitmap carries per-pixel alpha. The mask bitmap is created without bits.
    const size_t count = size_t(image.width) * image.height;
    std::vector<uint32_t> bgra(count);
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* p = image.rgba.get() + i * 4;
        bgra[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    HDC screen = GetDC(nullptr);
    const BITMAPINFO info = Header(image.width, image.height, 32);
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (colour != nullptr)
        SetDIBits(screen, colour, 0, UINT(image.height), bgra.data(), &info, DIB_RGB_COLORS);
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    return MakeCursor(path, colour, mask);
}

HCURSOR CreateCursorFromFile98(const char* path)
{
    Pixels image;
    // Limited to 8192 pixels, such as 64 by 128. Colour rows pad to 4 bytes and mask rows to 16
    // bits, so width 30 gives a stride of 92 and a mask stride of 4.
    if (!LoadCursorImage(path, image) || int64_t(image.width) * image.height > 8192)
        return nullptr;
    const int stride = (image.width * 3 + 3) & ~3;
    const int maskStride = ((image.width + 15) / 16) * 2;
    std::vector<uint8_t> rgb(size_t(stride) * image.height, 0), mask(size_t(maskStride) * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const uint8_t* p = image.rgba.get() + (size_t(y) * image.width + x) * 4;
            uint8_t* q = rgb.data() + size_t(y) * stride + x * 3;
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
            // Pixels below half alpha set their mask bit, most significant bit first.
            if (p[3] < 128)
                mask[size_t(y) * maskStride + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    HDC screen = GetDC(nullptr);
    const BITMAPINFO info = Header(image.width, image.height, 24);
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (colour != nullptr)
        SetDIBits(screen, colour, 0, UINT(image.height), rgb.data(), &info, DIB_RGB_COLORS);
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return MakeCursor(path, colour, CreateBitmap(image.width, image.height, 1, 1, mask.data()));
}

Cursor* GetProperCursor()
{
    if (g_nUseDXCursor.m_Value == 0)
    {
        // GetWindowsVersion values 8 to 10 use the 32-bit alpha builder; every other value uses
        // the 24-bit masked one.
        const int version = YOK::GetWindowsVersion();
        HCURSOR probe = version >= 8 && version <= 10 ? CreateCursorFromFileXP(kCursorImage)
                                                      : CreateCursorFromFile98(kCursorImage);
        if (probe != nullptr)
        {
            DestroyCursor(probe);
            GetWINCursor().Set(kCursorImage);
            return &GetWINCursor();
        }
    }
    // The system cursor is hidden when the engine draws its own.
    ShowCursor(FALSE);
    GetDXCursor().Set(kCursorImage);
    return &GetDXCursor();
}

} // namespace QV
