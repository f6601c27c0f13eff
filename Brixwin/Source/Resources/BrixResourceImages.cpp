// LoadImage: bitmaps, icons and cursors from module resources or files (.bmp, .cur, .ani). Every size,
// count and offset these formats hold is checked against the bytes in hand; damage answers null.

#include "Resources/BrixResourceImages.h"

#include "Cursors/CHCursor.h"
#include "Cursors/CHIcon.h"
#include "Files/CBrixDrive.h"
#include "GDI/CHBitmap.h"
#include "Modules/Resources/CBrixResourceID.h"
#include "Text/BrixCodePage.h"

#include "Images/CImage.h"
#include "VFS/VFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace BrixResourceImages
{
// The largest icon or cursor side taken; larger claims are damage.
constexpr int32_t kMaxCursorSide = 1024;
// The largest width or absolute height BitmapFromBytes takes. With 32 bits a row is at most 65536
// bytes, so row size times height stays far inside 64 bits.
constexpr int32_t kMaxBitmapSide = 16384;

// Little-endian 16-bit read from bytes that may be unaligned. The caller must already have checked
// that both bytes lie within the data.
uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// Little-endian 32-bit read. Like Read16, it does no bounds check of its own.
uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// DIB rows are padded to a multiple of four bytes. Width 5 at 24 bits gives 120 bits, (120 + 31) /
// 32 = 4 words, so 16 bytes. Width 32 at 1 bit gives 4 bytes.
uint64_t RowBytes(uint64_t width, uint64_t bits)
{
    return (width * bits + 31) / 32 * 4;
}

// What a DIB header says, checked against its bytes.
struct DIBLayout
{
    int32_t width = 0;
    int32_t height = 0; // of one image: half the stored height for icons and cursors
    bool bottomUp = true;
    // Bits per pixel exactly as the header stores it. Zero and odd depths are kept here, and
    // callers decide what they accept.
    uint16_t bits = 0;
    uint32_t colours = 0; // colour-table entries
    // Byte offset of the colour rows from the DIB start. It always assumes the table starts at
    // byte 40, whatever header size is stored.
    uint64_t colourOffset = 0;
    uint64_t colourRow = 0;
    // Offset of the 1-bit AND mask, which follows all colour rows.
    uint64_t maskOffset = 0;
    uint64_t maskRow = 0;
};

// An icon or cursor DIB: header, colour table, colour rows, AND mask. False when anything lies outside.
bool ReadIconDIB(const uint8_t* dib, size_t size, DIBLayout& out)
{
    // A header size below 40 is refused. A larger one is accepted, but every offset below still
    // counts from byte 40.
    if (dib == nullptr || size < 40 || Read32(dib) < 40)
        return false;
    const auto width = int32_t(Read32(dib + 4));
    const auto storedHeight = int32_t(Read32(dib + 8));
    out.bits = Read16(dib + 14);
    const uint32_t used = Read32(dib + 32);
    // INT32_MIN is refused because std::abs of it overflows.
    if (width <= 0 || width > kMaxCursorSide || storedHeight == 0 || storedHeight == INT32_MIN)
        return false;
    // The stored height counts colour and mask together: 64 stored gives one 32-row image. A
    // stored height of 1 or -1 halves to 0 and is refused just below.
    const int32_t height = std::abs(storedHeight) / 2;
    if (height <= 0 || height > kMaxCursorSide)
        return false;
    out.width = width;
    out.height = height;
    out.bottomUp = storedHeight > 0;
    // Depths up to 8 have a table: biClrUsed capped at 256, or 1 << bits when it is zero. At 4
    // bits with biClrUsed 0 that is 16 entries, so the colour rows start at 40 + 64 = 104.
    out.colours = out.bits <= 8 && out.bits != 0 ? (used != 0 ? std::min<uint32_t>(used, 256) : 1u << out.bits) : 0;
    out.colourOffset = 40 + uint64_t(out.colours) * 4;
    out.colourRow = RowBytes(uint64_t(width), out.bits);
    out.maskOffset = out.colourOffset + out.colourRow * uint64_t(height);
    out.maskRow = RowBytes(uint64_t(width), 1);
    // For a 32x32 4-bit image, colourRow is 16, so maskOffset is 104 + 16 * 32 = 616. maskRow is
    // 4, so the mask ends at 744, and a DIB shorter than that is refused. The side caps keep these
    // sums from overflowing.
    if (out.colourOffset > size || out.maskOffset > size)
        return false;
    // A 32-bit image carries its own alpha and needs no mask.
    if (out.bits != 32 && out.maskOffset + out.maskRow * uint64_t(height) > size)
        return false;
    return true;
}

// The frame as blue, green, red, alpha rows, top row first.
bool FramePixels(const uint8_t* dib, size_t size, std::vector<uint8_t>& pixels, DIBLayout& layout)
{
    if (!ReadIconDIB(dib, size, layout))
        return false;
    const auto w = uint64_t(layout.width), h = uint64_t(layout.height);
    // The buffer is zeroed first, so the early returns below still give a correctly sized frame
    // that is fully transparent. Depths other than 1, 4, 8, 24 and 32 end up that way.
    pixels.assign(size_t(w * h * 4), 0);
    const uint8_t* table = dib + 40;
    const bool indexed = layout.bits == 1 || layout.bits == 4 || layout.bits == 8;
    if (indexed && layout.colours == 0)
        return true; // fully transparent
    if (!indexed && layout.bits != 24 && layout.bits != 32)
        return true;
    for (uint64_t y = 0; y < h; ++y)
    {
        // A bottom-up DIB stores its last visible row first, so output row y reads source row h -
        // 1 - y.
        const uint64_t sourceRow = layout.bottomUp ? h - 1 - y : y;
        const uint8_t* colour = dib + layout.colourOffset + sourceRow * layout.colourRow;
        const uint8_t* mask = dib + layout.maskOffset + sourceRow * layout.maskRow;
        uint8_t* out = pixels.data() + y * w * 4;
        for (uint64_t x = 0; x < w; ++x, out += 4)
        {
            // 32-bit pixels are copied with their own alpha, and the mask is never read.
            // ReadIconDIB does not bound the mask for this depth.
            if (layout.bits == 32)
            {
                std::memcpy(out, colour + x * 4, 4);
                continue;
            }
            // Mask bits are packed most significant first. For x = 10 that is byte 1, bit 0x20. A
            // set bit makes the pixel transparent.
            const bool transparent = (mask[x / 8] & (0x80u >> (x % 8))) != 0;
            out[3] = transparent ? 0 : 255;
            if (layout.bits == 24)
            {
                std::memcpy(out, colour + x * 3, 3);
                continue;
            }
            const uint64_t bit = x * layout.bits;
            // Pixels are packed from the high bits. At 4 bits, x = 2 is bit 8: byte 1, shifted
            // right by 8 - 4 - 0 = 4, giving the high nibble. x = 3 is bit 12, shift 0, giving the
            // low nibble.
            uint32_t index = (colour[bit / 8] >> (8 - layout.bits - bit % 8)) & ((1u << layout.bits) - 1);
            // The index is clamped to the last table entry, so a table shorter than 1 << bits (a
            // small biClrUsed) is never read past.
            index = std::min(index, layout.colours - 1);
            // Only blue, green and red come from the table entry. Alpha was already set from the
            // mask.
            std::memcpy(out, table + index * 4, 3);
        }
    }
    return true;
}

// Copies the named resource into a vector. It is empty when the resource is not found or cannot be
// locked, so callers check its size before reading.
std::vector<uint8_t> ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr)
        return {};
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    if (data == nullptr)
        return {};
    return std::vector<uint8_t>(data, data + size);
}

