/*
 * Implements the texture parts that do not depend on a backend. The texture keeps its own
 * description, with the mip count forced to 1 when mips are generated automatically, and starts
 * with the requested format as its adjusted format. ConvertFormat turns caller texels into another
 * format from client memory or from a mapped buffer at an offset. It either expands
 * block-compressed data in one call or converts slice by slice. The storage counters report 0.
 */
#include "Device/Vodir3DTexture.h"

#include "Core/Vodir3DAdjustPixelFormat.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Core/Vodir3DTextureConversion.h"
#include "Device/Vodir3DBuffer.h"

#include <algorithm>

namespace
{
// Example: a description asking for 8 mips with kTextureAutoGenerateMips set becomes one with
// mipCount 1; every other field is copied as given.
Vodir3DTextureDesc OwnDescription(const Vodir3DTextureDesc& desc)
{
    Vodir3DTextureDesc own = desc;
    if (own.flags & Vodir3D::kTextureAutoGenerateMips)
        own.mipCount = 1;
    return own;
}
} // namespace

Vodir3DTexture::Vodir3DTexture(Vodir3DDevice& device, const Vodir3DTextureDesc& desc)
    : Vodir3DResourceStorage(device, desc), mDesc(OwnDescription(desc)), mAdjustedFormat(desc.format)
{
}

bool Vodir3DTexture::IsFullView(const Vodir3DResourceViewDesc& view) const
{
    // Because mDesc holds 1 mip when mips are generated automatically, a view listing the caller's
    // full requested mip chain does not count as full.
    return view.first == 0 && view.firstMip == 0 && view.count == mDesc.arraySize && view.mipCount == mDesc.mipCount;
}

bool Vodir3DTexture::ConvertFormat(std::vector<uint8_t>& out, Vodir3D::Format from, Vodir3D::Format to,
                                   unsigned char, const CVodirVector3<unsigned>&, const CVodirVector3<unsigned>& size,
                                   Vodir3DBuffer* source, const void* data, unsigned pitch, bool highQuality,
                                   unsigned slicePitch)
{
    namespace PF = Vodir3DPixelFormat;
    namespace TC = Vodir3DTextureConversion;
    // A zero extent on any axis, or having neither a buffer nor data, yields false before anything
    // is computed or mapped.
    if (mFormatConversion == Vodir3D::kConversionNone || (source == nullptr && data == nullptr) || size.x == 0 ||
        size.y == 0 || size.z == 0)
        return false;
    const uint64_t rowBytes = PF::CalculatePitchForFormat(from, size.x);
    const uint64_t rows = PF::CalculateBlockRowsForFormat(from, size.y);
    const uint64_t rowPitch = pitch != 0 ? pitch : rowBytes;
    const uint64_t imagePitch = slicePitch != 0 ? slicePitch : rowPitch * rows;
    // A zero pitch means tightly packed. Example: with rowBytes 40, rows 3 and both pitches 0,
    // rowPitch is 40 and imagePitch 120. A slicePitch of 100 is refused, because the last row of a
    // slice ends at 40*2+40 = 120.
    if (rowBytes == 0 || rows == 0 || rowPitch < rowBytes || imagePitch < rowPitch * (rows - 1) + rowBytes)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (source != nullptr)
    {
        // `data` is an offset into the buffer; the region must lie inside it.
        const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(data));
        uint64_t needed = 0;
        // The bytes read span size.z-1 whole slices plus one slice up to the end of its last row.
        // The overflow builtins turn a wrapped sum into a failure rather than a passing bounds
        // test. GetSize()-offset is only evaluated after offset is known not to exceed the size,
        // so it cannot underflow.
        if (__builtin_mul_overflow(imagePitch, uint64_t(size.z - 1), &needed) ||
            __builtin_add_overflow(needed, rowPitch * (rows - 1) + rowBytes, &needed) || offset > source->GetSize() ||
            needed > source->GetSize() - offset)
            return false;
        // The whole buffer is mapped for reading and the region is reached through the offset;
        // every path after a successful map unmaps it before returning.
        const auto* mapped = static_cast<const uint8_t*>(source->Map(Vodir3D::kBufferMapRead, 0, (unsigned long)source->GetSize()));
        if (mapped == nullptr)
            return false;
        bytes = mapped + offset;
    }
    bool converted = false;
    if (mFormatConversion == Vodir3D::kConversionExpandCompressed)
        converted = TC::ExpandCompressed(out, from, to, size.x, size.y, size.z, bytes, uint32_t(rowPitch),
                                         uint32_t(imagePitch), highQuality);
    else
    {
        // Each slice is converted alone with depth 1 and appended, so the output slices are packed
        // whatever the input slice pitch. out is replaced only when every slice succeeds;
        // otherwise it is left untouched.
        std::vector<uint8_t> all, slice;
        converted = true;
        for (unsigned z = 0; z < size.z && converted; ++z)
        {
            converted = TC::Convert(slice, from, to, size.x, size.y, 1, bytes + z * imagePitch, uint32_t(rowPitch));
            all.insert(all.end(), slice.begin(), slice.end());
        }
        if (converted)
            out.swap(all);
    }
    if (source != nullptr)
        source->Unmap();
    return converted;
}

uint64_t Vodir3DTexture::GetTotalStorage()
{
    return 0;
}

uint64_t Vodir3DTexture::GetCompressedStorage()
{
    return 0;
}

uint64_t Vodir3DTexture::GetUsedStorage()
{
    return 0;
}
