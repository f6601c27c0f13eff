#pragma once

#include <d3d8.h>

#include "Direct3D/Legacy/Shared/TvnShaderConstantDirtyRangeList.h"

#include <array>
#include <cstring>
#include <cstdint>
#include <vector>

class TvnDirect3DDevice8;

// A Direct3D 8 state block: the render states, texture-stage states, transforms, viewport, material, lights,
// light switches, textures, stream sources, indices, vertex-shader constants and shader handles set while it
// recorded, in the order first set. Capture reads the device's current values of those entries; Apply sets
// them again.
class TvnDirect3DStateBlock8
{
  public:
    enum class Kind : uint8_t
    {
        RenderState,
        TextureStageState,
        Transform,
        Viewport,
        Material,
        Light,
        LightEnable,
        VertexShader,
        PixelShader,
        Texture,
        StreamSource,
        Indices,
        VertexShaderConstant,
    };
    // One reference on a recorded texture or buffer, for as long as the entry holds it.
    class HeldResource
    {
      public:
        HeldResource() = default;
        HeldResource(const HeldResource& other) : mObject(other.mObject)
        {
            if (mObject != nullptr)
                mObject->AddRef();
        }
        HeldResource& operator=(const HeldResource& other)
        {
            Reset(other.mObject);
            return *this;
        }
        ~HeldResource() { Reset(nullptr); }
        void Reset(IUnknown* object)
        {
            if (object != nullptr)
                object->AddRef();
            if (mObject != nullptr)
                mObject->Release();
            mObject = object;
        }
        IUnknown* Get() const { return mObject; }

      private:
        IUnknown* mObject = nullptr;
    };
    struct Entry
    {
        Kind kind;
        DWORD index;
        DWORD type;
        // A state value, handle, stride or base vertex index.
        DWORD value;
        // A matrix, viewport, material or light.
        std::array<uint8_t, sizeof(D3DLIGHT8)> record;
        HeldResource resource = {};
        // Vertex-shader constants: every float register of the device and the ranges to apply.
        std::vector<float> registers = {};
        TvnShaderConstantDirtyRangeList ranges = {};
    };

    void RecordRenderState(DWORD state, DWORD value) { Find(Kind::RenderState, state, 0).value = value; }
    void RecordTextureStageState(DWORD stage, DWORD type, DWORD value)
    {
        Find(Kind::TextureStageState, stage, type).value = value;
    }
    void RecordTransform(DWORD transform, const D3DMATRIX& matrix)
    {
        Store(Find(Kind::Transform, transform, 0), matrix);
    }
    void RecordViewport(const D3DVIEWPORT8& viewport) { Store(Find(Kind::Viewport, 0, 0), viewport); }
    void RecordMaterial(const D3DMATERIAL8& material) { Store(Find(Kind::Material, 0, 0), material); }
    void RecordLight(DWORD index, const D3DLIGHT8& light) { Store(Find(Kind::Light, index, 0), light); }
    void RecordLightEnable(DWORD index, BOOL enable)
    {
        Find(Kind::LightEnable, index, 0).value = DWORD(enable);
    }
    void RecordTexture(DWORD stage, IDirect3DBaseTexture8* texture)
    {
        Find(Kind::Texture, stage, 0).resource.Reset(texture);
    }
    void RecordStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
    {
        Entry& entry = Find(Kind::StreamSource, stream, 0);
        entry.resource.Reset(buffer);
        entry.value = stride;
    }
    void RecordIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex)
    {
        Entry& entry = Find(Kind::Indices, 0, 0);
        entry.resource.Reset(buffer);
        entry.value = baseVertex;
    }
    // Registers past `registerCount` (the device's) are not kept; no data only makes the entry.
    void RecordVertexShaderConstant(DWORD start, const float* data, DWORD count, unsigned registerCount);
    void SetVertexShader(DWORD handle) { Find(Kind::VertexShader, 0, 0).value = handle; }
    void SetPixelShader(DWORD handle) { Find(Kind::PixelShader, 0, 0).value = handle; }

    void Capture(TvnDirect3DDevice8& device);
    void Apply(TvnDirect3DDevice8& device) const;
    const std::vector<Entry>& GetEntries() const { return mEntries; }

  private:
    Entry& Find(Kind kind, DWORD index, DWORD type);
    template <class T> static void Store(Entry& entry, const T& value)
    {
        static_assert(sizeof(T) <= sizeof(Entry::record));
        std::memcpy(entry.record.data(), &value, sizeof(T));
    }
    template <class T> static T Load(const Entry& entry)
    {
        T value;
        std::memcpy(&value, entry.record.data(), sizeof(T));
        return value;
    }

    std::vector<Entry> mEntries;
};
