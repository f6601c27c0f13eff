/*
 * Builds the device's built-in Metal shaders and fixed states. It assembles Metal Shading Language
 * source from string tables and header helpers, wraps each program in a CMetalShader with
 * hand-filled reflection, compiles it, and wires the results into pipeline keys and descriptors.
 * InitializeOneTimeObjects creates the command queue and then calls each Create step in turn, and
 * DestroyOneTimeObjects releases those objects again. Compute helpers either carry inline source
 * or name a function loaded from a library file. Layered blit kernels are generated per texture
 * kind and component type and are looked up later through GetLayeredBlitShader.
 */
#include "Metal/CMetalDevice.h"

#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalComputePipelineKey.h"
#include "Metal/CMetalFutureShader.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "Metal/CMetalShader.h"

#include <initializer_list>
#include <string>
#include <string_view>

using Vodir3D::ShaderType;

namespace
{
// Joins the parts in order into one string; an empty list yields an empty string.
std::string Concat(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (std::string_view part : parts)
        text.append(part);
    return text;
}

// Appended piece by piece: GCC 12 misreads chains of string additions (-Warray-bounds).
std::string RenderHeader(const char* profile, const char* entry)
{
    // Header for the swap blit programs: a profile comment, a fixed checksum line and a name
    // comment, then the Metal standard library include and namespace line.
    std::string header;
    header.append("// ").append(profile);
    header.append("\n// Checksum: ffffffff_ffffffff_ffffffff_ffffffff\n// Name: ").append(entry);
    header.append("\n#include <metal_stdlib>\nusing namespace metal;\n");
    return header;
}

// Shorter header used by the fill, reset and layered kernels: only the name comment ahead of the
// same include and namespace lines.
std::string NameHeader(const char* entry)
{
    std::string header;
    header.append("// Name: ").append(entry).append("\n#include <metal_stdlib>\nusing namespace metal;\n");
    return header;
}

// Output struct shared by every blit program. CreateSwapBlitObjects prepends it to each body so
// the vertex outputs and fragment inputs have the same layout.
const char* const kBlitVertexOut = "struct VODIR_BlitOut { float4 position [[position]]; float2 uv; };\n";

// Swap blit programs in the slot order of the device's blit shaders.
struct BlitProgram
{
    // Function name in the source; it is also used as the reflection entry point and as the shader
    // name.
    const char* entry;
    ShaderType stage;
    const char* body;
    // When set, reflection marks texture slot 0 used and assigns it location 0.
    bool textureSlot0;
    // When set, reflection marks render target 0 used.
    bool renderTarget0;
};

// The index in this table is the index into mBlitShaders: 0 and 1 are vertex programs, and 2 to 6
// are fragment programs. The full-screen vertex program draws one triangle. Vertex ids 0, 1 and 2
// give positions (-1,-1), (-1,3) and (3,-1), and uv = ((x+1)/2, 1-(y+1)/2) gives (0,1), (0,-1) and
// (2,1), so the visible square spans uv 0 to 1 with V flipped. The subrect program takes corner x
// from bit 0 and corner y from bit 1 of the vertex id, then maps them to the given start and end
// uv.
const BlitProgram kBlitPrograms[] = {
    {"VODIR_blit_vs", ShaderType::Vertex,
     "vertex VODIR_BlitOut VODIR_blit_vs(uint vid [[vertex_id]]) {\n"
     "    float2 p = float2((vid == 2) ? 3.0 : -1.0, (vid == 1) ? 3.0 : -1.0);\n"
     "    VODIR_BlitOut o; o.position = float4(p, 1.0, 1.0);\n"
     "    o.uv = float2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5); return o; }\n",
     false, false},
    {"VODIR_blit_subrect_vs", ShaderType::Vertex,
     "struct VODIR_Subrect { float startU, startV, endU, endV; };\n"
     "vertex VODIR_BlitOut VODIR_blit_subrect_vs(uint vid [[vertex_id]], constant VODIR_Subrect& r [[buffer(0)]]) {\n"
     "    float2 p = float2((vid & 1) ? 1.0 : -1.0, (vid & 2) ? 1.0 : -1.0);\n"
     "    VODIR_BlitOut o; o.position = float4(p, 1.0, 1.0);\n"
     "    o.uv = float2((vid & 1) ? r.endU : r.startU, (vid & 2) ? r.startV : r.endV); return o; }\n",
     false, false},
    {"VODIR_blit_linear_fs", ShaderType::Pixel,
     "fragment float4 VODIR_blit_linear_fs(VODIR_BlitOut in [[stage_in]], texture2d<float> t [[texture(0)]]) {\n"
     "    constexpr sampler s(coord::normalized, filter::linear); return t.sample(s, in.uv); }\n",
     true, true},
    {"VODIR_blit_linear_nonpreserved_alpha_fs", ShaderType::Pixel,
     "fragment float4 VODIR_blit_linear_nonpreserved_alpha_fs(VODIR_BlitOut in [[stage_in]],\n"
     "                                                        texture2d<float> t [[texture(0)]]) {\n"
     "    constexpr sampler s(coord::normalized, filter::linear); return float4(t.sample(s, in.uv).rgb, 1.0); }\n",
     false, false},
    {"VODIR_blit_nearest_fs", ShaderType::Pixel,
     "fragment float4 VODIR_blit_nearest_fs(VODIR_BlitOut in [[stage_in]], texture2d<float> t [[texture(0)]]) {\n"
     "    constexpr sampler s(coord::normalized, filter::nearest); return t.sample(s, in.uv); }\n",
     true, true},
    {"VODIR_depthcolourblit_fs", ShaderType::Pixel,
     "fragment float4 VODIR_depthcolourblit_fs(VODIR_BlitOut in [[stage_in]], depth2d<float> t [[texture(0)]]) {\n"
     "    constexpr sampler s(coord::normalized, filter::linear); return float4(t.sample(s, in.uv)); }\n",
     true, true},
    {"VODIR_colourdepthblit_fs", ShaderType::Pixel,
     "struct VODIR_DepthOut { float depth [[depth(any)]]; };\n"
     "fragment VODIR_DepthOut VODIR_colourdepthblit_fs(VODIR_BlitOut in [[stage_in]], texture2d<float> t [[texture(0)]]) {\n"
     "    constexpr sampler s(coord::normalized, filter::linear); VODIR_DepthOut o; o.depth = t.sample(s, in.uv).r;\n"
     "    return o; }\n",
     true, false},
};

// One kind of layered target. suffix names the entry point, and type is the slot index in
// mLayeredBlitShaders. target is the destination texture type with %T standing for the component
// type, body is the kernel body, and oneD selects a threadgroup depth of 1.
struct LayeredKind
{
    const char* suffix;
    Vodir3D::ResourceType type;
    const char* target;
    const char* body;
    bool oneD;
};

// Every body reads from a 2D flattened texture and returns early for threads outside the target.
// Layers are stacked vertically, so the source row is layer times height plus y: with height 64,
// layer 2 row 5 reads row 133. The 1D array form uses gid.y as the layer and reads that row
// directly. The cube form bounds the layer to six faces.
const LayeredKind kLayeredKinds[] = {
    {"1Darray", Vodir3D::ResourceType::Texture1DArray, "texture1d_array<%T, access::write>",
     "    if (gid.x >= target.get_width() || gid.y >= target.get_array_size()) return;\n"
     "    target.write(flattened.read(uint2(gid.x, gid.y)), gid.x, gid.y);\n",
     true},
    {"2Darray", Vodir3D::ResourceType::Texture2DArray, "texture2d_array<%T, access::write>",
     "    if (gid.x >= target.get_width() || gid.y >= target.get_height() || gid.z >= target.get_array_size()) return;\n"
     "    target.write(flattened.read(uint2(gid.x, gid.z * target.get_height() + gid.y)), gid.xy, gid.z);\n",
     false},
    {"cube", Vodir3D::ResourceType::TextureCube, "texturecube<%T, access::write>",
     "    if (gid.x >= target.get_width() || gid.y >= target.get_height() || gid.z >= 6) return;\n"
     "    target.write(flattened.read(uint2(gid.x, gid.z * target.get_height() + gid.y)), gid.xy, gid.z);\n",
     false},
    {"3D", Vodir3D::ResourceType::Texture3D, "texture3d<%T, access::write>",
     "    if (gid.x >= target.get_width() || gid.y >= target.get_height() || gid.z >= target.get_depth()) return;\n"
     "    target.write(flattened.read(uint2(gid.x, gid.z * target.get_height() + gid.y)), gid);\n",
     false},
};

// Replaces every occurrence of what with with. Each search resumes after the inserted text, so a
// replacement that contains what is not scanned again.
std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}
} // namespace