// Only string names can be files: integer ids give no bytes. The path goes to UTF-8 and is mapped
// through CBrixDrive before it is read, and a missing file gives no bytes.
std::vector<uint8_t> FileBytes(LPCWSTR name)
{
    if (name == nullptr || IS_INTRESOURCE(name))
        return {};
    const std::string path = NString(std::u16string(name)).GetUTF8();
    const VFile file = CBrixDrive::TranslateToFile(path);
    if (!file.Exists())
        return {};
    const NData data = VFile::GetFileData(file);
    const auto* bytes = static_cast<const uint8_t*>(data.GetData());
    return bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + data.GetSize()) : std::vector<uint8_t>();
}

// ASCII-only lowercasing, then a search for ".ani" anywhere in the name. Both "Busy.ANI" and
// "x.anim.cur" match.
bool ContainsAni(LPCWSTR name)
{
    if (name == nullptr || IS_INTRESOURCE(name))
        return false;
    std::u16string lower(name);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return lower.find(u".ani") != std::u16string::npos;
}

HANDLE CursorFromCurFile(const uint8_t* bytes, size_t size, bool fit)
{
    // 22 bytes cover every field read here, the last being the 32-bit image offset at 18. Only
    // that one image is used, whatever count the field at 4 holds.
    if (size < 22 || Read16(bytes + 2) != 2 || Read16(bytes + 4) == 0)
        return nullptr;
    const uint32_t offset = Read32(bytes + 18);
    if (offset >= size)
        return nullptr;
    const POINT hot{LONG(Read16(bytes + 10)), LONG(Read16(bytes + 12))};
    // The frame gets every byte from the offset to the end. ReadIconDIB then bounds all of its
    // reads by that size.
    const Brixwin::BrixCursorFrame frame{bytes + offset, size - offset};
    // A single frame with a negative frame time makes CreateCursorFromResource build a still
    // cursor.
    return Brixwin::CreateCursorFromResource(hot, &frame, 1, fit, -1.0);
}

