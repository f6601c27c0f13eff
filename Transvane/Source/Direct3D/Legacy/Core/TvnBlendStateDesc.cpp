/*
 * Translates Direct3D blend render states into the 3D device's blend description and blend colour.
 * TvnBuildBlendDesc reads the render-state table, maps factors and operations through the two
 * converters, then sets per-target write masks and alpha-to-coverage, and unpacks the packed blend
 * factor into four floats.
 */
#include "Direct3D/Legacy/Core/TvnBlendStateDesc.h"

#include <bit>
#include <cstring>

Vodir3D::Blend TvnConvertBlendFactor(DWORD factor)
{
    using Vodir3D::Blend;
    // D3DBLEND_ZERO and every unlisted or out-of-range value give Zero.
    switch (factor)
    {
    case D3DBLEND_ONE: return Blend::One;
    case D3DBLEND_SRCCOLOR: return Blend::SourceColor;
    case D3DBLEND_INVSRCCOLOR: return Blend::OneMinusSourceColor;
    case D3DBLEND_SRCALPHA: return Blend::SourceAlpha;
    case D3DBLEND_INVSRCALPHA: return Blend::OneMinusSourceAlpha;
    case D3DBLEND_DESTALPHA: return Blend::DestinationAlpha;
    case D3DBLEND_INVDESTALPHA: return Blend::OneMinusDestinationAlpha;
    case D3DBLEND_DESTCOLOR: return Blend::DestinationColor;
    case D3DBLEND_INVDESTCOLOR: return Blend::OneMinusDestinationColor;
    case D3DBLEND_SRCALPHASAT: return Blend::SourceAlphaSaturated;
    case D3DBLEND_BLENDFACTOR: return Blend::BlendColor;
    case D3DBLEND_INVBLENDFACTOR: return Blend::OneMinusBlendColor;
    default: return Blend::Zero;
    }
}

Vodir3D::BlendOp TvnConvertBlendOp(DWORD op)
{
    using Vodir3D::BlendOp;
    // D3DBLENDOP_ADD and every unlisted value give Add.
    switch (op)
    {
    case D3DBLENDOP_SUBTRACT: return BlendOp::Subtract;
    case D3DBLENDOP_REVSUBTRACT: return BlendOp::ReverseSubtract;
    case D3DBLENDOP_MIN: return BlendOp::Min;
    case D3DBLENDOP_MAX: return BlendOp::Max;
    default: return BlendOp::Add;
    }
}

void TvnBuildBlendDesc(const DWORD (&rs)[256], bool direct3D9, Vodir3DBlendDesc& desc, float (&color)[4])
{
    // The cache hashes and compares raw bytes: no byte may be left uninitialised.
    std::memset(static_cast<void*>(&desc), 0, sizeof(desc));
    // With blending off, every target keeps the zeroed factors and operations and blendEnable 0.
    if (rs[D3DRS_ALPHABLENDENABLE] != 0)
    {
        const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
        for (auto& target : desc.renderTargets)
        {
            target.blendEnable = 1;
            target.sourceColor = TvnConvertBlendFactor(rs[D3DRS_SRCBLEND]);
            target.destinationColor = TvnConvertBlendFactor(rs[D3DRS_DESTBLEND]);
            target.colorOp = TvnConvertBlendOp(rs[D3DRS_BLENDOP]);
            // Without separate alpha, the alpha factors and operation repeat the colour ones.
            target.sourceAlpha = separate ? TvnConvertBlendFactor(rs[D3DRS_SRCBLENDALPHA]) : target.sourceColor;
            target.destinationAlpha =
                separate ? TvnConvertBlendFactor(rs[D3DRS_DESTBLENDALPHA]) : target.destinationColor;
            target.alphaOp = separate ? TvnConvertBlendOp(rs[D3DRS_BLENDOPALPHA]) : target.colorOp;
        }
    }
    desc.renderTargets[0].writeMask = rs[D3DRS_COLORWRITEENABLE];
    // Direct3D 9 targets 1..3 read COLORWRITEENABLE1..3 (i = 2 reads COLORWRITEENABLE2) and
    // targets 4..7 get mask 0. Older devices copy target 0's mask to all seven.
    for (unsigned i = 1; i < 8; ++i)
    {
        if (direct3D9)
            desc.renderTargets[i].writeMask = i < 4 ? rs[D3DRS_COLORWRITEENABLE1 + i - 1] : 0;
        else
            desc.renderTargets[i].writeMask = rs[D3DRS_COLORWRITEENABLE];
    }
    // On only when one of these two states holds its exact fixed code; any other value leaves it
    // off.
    desc.alphaToCoverageEnable =
        (rs[D3DRS_POINTSIZE] == 0x314D3241u || rs[D3DRS_ADAPTIVETESS_Y] == 0x434F5441u) ? 1 : 0;

    // Multiplied by the single-precision reciprocal, not divided, so results match to the last bit.
    const float reciprocal = std::bit_cast<float>(0x3B808081u);
    const DWORD factor = rs[D3DRS_BLENDFACTOR];
    // The channel order is ARGB: red comes from bits 16-23 and alpha from bits 24-31. For example,
    // 0x80FF0000 gives red 255 and alpha 128 before scaling.
    color[0] = float((factor >> 16) & 0xFF) * reciprocal;
    color[1] = float((factor >> 8) & 0xFF) * reciprocal;
    color[2] = float(factor & 0xFF) * reciprocal;
    color[3] = float((factor >> 24) & 0xFF) * reciprocal;
}
