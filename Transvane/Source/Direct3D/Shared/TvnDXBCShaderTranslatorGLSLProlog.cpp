// The GLSL program's head (version, extensions, precision) and the position conversion functions.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"

namespace
{
constexpr uint32_t kVertex = 1;
constexpr uint32_t kPixel = 0;
constexpr unsigned kHintForceEarlyFragmentTests = 7;
constexpr unsigned kHintDisablePositionFixup = 14;
constexpr unsigned kHintLoopAttributes = 15;
constexpr unsigned kHintQuadDiscard = 16;
} // namespace

std::string TvnDXBCShaderTranslatorGLSL::BuildGLSLProlog() const
{
    const uint32_t v = mGLSLVersion;
    const bool vulkanOrNVN = IsVulkanOrNVN();
    std::string text;
    if (v < 150)
        text += stringf("#version %u\n", v);
    else if (IsGLES())
        text += stringf("#version %u es\n", v);
    else
        text += stringf("#version %u core\n", v);
    text += "// " + TvnD3DShaderReflection::GetVersionString(mVersionToken) + "\n";
    text += "// Checksum: " + mReflection.GetChecksum() + "\n";
    if (!mJob.GetName().empty())
        text += "// Name: " + mJob.GetName() + "\n";

    const auto extension = [&text](const char* name) { text += std::string("#extension ") + name + " : enable\n"; };
    if (IsGLES())
    {
        if (v < 300)
        {
            if (vulkanOrNVN)
                extension("GL_ARB_explicit_attrib_location");
            if (HasCap(39))
                extension("GL_ARB_shader_bit_encoding");
        }
        if (v < 320)
        {
            if (HasCap(48))
                extension("GL_OES_sample_variables");
            if (HasCap(36))
                extension("GL_EXT_tessellation_shader");
        }
    }
    else
    {
        if (v < 130)
        {
            if (HasCap(33))
                extension("GL_EXT_gpu_shader4");
            else if (vulkanOrNVN)
                extension("GL_ARB_shader_texture_lod");
        }
        if (v < 330)
        {
            if (vulkanOrNVN)
                extension("GL_ARB_explicit_attrib_location");
            if (HasCap(39))
                extension("GL_ARB_shader_bit_encoding");
        }
        if (v < 400)
        {
            if (HasCap(48))
                extension("GL_ARB_sample_shading");
            if (HasCap(12))
                extension("GL_ARB_texture_cube_map_array");
        }
        if (v < 410)
        {
            extension("GL_ARB_separate_shader_objects");
            if (HasCap(34))
                extension("GL_ARB_gpu_shader5");
        }
        if (v < 420)
        {
            if (HasCap(44))
                extension("GL_ARB_shader_atomic_counters");
            if (HasCap(42))
                text += "#extension GL_ARB_shader_image_load_store  : enable\n";
            if (vulkanOrNVN)
                extension("GL_ARB_shading_language_420pack");
        }
        if (v < 430)
        {
            if (HasCap(41))
                extension("GL_ARB_shader_storage_buffer_object");
            if (HasCap(43))
                extension("GL_ARB_shader_image_size");
            if (IsNVN() || (IsVulkan() && HasCap(35)))
                extension("GL_ARB_fragment_layer_viewport");
            if (HasCap(17))
                extension("GL_ARB_texture_query_levels");
        }
        if (v < 440 && vulkanOrNVN)
            extension("GL_ARB_enhanced_layouts");
        if (v < 450 && vulkanOrNVN)
        {
            extension("GL_ARB_shader_texture_image_samples");
            extension("GL_EXT_shader_integer_mix");
        }
        if (HasCap(49) && mProgramType == kVertex)
            extension("GL_ARB_shader_draw_parameters");
        if (IsVulkan())
        {
            extension("GL_EXT_samplerless_texture_functions");
            if (HasHint(kHintLoopAttributes))
                extension("GL_EXT_control_flow_attributes");
        }
    }
    if (HasHint(kHintQuadDiscard) && (mDeferredDiscard[0] || mDeferredDiscard[1]))
    {
        extension("GL_KHR_shader_subgroup_ballot");
        extension("GL_KHR_shader_subgroup_quad");
    }
    if (IsGLES())
        text += "precision highp float;\nprecision highp int;\n";
    if (HasHint(kHintForceEarlyFragmentTests) && mProgramType == kPixel && HasCap(42))
        text += "\nlayout(early_fragment_tests) in;\n";
    text += "\n" + mPrologTail;
    return text;
}

void TvnDXBCShaderTranslatorGLSL::AddPosFixupMappings()
{
    const int convention = mDevice.GetCoordinateSystem();
    std::string toGL, toD3D;
    if (convention == 0 || convention == 2)
    {
        toGL += "\tpos.y = -pos.y;\n";
        toD3D = "\tpos.y = -pos.y;\n" + toD3D;
    }
    if (!HasHint(kHintDisablePositionFixup) && !mJob.IsD3D12() && !IsNVN())
    {
        const std::string uniform =
            std::string("tvn_Viewport") + Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
        mJob.SetPositionFixup(uniform, -0.01f);
        if (IsVulkan())
            AddTvnUniform("vec2", 8, uniform);
        else
            AddTvnUniform("vec4", 16, uniform);
        const char* scale = convention == 1 || convention == 3 ? "vec2(pos.w, -pos.w)" : "pos.ww";
        const std::string offset = stringf("%s.xy * %s", uniform.c_str(), scale);
        toGL += stringf("\tpos.xy += %s;\n", offset.c_str());
        toD3D = stringf("\tpos.xy -= %s;\n", offset.c_str()) + toD3D;
    }
    if (convention == 0)
    {
        toGL += "\tpos.z = pos.z * 2.0 - pos.w;\n";
        toD3D = "\tpos.z = (pos.z + pos.w) / 2.0f;\n" + toD3D;
    }
    mGLSLText = "vec4 D3DtoGL(in vec4 pos)\n{\n" + toGL + "\treturn pos;\n}\n\nvec4 GLtoD3D(in vec4 pos)\n{\n" + toD3D +
                "\treturn pos;\n}\n\n" + mGLSLText;
}
