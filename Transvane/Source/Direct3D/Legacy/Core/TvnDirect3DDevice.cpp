/*
 * Keeps Direct3D 7-9 device state for a 3D device. Setters store each value in raw tables,
 * translate the values that feed pipeline state into rasterizer, depth-stencil and sampler
 * descriptions, and raise flags in mDirty. The Get...StateObject methods then turn those
 * descriptions into cached state objects. Render states enter through SetRenderState_Internal,
 * which records the value and hands it to RouteRenderState together with the previous value.
 * Texture-stage states that Direct3D 9 moved to samplers are mirrored into the raw sampler table,
 * so both paths share one description per unit. Shader constant writes copy only changed registers
 * and count the changes per stage.
 */
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include "Core/CVodirGPU.h"
#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/Legacy/Core/TvnDirect3DObject.h"
#include "Direct3D/Legacy/Core/TvnForeignBindings.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderDeduplicator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexBuffer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DWarmer.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"
#include "Display/CVodirDisplayManager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace
{
// Packs four characters little-endian, with the first in bits 0-7 and the last in bits 24-31.
constexpr DWORD FourCC(char a, char b, char c, char d)
{
    return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}

// Codes compared against state values; kGet1 and kGet4 in a mip LOD bias leave the float bias
// unchanged.
constexpr DWORD kGet1 = FourCC('G', 'E', 'T', '1');
constexpr DWORD kGet4 = FourCC('G', 'E', 'T', '4');
constexpr DWORD kDepthBoundsCode = FourCC('N', 'V', 'D', 'B');
constexpr DWORD kAlphaToCoverage = FourCC('A', '2', 'M', '1');
constexpr DWORD kAlphaToCoverageSwitch = FourCC('A', 'T', 'O', 'C');
// Written to the point-size state, this value requests a depth resolve instead of setting a size.
constexpr DWORD kDepthResolveCode = 0x7FA05000;

// The 3D device's compare functions and stencil operations from the Direct3D values.
uint32_t Cmp(DWORD value)
{
    // Direct3D compare values 2..8 shift down by one, so D3DCMP_LESS (2) becomes 1 and
    // D3DCMP_ALWAYS (8) becomes 7. The value 1 and anything out of range give 0. Every literal 7
    // compare in this file is this ALWAYS result.
    return value >= 2 && value <= 8 ? value - 1 : 0;
}

uint32_t StencilOp(DWORD value)
{
    // Uses the same shift as Cmp. D3DSTENCILOP_KEEP (1) and out-of-range values give 0, so 0 reads
    // as keep in the stencil test below.
    return value >= 2 && value <= 8 ? value - 1 : 0;
}

float AsFloat(DWORD bits)
{
    // Reinterprets the bits with no numeric conversion, because float states such as depth bias
    // and LOD bias travel inside DWORDs.
    return std::bit_cast<float>(bits);
}

void SetIdentity(TvnMatrix& matrix)
{
    // Zeroes every element before setting the diagonal, so the result holds no leftover values.
    std::memset(&matrix, 0, sizeof(matrix));
    matrix._11 = matrix._22 = matrix._33 = matrix._44 = 1.0f;
}

Vodir3D::Address AddressMode(DWORD value)
{
    // Unlisted values, including D3DTADDRESS_WRAP, fall to Wrap.
    switch (value)
    {
    case D3DTADDRESS_MIRROR: return Vodir3D::Address::Mirror;
    case D3DTADDRESS_CLAMP: return Vodir3D::Address::Clamp;
    case D3DTADDRESS_BORDER: return Vodir3D::Address::Border;
    case D3DTADDRESS_MIRRORONCE: return Vodir3D::Address::MirrorOnce;
    default: return Vodir3D::Address::Wrap;
    }
}

Vodir3D::Filter FilterMode(DWORD value)
{
    // 0 and 1 match D3DTEXF_NONE and D3DTEXF_POINT; every larger value becomes Linear.
    if (value == 0)
        return Vodir3D::Filter::None;
    if (value == 1)
        return Vodir3D::Filter::Point;
    return Vodir3D::Filter::Linear; // linear, anisotropic, and the cubic and pyramidal filters
}

// Process-wide options that InitConfigFlags reads from the registry. A default holds whenever its
// key is absent.
struct ConfigFlags
{
    bool overlayLiterals = true;
    bool unrollLoops = false;
    bool useRenderTargetMirror = false;
};

ConfigFlags& Config()
{
    // A function-local static, so every device shares one set of flags.
    static ConfigFlags sFlags;
    return sFlags;
}
} // namespace

void TvnDirtyFlags::SetAll(uint8_t value)
{
    // Writes one value to every flag, each sampler entry included. The constructor passes 1 so all
    // state starts out marked.
    worldView = projection = vertexBlend = lighting = material = clipPlanes = fog = viewport = scissor = rasterizer =
        value;
    std::memset(samplers, value, sizeof(samplers));
    blend = alphaTest = depthStencilState = depthBinding = depthSurfaceChanged = renderTargets = value;
}

bool TvnDirtyFlags::AnySet() const
{
    // Compares the raw bytes with a default-constructed instance, so any byte that differs from
    // its default counts as set.
    TvnDirtyFlags clear;
    return std::memcmp(this, &clear, sizeof(*this)) != 0;
}

