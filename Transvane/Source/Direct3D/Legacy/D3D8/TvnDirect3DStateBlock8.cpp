#include "Direct3D/Legacy/D3D8/TvnDirect3DStateBlock8.h"

#include "Direct3D/Legacy/D3D8/TvnDirect3DDevice8.h"

TvnDirect3DStateBlock8::Entry& TvnDirect3DStateBlock8::Find(Kind kind, DWORD index, DWORD type)
{
    for (Entry& entry : mEntries)
        if (entry.kind == kind && entry.index == index && entry.type == type)
            return entry;
    mEntries.push_back(Entry{kind, index, type, 0, D3DMATRIX{}});
    return mEntries.back();
}

void TvnDirect3DStateBlock8::RecordRenderState(DWORD state, DWORD value)
{
    Find(Kind::RenderState, state, 0).value = value;
}

void TvnDirect3DStateBlock8::RecordTextureStageState(DWORD stage, DWORD type, DWORD value)
{
    Find(Kind::TextureStageState, stage, type).value = value;
}

void TvnDirect3DStateBlock8::RecordTransform(DWORD transform, const D3DMATRIX& matrix)
{
    Find(Kind::Transform, transform, 0).matrix = matrix;
}

void TvnDirect3DStateBlock8::SetVertexShader(DWORD handle)
{
    Find(Kind::VertexShader, 0, 0).value = handle;
}

void TvnDirect3DStateBlock8::SetPixelShader(DWORD handle)
{
    Find(Kind::PixelShader, 0, 0).value = handle;
}

void TvnDirect3DStateBlock8::Capture(TvnDirect3DDevice8& device)
{
    for (Entry& entry : mEntries)
    {
        switch (entry.kind)
        {
        case Kind::RenderState: device.GetRenderState(D3DRENDERSTATETYPE(entry.index), &entry.value); break;
        case Kind::TextureStageState:
            device.GetTextureStageState(entry.index, D3DTEXTURESTAGESTATETYPE(entry.type), &entry.value);
            break;
        case Kind::Transform: device.GetCore().GetTransform(entry.index, &entry.matrix); break;
        case Kind::VertexShader: device.GetVertexShader(&entry.value); break;
        case Kind::PixelShader: device.GetPixelShader(&entry.value); break;
        }
    }
}

void TvnDirect3DStateBlock8::Apply(TvnDirect3DDevice8& device) const
{
    for (const Entry& entry : mEntries)
    {
        switch (entry.kind)
        {
        case Kind::RenderState: device.SetRenderState(D3DRENDERSTATETYPE(entry.index), entry.value); break;
        case Kind::TextureStageState:
            device.SetTextureStageState(entry.index, D3DTEXTURESTAGESTATETYPE(entry.type), entry.value);
            break;
        case Kind::Transform: device.SetTransform(D3DTRANSFORMSTATETYPE(entry.index), &entry.matrix); break;
        case Kind::VertexShader: device.SetVertexShader(entry.value); break;
        case Kind::PixelShader: device.SetPixelShader(entry.value); break;
        }
    }
}
