/*
 * Capture and apply bodies of the state-block records. Each Capture reads one piece of state back
 * from the Direct3D 9 interface into its record, and each Apply writes a record to the device. The
 * shader-constant record also stores values while recording, and it applies only the register
 * ranges marked in mRanges.
 */
#include "Direct3D/Legacy/Core/TvnStateObject.h"

#include <algorithm>
#include <cstring>

void LightEnableState::Capture(IDirect3DDevice9& device)
{
    BOOL enabled = FALSE;
    device.GetLightEnable(mIndex, &enabled);
    // The value is normalised to 0 or 1, so every nonzero BOOL records the same.
    mEnable = enabled != FALSE ? 1 : 0;
}

void SetIndicesState::Capture(IDirect3DDevice9& device)
{
    IDirect3DIndexBuffer9* buffer = nullptr;
    // Direct3D 9 getters return the interface with a reference added, and that reference goes to
    // Adopt.
    device.GetIndices(&buffer);
    mBuffer.Adopt(buffer);
}

void SetStreamSourceState::Capture(IDirect3DDevice9& device)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    device.GetStreamSource(mStream, &buffer, &offset, &stride);
    mBuffer.Adopt(buffer);
    // With no buffer bound, offset and stride are recorded as 0 instead of whatever the device
    // reported.
    mOffset = buffer != nullptr ? offset : 0;
    mStride = buffer != nullptr ? stride : 0;
}

void SetTextureState::Capture(IDirect3DDevice9& device)
{
    IDirect3DBaseTexture9* texture = nullptr;
    device.GetTexture(mSampler, &texture);
    mTexture.Adopt(texture);
}

void SetVertexDeclarationState::Apply(IDirect3DDevice9& device)
{
    // A null declaration is not applied, so the device keeps its current one.
    if (mDeclaration.Get() != nullptr)
        device.SetVertexDeclaration(mDeclaration.Get());
}

void SetVertexDeclarationState::Capture(IDirect3DDevice9& device)
{
    IDirect3DVertexDeclaration9* declaration = nullptr;
    device.GetVertexDeclaration(&declaration);
    mDeclaration.Adopt(declaration);
}

void SetVertexShaderState::Capture(IDirect3DDevice9& device)
{
    IDirect3DVertexShader9* shader = nullptr;
    device.GetVertexShader(&shader);
    mShader.Adopt(shader);
}

void SetPixelShaderState::Capture(IDirect3DDevice9& device)
{
    IDirect3DPixelShader9* shader = nullptr;
    device.GetPixelShader(&shader);
    mShader.Adopt(shader);
}

// The buffer holds every register, zero-filled, at RegisterSize() bytes each.
SetShaderConstantState::SetShaderConstantState(bool pixel, Kind kind, unsigned registers)
    : mPixel(pixel), mKind(kind), mRegisters(registers), mData(size_t(registers) * RegisterSize(), 0)
{
}

void SetShaderConstantState::Store(unsigned start, const void* data, unsigned count)
{
    // Null data, a zero count, or a start at or past the last register stores nothing.
    if (data == nullptr || count == 0 || start >= mRegisters)
        return;
    // The record is never written past its registers.
    const unsigned kept = std::min(count, mRegisters - start);
    // For example, 256 registers, start 250 and count 10 give kept 6, so registers 250 to 255 are
    // copied.
    std::memcpy(mData.data() + size_t(start) * RegisterSize(), data, size_t(kept) * RegisterSize());
    // Float ranges record an inclusive last register, and integer and boolean ranges record an end
    // one past it; for the example above these are 250..255 and 250..256. Apply reads each
    // convention back the same way.
    if (mKind == kFloat)
        mRanges.AddRange(start, start + kept - 1);
    else
        mRanges.AddRange(start, start + kept);
}

void SetShaderConstantState::Capture(IDirect3DDevice9& device)
{
    // This guard matters because the float range below would wrap on mRegisters - 1 with 0
    // registers.
    if (mRegisters == 0)
        return;
    // Every register is marked dirty, so a later Apply writes the whole captured set.
    mRanges.AddRange(0, mKind == kFloat ? mRegisters - 1 : mRegisters);
    switch (mKind)
    {
    case kFloat:
    {
        auto* out = reinterpret_cast<float*>(mData.data());
        // The read covers all registers from 0, and the getter's result is not checked.
        mPixel ? device.GetPixelShaderConstantF(0, out, mRegisters) : device.GetVertexShaderConstantF(0, out, mRegisters);
        break;
    }
    case kInteger:
    {
        auto* out = reinterpret_cast<int*>(mData.data());
        mPixel ? device.GetPixelShaderConstantI(0, out, mRegisters) : device.GetVertexShaderConstantI(0, out, mRegisters);
        break;
    }
    case kBoolean:
    {
        auto* out = reinterpret_cast<BOOL*>(mData.data());
        mPixel ? device.GetPixelShaderConstantB(0, out, mRegisters) : device.GetVertexShaderConstantB(0, out, mRegisters);
        break;
    }
    }
}

void SetShaderConstantState::Apply(IDirect3DDevice9& device)
{
    for (const TvnShaderConstantDirtyRangeList::Range& range : mRanges)
    {
        // Integer and boolean ranges may end one past the last register.
        const unsigned first = range.first;
        // Both conventions become an exclusive end clamped to the record's size, and an empty
        // range is skipped.
        const unsigned end = std::min(mKind == kFloat ? range.last + 1 : range.last, mRegisters);
        if (first >= end)
            continue;
        const unsigned count = end - first;
        // The range's values start at its first register's offset in the buffer.
        const uint8_t* data = mData.data() + size_t(first) * RegisterSize();
        switch (mKind)
        {
        case kFloat:
        {
            const auto* values = reinterpret_cast<const float*>(data);
            mPixel ? device.SetPixelShaderConstantF(first, values, count)
                   : device.SetVertexShaderConstantF(first, values, count);
            break;
        }
        case kInteger:
        {
            const auto* values = reinterpret_cast<const int*>(data);
            mPixel ? device.SetPixelShaderConstantI(first, values, count)
                   : device.SetVertexShaderConstantI(first, values, count);
            break;
        }
        case kBoolean:
        {
            const auto* values = reinterpret_cast<const BOOL*>(data);
            mPixel ? device.SetPixelShaderConstantB(first, values, count)
                   : device.SetVertexShaderConstantB(first, values, count);
            break;
        }
        }
    }
}