TvnDirect3DConstantState::TvnDirect3DConstantState()
{
    // Both stages start with zeroed float, integer and boolean registers at their default counts.
    // InitializeCore may later enlarge the vertex float store.
    for (unsigned stage = 0; stage < 2; ++stage)
    {
        floats[stage].assign(kFloatRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
        integers[stage].assign(kIntegerRegisters, {0, 0, 0, 0});
        booleans[stage].assign(kBooleanRegisters, FALSE);
    }
}

TvnDirect3DDevice::TvnDirect3DDevice(TvnD3DVersion version) : TvnD3DDevice(version)
{
    // World, view, projection and texture matrices all start as identity, and every stream
    // frequency starts at 1.
    for (TvnMatrix& matrix : mWorld)
        SetIdentity(matrix);
    SetIdentity(mView);
    SetIdentity(mProjection);
    for (TvnMatrix& matrix : mTextureTransforms)
        SetIdentity(matrix);
    std::fill(std::begin(mStreamFrequencies), std::end(mStreamFrequencies), 1u);
    mDirty.SetAll(1);
    // Only Direct3D 9 devices get more than one render-target slot, and InitializeCore caps
    // NumSimultaneousRTs at this count.
    mRenderTargetSlots = version == kVersionD3D9 ? kRenderTargetSlots : 1;
    InitConfigFlags();
}

TvnDirect3DDevice::~TvnDirect3DDevice()
{
    // Leaves the broadcasters before anything is freed. The internal reference on the Direct3D
    // object is dropped last, after the device resources and swap chains.
    RemoveFromBroadcasters();
    ReleaseRetainedObjects();
    mIndexBuffer = nullptr;
    mCursor.reset();
    FreeDeviceResources();
    mFixedFunctionShaders.reset();
    mWarmerClient.reset();
    mShaderDeduplicator.reset();
    DeleteImplicitSwapChain();
    ReleaseLastPresentedSwapChain();
    if (mDirect3D != nullptr)
        mDirect3D->InternalRelease();
}

void TvnDirect3DDevice::InitConfigFlags()
{
    // call_once reads the registry once per process. Later devices reuse those flags and never see
    // registry changes made after that.
    static std::once_flag sOnce;
    std::call_once(sOnce,
                   []
                   {
                       InitRegistryFlags();
                       ConfigFlags& flags = Config();
                       // When present, NeverOverlayLiterals is inverted into overlayLiterals; when
                       // absent, the default true stays.
                       if (TvnD3DConfigRegistry::Has("NeverOverlayLiterals"))
                           flags.overlayLiterals = !TvnD3DConfigRegistry::GetBoolean("NeverOverlayLiterals");
                       if (TvnD3DConfigRegistry::Has("UnrollGLSLLoops"))
                       {
                           flags.unrollLoops = TvnD3DConfigRegistry::GetBoolean("UnrollGLSLLoops");
                           // The translator is told only when the key exists; otherwise it keeps
                           // its own setting.
                           TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(flags.unrollLoops);
                       }
                       if (TvnD3DConfigRegistry::Has("EnableRenderTargetMirror"))
                           flags.useRenderTargetMirror = TvnD3DConfigRegistry::GetBoolean("EnableRenderTargetMirror");
                   });
}

bool TvnDirect3DDevice::GetConfigOverlayLiterals()
{
    return Config().overlayLiterals;
}

bool TvnDirect3DDevice::GetConfigUnrollLoops()
{
    return Config().unrollLoops;
}

bool TvnDirect3DDevice::GetConfigUseRenderTargetMirror()
{
    return Config().useRenderTargetMirror;
}

HRESULT TvnDirect3DDevice::InitializeCore(TvnDirect3DObject& direct3d, UINT adapter, D3DDEVTYPE type, HWND window,
                                          DWORD flags)
{
    // Caps are read first, so a failure returns before any member changes.
    const HRESULT result = direct3d.GetDeviceCapsBase(adapter, type, &mCaps);
    if (result < 0)
        return result;
    SetCreationParameters(adapter, type, window, flags);
    // Takes the new reference before dropping the old one. Passing the same object again adds no
    // reference.
    if (mDirect3D != &direct3d)
    {
        direct3d.InternalAddRef();
        if (mDirect3D != nullptr)
            mDirect3D->InternalRelease();
        mDirect3D = &direct3d;
    }
    // For example, caps of 4 targets on a non-Direct3D 9 device with 1 slot end at 1.
    mCaps.NumSimultaneousRTs = std::min<DWORD>(mCaps.NumSimultaneousRTs, mRenderTargetSlots);
    // These sizes bound SetClipPlane, LightEnable, GetLight and SetLight. Calling this again
    // refetches mCaps and resets every plane and light.
    mClipPlanes.assign(mCaps.MaxUserClipPlanes, {0.0f, 0.0f, 0.0f, 0.0f});
    mLightEnabled.assign(mCaps.MaxActiveLights, 0);
    mLights.assign(mCaps.MaxActiveLights, TvnLight{});
    // Software vertex processing reaches 2048 vertex float registers.
    if ((flags & D3DCREATE_MIXED_VERTEXPROCESSING) != 0)
        mConstants.floats[kVertex].resize(kSoftwareVertexFloatRegisters, {0.0f, 0.0f, 0.0f, 0.0f});
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::CreateVodir3DDevice(CVodirWindow* window, uint32_t bufferCount, bool flag)
{
    InitRegistryFlags();
    Vodir3DConfig config;
    const CVodirGPU* gpu = nullptr;
    // A runtime_error from choosing the GPU or setting the options becomes D3DERR_NOTAVAILABLE
    // before any device exists.
    try
    {
        InitVodir3DConfig(config, gpu);
        config.SetOption<K3DConfig::Core::BufferCount>(bufferCount);
        config.SetOption<K3DConfig::Core::CreationFlag>(flag);
    }
    catch (const std::runtime_error&)
    {
        // No usable 3D API: the device cannot be made.
        return D3DERR_NOTAVAILABLE;
    }
    // A null device also yields D3DERR_NOTAVAILABLE; the device is stored only on success.
    std::unique_ptr<Vodir3DDevice> device = Vodir3DDevice::Create(*gpu, window, 0, 0, 0, 0, config);
    if (!device)
        return D3DERR_NOTAVAILABLE;
    SetVodir3DDevice(std::move(device));
    Vodir3DDevice* created = GetVodir3DDevice();
    // The winding follows the created device's coordinate system, so it can only be set once the
    // device exists.
    mRasterizerDesc.frontCounterClockwise = created->GetCoordinateSystem() == 0 ? 1 : 0;
    const auto& limits = created->GetCapLimits();
    // Lowers the count set by InitializeCore, and a negative limit counts as 0. For example, caps
    // 4 with limit 8 keep 4, and limit -1 gives 0. Running InitializeCore afterwards would refetch
    // caps and lose this limit.
    mCaps.NumSimultaneousRTs = std::min<DWORD>(mCaps.NumSimultaneousRTs, DWORD(std::max(0, limits[0])));
    // Display configuration changes update the 3D device.
    if (CVodirDisplayManager* displays = CVodirDisplayManager::Get())
        displays->AddListener(this);
    return D3D_OK;
}

// Render states --------------------------------------------------------------------------------------------

HRESULT TvnDirect3DDevice::SetRenderState_Internal(DWORD state, DWORD value, bool)
{
    // The value is stored before routing, so GetRenderState returns it even when RouteRenderState
    // reports an error.
    if (state >= kStateCount)
        return D3DERR_INVALIDCALL;
    const DWORD previous = mRenderStates[state];
    mRenderStates[state] = value;
    return RouteRenderState(state, value, previous);
}

HRESULT TvnDirect3DDevice::RouteRenderState(DWORD state, DWORD value, DWORD previous)
{
    // Most groups act only on a change. Cases 46, 60, 153, 154 and 181 test the value themselves.
    const bool changed = value != previous;
    switch (state)
    {
    // Depth states (7, 14, 23), stencil states (52-59), adaptive-tessellation states 180, 182 and
    // 183, and the two-sided stencil states (185-189) rebuild the depth-stencil description.
    case 7: case 14: case 23: case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59:
    case 180: case 182: case 183: case 185: case 186: case 187: case 188: case 189:
        if (changed)
            SetDepthStencilRenderState(state);
        return D3D_OK;
    // Rasterizer states, including 2, 40 and 47, which SetRasterizerRenderState reads only on
    // older versions.
    case 2: case 8: case 22: case 40: case 47: case 161: case 162: case 174: case 175: case 176: case 195:
        if (changed)
            SetRasterizerRenderState(state);
        return D3D_OK;
    // Alpha test enable, reference and function only raise a flag.
    case 15: case 24: case 25:
        if (changed)
            mDirty.alphaTest = 1;
        return D3D_OK;
    // These are the states TvnBuildBlendDesc reads: factors, operations, enables, write masks and
    // the blend factor.
    case 19: case 20: case 27: case 168: case 171: case 190: case 191: case 192: case 193:
    case 206: case 207: case 208: case 209:
        if (changed)
            mDirty.blend = 1;
        return D3D_OK;
    // The fog states are rebuilt later from the table, so here they only mark fog.
    case 28: case 34: case 35: case 36: case 37: case 38: case 48: case 140:
        if (changed)
            mDirty.fog = 1;
        return D3D_OK;
    case 137: case 139: case 142: case 143:
        if (changed)
            mDirty.lighting = 1;
        return D3D_OK;
    case 141: case 145: case 146: case 147: case 148:
        if (changed)
            mDirty.material = 1;
        return D3D_OK;
    // The vertex-blend state changes both the world-view matrices and the blending setup.
    case 151:
        if (changed)
        {
            mDirty.worldView = 1;
            mDirty.vertexBlend = 1;
        }
        return D3D_OK;
    case 152:
        if (changed)
            mDirty.clipPlanes = 1;
        return D3D_OK;
    case 194:
        if (changed)
            mDirty.renderTargets = 1; // sRGB writing changes the render-target views
        return D3D_OK;
    case 46:
    {
        // The Direct3D 7 mip LOD bias is pixel sampler 0's.
        DWORD* raw = mRawSamplerStates[0];
        // Only a change reaches the sampler. The raw sampler entry receives the value too, so
        // GetSamplerState(0, MIPMAPLODBIAS) returns it.
        if (raw[D3DSAMP_MIPMAPLODBIAS] != value)
        {
            raw[D3DSAMP_MIPMAPLODBIAS] = value;
            MarkSamplerDirty(kTvnStagePixel, 0);
            RecomputeAnisotropy(kTvnStagePixel, 0, raw);
            // kGet1 and kGet4 are stored raw but keep the previous float bias.
            if (value != kGet1 && value != kGet4)
                mSamplerDescs[kTvnStagePixel][0].mipLODBias = AsFloat(value);
        }
        return D3D_OK;
    }
    case 60:
    {
        // Multiplied by the single-precision reciprocal of 255, not divided, so results match to the last bit.
        const float reciprocal = std::bit_cast<float>(0x3B808081u);
        // Unpacked as ARGB like the blend factor, and recomputed on every call whether or not the
        // value changed.
        mTextureFactor[0] = float((value >> 16) & 0xFF) * reciprocal;
        mTextureFactor[1] = float((value >> 8) & 0xFF) * reciprocal;
        mTextureFactor[2] = float(value & 0xFF) * reciprocal;
        mTextureFactor[3] = float((value >> 24) & 0xFF) * reciprocal;
        return D3D_OK;
    }
    case 153:
        // Allowed only on devices created with mixed vertex processing; otherwise the call fails,
        // although the table already holds the value.
        if ((mBehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) == 0)
            return D3DERR_INVALIDCALL;
        mSoftwareVertexProcessing = value != 0;
        return D3D_OK;
    case 154:
        if (value == kDepthResolveCode)
        {
            // A request, not a size: the point size stays.
            mRenderStates[state] = previous;
            return ResolveDepthIntoSamplerTexture();
        }
        // On a change, the alpha-to-coverage code or the same code with bit 24 cleared marks blend
        // dirty; any other point size does nothing more.
        if (changed && (value == kAlphaToCoverage || value == (kAlphaToCoverage & ~0x01000000u)))
            mDirty.blend = 1;
        return D3D_OK;
    case 181:
        // These two values mark blend dirty on every write, whether or not the value changed.
        if (value == kAlphaToCoverageSwitch || value == 0)
            mDirty.blend = 1;
        return D3D_OK;
    // These states are accepted and stored with no further effect.
    case 4: case 9: case 10: case 16: case 26: case 29: case 30: case 33: case 41:
    case 128: case 129: case 130: case 131: case 132: case 133: case 134: case 135: case 136: case 138:
    case 155: case 156: case 157: case 158: case 159: case 160: case 163: case 165: case 166: case 167:
    case 170: case 172: case 173: case 178: case 179: case 184:
    case 198: case 199: case 200: case 201: case 202: case 203: case 204: case 205:
        return D3D_OK;
    // Any other state number is still stored but is reported as conflicting.
    default:
        return D3DERR_CONFLICTINGRENDERSTATE;
    }
}

void TvnDirect3DDevice::SetDepthStencilRenderState(DWORD state)
{
    // Every call marks the state dirty, including the stencil reference, which then returns early.
    mDirty.depthStencilState = 1;
    const DWORD* rs = mRenderStates;
    Vodir3DDepthStencilDesc& desc = mDepthStencilDesc;
    if (state == 7 || state == 14 || state == 23)
    {
        mDirty.depthBinding = 1;
        desc.depthEnable = rs[D3DRS_ZENABLE] == D3DZB_TRUE ? 1 : 0; // w-buffering counts as off
        // With depth off, writes are off and the compare is 7 (always), so the description does
        // not carry stale ZWRITEENABLE or ZFUNC values.
        if (desc.depthEnable != 0)
        {
            desc.depthWriteEnable = rs[D3DRS_ZWRITEENABLE] != 0 ? 1 : 0;
            desc.depthCompare = Cmp(rs[D3DRS_ZFUNC]);
        }
        else
        {
            desc.depthWriteEnable = 0;
            desc.depthCompare = 7;
        }
        return;
    }
    // Depth bounds are on only when ADAPTIVETESS_X holds the depth-bounds code. Z and W then carry
    // the bounds as float bits; otherwise the range resets to 0..1. This path does not mark the
    // depth binding.
    if (state == 180 || state == 182 || state == 183)
    {
        desc.depthBoundsEnable = rs[D3DRS_ADAPTIVETESS_X] == kDepthBoundsCode ? 1 : 0;
        if (desc.depthBoundsEnable != 0)
        {
            mDepthBounds[0] = AsFloat(rs[D3DRS_ADAPTIVETESS_Z]);
            mDepthBounds[1] = AsFloat(rs[D3DRS_ADAPTIVETESS_W]);
        }
        else
        {
            mDepthBounds[0] = 0.0f;
            mDepthBounds[1] = 1.0f;
        }
        return;
    }
    if (state == D3DRS_STENCILREF)
        return; // the reference travels with the binding

    // Every other routed state rebuilds both stencil faces from the current table.
    mDirty.depthBinding = 1;
    desc.stencilEnable = rs[D3DRS_STENCILENABLE] != 0 ? 1 : 0;
    Vodir3DStencilFaceDesc& front = desc.frontFace;
    Vodir3DStencilFaceDesc& back = desc.backFace;
    if (desc.stencilEnable != 0)
    {
        front.stencilFailOp = StencilOp(rs[D3DRS_STENCILFAIL]);
        front.depthStencilPassOp = StencilOp(rs[D3DRS_STENCILPASS]);
        front.depthFailOp = StencilOp(rs[D3DRS_STENCILZFAIL]);
        front.stencilCompare = Cmp(rs[D3DRS_STENCILFUNC]);
        // Without two-sided mode, the back face copies the front.
        if (rs[D3DRS_TWOSIDEDSTENCILMODE] != 0)
        {
            back.stencilFailOp = StencilOp(rs[D3DRS_CCW_STENCILFAIL]);
            back.depthStencilPassOp = StencilOp(rs[D3DRS_CCW_STENCILPASS]);
            back.depthFailOp = StencilOp(rs[D3DRS_CCW_STENCILZFAIL]);
            back.stencilCompare = Cmp(rs[D3DRS_CCW_STENCILFUNC]);
        }
        else
        {
            back.stencilFailOp = front.stencilFailOp;
            back.depthStencilPassOp = front.depthStencilPassOp;
            back.depthFailOp = front.depthFailOp;
            back.stencilCompare = front.stencilCompare;
        }
        // Tests pass and depth-fail operations against keep (0) and both compares against always.
        // For example, all keep with D3DCMP_ALWAYS gives false, which turns stencil off below.
        const bool hasEffect = front.depthStencilPassOp != 0 || front.depthFailOp != 0 ||
                               back.depthStencilPassOp != 0 || back.depthFailOp != 0 ||
                               rs[D3DRS_STENCILFUNC] != D3DCMP_ALWAYS || back.stencilCompare != 7;
        if (hasEffect)
        {
            front.readMask = back.readMask = rs[D3DRS_STENCILMASK];
            front.writeMask = back.writeMask = rs[D3DRS_STENCILWRITEMASK];
        }
        else
        {
            // Always passing and keeping: the stencil has no effect.
            desc.stencilEnable = 0;
            // The masks are forced to all ones, so every no-effect setup produces the same
            // description.
            front.readMask = back.readMask = front.writeMask = back.writeMask = 0xFFFFFFFF;
        }
    }
    else
    {
        // Disabled faces take keep, always and full masks, the same values as the no-effect case.
        for (Vodir3DStencilFaceDesc* face : {&front, &back})
        {
            face->stencilFailOp = face->depthStencilPassOp = face->depthFailOp = 0;
            face->stencilCompare = 7;
            face->readMask = face->writeMask = 0xFFFFFFFF;
        }
    }
}

void TvnDirect3DDevice::SetRasterizerRenderState(DWORD state)
{
    // Marks dirty for any routed state, including ones the switch ignores.
    mDirty.rasterizer = 1;
    const DWORD value = mRenderStates[state];
    const TvnD3DVersion version = GetVersion();
    Vodir3DRasterizerDesc& desc = mRasterizerDesc;
    switch (state)
    {
    case D3DRS_FILLMODE:
        // Fill modes 1..3 (point, wireframe, solid) and cull modes 1..3 (none, clockwise,
        // counter-clockwise) shift to 0..2. Other values leave the field unchanged.
        if (value >= 1 && value <= 3)
            desc.fillMode = Vodir3D::FillMode(value - 1);
        break;
    case D3DRS_CULLMODE:
        if (value >= 1 && value <= 3)
            desc.cullMode = value - 1;
        break;
    case D3DRS_SCISSORTESTENABLE:
        desc.scissorEnable = value != 0 ? 1 : 0;
        break;
    // State 2 sets multisampling only on Direct3D 7, and Direct3D 7 ignores MULTISAMPLEANTIALIAS.
    // The same split applies to states 40 and 47 on the following lines.
    case 2:
        if (version == kVersionD3D7)
            desc.multisampleEnable = value != 0 ? 1 : 0;
        break;
    case D3DRS_MULTISAMPLEANTIALIAS:
        if (version != kVersionD3D7)
            desc.multisampleEnable = value != 0 ? 1 : 0;
        break;
    case 40:
        if (version != kVersionD3D9)
            desc.antialiasedLineEnable = value != 0 ? 1 : 0;
        break;
    case D3DRS_ANTIALIASEDLINEENABLE:
        if (version == kVersionD3D9)
            desc.antialiasedLineEnable = value != 0 ? 1 : 0;
        break;
    case 47:
        if (version != kVersionD3D9)
        {
            // Maps 0, 1 and 2 to biases 0, -0.5 and -1, and every value from 3 up to -1.5. The
            // same bias feeds both the constant and the slope-scaled field.
            const float bias = value == 0 ? 0.0f : value == 1 ? -0.5f : value == 2 ? -1.0f : -1.5f;
            desc.depthBias = bias;
            desc.slopeScaledDepthBias = bias;
        }
        break;
    case D3DRS_DEPTHBIAS:
        // Direct3D 9 passes both biases as float bits.
        if (version == kVersionD3D9)
            desc.depthBias = AsFloat(value);
        break;
    case D3DRS_SLOPESCALEDEPTHBIAS:
        if (version == kVersionD3D9)
            desc.slopeScaledDepthBias = AsFloat(value);
        break;
    default: // MULTISAMPLEMASK only marks the rasterizer
        break;
    }
}

HRESULT TvnDirect3DDevice::GetRenderState(DWORD state, DWORD* value) const
{
    if (value == nullptr || state >= kStateCount)
        return D3DERR_INVALIDCALL;
    *value = mRenderStates[state];
    return D3D_OK;
}

// Texture-stage and sampler states ---------------------------------------------------------------------------

HRESULT TvnDirect3DDevice::SetTextureStageState(DWORD stage, DWORD state, DWORD value)
{
    // An invalid stage or state fails before anything is stored. A stored state above 32, equal to
    // 0, or within 29..31 still returns E_INVALIDARG.
    if (stage >= kTextureStages || state >= kStateCount)
        return D3DERR_INVALIDCALL;
    mTextureStageStates[stage][state] = value;
    if (state > 32 || state == 0 || (state >= 29 && state <= 31))
        return E_INVALIDARG;
    // Addressing, border, filter, LOD and anisotropy states (12-21 and 25) also move into the
    // pixel sampler of the same unit.
    if ((state >= 12 && state <= 21) || state == 25)
        SyncTextureStateToSamplerState(stage, state, value);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetTextureStageState(DWORD stage, DWORD state, DWORD* value) const
{
    if (value == nullptr || stage >= kTextureStages || state >= kStateCount)
        return D3DERR_INVALIDCALL;
    *value = mTextureStageStates[stage][state];
    return D3D_OK;
}

void TvnDirect3DDevice::GetPipelineStageAndUnit(DWORD sampler, TvnLegacyPipelineStage& stage, unsigned& unit)
{
    // Samplers 0..15 are pixel units, the four vertex samplers map to vertex units 0..3, and the
    // displacement-map sampler gets its own stage. Anything else falls back to pixel unit 0. For
    // example, D3DVERTEXTEXTURESAMPLER2 gives vertex unit 2.
    if (sampler <= 15)
    {
        stage = kTvnStagePixel;
        unit = sampler;
    }
    else if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
    {
        stage = kTvnStageVertex;
        unit = sampler - D3DVERTEXTEXTURESAMPLER0;
    }
    else if (sampler == D3DDMAPSAMPLER)
    {
        stage = kTvnStageDisplacementMap;
        unit = 0;
    }
    else
    {
        stage = kTvnStagePixel;
        unit = 0;
    }
}

int TvnDirect3DDevice::SamplerRow(DWORD sampler)
{
    // Rows 0..15 hold pixel samplers and rows 16..19 vertex samplers. For example,
    // D3DVERTEXTEXTURESAMPLER1 gives row 17. The displacement-map sampler and all other numbers
    // give -1, so SetSamplerState and GetSamplerState reject them.
    if (sampler <= 15)
        return int(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return int(16 + sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}

void TvnDirect3DDevice::RecomputeAnisotropy(TvnLegacyPipelineStage stage, unsigned unit, const DWORD* raw)
{
    // Anisotropy applies only when the magnification or minification filter is anisotropic;
    // otherwise it is 1. For example, an anisotropic minification filter with MAXANISOTROPY 8
    // gives 8.0.
    const bool anisotropic =
        raw[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC || raw[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC;
    mSamplerDescs[stage][unit].maxAnisotropy = anisotropic ? float(raw[D3DSAMP_MAXANISOTROPY]) : 1.0f;
}

void TvnDirect3DDevice::UpdateSamplerDesc(TvnLegacyPipelineStage stage, unsigned unit, const DWORD* raw, DWORD state,
                                          DWORD value)
{
    // Translates one changed raw state into the description. MAXMIPLEVEL becomes minLOD as a
    // float, so 2 becomes 2.0.
    Vodir3DSamplerDesc& desc = mSamplerDescs[stage][unit];
    switch (state)
    {
    case D3DSAMP_ADDRESSU: desc.addressU = AddressMode(value); break;
    case D3DSAMP_ADDRESSV: desc.addressV = AddressMode(value); break;
    case D3DSAMP_ADDRESSW: desc.addressW = AddressMode(value); break;
    case D3DSAMP_BORDERCOLOR: ConvertTvnARGB(value, desc.borderColor); break;
    case D3DSAMP_MAGFILTER: desc.magFilter = FilterMode(value); break;
    case D3DSAMP_MINFILTER: desc.minFilter = FilterMode(value); break;
    case D3DSAMP_MIPFILTER: desc.mipFilter = FilterMode(value); break;
    case D3DSAMP_MIPMAPLODBIAS:
        if (value != kGet1 && value != kGet4)
            desc.mipLODBias = AsFloat(value);
        break;
    case D3DSAMP_MAXMIPLEVEL: desc.minLOD = float(value); break;
    case D3DSAMP_SRGBTEXTURE: desc.srgbTexture = value != 0 ? 1 : 0; break;
    default: break; // MAXANISOTROPY, ELEMENTINDEX, DMAPOFFSET: the raw value only
    }
    // Recomputed after every update because either filter or MAXANISOTROPY can change the result.
    RecomputeAnisotropy(stage, unit, raw);
}

HRESULT TvnDirect3DDevice::SetSamplerState(DWORD sampler, DWORD state, DWORD value)
{
    // An unchanged value returns D3D_OK at once and marks nothing. A changed value outside 1..13
    // is stored and translated but returns E_INVALIDARG.
    const int row = SamplerRow(sampler);
    if (row < 0 || state >= kStateCount)
        return D3DERR_INVALIDCALL;
    DWORD* raw = mRawSamplerStates[row];
    if (raw[state] == value)
        return D3D_OK;
    raw[state] = value;
    TvnLegacyPipelineStage stage;
    unsigned unit;
    GetPipelineStageAndUnit(sampler, stage, unit);
    MarkSamplerDirty(stage, unit);
    UpdateSamplerDesc(stage, unit, raw, state, value);
    return state >= 1 && state <= 13 ? D3D_OK : E_INVALIDARG;
}

HRESULT TvnDirect3DDevice::GetSamplerState(DWORD sampler, DWORD state, DWORD* value) const
{
    const int row = SamplerRow(sampler);
    if (value == nullptr || row < 0 || state >= kStateCount)
        return D3DERR_INVALIDCALL;
    *value = mRawSamplerStates[row][state];
    return D3D_OK;
}

void TvnDirect3DDevice::SyncRawSampler(unsigned unit, DWORD samplerState, DWORD value)
{
    // Works like SetSamplerState for a pixel unit, with the same no-change shortcut. Callers pass
    // a texture stage already checked against kTextureStages.
    DWORD* raw = mRawSamplerStates[unit];
    if (raw[samplerState] == value)
        return;
    raw[samplerState] = value;
    MarkSamplerDirty(kTvnStagePixel, unit);
    UpdateSamplerDesc(kTvnStagePixel, unit, raw, samplerState, value);
}

void TvnDirect3DDevice::SyncTextureStateToSamplerState(DWORD stage, DWORD state, DWORD value)
{
    const unsigned unit = stage;
    // Direct3D 7 filter values differ, so they are converted before they reach the raw sampler
    // table.
    const bool d3d7 = GetVersion() == kVersionD3D7;
    switch (state)
    {
    case 12: // the Direct3D 7 address of both directions
        SyncRawSampler(unit, D3DSAMP_ADDRESSU, value);
        SyncRawSampler(unit, D3DSAMP_ADDRESSV, value);
        break;
    case 13: SyncRawSampler(unit, D3DSAMP_ADDRESSU, value); break;
    case 14: SyncRawSampler(unit, D3DSAMP_ADDRESSV, value); break;
    case 25: SyncRawSampler(unit, D3DSAMP_ADDRESSW, value); break;
    case 15: SyncRawSampler(unit, D3DSAMP_BORDERCOLOR, value); break;
    case 19: SyncRawSampler(unit, D3DSAMP_MIPMAPLODBIAS, value); break;
    case 20: SyncRawSampler(unit, D3DSAMP_MAXMIPLEVEL, value); break;
    case 21: SyncRawSampler(unit, D3DSAMP_MAXANISOTROPY, value); break;
    case 16: // MAGFILTER
    {
        DWORD filter = value;
        if (d3d7)
        {
            // Direct3D 7 magnification filters 1..5 map through this table, and 0 or larger values
            // give 0. For example, 3 becomes 4 and 5 becomes 3.
            static constexpr DWORD kMag[] = {0, 1, 2, 4, 5, 3};
            filter = value >= 1 && value <= 5 ? kMag[value] : 0;
        }
        SyncRawSampler(unit, D3DSAMP_MAGFILTER, filter);
        break;
    }
    case 17: // MINFILTER
        // For Direct3D 7, minification values 1..3 pass through and others become 0, while mip
        // values 1..3 drop by one. Other versions pass values unchanged.
        SyncRawSampler(unit, D3DSAMP_MINFILTER, d3d7 ? (value >= 1 && value <= 3 ? value : 0) : value);
        break;
    case 18: // MIPFILTER
        SyncRawSampler(unit, D3DSAMP_MIPFILTER, d3d7 ? (value >= 1 && value <= 3 ? value - 1 : 0) : value);
        break;
    default:
        break;
    }
}

// Transforms, viewport, scissor, clip planes, lights, material ---------------------------------------------

HRESULT TvnDirect3DDevice::SetTransform(DWORD transform, const TvnMatrix* matrix)
{
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    const bool d3d7 = GetVersion() == kVersionD3D7;
    // The world matrix is 256 on all versions and also 1 on Direct3D 7. Extra world matrices
    // 257..259, or 4..6 on Direct3D 7, land in mWorld[1..3]. For example, both 258 and 5 land in
    // mWorld[2].
    if (transform == 256 || (d3d7 && transform == 1))
    {
        mWorld[0] = *matrix;
        mDirty.worldView = 1;
    }
    else if ((transform >= 257 && transform <= 259) || (d3d7 && transform >= 4 && transform <= 6))
    {
        mWorld[transform >= 257 ? transform - 256 : transform - 3] = *matrix;
        mDirty.worldView = 1;
        mDirty.vertexBlend = 1;
    }
    else if (transform == D3DTS_VIEW)
    {
        mView = *matrix;
        mDirty.worldView = 1;
        mDirty.vertexBlend = 1;
    }
    else if (transform == D3DTS_PROJECTION)
    {
        mProjection = *matrix;
        mDirty.projection = 1;
    }
    else if (transform >= D3DTS_TEXTURE0 && transform <= D3DTS_TEXTURE7)
    {
        mTextureTransforms[transform - D3DTS_TEXTURE0] = *matrix;
    }
    // Unknown transform numbers are ignored yet return D3D_OK, while GetTransform rejects them.
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetTransform(DWORD transform, TvnMatrix* matrix) const
{
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    const bool d3d7 = GetVersion() == kVersionD3D7;
    if (transform == 256 || (d3d7 && transform == 1))
        *matrix = mWorld[0];
    else if (transform >= 257 && transform <= 259)
        *matrix = mWorld[transform - 256];
    else if (d3d7 && transform >= 4 && transform <= 6)
        *matrix = mWorld[transform - 3];
    else if (transform == D3DTS_VIEW)
        *matrix = mView;
    else if (transform == D3DTS_PROJECTION)
        *matrix = mProjection;
    else if (transform >= D3DTS_TEXTURE0 && transform <= D3DTS_TEXTURE7)
        *matrix = mTextureTransforms[transform - D3DTS_TEXTURE0];
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::SetViewport(const TvnViewPort* viewport)
{
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    const TvnViewPort& v = *viewport;
    // Compares field by field, so only a real change marks the viewport.
    if (v.X != mViewport.X || v.Y != mViewport.Y || v.Width != mViewport.Width || v.Height != mViewport.Height ||
        v.MinZ != mViewport.MinZ || v.MaxZ != mViewport.MaxZ)
    {
        mViewport = v;
        mDirty.viewport = 1;
    }
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetViewport(TvnViewPort* viewport) const
{
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    *viewport = mViewport;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::SetScissorRect(const RECT* rect)
{
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    // Byte comparison of the RECT; an identical rectangle leaves scissor clean.
    if (std::memcmp(rect, &mScissor, sizeof(RECT)) != 0)
    {
        mScissor = *rect;
        mDirty.scissor = 1;
    }
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetScissorRect(RECT* rect) const
{
    if (rect == nullptr)
        return D3DERR_INVALIDCALL;
    *rect = mScissor;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::SetClipPlane(DWORD index, const float* plane)
{
    // The index is bounded by the MaxUserClipPlanes value sized in InitializeCore, and exactly
    // four floats are read from plane.
    if (plane == nullptr || index >= mClipPlanes.size())
        return D3DERR_INVALIDCALL;
    std::copy(plane, plane + 4, mClipPlanes[index].begin());
    mDirty.clipPlanes = 1;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetClipPlane(DWORD index, float* plane) const
{
    if (plane == nullptr || index >= mClipPlanes.size())
        return D3DERR_INVALIDCALL;
    std::copy(mClipPlanes[index].begin(), mClipPlanes[index].end(), plane);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::LightEnable(DWORD index, BOOL enable)
{
    // Out-of-range indices return E_INVALIDARG rather than D3DERR_INVALIDCALL. The flag is
    // normalised to 0 or 1, and lighting is marked even when nothing changed.
    if (index >= mLightEnabled.size())
        return E_INVALIDARG;
    mLightEnabled[index] = enable != 0 ? 1 : 0;
    mDirty.lighting = 1;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetLightEnable(DWORD index, BOOL* enable) const
{
    if (enable == nullptr || index >= mLightEnabled.size())
        return E_INVALIDARG;
    *enable = mLightEnabled[index];
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::SetLight(DWORD index, const TvnLight* light)
{
    if (light == nullptr)
        return D3DERR_INVALIDCALL;
    if (index >= mLights.size())
        return E_INVALIDARG;
    // Copies only when the bytes differ.
    if (std::memcmp(&mLights[index], light, sizeof(TvnLight)) != 0)
        mLights[index] = *light;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetLight(DWORD index, TvnLight* light) const
{
    if (light == nullptr)
        return D3DERR_INVALIDCALL;
    if (index >= mLights.size())
        return E_INVALIDARG;
    *light = mLights[index];
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::SetMaterial(const TvnMaterial* material)
{
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    // Marks the material dirty on every call, changed or not.
    mMaterial = *material;
    mDirty.material = 1;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetMaterial(TvnMaterial* material) const
{
    if (material == nullptr)
        return D3DERR_INVALIDCALL;
    *material = mMaterial;
    return D3D_OK;
}

// Streams -------------------------------------------------------------------------------------------------

void TvnDirect3DDevice::SetVertexBufferForStream(UINT stream, TvnDirect3DVertexBuffer* buffer, UINT stride,
                                                 UINT offset)
{
    // Out-of-range streams are ignored without an error.
    if (stream >= kStreamCount)
        return;
    TvnBindSlot(*this, mStreams[stream].buffer, buffer);
    mStreams[stream].stride = stride;
    mStreams[stream].offset = offset;
}

TvnDirect3DVertexBuffer* TvnDirect3DDevice::GetVertexBufferFromStream(UINT stream) const
{
    // An out-of-range stream reads as no buffer, with stride 0 and offset 0.
    return stream < kStreamCount ? mStreams[stream].buffer : nullptr;
}

UINT TvnDirect3DDevice::GetVertexStrideFromStream(UINT stream) const
{
    return stream < kStreamCount ? mStreams[stream].stride : 0;
}

UINT TvnDirect3DDevice::GetVertexOffsetFromStream(UINT stream) const
{
    return stream < kStreamCount ? mStreams[stream].offset : 0;
}

HRESULT TvnDirect3DDevice::SetStreamSourceFreq(UINT stream, UINT setting)
{
    if (stream >= kStreamCount)
        return D3DERR_INVALIDCALL;
    // The setting is stored without validation.
    mStreamFrequencies[stream] = setting;
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetStreamSourceFreq(UINT stream, UINT* setting) const
{
    if (setting == nullptr || stream >= kStreamCount)
        return D3DERR_INVALIDCALL;
    *setting = mStreamFrequencies[stream];
    return D3D_OK;
}

void TvnDirect3DDevice::VertexBufferIsBeingDestroyed(const TvnDirect3DVertexBuffer* buffer)
{
    // Resetting the whole Stream also clears stride and offset. A buffer bound on several streams
    // is cleared from each of them.
    for (Stream& stream : mStreams)
        if (stream.buffer == buffer)
            stream = Stream{};
}

void TvnDirect3DDevice::ForeignVertexBufferIsBeingDestroyed(const TvnDirect3DVertexBuffer* buffer)
{
    // As for a texture (ForeignTextureIsBeingDestroyed).
    StSlotLock lock(*this);
    // Runs under the slot lock, which is held until return.
    VertexBufferIsBeingDestroyed(buffer);
}

void TvnDirect3DDevice::IndexBufferIsBeingDestroyed(const TvnDirect3DIndexBuffer* buffer)
{
    if (mIndexBuffer == buffer)
        mIndexBuffer = nullptr;
}

void TvnDirect3DDevice::ShaderIsBeingDestroyed(const TvnDirect3DShader* shader)
{
    if (shader == nullptr)
        return;
    // Compared through the base type; either or both bindings may match. Only a matching binding
    // becomes null, while the declaration and the other shader stay bound.
    const bool vertex = static_cast<const TvnDirect3DShader*>(mVertexShader) == shader;
    const bool pixel = static_cast<const TvnDirect3DShader*>(mPixelShader) == shader;
    if (vertex || pixel)
        SetDrawBindings(mDeclaration, vertex ? nullptr : mVertexShader, pixel ? nullptr : mPixelShader);
}

void TvnDirect3DDevice::VertexDeclarationIsBeingDestroyed(const TvnDirect3DVertexDeclaration* declaration)
{
    // Clears the declaration but keeps both shaders bound.
    if (declaration != nullptr && mDeclaration == declaration)
        SetDrawBindings(nullptr, mVertexShader, mPixelShader);
}

// Shader constants -------------------------------------------------------------------------------------------

namespace
{
// Whether [start, start + count) lies within `registers`, without overflow.
bool InRange(UINT start, UINT count, size_t registers)
{
    // Written as a subtraction so start + count cannot wrap. With 256 registers, start 255 and
    // count 1 pass, start 255 and count 2 fail, and start 0xFFFFFFFF fails at once.
    return start <= registers && count <= registers - start;
}
} // namespace

HRESULT TvnDirect3DDevice::SetShaderConstantF(Stage stage, UINT start, const float* data, UINT count)
{
    // A zero count succeeds before data is checked, so a null pointer is accepted in that case.
    if (count == 0)
        return D3D_OK;
    auto& store = mConstants.floats[stage];
    if (data == nullptr || !InRange(start, count, store.size()))
        return D3DERR_INVALIDCALL;
    // Compares one four-float register by value. Because of float comparison, 0.0 equals -0.0 and
    // a NaN never matches, so NaN registers are always copied.
    auto equal = [&](UINT i)
    {
        const float* in = data + size_t(i) * 4;
        const auto& reg = store[start + i];
        return reg[0] == in[0] && reg[1] == in[1] && reg[2] == in[2] && reg[3] == in[3];
    };
    // Trims equal registers from both ends and copies only the span between them. For example,
    // with four registers where 0 and 3 match, first is 1 and last is 3, so two registers are
    // copied and the change count rises once.
    UINT first = 0;
    while (first < count && equal(first))
        ++first;
    UINT last = count;
    while (last > first && equal(last - 1))
        --last;
    if (first < last)
    {
        std::memcpy(store[start + first].data(), data + size_t(first) * 4, size_t(last - first) * 4 * sizeof(float));
        ++mConstants.changes[stage];
    }
    // The high-water mark grows even when nothing changed, and InRange keeps start + count within
    // the store.
    mFloatHighWater[stage] = std::max(mFloatHighWater[stage], start + count);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::SetShaderConstantI(Stage stage, UINT start, const int* data, UINT count)
{
    if (count == 0)
        return D3D_OK;
    auto& store = mConstants.integers[stage];
    if (data == nullptr || !InRange(start, count, store.size()))
        return D3DERR_INVALIDCALL;
    const size_t bytes = size_t(count) * 4 * sizeof(int32_t);
    // Integers and booleans compare the whole range at once without trimming, and the change count
    // rises once for any difference.
    if (std::memcmp(store[start].data(), data, bytes) != 0)
    {
        std::memcpy(store[start].data(), data, bytes);
        ++mConstants.changes[stage];
    }
    mIntegerHighWater[stage] = std::max(mIntegerHighWater[stage], start + count);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::SetShaderConstantB(Stage stage, UINT start, const BOOL* data, UINT count)
{
    if (count == 0)
        return D3D_OK;
    auto& store = mConstants.booleans[stage];
    if (data == nullptr || !InRange(start, count, store.size()))
        return D3DERR_INVALIDCALL;
    const size_t bytes = size_t(count) * sizeof(BOOL);
    if (std::memcmp(&store[start], data, bytes) != 0)
    {
        std::memcpy(&store[start], data, bytes);
        ++mConstants.changes[stage];
    }
    mBooleanHighWater[stage] = std::max(mBooleanHighWater[stage], start + count);
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetShaderConstantF(Stage stage, UINT start, float* data, UINT count) const
{
    if (count == 0)
        return D3D_OK;
    const auto& store = mConstants.floats[stage];
    if (data == nullptr || !InRange(start, count, store.size()))
        return D3DERR_INVALIDCALL;
    // Reads back the registers as stored, including ones never set, which are still zero from the
    // constructor.
    std::memcpy(data, store[start].data(), size_t(count) * 4 * sizeof(float));
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetShaderConstantI(Stage stage, UINT start, int* data, UINT count) const
{
    if (count == 0)
        return D3D_OK;
    const auto& store = mConstants.integers[stage];
    if (data == nullptr || !InRange(start, count, store.size()))
        return D3DERR_INVALIDCALL;
    std::memcpy(data, store[start].data(), size_t(count) * 4 * sizeof(int32_t));
    return D3D_OK;
}

HRESULT TvnDirect3DDevice::GetShaderConstantB(Stage stage, UINT start, BOOL* data, UINT count) const
{
    if (count == 0)
        return D3D_OK;
    const auto& store = mConstants.booleans[stage];
    if (data == nullptr || !InRange(start, count, store.size()))
        return D3DERR_INVALIDCALL;
    std::memcpy(data, &store[start], size_t(count) * sizeof(BOOL));
    return D3D_OK;
}

void TvnDirect3DDevice::ConvertTvnARGB(D3DCOLOR color, float (&out)[4])
{
    // Divides by 255.0f per channel rather than multiplying by the reciprocal used for the texture
    // and blend factors. The channel order is ARGB, as in case 60.
    out[0] = float((color >> 16) & 0xFF) / 255.0f;
    out[1] = float((color >> 8) & 0xFF) / 255.0f;
    out[2] = float(color & 0xFF) / 255.0f;
    out[3] = float((color >> 24) & 0xFF) / 255.0f;
}

// State objects ----------------------------------------------------------------------------------------------

Vodir3DDepthStencilState* TvnDirect3DDevice::GetDepthStencilStateObject()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return nullptr;
    // Each cache is looked up with the current description, and the lambda creates objects through
    // the current 3D device. Without a device the result is null and nothing is cached.
    return mDepthStencilStates.FindOrCreate(mDepthStencilDesc, [device](const Vodir3DDepthStencilDesc& desc)
                                            { return device->CreateDepthStencilState(desc); });
}

Vodir3DRasterizerState* TvnDirect3DDevice::GetRasterizerStateObject()
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return nullptr;
    return mRasterizerStates.FindOrCreate(mRasterizerDesc, [device](const Vodir3DRasterizerDesc& desc)
                                          { return device->CreateRasterizerState(desc); });
}

Vodir3DSamplerState* TvnDirect3DDevice::GetSamplerStateObject(TvnLegacyPipelineStage stage, unsigned unit)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    // A stage beyond the displacement map, or a unit of 16 or more, returns null.
    if (device == nullptr || stage > kTvnStageDisplacementMap || unit >= 16)
        return nullptr;
    return mSamplerStates.FindOrCreate(mSamplerDescs[stage][unit], [device](const Vodir3DSamplerDesc& desc)
                                       { return device->CreateSamplerState(desc); });
}

Vodir3DBlendState* TvnDirect3DDevice::GetBlendStateObject(const Vodir3DBlendDesc& desc)
{
    Vodir3DDevice* device = GetVodir3DDevice();
    if (device == nullptr)
        return nullptr;
    return mBlendStates.FindOrCreate(desc, [device](const Vodir3DBlendDesc& key) { return device->CreateBlendState(key); });
}

size_t TvnDirect3DDevice::GetCachedStateObjectCount() const
{
    // The sum of all four caches.
    return mBlendStates.GetSize() + mDepthStencilStates.GetSize() + mRasterizerStates.GetSize() +
           mSamplerStates.GetSize();
}

void TvnDirect3DDevice::FreeStateObjects()
{
    mBlendStates.Clear();
    mDepthStencilStates.Clear();
    mRasterizerStates.Clear();
    mSamplerStates.Clear();
    // Bound objects are gone: the next draw makes and binds them again.
    MarkAllDirty();
}