// Reflection holding only the stage and entry point is handed to the shader. Then either the
// library source id or the inline source is attached, never both, and the shader is compiled
// before it is returned. A nonzero librarySource wins, and source is dropped.
std::unique_ptr<CMetalShader> CMetalDevice::MakeBuiltinShader(ShaderType stage, const char* entry, std::string source,
                                                              uint32_t librarySource)
{
    MTLAutoreleasePool pool;
    auto reflection = std::make_unique<CMetalReflection>(stage);
    reflection->SetEntryPoint(entry);
    CMetalReflection* metalReflection = reflection.get();
    auto shader = std::make_unique<CMetalShader>(*this, std::move(reflection));
    (void)metalReflection;
    if (librarySource != 0)
        shader->SetLibrarySource(librarySource);
    else
        shader->AttachSource(std::move(source));
    shader->SetName(entry);
    shader->Compile();
    return shader;
}

void CMetalDevice::InitializeOneTimeObjects()
{
    // In capabilities-only mode no queue, shader or state is created.
    if (GetConfig().Get<K3DConfig::Core::CapabilitiesOnly>())
        return;
    {
        MTLAutoreleasePool pool;
        // A zero count means no configured limit, so the plain queue constructor is used.
        const uint32_t maxBuffers = GetConfig().Get<K3DConfig::Mtl::QueueMaxCommandBufferCount>();
        MTLStrong<MTLCommandQueue> queue = MTLStrong<MTLCommandQueue>::Adopt(
            maxBuffers != 0 ? mMetalDevice.newCommandQueueWithMaxCommandBufferCount(maxBuffers)
                            : mMetalDevice.newCommandQueue());
        mCommandQueue->Initialize(queue);
    }
    // The create steps run after the queue exists; each fills its own members, which
    // DestroyOneTimeObjects releases.
    CreateSwapBlitObjects();
    CreateFillDepthObjects();
    CreateFillColorObjects();
    CreateResetIndirectArgsObjects();
    CreateLayeredBlitObjects();
    mOverlayPipelineKey->Clear();
    // When either resolve-and-store feature is present, the resolve pass also keeps the
    // multisampled contents; otherwise it only resolves. The same action is applied to colour 0,
    // depth and stencil.
    const MTLStoreAction resolveStore =
        HasMetalFeature(kFeatureResolveAndStore) || HasMetalFeature(kFeatureResolveAndStoreLater)
            ? MTLStoreActionStoreAndMultisampleResolve
            : MTLStoreActionMultisampleResolve;
    mResolvePassDescriptor.colorAttachments[0].storeAction = resolveStore;
    mResolvePassDescriptor.depthAttachment.storeAction = resolveStore;
    mResolvePassDescriptor.stencilAttachment.storeAction = resolveStore;
}

