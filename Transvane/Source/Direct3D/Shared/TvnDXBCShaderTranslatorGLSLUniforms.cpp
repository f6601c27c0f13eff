// Constant-buffer blocks and the translator's own uniforms.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Device/Vodir3DShader.h"
#include "OpenGL/COpenGLReflection.h"
#include "Vulkan/CVulkanReflection.h"

namespace
{
constexpr unsigned kHintConstantBuffersAsStorage = 21;
}

void TvnDXBCShaderTranslatorGLSL::AddGLSLUniformBuffers()
{
    if (mUniformBuffersAdded)
        return;
    mUniformBuffersAdded = true;
    AddLineToPhase("\n// Uniform buffer declarations (dcl_constant_buffer)\n", kPhaseDeclarations, false);
    const char* suffix = Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
    // The records are kept by register, so the blocks come out in ascending register order.
    for (const auto& [reg, desc] : mConstantBuffers)
    {
        const uint32_t vectors = desc.unsized ? 4096 : desc.last + 1;
        const bool block = IsVulkanOrNVN() || (mGLReflection && mGLReflection->IsConstantBufferUBO(reg));
        if (!block)
        {
            AddLineToPhase(stringf("uniform vec4 cb%s%u[%u];\n", suffix, reg, vectors), kPhaseDeclarations, false);
            continue;
        }
        std::string layout = "std140";
        if (IsVulkan() && mVulkanReflection)
        {
            const unsigned set = CVulkanReflection::GetShaderStageDescriptorSet(mDevice, mJob.GetStage()) & 0xFF;
            const unsigned binding = mVulkanReflection->AllocateConstantBufferResourceBinding(reg);
            layout += stringf(", set = %u, binding = %u", set, binding);
        }
        const char* qualifier = HasHint(kHintConstantBuffersAsStorage) ? "restrict readonly buffer" : "uniform";
        AddLineToPhase(stringf("layout (%s) %s cb%s%u { vec4 cb%u[%u]; } tvn_uniforms%u%s;\n", layout.c_str(),
                               qualifier, suffix, reg, reg, vectors, reg, suffix),
                       kPhaseDeclarations, false);
    }
}

void TvnDXBCShaderTranslatorGLSL::AddTvnUniform(const std::string& type, unsigned int size, const std::string& name)
{
    if (IsNVN())
        return;
    if (IsVulkan())
    {
        unsigned offset = 0;
        if (!mVulkanReflection || !mVulkanReflection->AddPushConstant(name, size, offset))
        {
            FailTranslation();
            return;
        }
        mPushConstantBody += stringf("\tlayout(offset = %u) %s %s;\n", offset, type.c_str(), name.c_str());
        mPushConstantBody += stringf("\t#define %s tvn.%s\n", name.c_str(), name.c_str());
        return;
    }
    AddLineToPhase(stringf("uniform %s %s;\n", type.c_str(), name.c_str()), kPhaseDeclarations, false);
}
