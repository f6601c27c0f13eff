/*
 * Holds an icon's colour and mask bitmaps as private copies made by CopyBitmap in the constructor,
 * and deletes only those copies in the destructor. CopyBitmap reads a CHBitmap's size, depth,
 * stride and pixels and packs the rows into a new bitmap. GetIconInfo also uses it to hand out
 * copies.
 */
#include "Cursors/CHIcon.h"

#include "GDI/CHBitmap.h"

#include <wingdi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

CHIcon::CHIcon(HBITMAP color, HBITMAP mask)
    : CHObject(kHandleTypeIcon, NString()), mColor(CopyBitmap(color)), mMask(CopyBitmap(mask))
{
}

CHIcon::~CHIcon()
{
    if (mColor != nullptr)
        DeleteObject(mColor);
    if (mMask != nullptr)
        DeleteObject(mMask);
}

HBITMAP CHIcon::CopyBitmap(HBITMAP source)
{
    CHBitmap* bitmap = CHBitmap::FromHandle(source);
    if (bitmap == nullptr)
        return nullptr;
    DIBSECTION info{};
    bitmap->GetInfo(info);
    const uint32_t width = bitmap->GetWidth();
    // The height is handled as an absolute value while copying. Its sign is put back when the
    // bitmap is created, so top-down rows stay top-down.
    const auto height = uint32_t(std::abs(info.dsBmih.biHeight));
    const uint32_t depth = bitmap->GetDepth();
    // CreateBitmap rows are padded to 16 bits; the source's may be padded to 32.
    const size_t packed = ((size_t(width) * depth + 15) / 16) * 2;
    const size_t stride = bitmap->GetStride();
    std::vector<uint8_t> pixels(packed * height);
    // Each row copies the smaller of the packed size and the stride. A bitmap without bits gives
    // all-zero pixels.
    if (const uint8_t* bits = bitmap->GetBits())
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(pixels.data() + row * packed, bits + row * stride, std::min(packed, stride));
    const int signedHeight = info.dsBmih.biHeight < 0 ? -int(height) : int(height);
    return CreateBitmap(int(width), signedHeight, 1, depth, pixels.data());
}