void CMetalDevice::CreateSwapBlitObjects()
{
    MTLAutoreleasePool pool;
    // Builds every entry of kBlitPrograms in table order, so mBlitShaders[i] matches
    // kBlitPrograms[i].
    for (size_t i = 0; i < std::size(kBlitPrograms); ++i)
    {
        const BlitProgram& program = kBlitPrograms[i];
        auto reflection = std::make_unique<CMetalReflection>(program.stage);
        reflection->SetEntryPoint(program.entry);
        if (program.textureSlot0)
        {
            reflection->SetResourceViewUsed(0);
            reflection->TryAssignResourceViewLocation(0, false, 0);
        }
        if (program.renderTarget0)
            reflection->SetRenderTargetViewUsed(0);
        auto shader = std::make_unique<CMetalShader>(*this, std::move(reflection));
        // The header carries a vs_5_0 or ps_5_0 profile line depending on the stage.
        const char* profile = program.stage == ShaderType::Vertex ? "vs_5_0" : "ps_5_0";
        std::string source = RenderHeader(profile, program.entry);
        source.append(kBlitVertexOut).append(program.body);
        shader->AttachSource(std::move(source));
        shader->SetName(program.entry);
        shader->Compile();
        mBlitShaders[i] = std::move(shader);
    }
    // Returns the Metal function of the blit shader at index and forces its compile to finish now.
    // An empty MTLFunction results when the shader has no future.
    auto function = [&](unsigned index)
    {
        CMetalFutureShader* future = mBlitShaders[index]->GetFutureShader(0, nullptr);
        if (future == nullptr)
            return MTLFunction();
        future->CompleteImmediately();
        return future->GetMTLFunction();
    };
    // The swap blit pairs the full-screen vertex program with the fragment program that forces
    // alpha to 1.
    mSwapBlitPipelineDescriptor.fragmentFunction = function(3);
    mSwapBlitPipelineDescriptor.vertexFunction = function(0);

    // Key pairings by table index: the plain blit uses 0 with linear 2, and subrect sets only its
    // vertex program 1. Depth-to-colour uses 0 with 5, and colour-to-depth uses 0 with 6.
    mBlitPipelineKey->SetShader(ShaderType::Vertex, mBlitShaders[0].get());
    mBlitPipelineKey->SetShader(ShaderType::Pixel, mBlitShaders[2].get());
    mBlitSubrectPipelineKey->SetShader(ShaderType::Vertex, mBlitShaders[1].get());
    mDepthToColourPipelineKey->SetShader(ShaderType::Vertex, mBlitShaders[0].get());
    mDepthToColourPipelineKey->SetShader(ShaderType::Pixel, mBlitShaders[5].get());
    mColourToDepthPipelineKey->SetShader(ShaderType::Vertex, mBlitShaders[0].get());
    mColourToDepthPipelineKey->SetShader(ShaderType::Pixel, mBlitShaders[6].get());
}

