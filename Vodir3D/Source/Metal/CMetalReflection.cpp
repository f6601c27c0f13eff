/*
 * Records where each shader slot lands in the Metal argument tables, with Metal buffer and texture
 * indices treated as two separate spaces. Every Try* setter goes through AssignSpecial or
 * AssignView, which claim the index in usedBufferLocations or usedTextureLocations before storing
 * it, so a refused request leaves both the table and the masks untouched. OverrideKind is the only
 * code that clears a claimed bit: it moves a view's index from one space to the other. The bounds
 * lists are deduplicated byte lists, and adding to any of them also raises requiresTvnUniforms.
 */
#include "Metal/CMetalReflection.h"

#include <algorithm>

namespace
{
// Linear search keeps each slot at most once; slots above 255 cannot fit the byte list and are
// silently dropped.
void AddUnique(std::vector<uint8_t>& list, unsigned slot)
{
    if (slot > 0xFF)
        return;
    if (std::find(list.begin(), list.end(), static_cast<uint8_t>(slot)) == list.end())
        list.push_back(static_cast<uint8_t>(slot));
}
} // namespace

CMetalReflection::CMetalReflection(Vodir3D::ShaderType stage)
    : Vodir3DShaderReflection(stage, Vodir3D::ShaderLanguage::Metal)
{
}

bool CMetalReflection::ClaimBuffer(unsigned index)
{
    // Buffer indices stop at 30 (kBufferIndices is 31), so bit 31 of the mask is never claimed
    // here.
    if (index >= kBufferIndices || IsBufferLocationUsed(index))
        return false;
    usedBufferLocations |= 1u << index;
    return true;
}

bool CMetalReflection::ClaimTexture(unsigned index)
{
    if (index >= kTextureIndices || IsTextureLocationUsed(index))
        return false;
    // The 128 texture bits span two words: index 70 goes to word 1, bit 6.
    usedTextureLocations[index / 64] |= uint64_t{1} << (index % 64);
    return true;
}

bool CMetalReflection::AssignSpecial(uint8_t& field, unsigned index)
{
    // Shares the buffer space with constant buffers, atomic counters and buffer-kind views, so a
    // special buffer cannot reuse any of their indices.
    if (!ClaimBuffer(index))
        return false;
    field = static_cast<uint8_t>(index);
    return true;
}

bool CMetalReflection::AssignView(uint8_t& location, bool isBuffer, unsigned index)
{
    if (isBuffer)
    {
        if (!ClaimBuffer(index))
            return false;
        // ClaimBuffer already limited index to 0..30, so it fits below bit 7: buffer index 5 is
        // stored as 0x85.
        location = static_cast<uint8_t>(index | kBufferBit);
        return true;
    }
    if (!ClaimTexture(index))
        return false;
    // ClaimTexture limited index to 0..127, so the mask never changes it; bit 7 stays clear to
    // mean texture.
    location = static_cast<uint8_t>(index & 0x7F);
    return true;
}

bool CMetalReflection::TryAssignConstantBufferLocation(unsigned slot, unsigned index)
{
    if (slot >= kConstantBufferSlots)
        return false;
    return AssignSpecial(constantBufferLocations[slot], index);
}

bool CMetalReflection::TryAssignAtomicCounterLocation(unsigned slot, unsigned index)
{
    if (slot >= kAtomicCounterSlots)
        return false;
    return AssignSpecial(atomicCounterLocations[slot], index);
}

bool CMetalReflection::TryAssignResourceViewLocation(unsigned slot, bool isBuffer, unsigned index)
{
    if (slot >= kResourceViewSlots)
        return false;
    return AssignView(resourceViewLocations[slot], isBuffer, index);
}

bool CMetalReflection::TryAssignUnorderedAccessViewLocation(unsigned slot, bool isBuffer, unsigned index)
{
    if (slot >= kUnorderedAccessSlots)
        return false;
    return AssignView(unorderedAccessViewLocations[slot], isBuffer, index);
}

// Threadgroup buffers get consecutive indices 0, 1, 2, ... and do not claim anything in the buffer
// or texture masks.
bool CMetalReflection::AssignThreadGroupBufferLocation(uint64_t size, unsigned& index)
{
    if (threadGroupBufferCount >= kThreadGroupBuffers)
        return false;
    index = threadGroupBufferCount;
    threadGroupBufferSizes[threadGroupBufferCount++] = size;
    return true;
}

