/*
 * Builds GLSL reflection data for one shader stage. It formats storage-block names, maps sampler
 * dimensions to resource types, and keeps a per-slot constant-buffer table that grows when a slot
 * is written. It also stores vertex-attribute and fragment-output names and the input and output
 * register lists.
 */
#include "OpenGL/COpenGLReflection.h"

#include "Device/Vodir3DShader.h"

#include <cstdio>

std::string COpenGLSLSSBOName::GetName() const
{
    // snprintf cuts the name to 63 characters. A nonzero kind with slot 3 gives "u3" plus the
    // stage appendix; a zero kind gives "res_block3" plus the appendix.
    char text[64];
    std::snprintf(text, sizeof(text), kind != 0 ? "u%u%s" : "res_block%u%s", slot,
                  Vodir3D::GetShaderTypeAppendixString(stage));
    return text;
}

Vodir3D::ResourceType GetOpenGLSamplerResourceType(uint32_t dimension)
{
    using RT = Vodir3D::ResourceType;
    // The table is indexed by dimension, and indices 1, 11 and 12 all give Buffer. Any value past
    // the table's end returns None.
    static const RT kTypes[] = {RT::None,           RT::Buffer,         RT::Texture1D,          RT::Texture2D,
                                RT::Texture2DMS,    RT::Texture3D,      RT::TextureCube,        RT::Texture1DArray,
                                RT::Texture2DArray, RT::Texture2DMSArray, RT::TextureCubeArray, RT::Buffer,
                                RT::Buffer};
    return dimension < std::size(kTypes) ? kTypes[dimension] : RT::None;
}

COpenGLReflection::COpenGLReflection(Vodir3D::ShaderType stage)
    : Vodir3DShaderReflection(stage, Vodir3D::ShaderLanguage::GLSL)
{
}

// Writing slot 5 into an empty table resizes it to 6 entries. Slots at or above
// kMaxConstantBufferSlots return null, so the setters ignore them.
COGLSLConstantBufferInfo* COpenGLReflection::ConstantBufferEntry(unsigned int slot)
{
    if (slot >= kMaxConstantBufferSlots)
        return nullptr;
    if (constantBuffers.size() <= slot)
        constantBuffers.resize(slot + 1);
    return &constantBuffers[slot];
}

void COpenGLReflection::SetConstantBufferName(unsigned int slot, const std::string& name)
{
    if (auto* entry = ConstantBufferEntry(slot))
        entry->name = name;
}

void COpenGLReflection::SetConstantBufferUBO(unsigned int slot, bool ubo)
{
    if (auto* entry = ConstantBufferEntry(slot))
        entry->isUniformBlock = ubo;
}

bool COpenGLReflection::IsConstantBufferUBO(unsigned int slot) const
{
    // Reading never grows the table; an unwritten slot reports false.
    return slot < constantBuffers.size() && constantBuffers[slot].isUniformBlock;
}

void COpenGLReflection::SetVertexAttributeName(unsigned int index, const char* name)
{
    // A null name is stored as an empty string.
    vertexAttributeNames[index] = name ? name : "";
}

void COpenGLReflection::SetFragmentOutputName(unsigned int index, const char* name)
{
    fragmentOutputNames[index] = name ? name : "";
}

void COpenGLReflection::SetInputRegisters(const std::vector<unsigned int>& registers)
{
    // Passing this object's own vector skips the copy.
    if (&registers != &inputRegisters)
        inputRegisters = registers;
}

void COpenGLReflection::SetOutputRegisters(const std::vector<unsigned int>& registers)
{
    if (&registers != &outputRegisters)
        outputRegisters = registers;
}
