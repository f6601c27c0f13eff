// The state-block methods of the Direct3D 9 front end: recording, and the predefined blocks.
#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DStateBlock9.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

namespace
{
// Render states of the vertex-state and all-state blocks, in recording order.
const D3DRENDERSTATETYPE kVertexRenderStates[] = {
    D3DRS_CULLMODE,           D3DRS_FOGCOLOR,          D3DRS_FOGTABLEMODE,        D3DRS_RANGEFOGENABLE,
    D3DRS_AMBIENT,            D3DRS_COLORVERTEX,       D3DRS_FOGVERTEXMODE,       D3DRS_CLIPPING,
    D3DRS_LIGHTING,           D3DRS_VERTEXBLEND,       D3DRS_CLIPPLANEENABLE,     D3DRS_POINTSIZE,
    D3DRS_POINTSIZE_MIN,      D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE,    D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B,       D3DRS_POINTSCALE_C,      D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE,     D3DRS_POINTSIZE_MAX,     D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_TWEENFACTOR,
    D3DRS_POSITIONDEGREE,     D3DRS_NORMALDEGREE,      D3DRS_MINTESSELLATIONLEVEL, D3DRS_MAXTESSELLATIONLEVEL,
    D3DRS_ADAPTIVETESS_X,     D3DRS_ADAPTIVETESS_Y,    D3DRS_ADAPTIVETESS_Z,      D3DRS_ADAPTIVETESS_W,
    D3DRS_ENABLEADAPTIVETESSELLATION,
};

// Render states of the pixel-state and all-state blocks, in recording order.
const D3DRENDERSTATETYPE kPixelRenderStates[] = {
    D3DRS_ZENABLE,           D3DRS_SPECULARENABLE,   D3DRS_FILLMODE,          D3DRS_SHADEMODE,
    D3DRS_ZWRITEENABLE,      D3DRS_ALPHATESTENABLE,  D3DRS_LASTPIXEL,         D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,         D3DRS_ZFUNC,            D3DRS_ALPHAREF,          D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE,      D3DRS_ALPHABLENDENABLE, D3DRS_DEPTHBIAS,         D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL,       D3DRS_STENCILZFAIL,     D3DRS_STENCILPASS,       D3DRS_STENCILFUNC,
    D3DRS_STENCILREF,        D3DRS_STENCILMASK,      D3DRS_STENCILWRITEMASK,  D3DRS_TEXTUREFACTOR,
    D3DRS_WRAP0,             D3DRS_WRAP1,            D3DRS_WRAP2,             D3DRS_WRAP3,
    D3DRS_WRAP4,             D3DRS_WRAP5,            D3DRS_WRAP6,             D3DRS_WRAP7,
    D3DRS_WRAP8,             D3DRS_WRAP9,            D3DRS_WRAP10,            D3DRS_WRAP11,
    D3DRS_WRAP12,            D3DRS_WRAP13,           D3DRS_WRAP14,            D3DRS_WRAP15,
    D3DRS_COLORWRITEENABLE,  D3DRS_BLENDOP,          D3DRS_SCISSORTESTENABLE, D3DRS_SLOPESCALEDEPTHBIAS,
    D3DRS_ANTIALIASEDLINEENABLE, D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL,
    D3DRS_CCW_STENCILPASS,   D3DRS_CCW_STENCILFUNC,  D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
    D3DRS_COLORWRITEENABLE3, D3DRS_BLENDFACTOR,      D3DRS_SRGBWRITEENABLE,   D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_SRCBLENDALPHA,     D3DRS_DESTBLENDALPHA,   D3DRS_BLENDOPALPHA,
};

// Texture-stage states recorded on each of the 8 stages by pixel-state and all-state blocks;
// D3DTSS_TEXCOORDINDEX and D3DTSS_TEXTURETRANSFORMFLAGS are not here because every block type
// records those two further down.
const D3DTEXTURESTAGESTATETYPE kPixelStageStates[] = {
    D3DTSS_COLOROP,       D3DTSS_COLORARG1,      D3DTSS_COLORARG2,      D3DTSS_ALPHAOP,        D3DTSS_ALPHAARG1,
    D3DTSS_ALPHAARG2,     D3DTSS_BUMPENVMAT00,   D3DTSS_BUMPENVMAT01,   D3DTSS_BUMPENVMAT10,   D3DTSS_BUMPENVMAT11,
    D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET, D3DTSS_COLORARG0,      D3DTSS_ALPHAARG0,      D3DTSS_RESULTARG,
};

// Render states that every block type records (vertex, pixel or all), after the type-specific
// sections.
const D3DRENDERSTATETYPE kCommonRenderStates[] = {
    D3DRS_FOGSTART,    D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_LOCALVIEWER, D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
};
} // namespace