HANDLE CursorFromAniFile(const uint8_t* bytes, size_t size, bool fit)
{
    if (size < 8 || std::memcmp(bytes, "RIFF", 4) != 0)
        return nullptr;
    std::vector<Brixwin::BrixCursorFrame> frames;
    uint32_t frameCount = 0;
    bool haveHeader = false;
    double frameTime = -1.0;
    POINT hot{};
    size_t at = 0;
    // Walks RIFF chunks while an 8-byte chunk header still fits.
    while (size - at >= 8)
    {
        const uint8_t* chunk = bytes + at;
        const uint32_t length = Read32(chunk + 4);
        // A chunk claiming more bytes than remain ends the walk. Frames already gathered are kept.
        if (uint64_t(length) > size - at - 8)
            break;
        const uint8_t* data = chunk + 8;
        // Only the cursor form and its frame list are entered; any other form or list is skipped whole.
        if (length >= 4 && ((std::memcmp(chunk, "RIFF", 4) == 0 && std::memcmp(data, "ACON", 4) == 0) ||
                            (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(data, "fram", 4) == 0)))
        {
            // 12 bytes is the 8-byte chunk header plus the 4-byte form or list type, so the next
            // pass reads the first child chunk instead of skipping the whole container.
            at += 12; // into the form or list
            continue;
        }
        if (std::memcmp(chunk, "anih", 4) == 0)
        {
            if (length < 32)
                return nullptr;
            // The frame count at 4 bounds how many icon chunks are accepted. Zero or more than
            // 4096 makes the whole file fail.
            frameCount = Read32(data + 4);
            if (frameCount == 0 || frameCount > 4096)
                return nullptr;
            // The value at 28 divided by 60: 6 gives 0.1. It is always set before any frame is
            // taken, so an .ani always reaches the animated cursor form, even with one frame.
            frameTime = double(Read32(data + 28)) / 60.0;
            haveHeader = true;
        }
        else if (std::memcmp(chunk, "icon", 4) == 0)
        {
            // Each icon chunk must come after anih and holds a whole cursor file image. Its single
            // image offset is read at 18, as in CursorFromCurFile.
            if (!haveHeader || frames.size() >= frameCount || length < 22 || Read16(data + 2) != 2)
                return nullptr;
            const uint32_t offset = Read32(data + 18);
            if (offset >= length)
                return nullptr;
            if (frames.empty())
                hot = POINT{LONG(Read16(data + 10)), LONG(Read16(data + 12))};
            frames.push_back(Brixwin::BrixCursorFrame{data + offset, size_t(length - offset)});
        }
        // Chunk data is padded to an even length: a length of 7 advances 8 + 7 + 1 = 16 bytes.
        at += 8 + uint64_t(length) + (length & 1);
        if (at > size)
            break;
    }
    if (frames.empty())
        return nullptr;
    return Brixwin::CreateCursorFromResource(hot, frames.data(), frames.size(), fit, frameTime);
}

