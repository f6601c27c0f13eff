#pragma once

#include <d3d8.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <vector>

class TvnDirect3DDevice8;

// A Direct3D 8 state block: the render states, texture-stage states, transforms, viewport, material, lights,
// light switches and shader handles set while it recorded, in the order first set. Capture reads the
// device's current values of those entries; Apply sets them again.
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
    };
    struct Entry
    {
        Kind kind;
        DWORD index;
        DWORD type;
        DWORD value;
        // A matrix, viewport, material or light.
        std::array<uint8_t, sizeof(D3DLIGHT8)> record;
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