void CMetalDevice::CreateFillDepthObjects()
{
    MTLAutoreleasePool pool;
    // Vertex-only program that places the full-screen triangle at the depth read from buffer 0;
    // the key gets no pixel shader here.
    mFillDepthShader = MakeBuiltinShader(
        ShaderType::Vertex, "VODIR_fill_depth_vs",
        Concat({NameHeader("VODIR_fill_depth_vs"),
                "vertex float4 VODIR_fill_depth_vs(uint vid [[vertex_id]], constant float& depth [[buffer(0)]]) {\n"
                "    float2 p = float2((vid == 2) ? 3.0 : -1.0, (vid == 1) ? 3.0 : -1.0);\n"
                "    return float4(p, depth, 1.0); }\n"}));
    mFillDepthPipelineKey->SetShader(ShaderType::Vertex, mFillDepthShader.get());

    // Every fill state passes all fragments: depth and stencil compare Always, stencil reads
    // nothing, and the same stencil setup serves both faces. Only the depth write flag, the
    // stencil write mask and the pass operation differ.
    auto makeState = [&](bool depthWrite, uint32_t stencilWriteMask, MTLStencilOperation operation)
    {
        MTLDepthStencilDescriptor desc;
        desc.depthCompareFunction = MTLCompareFunctionAlways;
        desc.depthWriteEnabled = depthWrite;
        MTLStencilDescriptor stencil;
        stencil.stencilCompareFunction = MTLCompareFunctionAlways;
        stencil.readMask = 0;
        stencil.writeMask = stencilWriteMask;
        stencil.depthStencilPassOperation = operation;
        desc.frontFaceStencil = stencil;
        desc.backFaceStencil = stencil;
        return MTLStrong<MTLDepthStencilState>::Adopt(mMetalDevice.newDepthStencilStateWithDescriptor(desc));
    };
    // The three states write depth and stencil, depth only (stencil mask 0 and Keep), and stencil
    // only (no depth write).
    mDepthStencilFillState = makeState(true, 0xFFFFFFFF, MTLStencilOperationReplace);
    mDepthFillState = makeState(true, 0, MTLStencilOperationKeep);
    mStencilFillState = makeState(false, 0xFFFFFFFF, MTLStencilOperationReplace);
}