HANDLE CursorFromModule(HMODULE module, LPCWSTR name, bool fit)
{
    const std::vector<uint8_t> group = ResourceBytes(module, name, MAKEINTRESOURCEW(12));
    // 20 bytes cover the 16-bit resource id at 18. Only that one image of the group is loaded.
    if (group.size() < 20 || Read16(group.data() + 2) != 2)
        return nullptr;
    const std::vector<uint8_t> cursor =
        ResourceBytes(module, MAKEINTRESOURCEW(Read16(group.data() + 18)), MAKEINTRESOURCEW(1));
    if (cursor.size() < 4)
        return nullptr;
    // A module cursor image starts with two 16-bit hot-spot values, and its DIB follows at byte 4.
    const POINT hot{LONG(Read16(cursor.data())), LONG(Read16(cursor.data() + 2))};
    const Brixwin::BrixCursorFrame frame{cursor.data() + 4, cursor.size() - 4};
    return Brixwin::CreateCursorFromResource(hot, &frame, 1, fit, -1.0);
}

HANDLE IconFromModule(HMODULE module, LPCWSTR name)
{
    const std::vector<uint8_t> group = ResourceBytes(module, name, MAKEINTRESOURCEW(14));
    if (group.size() < 20 || Read16(group.data() + 2) != 1)
        return nullptr;
    const std::vector<uint8_t> icon =
        ResourceBytes(module, MAKEINTRESOURCEW(Read16(group.data() + 18)), MAKEINTRESOURCEW(3));
    static const uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // PNG-compressed icon images are refused, since only DIBs are read here.
    if (icon.size() >= 8 && std::memcmp(icon.data(), kPNG, 8) == 0)
        return nullptr;
    DIBLayout layout;
    if (!ReadIconDIB(icon.data(), icon.size(), layout) || layout.bits == 0)
        return nullptr;
    const auto h = uint64_t(layout.height);
    // Header copy with room for at least two colour entries; the copy reads top-down.
    std::vector<uint8_t> header(size_t(std::max<uint64_t>(layout.colourOffset, 48)), 0);
    std::memcpy(header.data(), icon.data(), size_t(layout.colourOffset));
    auto* info = reinterpret_cast<BITMAPINFOHEADER*>(header.data());
    info->biSize = 40;
    // A negative height makes the copy top-down. It also describes one image, not the doubled
    // height stored for colour plus mask.
    info->biHeight = -LONG(h);
    info->biSizeImage = DWORD(layout.colourRow * h);
    info->biCompression = 0;
    // The mask: the last h rows of the resource.
    if (layout.maskRow * h > icon.size())
        return nullptr;
    // The mask is taken as the last h rows of the resource. For a 32x32 4-bit icon of 744 bytes,
    // that starts at 744 - 128 = 616, exactly where the colour rows end. Any overlap with the
    // colour rows is refused.
    const uint64_t maskStart = icon.size() - layout.maskRow * h;
    if (maskStart < layout.colourOffset + layout.colourRow * h)
        return nullptr;
    std::vector<uint8_t> colour(size_t(layout.colourRow * h)), mask(size_t(layout.maskRow * h));
    // Colour and mask rows are both flipped into top-down order to match the negative height set
    // in both headers.
    for (uint64_t y = 0; y < h; ++y)
    {
        const uint64_t from = layout.bottomUp ? h - 1 - y : y;
        std::memcpy(colour.data() + y * layout.colourRow, icon.data() + layout.colourOffset + from * layout.colourRow,
                    size_t(layout.colourRow));
        std::memcpy(mask.data() + y * layout.maskRow, icon.data() + maskStart + from * layout.maskRow,
                    size_t(layout.maskRow));
    }
    auto* colourBitmap =
        new CHBitmap(reinterpret_cast<const BITMAPINFO*>(header.data()), colour.data(), true, nullptr, nullptr, 0, 4);
    // The mask header takes the 40 header bytes plus two 4-byte table entries. The first stays
    // zero, which is black.
    std::vector<uint8_t> maskHeader(48, 0);
    std::memcpy(maskHeader.data(), header.data(), 40);
    auto* maskInfo = reinterpret_cast<BITMAPINFOHEADER*>(maskHeader.data());
    maskInfo->biPlanes = 1;
    maskInfo->biBitCount = 1;
    // With biClrUsed zero, a 1-bit bitmap uses both entries of its two-entry table.
    maskInfo->biClrUsed = 0;
    maskInfo->biSizeImage = DWORD(mask.size());
    std::memset(maskHeader.data() + 44, 0xFF, 3); // white for set mask bits
    auto* maskBitmap =
        new CHBitmap(reinterpret_cast<const BITMAPINFO*>(maskHeader.data()), mask.data(), true, nullptr, nullptr, 0, 4);
    auto* result = new CHIcon(static_cast<HBITMAP>(colourBitmap->AsHandle()),
                              static_cast<HBITMAP>(maskBitmap->AsHandle()));
    colourBitmap->Release();
    maskBitmap->Release();
    return result->AsHandle();
}

