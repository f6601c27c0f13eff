/*
 * Records Direct3D 8 state into a list of entries and replays it. Find keys each entry by kind,
 * index and type, so every piece of state has one entry, kept in the order it was first recorded.
 * Recording the same state again overwrites that entry. Capture refreshes every existing entry
 * from the device's shared core and adds none. Apply sets the entries again, in list order,
 * through the Direct3D 8 device methods and ignores their results. Vertex-shader constants share
 * one entry that holds a full copy of the registers plus the inclusive ranges that Apply sends.
 */
#include "Direct3D/Legacy/D3D8/TvnDirect3DStateBlock8.h"

#include "Direct3D/Legacy/D3D8/TvnDirect3DBuffer8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"
#include "Direct3D/Legacy/D3D8/TvnDirect3DTexture8.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"

#include <algorithm>

// Linear search for an entry matching all three keys. The returned reference is only valid until
// the next append, since push_back may reallocate the vector.
TvnDirect3DStateBlock8::Entry& TvnDirect3DStateBlock8::Find(Kind kind, DWORD index, DWORD type)
{
    for (Entry& entry : mEntries)
        if (entry.kind == kind && entry.index == index && entry.type == type)
            return entry;
    // A new entry starts with value 0 and a zeroed record, so reading it before it is written
    // gives zeros.
    mEntries.push_back(Entry{kind, index, type, 0, {}});
    return mEntries.back();
}

// Every constant write goes into the single entry keyed (VertexShaderConstant, 0, 0), whatever
// `start` is.
void TvnDirect3DStateBlock8::RecordVertexShaderConstant(DWORD start, const float* data, DWORD count,
                                                        unsigned registerCount)
{
    Entry& entry = Find(Kind::VertexShaderConstant, 0, 0);
    // Four floats per register. Growing the vector pads with zeros and keeps the values already
    // there.
    entry.registers.resize(size_t(registerCount) * 4, 0.0f);
    // The entry is sized before this check, so even a call that copies nothing leaves an entry
    // that Capture and Apply will process.
    if (data == nullptr || count == 0 || start >= registerCount)
        return;
    // Writes are clipped at the last register. For example, registerCount 96, start 90 and count
    // 10 gives kept 6: floats 360..383 are written and range 90..95 is added.
    const unsigned kept = std::min<unsigned>(count, registerCount - start);
    std::copy_n(data, size_t(kept) * 4, entry.registers.begin() + ptrdiff_t(start) * 4);
    entry.ranges.AddRange(start, start + kept - 1);
}

void TvnDirect3DStateBlock8::Capture(TvnDirect3DDevice8& device)
{
    TvnDirect3DDevice& core = device.GetCore();
    for (Entry& entry : mEntries)
    {
        switch (entry.kind)
        {
            case Kind::RenderState:
                // The return value is ignored. On failure, the value left in the entry is whatever
                // the getter wrote or the previous value.
                core.GetRenderState(entry.index, &entry.value);
                break;
            case Kind::TextureStageState:
                core.GetTextureStageState(entry.index, entry.type, &entry.value);
                break;
            case Kind::Transform:
            {
                D3DMATRIX matrix{};
                // On a failed read the entry keeps its earlier record.
                if (core.GetTransform(entry.index, &matrix) >= 0)
                    Store(entry, matrix);
                break;
            }
            case Kind::Viewport:
            {
                D3DVIEWPORT8 viewport{};
                if (core.GetViewport(&viewport) >= 0)
                    Store(entry, viewport);
                break;
            }
            case Kind::Material:
            {
                D3DMATERIAL8 material{};
                if (core.GetMaterial(&material) >= 0)
                    Store(entry, material);
                break;
            }
            case Kind::Light:
            {
                D3DLIGHT8 light{};
                if (core.GetLight(entry.index, &light) >= 0)
                    Store(entry, light);
                break;
            }
            case Kind::LightEnable:
            {
                BOOL enable = FALSE;
                if (core.GetLightEnable(entry.index, &enable) >= 0)
                    entry.value = DWORD(enable);
                break;
            }
            case Kind::VertexShader:
                device.GetVertexShader(&entry.value);
                break;
            case Kind::PixelShader:
                device.GetPixelShader(&entry.value);
                break;
            case Kind::Texture:
            {
                // Direct3D 8 has no volume textures to hand back.
                TvnDirect3DTexture* texture = core.GetTexture(entry.index);
                // Reset adds a reference to the new texture before releasing the old one. A volume
                // texture is stored as null, so Apply will unbind that stage.
                entry.resource.Reset(texture != nullptr && texture->GetType() != D3DRTYPE_VOLUMETEXTURE
                                         ? TvnBaseTexture8Of(texture)
                                         : nullptr);
                break;
            }
            case Kind::StreamSource:
            {
                // The cast gives null when the bound buffer is not a Direct3D 8 vertex buffer. The
                // entry then holds null with stride 0.
                auto* buffer =
                    dynamic_cast<TvnDirect3DVertexBuffer8*>(core.GetVertexBufferFromStream(entry.index));
                entry.resource.Reset(static_cast<IDirect3DVertexBuffer8*>(buffer));
                entry.value = buffer != nullptr ? core.GetVertexStrideFromStream(entry.index) : 0;
                break;
            }
            case Kind::Indices:
            {
                auto* buffer = dynamic_cast<TvnDirect3DIndexBuffer8*>(core.GetDeviceIndexBuffer());
                entry.resource.Reset(static_cast<IDirect3DIndexBuffer8*>(buffer));
                // The base vertex index comes from the bound buffer object itself. With no buffer
                // it is 0.
                entry.value = buffer != nullptr ? DWORD(buffer->mBaseVertexIndex) : 0;
                break;
            }
            case Kind::VertexShaderConstant:
            {
                // Zero registers means no constant was ever recorded with a non-zero
                // registerCount, so there is nothing to read.
                const unsigned registers = unsigned(entry.registers.size() / 4);
                if (registers == 0)
                    break;
                // Capture marks every register dirty, so the next Apply sets all of them. For
                // example, 96 registers adds range 0..95.
                entry.ranges.AddRange(0, registers - 1);
                core.GetShaderConstantF(TvnDirect3DDevice::kVertex, 0, entry.registers.data(), registers);
                break;
            }
        }
    }
}