void CMetalDevice::CreateFillColorObjects()
{
    MTLAutoreleasePool pool;
    // The full-screen triangle at depth 1 is paired with a fragment program that returns the
    // colour read from buffer 0.
    mFillColorVertexShader = MakeBuiltinShader(
        ShaderType::Vertex, "VODIR_fill_color_vertex",
        Concat({NameHeader("VODIR_fill_color_vertex"),
                "vertex float4 VODIR_fill_color_vertex(uint vid [[vertex_id]]) {\n"
                "    float2 p = float2((vid == 2) ? 3.0 : -1.0, (vid == 1) ? 3.0 : -1.0);\n"
                "    return float4(p, 1.0, 1.0); }\n"}));
    mFillColorFragmentShader =
        MakeBuiltinShader(ShaderType::Pixel, "VODIR_fill_color_fragment",
                          Concat({NameHeader("VODIR_fill_color_fragment"),
                                  "fragment float4 VODIR_fill_color_fragment(constant float4& colour [[buffer(0)]]) {\n"
                                  "    return colour; }\n"}));
    mFillColorPipelineKey->SetShader(ShaderType::Vertex, mFillColorVertexShader.get());
    mFillColorPipelineKey->SetShader(ShaderType::Pixel, mFillColorFragmentShader.get());
}

void CMetalDevice::CreateResetIndirectArgsObjects()
{
    MTLAutoreleasePool pool;
    // Builds a compute shader whose reflection carries a threadgroup of width by 1 by 1. The error
    // text from SetThreadGroupSize is not checked. A nonzero library id loads the named function
    // and ignores source.
    auto kernel = [&](const char* entry, std::string source, uint32_t library, unsigned width)
    {
        auto reflection = std::make_unique<CMetalReflection>(ShaderType::Compute);
        reflection->SetEntryPoint(entry);
        std::string error;
        reflection->SetThreadGroupSize(CVodirVector3<unsigned>(width, 1, 1), error);
        auto shader = std::make_unique<CMetalShader>(*this, std::move(reflection));
        if (library != 0)
            shader->SetLibrarySource(library);
        else
            shader->AttachSource(std::move(source));
        shader->SetName(entry);
        shader->Compile();
        return shader;
    };
    const char* reset = "VODIR_reset_drawinstancedindirect_arguments_kernel";
    // Compiled from inline source: thread tid copies the argument record in buffer 0 into element
    // tid of buffer 1.
    mComputeHelpers[0] =
        kernel(reset,
               Concat({NameHeader(reset),
                       "struct VODIR_DrawArgs { uint vertexCount, instanceCount, vertexStart, baseInstance; };\n"
                       "kernel void VODIR_reset_drawinstancedindirect_arguments_kernel(\n"
                       "    constant VODIR_DrawArgs& source [[buffer(0)]], device VODIR_DrawArgs* target [[buffer(1)]],\n"
                       "    uint tid [[thread_position_in_grid]]) { target[tid] = source; }\n"}),
               0, 1);
    // These helpers have no inline source and are loaded by name from the library file; the copy
    // and fill kernels use 256-wide groups.
    const uint32_t fromFile = CMetalFutureShader::kLibraryFromFile;
    mComputeHelpers[1] = kernel("InitialiseDrawIndirectArguments", {}, fromFile, 1);
    mComputeHelpers[3] = kernel("BufferToBufferComputeBlit", {}, fromFile, 256);
    mComputeHelpers[4] = kernel("BufferToBufferComputeFill", {}, fromFile, 256);
    mComputeHelpers[2] = kernel("InitialiseDispatchThreadgroupsArguments", {}, fromFile, 1);
}