HANDLE BitmapFromBytes(const uint8_t* bytes, size_t size, bool file)
{
    size_t infoAt = 0;
    uint64_t pixelsAt = 0;
    bool fromFileHeader = false;
    // 15 bytes is the 14-byte file header plus at least one more byte. The pixel offset is read
    // from 10.
    if (file && size >= 15 && bytes[0] == 'B' && bytes[1] == 'M')
    {
        const uint32_t offBits = Read32(bytes + 10);
        infoAt = 14;
        // An offset below 15 is ignored, and the pixels are then placed after the colour table, as
        // for a module resource.
        if (offBits >= 15)
        {
            pixelsAt = uint64_t(offBits);
            fromFileHeader = true;
        }
    }
    if (size < infoAt + 40 || Read32(bytes + infoAt) < 40)
        return nullptr;
    const uint8_t* info = bytes + infoAt;
    const auto width = int32_t(Read32(info + 4));
    const auto height = int32_t(Read32(info + 8));
    const uint16_t bits = Read16(info + 14);
    const uint32_t used = Read32(info + 32);
    if (width <= 0 || width > kMaxBitmapSide || height == 0 || height == INT32_MIN ||
        std::abs(height) > kMaxBitmapSide)
        return nullptr;
    // Same table rule as ReadIconDIB: an 8-bit bitmap with biClrUsed 0 has 256 entries.
    const uint32_t colours = bits <= 8 && bits != 0 ? (used != 0 ? std::min<uint32_t>(used, 256) : 1u << bits) : 0;
    const uint64_t tableEnd = infoAt + 40 + uint64_t(colours) * 4;
    if (tableEnd > size)
        return nullptr;
    if (!fromFileHeader)
        pixelsAt = (tableEnd + 3) & ~uint64_t(3);
    // The pixels the header claims must be in hand, whatever is copied of them: this also bounds the
    // section made below by the bytes given.
    const uint64_t rowSize = RowBytes(uint64_t(width), bits == 0 ? 32 : bits);
    const uint64_t length = rowSize * uint64_t(std::abs(height));
    // pixelsAt is tested first so that size - pixelsAt cannot wrap.
    if (pixelsAt > size || length > size - pixelsAt)
        return nullptr;
    // Header and colour table, with room for a full table so that nothing past the copy is read.
    std::vector<uint8_t> header(40 + 256 * 4, 0);
    // tableEnd - infoAt is at most 40 + 1024 bytes, since the table is capped at 256 entries, so
    // the copy always fits the buffer.
    std::memcpy(header.data(), info, size_t(tableEnd - infoAt));
    // biSize is forced to 40 so the section reads the table straight after the copied header.
    reinterpret_cast<BITMAPINFOHEADER*>(header.data())->biSize = 40;
    void* sectionBits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(header.data()), DIB_RGB_COLORS,
                                      &sectionBits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    // Rows are copied in stored order, and the header keeps the sign of the height. Other depths,
    // 4 among them, return the section without the given pixels copied into it.
    if ((bits == 1 || bits == 8 || bits == 16 || bits == 24 || bits == 32) && sectionBits != nullptr)
        std::memcpy(sectionBits, bytes + pixelsAt, size_t(length));
    return bitmap;
}
} // namespace BrixResourceImages