void TvnDirect3DStateBlock8::Apply(TvnDirect3DDevice8& device) const
{
    for (const Entry& entry : mEntries)
    {
        switch (entry.kind)
        {
            case Kind::RenderState:
                device.SetRenderState(D3DRENDERSTATETYPE(entry.index), entry.value);
                break;
            case Kind::TextureStageState:
                device.SetTextureStageState(entry.index, D3DTEXTURESTAGESTATETYPE(entry.type), entry.value);
                break;
            case Kind::Transform:
            {
                // Copies only sizeof(D3DMATRIX) bytes back out of the record that Store filled.
                const D3DMATRIX matrix = Load<D3DMATRIX>(entry);
                device.SetTransform(D3DTRANSFORMSTATETYPE(entry.index), &matrix);
                break;
            }
            case Kind::Viewport:
            {
                const D3DVIEWPORT8 viewport = Load<D3DVIEWPORT8>(entry);
                device.SetViewport(&viewport);
                break;
            }
            case Kind::Material:
            {
                const D3DMATERIAL8 material = Load<D3DMATERIAL8>(entry);
                device.SetMaterial(&material);
                break;
            }
            case Kind::Light:
            {
                const D3DLIGHT8 light = Load<D3DLIGHT8>(entry);
                device.SetLight(entry.index, &light);
                break;
            }
            case Kind::LightEnable:
                device.LightEnable(entry.index, BOOL(entry.value));
                break;
            case Kind::VertexShader:
                device.SetVertexShader(entry.value);
                break;
            case Kind::PixelShader:
                device.SetPixelShader(entry.value);
                break;
            case Kind::Texture:
                device.SetTexture(entry.index, static_cast<IDirect3DBaseTexture8*>(entry.resource.Get()));
                break;
            case Kind::StreamSource:
                device.SetStreamSource(
                    entry.index, static_cast<IDirect3DVertexBuffer8*>(entry.resource.Get()), entry.value);
                break;
            case Kind::Indices:
                device.SetIndices(static_cast<IDirect3DIndexBuffer8*>(entry.resource.Get()), entry.value);
                break;
            case Kind::VertexShaderConstant:
                // One call per range, with inclusive bounds. For example, range 4..7 passes start
                // register 4, a pointer to float 16 and a count of 4.
                for (const TvnShaderConstantDirtyRangeList::Range& range : entry.ranges)
                    device.SetVertexShaderConstant(range.first,
                                                   entry.registers.data() + size_t(range.first) * 4,
                                                   range.last - range.first + 1);
                break;
        }
    }
}
