// Copies, updates and clears of the context core.
#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DResource.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilView.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xRenderTargetView.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderResourceView.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"
#include "Direct3D/D3D1x/TvnD3D1xUnorderedAccessView.h"
#include "Direct3D/DXGI/TvnDXGI.h"

#include <cmath>

namespace
{
// This clear kind is used for raw and structured UAV views; only the first value word is sent.
constexpr uint8_t kClearRawWord = 4;

// Both resources must be non-null, and their formats must be copyable from source to destination.
bool Copyable(const TvnD3D1xResource* dst, const TvnD3D1xResource* src)
{
    return dst != nullptr && src != nullptr && TvnDXGI::AreFormatsCopyable(src->GetFormat(), dst->GetFormat());
}

// Converts a float to an unsigned integer. NaN and non-positive values give 0. Anything at or
// above 4294967295.0f, which rounds to 2^32 as a float, saturates. Otherwise the value is
// truncated, so 3.7 gives 3 and -1.0 gives 0.
uint32_t ToUnsigned(float value)
{
    if (std::isnan(value) || value <= 0.0f)
        return 0;
    if (value >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return uint32_t(value);
}

// Converts a float to a signed integer, returned as its bit pattern. NaN gives 0, and the value is
// clamped to the int32 range. Otherwise it is truncated toward zero, so -2.5 gives -2, stored as
// 0xFFFFFFFE.
uint32_t ToSigned(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return uint32_t(INT32_MAX);
    if (value <= -2147483648.0f)
        return uint32_t(INT32_MIN);
    return uint32_t(int32_t(value));
}
} // namespace

void TvnD3D1xDeviceContext::CopyResource(TvnD3D1xResource* dst, TvnD3D1xResource* src)
{
    // The hint belongs to this call whatever happens next.
    const bool scaled = TvnD3D1x::GetAndClearUseScaledCopyResource();
    // Copying a resource onto itself, or between formats that cannot be copied, is a no-op.
    if (dst == src || !Copyable(dst, src))
        return;
    if (!scaled)
    {
        dst->CopyResource(src);
        return;
    }
    // A scaled copy applies only to textures; if either side is a buffer, nothing is copied.
    if (dst->GetDimension() == D3D11_RESOURCE_DIMENSION_BUFFER || src->GetDimension() == D3D11_RESOURCE_DIMENSION_BUFFER)
        return;
    // These casts rely on the buffer check above, since neither resource is a buffer here.
    Vodir3DTexture* to = static_cast<TvnD3D1xTextureBase*>(dst)->GetTextureStorage();
    Vodir3DTexture* from = static_cast<TvnD3D1xTextureBase*>(src)->GetTextureStorage();
    if (to != nullptr && from != nullptr)
        to->CopyResourceScaled(*from);
}

void TvnD3D1xDeviceContext::CopySubresourceRegion(TvnD3D1xResource* dst, UINT dstSubresource, UINT dstX, UINT dstY,
                                                  UINT dstZ, TvnD3D1xResource* src, UINT srcSubresource,
                                                  const D3D11_BOX* box, UINT flags)
{
    if (Copyable(dst, src))
        dst->CopySubresourceRegion(dstSubresource, dstX, dstY, dstZ, src, srcSubresource, box, flags);
}

void TvnD3D1xDeviceContext::CopyMultipleSubresources(TvnD3D1xResource* dst, UINT dstFirst, TvnD3D1xResource* src,
                                                     UINT srcFirst, UINT count)
{
    if (Copyable(dst, src))
        dst->CopyMultipleSubresources(dstFirst, src, srcFirst, count);
}

void TvnD3D1xDeviceContext::UpdateSubresource(TvnD3D1xResource* dst, UINT subresource, const D3D11_BOX* box,
                                              const void* data, UINT rowPitch, UINT depthPitch, UINT flags)
{
    if (dst != nullptr)
        dst->UpdateSubresource(subresource, box, data, rowPitch, depthPitch, flags);
}

void TvnD3D1xDeviceContext::ResolveSubresource(TvnD3D1xResource* dst, UINT dstSubresource, TvnD3D1xResource* src,
                                               UINT srcSubresource, DXGI_FORMAT format)
{
    if (dst != nullptr && src != nullptr)
        dst->ResolveSubresource(dstSubresource, src, srcSubresource, TvnDXGI::GetVodir3DFormat(format));
}

void TvnD3D1xDeviceContext::CopyStructureCount(TvnD3D1xBuffer* dst, UINT dstOffset, TvnD3D1xUnorderedAccessView* view)
{
    // The counter buffer must exist. Its first 4 bytes are copied to `dstOffset` in `dst`.
    if (dst == nullptr || view == nullptr || view->GetCounterView() == nullptr || view->GetCounterBuffer() == nullptr)
        return;
    // The sum is taken in 64 bits so that an offset near 2^32 cannot wrap. For example, with
    // ByteWidth 16, offset 12 is copied and offset 13 is skipped.
    if (uint64_t(dstOffset) + 4 > dst->GetDesc().ByteWidth || dst->GetBufferStorage() == nullptr)
        return;
    dst->GetBufferStorage()->CopySubData(*view->GetCounterBuffer(), 0, dstOffset, 4);
}

void TvnD3D1xDeviceContext::GenerateMips(TvnD3D1xShaderResourceView* view)
{
    if (view == nullptr || view->GetK3DResourceView() == nullptr)
        return;
    const TvnD3D1xResource& resource = view->GetResource();
    // Mips are generated only when the resource allows mip generation and is bound as a render
    // target.
    if ((resource.GetMiscFlags() & D3D11_RESOURCE_MISC_GENERATE_MIPS) != 0 &&
        (resource.GetBindFlags() & D3D11_BIND_RENDER_TARGET) != 0)
        view->GetK3DResourceView()->GenerateMips();
}

// Non-integer formats take the four floats as given. Integer formats convert each value to
// unsigned or signed, as ToUnsigned or ToSigned does. A null colour clears to zeros.
Vodir3D::ClearData TvnD3D1xDeviceContext::ColorClearData(Vodir3D::Format format, const float* colour)
{
    Vodir3D::ClearData data;
    if (!Vodir3DPixelFormat::IsIntegerFormat(format))
    {
        data.kind = Vodir3D::ClearData::kColorFloat;
        for (unsigned i = 0; i < 4; ++i)
            data.color[i] = colour != nullptr ? colour[i] : 0.0f;
        return data;
    }
    data.kind = Vodir3D::ClearData::kColorUInt;
    const bool isUnsigned = Vodir3DPixelFormat::IsUnsignedIntegerFormat(format);
    for (unsigned i = 0; i < 4; ++i)
        data.colorUInt[i] = colour == nullptr ? 0 : isUnsigned ? ToUnsigned(colour[i]) : ToSigned(colour[i]);
    return data;
}

void TvnD3D1xDeviceContext::ClearRenderTargetView(TvnD3D1xRenderTargetView* view, const float* colour)
{
    Vodir3DResourceView* target = view != nullptr ? view->GetK3DResourceView() : nullptr;
    if (target != nullptr)
        target->Clear(ColorClearData(target->GetFormat(), colour), Vodir3D::Rect{});
}

Vodir3D::ClearData TvnD3D1xDeviceContext::UnorderedAccessClearData(bool rawWord, const UINT* values)
{
    Vodir3D::ClearData data;
    // Only values[0] is used in raw mode.
    if (rawWord)
    {
        data.kind = kClearRawWord;
        data.colorUInt[0] = values != nullptr ? values[0] : 0;
        return data;
    }
    data.kind = Vodir3D::ClearData::kColorUInt;
    for (unsigned i = 0; i < 4; ++i)
        data.colorUInt[i] = values != nullptr ? values[i] : 0;
    return data;
}

void TvnD3D1xDeviceContext::ClearUnorderedAccessViewUint(TvnD3D1xUnorderedAccessView* view, const UINT* values)
{
    Vodir3DResourceView* target = view != nullptr ? view->GetK3DResourceView() : nullptr;
    if (target != nullptr)
        target->Clear(UnorderedAccessClearData(view->IsStructuredView() || view->IsRawView(), values),
                      Vodir3D::Rect{});
}

void TvnD3D1xDeviceContext::ClearUnorderedAccessViewFloat(TvnD3D1xUnorderedAccessView* view, const float* values)
{
    Vodir3DResourceView* target = view != nullptr ? view->GetK3DResourceView() : nullptr;
    // A float clear of an integer-format view does nothing.
    if (target == nullptr || Vodir3DPixelFormat::IsIntegerFormat(target->GetFormat()))
        return;
    Vodir3D::ClearData data;
    data.kind = Vodir3D::ClearData::kColorFloat;
    for (unsigned i = 0; i < 4; ++i)
        data.color[i] = values != nullptr ? values[i] : 0.0f;
    target->Clear(data, Vodir3D::Rect{});
}

void TvnD3D1xDeviceContext::ClearDepthStencilView(TvnD3D1xDepthStencilView* view, UINT clearFlags, float depth,
                                                  uint8_t stencil)
{
    if (view == nullptr)
        return;
    D3D1x_DEPTH_STENCIL_VIEW_DESC desc{};
    view->GetDesc(&desc);
    // `r` holds the view's read-only bits (1 for depth, 2 for stencil), and `c` holds the
    // requested clear bits in the same layout.
    const UINT r = desc.Flags & 3, c = clearFlags & 3;
    Vodir3DResourceView* target = view->GetK3DResourceView();
    // The call returns when the view is fully read-only, when the only requested part is
    // read-only, or when nothing was requested. For example, c=2 with r=2 clears nothing, while
    // c=1 with r=2 clears depth.
    if (r == 3 || (c == 1 && (r & 1) != 0) || (c == 2 && (r & 2) != 0) || target == nullptr || c == 0)
        return;
    const bool hasStencil = Vodir3DPixelFormat::IsStencilFormat(target->GetFormat());
    Vodir3D::ClearData data;
    if (c == 1)
        data.kind = Vodir3D::ClearData::kDepth;
    else if (c == 2)
    {
        // A stencil-only clear of a format without stencil does nothing.
        if (!hasStencil)
            return;
        data.kind = Vodir3D::ClearData::kStencil;
    }
    else
        data.kind = hasStencil ? Vodir3D::ClearData::kDepthStencil : Vodir3D::ClearData::kDepth;
    data.depthStencil.depth = depth;
    data.depthStencil.stencil = stencil;
    target->Clear(data, Vodir3D::Rect{});
}