using namespace BrixResourceImages;

namespace Brixwin
{
HCURSOR CreateCursorFromResource(POINT hotSpot, const BrixCursorFrame* frames, size_t count, bool fit,
                                 double frameTime)
{
    // Any damaged frame fails the whole cursor. No partial cursor is built.
    if (frames == nullptr || count == 0)
        return nullptr;
    std::vector<std::unique_ptr<CImage>> images;
    NPointT<float> hot(float(hotSpot.x), float(hotSpot.y));
    for (size_t i = 0; i < count; ++i)
    {
        std::vector<uint8_t> pixels;
        DIBLayout layout;
        if (!FramePixels(frames[i].dib, frames[i].size, pixels, layout))
            return nullptr;
        const auto w = uint32_t(layout.width), h = uint32_t(layout.height);
        auto image = std::make_unique<CImage>();
        // When CreateFromData fails, an image built from the size alone takes its place, so the
        // frame count is kept.
        if (image->CreateFromData(w, h, kIBPixelFormatA8R8G8B8, w * 4, pixels.data()) != kNoErr || !image->IsValid())
            image = std::make_unique<CImage>(w, h, 32, 1);
        if (fit && (float(w) > kSystemCursorMetric || float(h) > kSystemCursorMetric))
        {
            // Keeps the aspect ratio. A 64x48 frame with a metric of 32 gets factor min(0.5, 0.67)
            // = 0.5, giving 32x24. A hot spot at (20,10) becomes (10,5).
            const float factor = std::min(kSystemCursorMetric / float(w), kSystemCursorMetric / float(h));
            // At least one pixel per side, so very thin frames do not scale to zero.
            const auto tw = std::max<uint32_t>(1, uint32_t(float(w) * factor));
            const auto th = std::max<uint32_t>(1, uint32_t(float(h) * factor));
            auto scaled = std::make_unique<CImage>(tw, th, 32, 1);
            image->RescaleImage(&scaled->GetImageBuffer(), IFOperation(8));
            image = std::move(scaled);
            // The hot spot follows the first frame's scale only.
            if (i == 0)
                hot = NPointT<float>(hot.x * factor, hot.y * factor);
        }
        images.push_back(std::move(image));
    }
    std::vector<CImage*> raw;
    for (auto& image : images)
        raw.push_back(image.get());
    // One frame with a negative frame time makes a still cursor. Anything else makes an animated
    // one.
    auto* cursor = count == 1 && frameTime < 0 ? new CHCursor(*raw[0], hot) : new CHCursor(raw, hot, frameTime);
    return static_cast<HCURSOR>(cursor->AsHandle());
}

HANDLE LoadImageFromFileBytes(const uint8_t* bytes, size_t size, UINT type, bool animated, int cx, int cy,
                              UINT flags)
{
    if (bytes == nullptr || size == 0)
        return nullptr;
    // Fitting happens only with LR_DEFAULTSIZE and a zero cx or cy. Otherwise cx and cy are not
    // used.
    const bool fit = (flags & LR_DEFAULTSIZE) != 0 && (cx == 0 || cy == 0);
    switch (type)
    {
        case IMAGE_BITMAP:
            // File bitmaps may start with a BM file header, so BitmapFromBytes is told to look for
            // one.
            return BitmapFromBytes(bytes, size, true);
        case IMAGE_CURSOR:
            return animated ? CursorFromAniFile(bytes, size, fit) : CursorFromCurFile(bytes, size, fit);
        default:
            return nullptr; // icons come from modules only
    }
}
} // namespace Brixwin

