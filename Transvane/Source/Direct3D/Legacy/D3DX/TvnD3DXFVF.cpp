/*
 * Converts flexible vertex format codes into vertex sizes and Direct3D 9 vertex declarations.
 * CalcVertexSize and TvnDeclaratorFromFVF walk the components in the same order: position with its
 * blend betas, then normal, point size, diffuse, specular and texture sets. So for each position
 * type handled, the declaration's running offset ends at the computed size. GetNumFVFTexCoords
 * gives each set's width from its two format bits.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXFVF.h"

#include <d3dx9shader.h>

#include <algorithm>
#include <vector>

namespace
{
unsigned TexSetCount(unsigned fvf)
{
    // Four bits starting at bit 8 allow 0 to 15 texture-coordinate sets.
    return (fvf >> 8) & 0xF;
}

unsigned PositionSize(unsigned fvf)
{
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ: return 12;
    case D3DFVF_XYZRHW: return 16;
    case D3DFVF_XYZB1: return 16;
    case D3DFVF_XYZB2: return 20;
    case D3DFVF_XYZB3: return 24;
    case D3DFVF_XYZB4: return 28;
    case D3DFVF_XYZB5: return 32;
    case D3DFVF_XYZW: return 16;
    default: return 0;
    }
}

_TVNXVERTEXELEMENT Element(unsigned offset, unsigned type, unsigned usage, unsigned index)
{
    return {0, WORD(offset), BYTE(type), D3DDECLMETHOD_DEFAULT, BYTE(usage), BYTE(index)};
}
} // namespace

unsigned GetNumFVFTexCoords(unsigned fvf, unsigned set)
{
    // Sets past the eighth have no format bits: two floats.
    const uint64_t bits = set < 8 ? (uint64_t(fvf) >> (16 + 2 * set)) & 3 : 0;
    static constexpr unsigned kFloats[4] = {2, 3, 4, 1};
    return kFloats[bits];
}

unsigned CalcVertexSize(unsigned fvf)
{
    unsigned size = PositionSize(fvf);
    if (fvf & D3DFVF_NORMAL)
        size += 12;
    if (fvf & D3DFVF_PSIZE)
        size += 4;
    if (fvf & D3DFVF_DIFFUSE)
        size += 4;
    if (fvf & D3DFVF_SPECULAR)
        size += 4;
    for (unsigned set = 0; set < TexSetCount(fvf); ++set)
        size += 4 * GetNumFVFTexCoords(fvf, set);
    return size;
}

HRESULT TvnDeclaratorFromFVF(unsigned fvf, _TVNXVERTEXELEMENT* out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    std::vector<_TVNXVERTEXELEMENT> elements;
    unsigned offset = 0;
    const unsigned position = fvf & D3DFVF_POSITION_MASK;
    switch (position)
    {
    case D3DFVF_XYZ:
        elements.push_back(Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
        offset = 12;
        break;
    case D3DFVF_XYZRHW:
        elements.push_back(Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0));
        offset = 16;
        break;
    case D3DFVF_XYZW:
        elements.push_back(Element(0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0));
        offset = 16;
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
    {
        // XYZB1 to XYZB5 lie two apart, giving 1 to 5 beta floats: XYZB3 gives (XYZB3 - XYZB1) / 2
        // + 1 = 3.
        const unsigned betas = (position - D3DFVF_XYZB1) / 2 + 1;
        elements.push_back(Element(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
        int lastBeta = -1;
        if (fvf & D3DFVF_LASTBETA_UBYTE4)
            lastBeta = D3DDECLTYPE_UBYTE4;
        else if (fvf & D3DFVF_LASTBETA_D3DCOLOR)
            lastBeta = D3DDECLTYPE_D3DCOLOR;
        // With a last-beta flag, the final beta holds blend indices and the weights shrink by one.
        // For XYZB3 the weights are FLOAT2 at offset 12 (type betas - 2 counts up from FLOAT1) and
        // the indices sit at 12 + 4 * 2 = 20.
        if (lastBeta >= 0)
        {
            if (betas >= 2)
                elements.push_back(Element(12, betas - 2, D3DDECLUSAGE_BLENDWEIGHT, 0));
            elements.push_back(Element(12 + 4 * (betas - 1), unsigned(lastBeta), D3DDECLUSAGE_BLENDINDICES, 0));
        }
        else
            elements.push_back(Element(12, betas - 1, D3DDECLUSAGE_BLENDWEIGHT, 0));
        // Offsets continue after all betas, however they were split: 12 + 4 * 3 = 24 for XYZB3.
        offset = 12 + 4 * betas;
        break;
    }
    default: break;
    }
    if (fvf & D3DFVF_NORMAL)
    {
        elements.push_back(Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0));
        offset += 12;
    }
    if (fvf & D3DFVF_PSIZE)
    {
        elements.push_back(Element(offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0));
        offset += 4;
    }
    if (fvf & D3DFVF_DIFFUSE)
    {
        elements.push_back(Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0));
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
    {
        elements.push_back(Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1));
        offset += 4;
    }
    for (unsigned set = 0; set < TexSetCount(fvf); ++set)
    {
        const unsigned floats = GetNumFVFTexCoords(fvf, set);
        // FLOAT1 to FLOAT4 are consecutive types, so a set of 3 floats becomes FLOAT3; the usage
        // index is the set number.
        elements.push_back(Element(offset, D3DDECLTYPE_FLOAT1 + floats - 1, D3DDECLUSAGE_TEXCOORD, set));
        offset += 4 * floats;
    }
    elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
    // The check counts the end marker and runs before anything is copied, so on failure out is
    // left untouched.
    if (elements.size() > MAX_FVF_DECL_SIZE)
        return D3DXERR_INVALIDMESH;
    std::copy(elements.begin(), elements.end(), out);
    return D3D_OK;
}

HRESULT WINAPI Transvane_D3DXDeclaratorFromFVF_9(DWORD fvf, D3DVERTEXELEMENT9 declarator[MAX_FVF_DECL_SIZE])
{
    return TvnDeclaratorFromFVF(fvf, declarator);
}
