#include "Direct3D/Legacy/D3D8/TvnDirect3DStateBlock8.h"

#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"

TvnDirect3DStateBlock8::Entry& TvnDirect3DStateBlock8::Find(Kind kind, DWORD index, DWORD type)
{
    for (Entry& entry : mEntries)
        if (entry.kind == kind && entry.index == index && entry.type == type)
            return entry;
    mEntries.push_back(Entry{kind, index, type, 0, {}});
    return mEntries.back();
}

void TvnDirect3DStateBlock8::Capture(TvnDirect3DDevice8& device)
{
    TvnDirect3DDevice& core = device.GetCore();
    for (Entry& entry : mEntries)
    {
        switch (entry.kind)
        {
            case Kind::RenderState:
                core.GetRenderState(entry.index, &entry.value);
                break;
            case Kind::TextureStageState:
                core.GetTextureStageState(entry.index, entry.type, &entry.value);
                break;
            case Kind::Transform:
            {
                D3DMATRIX matrix{};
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
        }
    }
}