extern "C"
{
    HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad)
    {
        if (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR)
            return nullptr;
        if ((fuLoad & LR_LOADFROMFILE) != 0)
        {
            // Icons load from modules only.
            if (type == IMAGE_ICON)
                return nullptr;
            const std::vector<uint8_t> bytes = FileBytes(name);
            // Whether the file is animated is decided by its name, not by its content.
            return Brixwin::LoadImageFromFileBytes(bytes.data(), bytes.size(), type, ContainsAni(name), cx, cy,
                                                   fuLoad);
        }
        if (hInst == nullptr)
            return nullptr;
        const bool fit = (fuLoad & LR_DEFAULTSIZE) != 0 && (cx == 0 || cy == 0);
        switch (type)
        {
            case IMAGE_CURSOR:
                return CursorFromModule(hInst, name, fit);
            case IMAGE_ICON:
                return IconFromModule(hInst, name);
            default:
            {
                // Bitmap resources have no file header, so the pixels are found after the colour
                // table.
                const std::vector<uint8_t> bytes = ResourceBytes(hInst, name, MAKEINTRESOURCEW(2));
                return bytes.empty() ? nullptr : BitmapFromBytes(bytes.data(), bytes.size(), false);
            }
        }
    }

    HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad)
    {
        // A numeric id stays numeric. A string name is converted with the multibyte encoding, then
        // passed on as UTF-16.
        const CBrixResourceID id(name, GetBrixMultiByteEncoding());
        if (id.IsNumericID())
            return LoadImageW(hInst, MAKEINTRESOURCEW(id.GetNumericID()), type, cx, cy, fuLoad);
        // wide is a named local so that the pointer from c_str stays valid through the call.
        const std::u16string wide = id.GetNameID().GetUTF16();
        return LoadImageW(hInst, wide.c_str(), type, cx, cy, fuLoad);
    }

    HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName)
    {
        return static_cast<HBITMAP>(LoadImageA(hInstance, lpBitmapName, IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE));
    }

    // Only the ANSI form loads bitmaps.
    HBITMAP WINAPI LoadBitmapW(HINSTANCE, LPCWSTR)
    {
        return nullptr;
    }

    HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName)
    {
        // Loads from the module with no size, so a module icon is never scaled.
        return static_cast<HICON>(LoadImageW(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    }

    HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName)
    {
        return static_cast<HICON>(LoadImageA(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    }

    HCURSOR WINAPI LoadCursorFromFileW(LPCWSTR lpFileName)
    {
        // No module and zero sizes, so the cursor is read from the file and fitted to the system
        // cursor size.
        return static_cast<HCURSOR>(LoadImageW(nullptr, lpFileName, IMAGE_CURSOR, 0, 0,
                                               LR_LOADFROMFILE | LR_DEFAULTSIZE));
    }

    HCURSOR WINAPI LoadCursorFromFileA(LPCSTR lpFileName)
    {
        return static_cast<HCURSOR>(LoadImageA(nullptr, lpFileName, IMAGE_CURSOR, 0, 0,
                                               LR_LOADFROMFILE | LR_DEFAULTSIZE));
    }
}