// The core's recording block as the Direct3D 9 block, or null when nothing is recording; the cast
// assumes the recording block was made by BeginStateBlock.
TvnDirect3DStateBlock9* TvnDirect3DDevice9::RecordingBlock() const
{
    return static_cast<TvnDirect3DStateBlock9*>(mCore->GetRecordingStateBlock());
}

HRESULT TvnDirect3DDevice9::BeginStateBlock()
{
    TvnThreadOwnership ownership(*mCore);
    // A block that starts while another records takes the recording over.
    TvnDirect3DStateBlock9* block = TvnDirect3DStateBlock9::Create(*mCore, *this);
    // Create returns the block with one reference, which stays with the recording until
    // EndStateBlock hands it to the caller or releases it.
    block->SetRecordingState(true);
    // Always succeeds, even when a recording was already running.
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::EndStateBlock(IDirect3DStateBlock9** out)
{
    TvnThreadOwnership ownership(*mCore);
    TvnDirect3DStateBlock9* block = RecordingBlock();
    // EndStateBlock without a matching BeginStateBlock fails and changes nothing.
    if (block == nullptr)
        return D3DERR_INVALIDCALL;
    // Recording stops before the out check, so a null out still ends the recording.
    block->SetRecordingState(false);
    if (out == nullptr)
    {
        // The creation reference is dropped, so the recorded block is lost to the caller.
        block->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = block;
    // The reference from Create passes to the caller as it is; no AddRef is taken here.
    return D3D_OK;
}

HRESULT TvnDirect3DDevice9::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out)
{
    // Checked before anything starts, because a null out would otherwise record a block and then
    // throw it away in EndStateBlock.
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    TvnThreadOwnership ownership(*mCore);
    // Begin, record, end and capture all run inside one ownership scope; the setters that
    // RecordStateBlockSetters calls land in the block made here, and so decide which states it
    // holds.
    BeginStateBlock();
    RecordStateBlockSetters(type);
    const HRESULT result = EndStateBlock(out);
    // Only a block that was handed out gets captured; a failed end leaves nothing to capture.
    if (result >= 0)
        (*out)->Capture();
    return result;
}

void TvnDirect3DDevice9::RecordStateBlockSetters(D3DSTATEBLOCKTYPE type)
{
    // Values do not matter: the capture that follows replaces them (a constant record captures all its
    // registers, so register 0 of each kind makes it).
    const bool all = type == D3DSBT_ALL;
    // Example: D3DSBT_PIXELSTATE gives vertex false and pixel true, so the pixel section and the
    // common states are recorded, and the return after the common part then skips the all-only
    // state.
    const bool vertex = all || type == D3DSBT_VERTEXSTATE;
    const bool pixel = all || type == D3DSBT_PIXELSTATE;
    // Any other type records nothing, so CreateStateBlock returns an empty block.
    if (!vertex && !pixel)
        return;
    // The caps bound the light and clip-plane loops; when MaxActiveLights is zero, no light is
    // recorded.
    const D3DCAPS9& caps = mCore->GetCaps();
    if (vertex)
    {
        for (D3DRENDERSTATETYPE state : kVertexRenderStates)
            SetRenderState(state, 0);
        // D3DSAMP_DMAPOFFSET lies past D3DSAMP_ELEMENTINDEX, so the pixel sampler loop does not
        // cover it, and vertex blocks record it on each of the 16 samplers.
        for (DWORD sampler = 0; sampler < 16; ++sampler)
            SetSamplerState(sampler, D3DSAMP_DMAPOFFSET, 0);
        SetNPatchMode(0.0f);
        const D3DLIGHT9 light{};
        // Each light index gets both its parameters and its enable flag recorded, with a zeroed
        // light and FALSE as placeholders.
        for (DWORD i = 0; i < caps.MaxActiveLights; ++i)
        {
            SetLight(i, &light);
            LightEnable(i, FALSE);
        }
        SetVertexShader(nullptr);
        SetVertexShaderConstantF(0, nullptr, 1);
        SetVertexShaderConstantI(0, nullptr, 1);
        SetVertexShaderConstantB(0, nullptr, 1);
        // Stream frequency is recorded on every stream up to the core's stream count, while stream
        // sources themselves go only into all-state blocks.
        for (UINT stream = 0; stream < TvnDirect3DDevice::kStreamCount; ++stream)
            SetStreamSourceFreq(stream, 1);
        SetVertexDeclaration(nullptr);
    }
    if (pixel)
    {
        for (D3DRENDERSTATETYPE state : kPixelRenderStates)
            SetRenderState(state, 0);
        // The loop walks the sampler-state enum as integers from D3DSAMP_ADDRESSU to
        // D3DSAMP_ELEMENTINDEX, which relies on those values being contiguous, and records that
        // range on all 16 samplers.
        for (DWORD sampler = 0; sampler < 16; ++sampler)
            for (DWORD state = D3DSAMP_ADDRESSU; state <= D3DSAMP_ELEMENTINDEX; ++state)
                SetSamplerState(sampler, D3DSAMPLERSTATETYPE(state), 0);
        // 8 stages times the 15 states of kPixelStageStates gives 120 records.
        for (DWORD stage = 0; stage < 8; ++stage)
            for (D3DTEXTURESTAGESTATETYPE state : kPixelStageStates)
                SetTextureStageState(stage, state, 0);
        SetPixelShader(nullptr);
        SetPixelShaderConstantF(0, nullptr, 1);
        SetPixelShaderConstantI(0, nullptr, 1);
        SetPixelShaderConstantB(0, nullptr, 1);
    }
    // Reached by vertex, pixel and all types alike.
    for (D3DRENDERSTATETYPE state : kCommonRenderStates)
        SetRenderState(state, 0);
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    }
    // Vertex-state and pixel-state blocks stop here; textures, buffers, viewport, scissor,
    // transforms, clip planes and material belong to all-state blocks only.
    if (!all)
        return;
    for (DWORD sampler = 0; sampler < 16; ++sampler)
        SetTexture(sampler, nullptr);
    // The four vertex texture samplers have their own numbers starting at D3DVERTEXTEXTURESAMPLER0
    // rather than 16 to 19, so they need a loop of their own.
    for (DWORD sampler = D3DVERTEXTEXTURESAMPLER0; sampler <= D3DVERTEXTEXTURESAMPLER3; ++sampler)
        SetTexture(sampler, nullptr);
    for (UINT stream = 0; stream < TvnDirect3DDevice::kStreamCount; ++stream)
        SetStreamSource(stream, nullptr, 0, 0);
    SetIndices(nullptr);
    const D3DVIEWPORT9 viewport{};
    SetViewport(&viewport);
    const RECT scissor{};
    SetScissorRect(&scissor);
    D3DMATRIX identity{};
    // Four world matrices, view and projection, then the eight texture transforms below, all with
    // the same zeroed placeholder.
    for (D3DTRANSFORMSTATETYPE transform : {D3DTS_WORLD, D3DTS_WORLD1, D3DTS_WORLD2, D3DTS_WORLD3, D3DTS_VIEW,
                                            D3DTS_PROJECTION})
        SetTransform(transform, &identity);
    for (DWORD stage = 0; stage < 8; ++stage)
        SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &identity);
    const float plane[4] = {};
    // One zeroed plane for each user clip plane the caps report.
    for (DWORD i = 0; i < caps.MaxUserClipPlanes; ++i)
        SetClipPlane(i, plane);
    const D3DMATERIAL9 material{};
    SetMaterial(&material);
}
