#pragma once

#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DResourceDesc.h"
#include "Device/Vodir3DStateDesc.h"
#include "Geometry/CVodirVector3.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Which binding slots a translated shader uses, filled by the translator and then read-only. The lists are
// fixed byte arrays kept sorted, so recording a slot never allocates. Slot numbers come from shader bytecode
// in data packs: a slot outside a list's capacity is refused (the call returns false and changes nothing).
class Vodir3DShaderReflection
{
  public:
    static constexpr unsigned kUnorderedAccessCapacity = 64;
    static constexpr unsigned kResourceViewCapacity = 128;
    static constexpr unsigned kRenderTargetCapacity = 8;
    static constexpr unsigned kSamplerSlotCapacity = 16;
    static constexpr unsigned kSamplerRangeCapacity = 8;
    static constexpr unsigned kAttribSlotCapacity = 31;
    static constexpr uint8_t kEmptySlot = 0xFF;
    static constexpr uint8_t kEmptyAccessEntry = 0xFC;

    struct SpecConstant
    {
        uint32_t id = 0;
        std::string name;
        Vodir3D::SpecConstantType type = Vodir3D::SpecConstantType::Bool;
    };

    // The registers a constant buffer of a Direct3D 9 translation covers; kind 0 float, 1 integer, 2 boolean;
    // unsized 1 when the shader declares the buffer as a pointer (indexed reads).
    struct ConstantBufferRange
    {
        uint32_t first = 0;
        uint32_t last = 0;
        uint32_t count = 0;
        uint8_t kind = 0;
        uint8_t unsized = 0;
    };

    Vodir3DShaderReflection(Vodir3D::ShaderType type, Vodir3D::ShaderLanguage language);
    virtual ~Vodir3DShaderReflection() = default;

    virtual void OverrideUAVType(unsigned, Vodir3D::ResourceType) {}
    virtual void OverrideSRVType(unsigned, Vodir3D::ResourceType) {}
    virtual void SetThreadGroupSize(const CVodirVector3<unsigned>& size, std::string&) { threadGroupSize = size; }

    bool SetResourceViewUsed(unsigned slot);
    bool SetRenderTargetViewUsed(unsigned slot);
    bool SetAttribSlotUsed(unsigned slot);
    bool SetAtomicCounterUsed(unsigned slot);
    bool AddUAVAccessMode(unsigned slot, uint32_t access);
    bool SetSamplerSlotUsed(unsigned slot);
    void SetPosFixupUniform(const std::string& name, float value);
    // False, with nothing changed, when a constant with that id is already listed.
    bool AddSpecConstant(unsigned id, std::string name, Vodir3D::SpecConstantType type);

    std::set<unsigned> constantBufferSlots;
    uint8_t unorderedAccessViewCount = 0;
    uint8_t atomicCounterCount = 0;
    uint8_t resourceViewCount = 0;
    uint8_t samplerCount = 0;
    uint8_t unorderedAccessViews[kUnorderedAccessCapacity];
    uint8_t atomicCounters[kUnorderedAccessCapacity];
    uint8_t resourceViews[kResourceViewCapacity];
    uint8_t renderTargets[kRenderTargetCapacity];
    uint8_t samplerRanges[kSamplerRangeCapacity][2]; // half-open (first, end); first 0xFF ends the list
    uint8_t attribSlots[kAttribSlotCapacity];
    std::string posFixupUniform;
    float posFixupValue = 0.0f;
    bool hasPosFixup = false;
    CVodirVector3<unsigned> threadGroupSize;
    Vodir3D::ShaderType shaderType;
    Vodir3D::ShaderLanguage shaderLanguage;
    std::vector<SpecConstant> specConstants;
    std::map<int, ConstantBufferRange> constantBufferRanges;
    bool perSampleExecution = false;
    // The shader takes the draw's base vertex and base instance, supplied under these names (empty where the
    // backend hands them over without names).
    bool takesBaseVertexAndInstance = false;
    std::string baseVertexName;
    std::string baseInstanceName;
};