void CMetalDevice::CreateLayeredBlitObjects()
{
    MTLAutoreleasePool pool;
    // Clears every slot first, so types with no entry in kLayeredKinds stay null.
    for (auto& slots : mLayeredBlitShaders)
        for (auto& slot : slots)
            slot.reset();
    for (const LayeredKind& kind : kLayeredKinds)
    {
        // Builds a float and a uint variant of each kind; integer is the first index into
        // mLayeredBlitShaders.
        for (unsigned integer = 0; integer < 2; ++integer)
        {
            const std::string component = integer ? "uint" : "float";
            // For example, the 2D array uint kernel is named
            // VODIR_layered_rtv_blit_kernel_2Darray_uint.
            const std::string entry = Concat({"VODIR_layered_rtv_blit_kernel_", kind.suffix, "_", component});
            // The source declares the flattened read texture at slot 0 and the write target at
            // slot 1, with %T in the target type replaced by the component name.
            const std::string source =
                Concat({NameHeader(entry.c_str()), "kernel void ", entry, "(uint3 gid [[thread_position_in_grid]],\n",
                        "    texture2d<", component, ", access::read> flattened [[texture(0)]],\n    ",
                        Replace(kind.target, "%T", component), " target [[texture(1)]]) {\n", kind.body, "}\n"});
            auto reflection = std::make_unique<CMetalReflection>(ShaderType::Compute);
            reflection->SetEntryPoint(entry.c_str());
            std::string error;
            // Threadgroups are 8 by 8 by 4, or 8 by 8 by 1 for the 1D array kind, which has no
            // layer axis in z.
            reflection->SetThreadGroupSize(CVodirVector3<unsigned>(8, 8, kind.oneD ? 1 : 4), error);
            auto shader = std::make_unique<CMetalShader>(*this, std::move(reflection));
            shader->AttachSource(std::string(source));
            shader->SetName(entry.c_str());
            shader->Compile();
            mLayeredBlitShaders[integer][unsigned(kind.type)] = std::move(shader);
        }
    }
}

CMetalShader* CMetalDevice::GetLayeredBlitShader(bool uintComponents, Vodir3D::ResourceType type) const
{
    // Type indices of 12 or more return null, as do types that have no layered kind.
    const unsigned index = unsigned(type);
    return index < 12 ? mLayeredBlitShaders[uintComponents ? 1 : 0][index].get() : nullptr;
}

// Releases the blit shaders, the swap descriptor and the cached swap pipeline state.
void CMetalDevice::DeleteSwapBlitObjects()
{
    for (auto& shader : mBlitShaders)
        shader.reset();
    mSwapBlitPipelineDescriptor.reset();
    mSwapBlitPipelineState = nullptr;
}

void CMetalDevice::DeleteLayeredBlitObjects()
{
    for (auto& slots : mLayeredBlitShaders)
        for (auto& slot : slots)
            slot.reset();
}

// Releases what the one-time create steps built, plus both dummy render targets; the command queue
// is left in place.
void CMetalDevice::DestroyOneTimeObjects()
{
    mComputeHelpers[0].reset();
    mComputeHelpers[1].reset();
    mComputeHelpers[2].reset();
    mFillColorVertexShader.reset();
    mFillColorFragmentShader.reset();
    mFillDepthShader.reset();
    mDepthStencilFillState = nullptr;
    mDepthFillState = nullptr;
    mStencilFillState = nullptr;
    DeleteSwapBlitObjects();
    DeleteLayeredBlitObjects();
    mComputeHelpers[3].reset();
    mComputeHelpers[4].reset();
    mDummyRenderTargets[0] = nullptr;
    mDummyRenderTargets[1] = nullptr;
}
