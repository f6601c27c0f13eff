#pragma once

#include "Device/Vodir3DShaderReflection.h"

#include <cstdint>
#include <string>
#include <vector>

class Vodir3DDevice;

// Descriptor kinds a translated Vulkan program binds.
enum VulkanShaderResourceType : uint8_t
{
    kVulkanSampler = 0,
    kVulkanSampledImage = 1,
    kVulkanUniformTexelBuffer = 2,
    kVulkanUniformBuffer = 3,
    kVulkanStorageImage = 4,
    kVulkanStorageTexelBuffer = 5,
    kVulkanStorageBuffer = 6,
    kVulkanAtomicCounterBuffer = 7,
};

struct CVulkanPushConstant
{
    std::string name;
    uint32_t offset = 0;
};

// One descriptor binding: its kind, its count and a byte the device fills in.
struct CVulkanBindingRecord
{
    uint8_t type = 0;
    uint8_t count = 1;
    uint8_t extra = 255;
};
static_assert(sizeof(CVulkanBindingRecord) == 3);

// The push-constant byte range of each stage, {offset, size}, indexed by Vodir3D::ShaderType.
struct CVulkanPushConstantRange
{
    uint32_t offset;
    uint32_t size;
};
inline constexpr CVulkanPushConstantRange kPushConstantRanges[Vodir3D::kStageCount] = {
    {0, 48}, {96, 16}, {112, 16}, {80, 16}, {48, 32}, {0, 128}};

// The Vulkan form of a shader's reflection: the binding number of every resource the program declares (all
// kinds of one stage share one counter from 0) and the push constants placed in the stage's range.
// Slot numbers past kMaxSlots are not recorded in the slot vectors (the binding is still allocated).
class CVulkanReflection : public Vodir3DShaderReflection
{
  public:
    static constexpr unsigned kMaxSlots = 256;
    static constexpr unsigned kBindingConstantBuffersAsStorage = 1u << 1;

    explicit CVulkanReflection(Vodir3D::ShaderType stage);
    ~CVulkanReflection() override = default;

    unsigned char AllocateResourceBinding(VulkanShaderResourceType type, unsigned char count);
    unsigned char AllocateSamplerResourceBinding(unsigned int slot);
    unsigned char AllocateSRVResourceBinding(unsigned int slot, VulkanShaderResourceType type);
    unsigned char AllocateConstantBufferResourceBinding(unsigned int slot);
    unsigned char AllocateIcbBufferResourceBinding();
    unsigned char AllocateAtomicCounterResourceBinding(unsigned int slot);
    unsigned char AllocateUAVResourceBinding(unsigned int slot, VulkanShaderResourceType type);
    // Places a constant of `size` bytes (a power of two) at the next aligned offset; false, with nothing
    // changed, when it would pass the end of the stage's range. `offset` receives the aligned offset either way.
    bool AddPushConstant(const std::string& name, unsigned int size, unsigned int& offset);

    // The descriptor set of a stage's resources: the stage's number.
    static unsigned int GetShaderStageDescriptorSet(const Vodir3DDevice& device, Vodir3D::ShaderType stage);

    uint32_t bindingFlags = 0;
    std::vector<CVulkanPushConstant> pushConstants;
    uint32_t pushConstantBase = 0;
    uint32_t pushConstantEnd = 0;
    std::vector<CVulkanBindingRecord> bindings;
    std::vector<uint8_t> samplerBindings;
    std::vector<uint8_t> resourceViewBindings;
    std::vector<uint8_t> resourceViewSecondMap;
    std::vector<uint8_t> constantBufferBindings;
    std::vector<uint8_t> atomicCounterBindings;
    std::vector<uint8_t> unorderedAccessBindings;
    uint8_t icbBinding = 0;
};
