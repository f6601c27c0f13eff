#pragma once

#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DResourceDesc.h"
#include "Device/Vodir3DShaderReflection.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One texture, or texture and sampler combination, that a GLSL program samples.
struct COpenGLSamplerInfo
{
    int32_t samplerSlot = -1; // -1 while the resource is used without a sampler
    uint32_t resourceSlot = 0;
    Vodir3D::ResourceType resourceType = Vodir3D::ResourceType::None;
    std::string name;
    int32_t deviceIndex = -1; // -1 until the device binds it
    bool comparison = false;
    bool colorComparison = false;
};

struct COGLSLTextureUniformInfo
{
    std::string name;
    uint32_t slot = 0;
};

struct COGLSLConstantBufferInfo
{
    bool isUniformBlock = false;
    std::string name;
};

struct COGLSLUAVInfo
{
    bool isBuffer = false; // raw or structured
};

// The name of a storage-buffer block: "u<slot><stage>" for views, "res_block<slot><stage>" for resources.
struct COpenGLSLSSBOName
{
    uint32_t slot = 0;
    Vodir3D::ShaderType stage = Vodir3D::ShaderType::Vertex;
    uint32_t kind = 0;

    std::string GetName() const;
};

// The resource type a sampler record gets for a declared resource dimension.
Vodir3D::ResourceType GetOpenGLSamplerResourceType(uint32_t dimension);

// The desktop GL and GLES form of a shader's reflection: what the device needs beyond the common reflection
// to link and bind the translated program.
class COpenGLReflection : public Vodir3DShaderReflection
{
  public:
    static constexpr unsigned kMaxConstantBufferSlots = 256;

    explicit COpenGLReflection(Vodir3D::ShaderType stage);
    ~COpenGLReflection() override = default;

    // Slots past kMaxConstantBufferSlots are not recorded.
    void SetConstantBufferName(unsigned int slot, const std::string& name);
    void SetConstantBufferUBO(unsigned int slot, bool ubo);
    bool IsConstantBufferUBO(unsigned int slot) const;
    void SetVertexAttributeName(unsigned int index, const char* name);
    void SetFragmentOutputName(unsigned int index, const char* name);
    void SetInputRegisters(const std::vector<unsigned int>& registers);
    void SetOutputRegisters(const std::vector<unsigned int>& registers);
    void AddUAVInfo(unsigned int slot, const COGLSLUAVInfo& info) { uavInfos[slot] = info; }
    void SetGeometryInput(Vodir3D::Primitive primitive) { geometryInput = primitive; }

    std::vector<COpenGLSamplerInfo> samplers;
    std::vector<COGLSLTextureUniformInfo> textureUniforms;
    std::vector<COGLSLConstantBufferInfo> constantBuffers;
    std::unordered_map<uint32_t, std::string> vertexAttributeNames;
    std::unordered_map<uint32_t, std::string> fragmentOutputNames;
    uint8_t samplerPass = 1;
    uint8_t adjustGamma = 0;
    std::string gammaUniform1;
    std::string gammaUniform2;
    uint32_t clipDistanceMask = 0;
    std::vector<uint32_t> inputRegisters;
    std::vector<uint32_t> outputRegisters;
    std::unordered_map<uint32_t, COGLSLUAVInfo> uavInfos;
    Vodir3D::Primitive geometryInput = Vodir3D::Primitive::None;

  private:
    COGLSLConstantBufferInfo* ConstantBufferEntry(unsigned int slot);
};
