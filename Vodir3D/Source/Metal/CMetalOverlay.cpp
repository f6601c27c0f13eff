/*
 * Builds the two shaders that the image overlay draws with on Metal. Each shader gets reflection
 * data naming the slots its embedded source uses, is created through the device, and is then given
 * its source and name and compiled.
 */
#include "Metal/CMetalOverlay.h"

#include "Device/Vodir3DShader.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalReflection.h"

// Positions arrive already in clip space, given z 0 and w 1, and uv travels in zw; for example,
// attribute (-1, 1, 0, 0) is the top-left corner sampling uv (0, 0).
const char* const CMetalOverlay::kVertexSource = R"(// vs_5_0
// Checksum: ffffffff_ffffffff_ffffffff_ffffffff
// Name: VODIR_overlay_vs
using namespace metal;

struct OverlayVertexIn
{
    float4 positionAndUV [[attribute(0)]];
};

struct OverlayVertexOut
{
    float4 position [[position]];
    float2 uv;
};

vertex OverlayVertexOut VODIR_overlay_vs(OverlayVertexIn in [[stage_in]])
{
    OverlayVertexOut out;
    out.position = float4(in.positionAndUV.xy, 0.0, 1.0);
    out.uv = in.positionAndUV.zw;
    return out;
}
)";

// Returns the texel of texture 0, read through sampler 0, at the interpolated uv.
const char* const CMetalOverlay::kFragmentSource = R"(// ps_5_0
// Checksum: ffffffff_ffffffff_ffffffff_ffffffff
// Name: VODIR_overlay_fs
using namespace metal;

struct OverlayVertexOut
{
    float4 position [[position]];
    float2 uv;
};

fragment float4 VODIR_overlay_fs(OverlayVertexOut in [[stage_in]],
                                 texture2d<float> image [[texture(0)]],
                                 sampler imageSampler [[sampler(0)]])
{
    return image.sample(imageSampler, in.uv);
}
)";

CMetalOverlay::CMetalOverlay(CMetalDevice& device, OnlyCreatedByCMetalDevice) : Vodir3DOverlay(device) {}

void CMetalOverlay::CreateShaders()
{
    // The reflection must match the sources: attribute 0 for the vertex input, and texture 0,
    // sampler 0 and color target 0 for the fragment shader.
    auto vertex = std::make_unique<CMetalReflection>(Vodir3D::ShaderType::Vertex);
    vertex->SetEntryPoint("VODIR_overlay_vs");
    vertex->SetAttribSlotUsed(0);
    auto fragment = std::make_unique<CMetalReflection>(Vodir3D::ShaderType::Pixel);
    fragment->SetEntryPoint("VODIR_overlay_fs");
    fragment->SetResourceViewUsed(0);
    fragment->SetSamplerSlotUsed(0);
    fragment->TryAssignResourceViewLocation(0, false, 0);
    fragment->SetRenderTargetViewUsed(0);

    mVertexShader = mDevice.CreateShader(std::move(vertex));
    mFragmentShader = mDevice.CreateShader(std::move(fragment));
    // CreateShader can return null; each shader is set up only when it was made, so a failure of
    // one does not stop the other.
    if (mVertexShader != nullptr)
    {
        mVertexShader->AttachSource(kVertexSource);
        mVertexShader->SetName("VODIR_overlay_vs");
        mVertexShader->Compile();
    }
    if (mFragmentShader != nullptr)
    {
        mFragmentShader->AttachSource(kFragmentSource);
        mFragmentShader->SetName("VODIR_overlay_fs");
        mFragmentShader->Compile();
    }
}

std::unique_ptr<Vodir3DOverlay> CMetalDevice::CreateOverlay()
{
    // Only CMetalDevice can construct the pass key, so overlays are made here.
    return std::make_unique<CMetalOverlay>(*this, OnlyCreatedByCMetalDevice());
}
