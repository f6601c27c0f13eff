#pragma once

#include <d3d8.h>

#include <cstdint>
#include <vector>

class TvnDirect3DDevice8;

// A Direct3D 8 state block: the render states, texture-stage states, transforms and shader handles set while
// it recorded. Capture reads the device's current values of those entries; Apply sets them again.
class TvnDirect3DStateBlock8
{
  public:
    enum class Kind : uint8_t
    {
        RenderState,
        TextureStageState,
        Transform,
        VertexShader,
        PixelShader,
    };
    struct Entry
    {
        Kind kind;
        DWORD index;
        DWORD type;
        DWORD value;
        D3DMATRIX matrix;
    };

    void RecordRenderState(DWORD state, DWORD value);
    void RecordTextureStageState(DWORD stage, DWORD type, DWORD value);
    void RecordTransform(DWORD transform, const D3DMATRIX& matrix);
    void SetVertexShader(DWORD handle);
    void SetPixelShader(DWORD handle);

    void Capture(TvnDirect3DDevice8& device);
    void Apply(TvnDirect3DDevice8& device) const;
    const std::vector<Entry>& GetEntries() const { return mEntries; }

  private:
    Entry& Find(Kind kind, DWORD index, DWORD type);

    std::vector<Entry> mEntries;
};
