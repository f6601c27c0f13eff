/*
 * Builds the three Metal programs of the debug GUI from embedded source. The vertex program
 * transforms 2D positions by a projection matrix read from buffer 1 and passes on colour and
 * texture coordinates. One fragment program treats the red channel of the bound texture as
 * coverage; the other multiplies by its full colour. CreateShaders describes each program's
 * bindings by hand in a reflection object, creates the shaders through the device, then attaches
 * source and compiles each one.
 */
#include "Metal/CMetalImGUI.h"

#include "Device/Vodir3DShader.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalReflection.h"

// One float4 attribute carries both position (xy) and texture coordinates (zw); the projection at
// buffer 1 is the one CreateShaders maps to constant buffer 1.
const char* const CMetalImGUI::kVertexSource = R"(// vs_5_0
// Checksum: ffffffff_ffffffff_ffffffff_ffffffff
// Name: VODIR_gui_vs
#include <metal_stdlib>
using namespace metal;

struct GUIVertexIn
{
    float4 positionAndUV [[attribute(0)]];
    half4 colour [[attribute(1)]];
};

struct GUIVertexOut
{
    float4 position [[position]];
    half4 colour;
    float2 uv;
};

vertex GUIVertexOut VODIR_gui_vs(GUIVertexIn in [[stage_in]], constant float4x4& projection [[buffer(1)]])
{
    GUIVertexOut out;
    out.position = projection * float4(in.positionAndUV.xy, 0.0, 1.0);
    out.colour = in.colour;
    out.uv = in.positionAndUV.zw;
    return out;
}
)";

// Samples texture 0 with sampler 0, the slots the fragment reflection in CreateShaders marks as
// used.
const char* const CMetalImGUI::kAlphaFragmentSource = R"(// ps_5_0
// Checksum: ffffffff_ffffffff_ffffffff_ffffffff
// Name: VODIR_gui_fs_r
#include <metal_stdlib>
using namespace metal;

struct GUIVertexOut
{
    float4 position [[position]];
    half4 colour;
    float2 uv;
};

fragment half4 VODIR_gui_fs_r(GUIVertexOut in [[stage_in]], texture2d<half> font [[texture(0)]],
                              sampler fontSampler [[sampler(0)]])
{
    // The font is coverage only: every channel, alpha included, is scaled by it.
    return in.colour * half4(font.sample(fontSampler, in.uv).r);
}
)";

// Same inputs and bindings as the alpha program, but the vertex colour is multiplied by the
// sampled RGBA.
const char* const CMetalImGUI::kColorFragmentSource = R"(// ps_5_0
// Checksum: ffffffff_ffffffff_ffffffff_ffffffff
// Name: VODIR_gui_fs_rgba
#include <metal_stdlib>
using namespace metal;

struct GUIVertexOut
{
    float4 position [[position]];
    half4 colour;
    float2 uv;
};

fragment half4 VODIR_gui_fs_rgba(GUIVertexOut in [[stage_in]], texture2d<half> image [[texture(0)]],
                                 sampler imageSampler [[sampler(0)]])
{
    return in.colour * image.sample(imageSampler, in.uv);
}
)";

CMetalImGUI::CMetalImGUI(CMetalDevice& device, OnlyCreatedByCMetalDevice) : Vodir3DImGUI(device) {}

bool CMetalImGUI::CreateShaders()
{
    // The reflection must match the source above: attributes 0 and 1, and the projection at buffer
    // 1.
    auto vertex = std::make_unique<CMetalReflection>(Vodir3D::ShaderType::Vertex);
    vertex->SetEntryPoint("VODIR_gui_vs");
    vertex->SetAttribSlotUsed(0);
    vertex->SetAttribSlotUsed(1);
    // Constant buffer 1: float4 registers 0 to 3, the projection.
    vertex->constantBufferSlots.insert(1);
    // count is last - first + 1: registers 0 to 3 give 4 float4 rows, the 4x4 matrix.
    Vodir3DShaderReflection::ConstantBufferRange projection;
    projection.first = 0;
    projection.last = 3;
    projection.count = 4;
    vertex->constantBufferRanges[1] = projection;
    // Places constant buffer 1 at Metal buffer index 1, the buffer(1) the vertex source declares.
    vertex->TryAssignConstantBufferLocation(1, 1);

    // Both fragment programs have the same bindings (texture 0, sampler 0, render target 0) and
    // differ only in entry point.
    auto fragment = [](const char* entry)
    {
        auto reflection = std::make_unique<CMetalReflection>(Vodir3D::ShaderType::Pixel);
        reflection->SetEntryPoint(entry);
        reflection->SetResourceViewUsed(0);
        reflection->SetSamplerSlotUsed(0);
        // Puts resource view 0 at Metal texture index 0, matching texture(0) in both fragment
        // sources.
        reflection->TryAssignResourceViewLocation(0, false, 0);
        reflection->SetRenderTargetViewUsed(0);
        return reflection;
    };

    mVertexShader = mDevice.CreateShader(std::move(vertex));
    mAlphaFragmentShader = mDevice.CreateShader(fragment("VODIR_gui_fs_r"));
    mColorFragmentShader = mDevice.CreateShader(fragment("VODIR_gui_fs_rgba"));

    auto compile = [](Vodir3DShader* shader, const char* source, const char* name)
    {
        // A shader the device did not create counts as a failed compile.
        if (shader == nullptr)
            return false;
        shader->AttachSource(source);
        shader->SetName(name);
        return shader->Compile();
    };
    // All three are compiled even when one fails.
    const bool vertexOK = compile(mVertexShader.get(), kVertexSource, "VODIR_gui_vs");
    const bool alphaOK = compile(mAlphaFragmentShader.get(), kAlphaFragmentSource, "VODIR_gui_fs_r");
    const bool colorOK = compile(mColorFragmentShader.get(), kColorFragmentSource, "VODIR_gui_fs_rgba");
    return vertexOK && alphaOK && colorOK;
}

// The pass key lets only CMetalDevice construct the GUI, so it is always built through this
// factory.
std::unique_ptr<Vodir3DImGUI> CMetalDevice::CreateGUI()
{
    return std::make_unique<CMetalImGUI>(*this, OnlyCreatedByCMetalDevice());
}
