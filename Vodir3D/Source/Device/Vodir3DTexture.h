#pragma once

#include "Device/Vodir3DResource.h"
#include "Geometry/CVodirVector3.h"

#include <vector>

class Vodir3DBuffer;

// A texture of the device. With automatic mips its own description has one mip.
class Vodir3DTexture : public Vodir3DResourceStorage
{
  public:
    Vodir3DTexture(Vodir3DDevice& device, const Vodir3DTextureDesc& desc);

    bool SupportsFutureMapping() const override { return false; }
    virtual void* MapBase(unsigned subresource, uint32_t map, const CVodirVector3<unsigned>& origin,
                          const CVodirVector3<unsigned>& size, unsigned& rowPitch, unsigned& slicePitch) = 0;
    virtual void UnmapBase(unsigned subresource) = 0;
    virtual void SetLargestMipLevel(unsigned char mip) = 0;
    virtual void CopyResource(Vodir3DTexture& source) = 0;
    virtual void CopyResourceScaled(Vodir3DTexture& source) = 0;
    virtual void CopySubresourceRegion(Vodir3DTexture& source, const CVodirVector3<unsigned>& sourceOrigin,
                                       const CVodirVector3<unsigned>& destinationOrigin,
                                       const CVodirVector3<unsigned>& size, unsigned sourceSubresource,
                                       unsigned destinationSubresource) = 0;
    // `filtered` samples the source linearly; otherwise each destination texel takes the nearest source
    // texel.
    virtual void CopySubresourceRegionScaled(Vodir3DTexture& source,
                                             const CVodirVector3<unsigned>& sourceOrigin,
                                             const CVodirVector3<unsigned>& sourceSize,
                                             const CVodirVector3<unsigned>& destinationOrigin,
                                             const CVodirVector3<unsigned>& destinationSize,
                                             unsigned sourceSubresource, unsigned destinationSubresource,
                                             bool filtered) = 0;
    virtual void CopyMultipleSubresources(Vodir3DTexture& source, unsigned first, unsigned count, unsigned mip) = 0;
    virtual void UpdateSubresource(const void* data, unsigned rowPitch, unsigned slicePitch,
                                   const CVodirVector3<unsigned>& origin, const CVodirVector3<unsigned>& size,
                                   unsigned mip, unsigned slice) = 0;
    virtual void ResolveSubresource(unsigned destinationSubresource, Vodir3DTexture& source, unsigned sourceSubresource,
                                    Vodir3D::Format format) = 0;
    virtual const Vodir3DTexture* GetTexture() const { return this; }
    virtual Vodir3DTexture* GetTexture() { return this; }

    // The view starts at slice 0 and mip 0 and covers exactly the texture's slices and mips.
    bool IsFullView(const Vodir3DResourceViewDesc& view) const;

    // Converts a region of mip `mip` between the requested and the stored format (either way) into `out`, rows
    // and slices packed. The texels are at `data`, or, with a `source` buffer, at offset `data` inside it. Rows
    // are `pitch` bytes apart and slices `slicePitch` (0: packed). False when the texture has no conversion,
    // there is nothing to read, the source buffer is too short or the pair cannot be converted.
    bool ConvertFormat(std::vector<uint8_t>& out, Vodir3D::Format from, Vodir3D::Format to, unsigned char mip,
                       const CVodirVector3<unsigned>& origin, const CVodirVector3<unsigned>& size,
                       Vodir3DBuffer* source, const void* data, unsigned pitch, bool highQuality,
                       unsigned slicePitch = 0);
    // How the caller's texels become the stored ones (Vodir3D::FormatConversion, 0: stored as given).
    uint32_t GetFormatConversion() const { return mFormatConversion; }

    const Vodir3DTextureDesc& GetDesc() const { return mDesc; }
    bool IsCreated() const { return mCreated; }
    Vodir3D::Format GetAdjustedFormat() const { return Vodir3D::Format(mAdjustedFormat); }

    static uint64_t GetTotalStorage();
    static uint64_t GetCompressedStorage();
    static uint64_t GetUsedStorage();

  protected:
    Vodir3DTextureDesc mDesc;
    bool mCreated = false;
    uint16_t mAdjustedFormat;
    uint32_t mFormatConversion = 0;
};
