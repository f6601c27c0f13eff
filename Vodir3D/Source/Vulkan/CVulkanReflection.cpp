/*
 * Turns a shader stage's resource slots into Vulkan binding numbers and packs its push constants.
 * Every allocation appends to one shared binding list, so binding numbers follow call order across
 * all kinds, while per-kind lists map each slot to its binding. Push constants are laid out upward
 * from the stage range's offset, each aligned to its size, and refused past the range's end.
 */
#include "Vulkan/CVulkanReflection.h"

namespace
{
// Grows `list` to cover `slot` (new entries 0) and stores `value`; slots past the cap are dropped.
void Store(std::vector<uint8_t>& list, unsigned slot, uint8_t value)
{
    // The slot is dropped silently, but the caller's binding stays allocated in the shared list.
    if (slot >= CVulkanReflection::kMaxSlots)
        return;
    if (list.size() <= slot)
        list.resize(slot + 1, 0);
    list[slot] = value;
}
} // namespace

CVulkanReflection::CVulkanReflection(Vodir3D::ShaderType stage)
    : Vodir3DShaderReflection(stage, Vodir3D::ShaderLanguage::GLSL)
{
    // Stages outside the range table fall back to entry 0, as in AddPushConstant and
    // GetShaderStageDescriptorSet.
    const unsigned index = unsigned(stage) < Vodir3D::kStageCount ? unsigned(stage) : 0;
    pushConstantBase = kPushConstantRanges[index].offset;
    pushConstantEnd = pushConstantBase;
}

unsigned char CVulkanReflection::AllocateResourceBinding(VulkanShaderResourceType type, unsigned char count)
{
    // The number is the list's length before the append, so the first allocation of any kind gets
    // 0 and the next gets 1.
    const auto binding = static_cast<unsigned char>(bindings.size());
    bindings.push_back({uint8_t(type), count, 255});
    return binding;
}

unsigned char CVulkanReflection::AllocateSamplerResourceBinding(unsigned int slot)
{
    const unsigned char binding = AllocateResourceBinding(kVulkanSampler, 1);
    Store(samplerBindings, slot, binding);
    return binding;
}

unsigned char CVulkanReflection::AllocateSRVResourceBinding(unsigned int slot, VulkanShaderResourceType type)
{
    const unsigned char binding = AllocateResourceBinding(type, 1);
    Store(resourceViewBindings, slot, binding);
    // The second map gets a 0 entry at the same slot, so it grows in step with
    // resourceViewBindings.
    Store(resourceViewSecondMap, slot, 0);
    return binding;
}

unsigned char CVulkanReflection::AllocateConstantBufferResourceBinding(unsigned int slot)
{
    const unsigned char binding = AllocateResourceBinding(kVulkanUniformBuffer, 1);
    Store(constantBufferBindings, slot, binding);
    return binding;
}

unsigned char CVulkanReflection::AllocateIcbBufferResourceBinding()
{
    icbBinding = AllocateResourceBinding(kVulkanUniformBuffer, 1);
    return icbBinding;
}

unsigned char CVulkanReflection::AllocateAtomicCounterResourceBinding(unsigned int slot)
{
    const unsigned char binding = AllocateResourceBinding(kVulkanAtomicCounterBuffer, 1);
    Store(atomicCounterBindings, slot, binding);
    return binding;
}

unsigned char CVulkanReflection::AllocateUAVResourceBinding(unsigned int slot, VulkanShaderResourceType type)
{
    const unsigned char binding = AllocateResourceBinding(type, 1);
    Store(unorderedAccessBindings, slot, binding);
    return binding;
}

bool CVulkanReflection::AddPushConstant(const std::string& name, unsigned int size, unsigned int& offset)
{
    // Rounds up to a multiple of size, which holds for power-of-two sizes: end 20 and size 8 give
    // 27 & ~7 = 24.
    offset = (pushConstantEnd + size - 1) & (0u - size);
    const unsigned index = unsigned(shaderType) < Vodir3D::kStageCount ? unsigned(shaderType) : 0;
    // The sum is widened to 64 bits so offset plus size cannot wrap. On refusal, offset is already
    // written but pushConstantEnd is unchanged.
    if (uint64_t(offset) + size > uint64_t(pushConstantBase) + kPushConstantRanges[index].size)
        return false;
    pushConstantEnd = offset + size;
    pushConstants.push_back({name, offset});
    return true;
}

unsigned int CVulkanReflection::GetShaderStageDescriptorSet(const Vodir3DDevice&, Vodir3D::ShaderType stage)
{
    // One set per stage, numbered as the stages; compilers refuse set numbers past 63.
    return unsigned(stage) < Vodir3D::kStageCount ? unsigned(stage) : 0;
}