unsigned CMetalReflection::GetResourceViewLocation(unsigned slot, bool& isBuffer) const
{
    // An out-of-range slot, like a never-assigned one, reads as texture index 0, which is the same
    // as a real texture at index 0.
    const uint8_t location = slot < kResourceViewSlots ? resourceViewLocations[slot] : 0;
    isBuffer = (location & kBufferBit) != 0;
    return location & 0x7F;
}

unsigned CMetalReflection::GetUnorderedAccessViewLocation(unsigned slot, bool& isBuffer) const
{
    const uint8_t location = slot < kUnorderedAccessSlots ? unorderedAccessViewLocations[slot] : 0;
    isBuffer = (location & kBufferBit) != 0;
    return location & 0x7F;
}

std::string CMetalReflection::GetEntryPoint() const
{
    // A name set through SetEntryPoint takes precedence over the per-stage default.
    if (!entryPoint.empty())
        return entryPoint;
    switch (shaderType)
    {
    case Vodir3D::ShaderType::Vertex:
        return "vertex_main";
    case Vodir3D::ShaderType::Hull:
        return "tessControl_main";
    case Vodir3D::ShaderType::Domain:
        return "tessEval_main";
    case Vodir3D::ShaderType::Geometry:
        return "geometry_main";
    case Vodir3D::ShaderType::Pixel:
        return "fragment_main";
    case Vodir3D::ShaderType::Compute:
        return "kernel_main";
    }
    // Reached for any stage value not listed in the switch.
    return "shader_main";
}

void CMetalReflection::AddResourceViewsRequiringBounds(unsigned slot, unsigned kind)
{
    // The flag is set even when kind is outside 1..3 and nothing gets recorded.
    requiresTvnUniforms = true;
    // Kind 1 goes to list 0, and so on up to kind 3 in list 2.
    if (kind >= 1 && kind <= 3)
        AddUnique(resourceViewsRequiringBounds[kind - 1], slot);
}

void CMetalReflection::AddUnorderedAccessViewsRequiringBounds(unsigned slot)
{
    requiresTvnUniforms = true;
    AddUnique(unorderedAccessViewsRequiringBounds, slot);
}

void CMetalReflection::AddConstantBufferRequiringBounds(unsigned slot)
{
    requiresTvnUniforms = true;
    AddUnique(constantBuffersRequiringBounds, slot);
}

// Any type other than Buffer counts as a texture. The index is kept and only its space changes:
// texture 5 overridden to Buffer becomes 0x85, sets buffer bit 5 and clears texture bit 5. The
// other space is not checked for an existing claim on that index.
void CMetalReflection::OverrideKind(uint8_t& location, Vodir3D::ResourceType type)
{
    const bool wantBuffer = type == Vodir3D::ResourceType::Buffer;
    const bool isBuffer = (location & kBufferBit) != 0;
    if (wantBuffer == isBuffer)
        return;
    const unsigned index = location & 0x7F;
    if (wantBuffer)
    {
        location = static_cast<uint8_t>(index | kBufferBit);
        // Indices 32 and above have no buffer bit to set, so only the location byte records them.
        if (index < 32)
            usedBufferLocations |= 1u << index;
        usedTextureLocations[index / 64] &= ~(uint64_t{1} << (index % 64));
    }
    else
    {
        location = static_cast<uint8_t>(index);
        usedTextureLocations[index / 64] |= uint64_t{1} << (index % 64);
        if (index < 32)
            usedBufferLocations &= ~(1u << index);
    }
}

// Slots past the table are ignored, so the override has no effect there.
void CMetalReflection::OverrideSRVType(unsigned slot, Vodir3D::ResourceType type)
{
    if (slot < kResourceViewSlots)
        OverrideKind(resourceViewLocations[slot], type);
}

void CMetalReflection::OverrideUAVType(unsigned slot, Vodir3D::ResourceType type)
{
    if (slot < kUnorderedAccessSlots)
        OverrideKind(unorderedAccessViewLocations[slot], type);
}
