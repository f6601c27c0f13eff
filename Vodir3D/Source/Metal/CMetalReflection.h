/*
 * Declares the Metal reflection record that the translator fills and that pipeline setup reads.
 * Per-slot tables map each source slot to a Metal index. Two occupancy masks, usedBufferLocations
 * with bits 0 to 30 and usedTextureLocations with 128 bits, make the Try* setters reject
 * collisions across every kind of binding. Most state is public and written directly. Only the
 * index assignments and the bounds lists go through methods that keep the masks and lists
 * consistent.
 */
#pragma once

#include "Device/Vodir3DShaderReflection.h"

#include <cstdint>
#include <string>
#include <vector>

// The Metal form of a shader's reflection: for every slot the translated function uses, the Metal buffer or
// texture index it declares, and where the emulated stages' extra buffers are bound. Writers ask for a given
// index; an index already taken in its space (buffers or textures), or a slot past a list's capacity, is refused
// and nothing changes. Resource and unordered-access locations carry bit 7 for a buffer index.
class CMetalReflection : public Vodir3DShaderReflection
{
  public:
    // The slot counts size the per-slot tables. kBufferIndices and kTextureIndices bound the Metal
    // indices that may be claimed.
    static constexpr unsigned kConstantBufferSlots = 16;
    static constexpr unsigned kResourceViewSlots = 128;
    static constexpr unsigned kUnorderedAccessSlots = 64;
    static constexpr unsigned kAtomicCounterSlots = 64;
    static constexpr unsigned kThreadGroupBuffers = 32;
    static constexpr unsigned kBufferIndices = 31;  // 0 to 30
    static constexpr unsigned kTextureIndices = 128;
    // In view locations, this bit marks a buffer and the low 7 bits hold the index.
    static constexpr uint8_t kBufferBit = 0x80;
    // Marks an unassigned special buffer. A successful assignment never stores it, because buffer
    // indices stop at 30.
    static constexpr uint8_t kNoLocation = 255;

    explicit CMetalReflection(Vodir3D::ShaderType stage);
    ~CMetalReflection() override = default;

    // Both keep the slot's index but move it between the buffer and texture spaces.
    void OverrideUAVType(unsigned slot, Vodir3D::ResourceType type) override;
    void OverrideSRVType(unsigned slot, Vodir3D::ResourceType type) override;

    bool TryAssignConstantBufferLocation(unsigned slot, unsigned index);
    bool TryAssignAtomicCounterLocation(unsigned slot, unsigned index);
    bool TryAssignResourceViewLocation(unsigned slot, bool isBuffer, unsigned index);
    bool TryAssignUnorderedAccessViewLocation(unsigned slot, bool isBuffer, unsigned index);
    // The special-buffer setters all claim from the shared buffer space. Calling one again with a
    // new index claims that index as well, and the earlier index stays marked used.
    bool TryAssignTvnUniformsLocation(unsigned index) { return AssignSpecial(tvnUniformsLocation, index); }
    bool TryAssignPatchFactorBufferLocation(unsigned index) { return AssignSpecial(patchFactorBufferLocation, index); }
    bool TryAssignPatchConstantBufferLocation(unsigned index)
    {
        return AssignSpecial(patchConstantBufferLocation, index);
    }
    bool TryAssignStreamOutBufferLocation(unsigned index) { return AssignSpecial(streamOutBufferLocation, index); }
    bool TryAssignStreamOutBufferCounterLocation(unsigned index)
    {
        return AssignSpecial(streamOutBufferCounterLocation, index);
    }
    bool TryAssignIndirectGsArgumentBufferLocation(unsigned index)
    {
        return AssignSpecial(indirectGsArgumentBufferLocation, index);
    }
    bool TryAssignInputBufferLocation(unsigned index) { return AssignSpecial(inputBufferLocation, index); }
    bool TryAssignIndexBufferLocation(unsigned index) { return AssignSpecial(indexBufferLocation, index); }
    // The new buffer's index (0, 1, ...) in `index`; false once all threadgroup buffers are taken.
    bool AssignThreadGroupBufferLocation(uint64_t size, unsigned& index);

    // Returns 0 both for slots past the table and for slots never assigned.
    unsigned GetConstantBufferLocation(unsigned slot) const
    {
        return slot < kConstantBufferSlots ? constantBufferLocations[slot] : 0;
    }
    unsigned GetAtomicCounterLocation(unsigned slot) const
    {
        return slot < kAtomicCounterSlots ? atomicCounterLocations[slot] : 0;
    }
    unsigned GetResourceViewLocation(unsigned slot, bool& isBuffer) const;
    unsigned GetUnorderedAccessViewLocation(unsigned slot, bool& isBuffer) const;
    unsigned GetNumThreadGroupBuffers() const { return threadGroupBufferCount; }
    // Returns 0 for any index not yet handed out by AssignThreadGroupBufferLocation.
    uint64_t GetThreadGroupBufferSize(unsigned index) const
    {
        return index < threadGroupBufferCount ? threadGroupBufferSizes[index] : 0;
    }
    bool IsRefactoringAllowed() const { return refactoringAllowed; }
    void SetRefactoringAllowed(bool allowed) { refactoringAllowed = allowed; }
    std::string GetEntryPoint() const;
    void SetEntryPoint(std::string&& name) { entryPoint = std::move(name); }
    // A null name clears the stored name, so GetEntryPoint falls back to the stage default.
    void SetEntryPoint(const char* name) { entryPoint = name ? name : ""; }
    // Stored as the enum's raw integer value.
    void SetGeometryInput(Vodir3D::Primitive primitive) { geometryInput = static_cast<uint32_t>(primitive); }

    // Each sets requiresTvnUniforms; a slot already listed is not added again. Kinds 1 to 3 only.
    void AddResourceViewsRequiringBounds(unsigned slot, unsigned kind);
    void AddUnorderedAccessViewsRequiringBounds(unsigned slot);
    void AddConstantBufferRequiringBounds(unsigned slot);

    // Indices 32 and above read as unused rather than as invalid.
    bool IsBufferLocationUsed(unsigned index) const { return index < 32 && (usedBufferLocations >> index) & 1u; }
    bool IsTextureLocationUsed(unsigned index) const
    {
        return index < kTextureIndices && (usedTextureLocations[index / 64] >> (index % 64)) & 1u;
    }

    // Also the index the next threadgroup buffer will receive; it never exceeds
    // kThreadGroupBuffers.
    uint8_t threadGroupBufferCount = 0;
    // The view tables use the kBufferBit encoding, and a zero-initialized entry decodes as texture
    // index 0.
    uint8_t resourceViewLocations[kResourceViewSlots] = {};
    uint8_t unorderedAccessViewLocations[kUnorderedAccessSlots] = {};
    uint8_t atomicCounterLocations[kAtomicCounterSlots] = {};
    uint8_t constantBufferLocations[kConstantBufferSlots] = {};
    // Entries at or beyond threadGroupBufferCount are unused and stay 0.
    uint64_t threadGroupBufferSizes[kThreadGroupBuffers] = {};
    bool refactoringAllowed = true;
    // Raised by every Add...RequiringBounds call and never cleared by this class.
    bool requiresTvnUniforms = false;
    uint8_t tvnUniformsLocation = kNoLocation;
    uint8_t patchFactorBufferLocation = kNoLocation;
    uint8_t patchConstantBufferLocation = kNoLocation;
    uint8_t streamOutBufferLocation = kNoLocation;
    uint8_t streamOutBufferCounterLocation = kNoLocation;
    uint8_t indirectGsArgumentBufferLocation = 0;
    uint8_t inputBufferLocation = kNoLocation;
    uint8_t indexBufferLocation = kNoLocation;
    // Indexed by kind minus 1, so entry 0 holds kind 1, and so on up to kind 3 in entry 2.
    std::vector<uint8_t> resourceViewsRequiringBounds[3];
    std::vector<uint8_t> unorderedAccessViewsRequiringBounds;
    std::vector<uint8_t> constantBuffersRequiringBounds;
    // Bit n set means Metal buffer index n is taken. It is written by ClaimBuffer and moved by
    // OverrideKind.
    uint32_t usedBufferLocations = 0;
    // Texture index n lives in word n / 64, bit n % 64.
    uint64_t usedTextureLocations[2] = {};
    uint8_t tessellationWinding = 0;
    uint32_t tessellationPartitionMode = 0;
    bool writesColorOutput = false;
    bool earlyFragmentTests = false;
    bool readsFragmentPosition = false;
    bool runsAsComputeKernel = false;
    std::string entryPoint;
    uint32_t geometryInput = 0;
    bool usesSamplerLODBias = false;
    bool pmaStallWorkaround = false;
    // The translator's second compile flag (its hint bit 20).
    bool secondCompileFlag = false;
    bool useDefaultLibrary = false;

  private:
    // These only mark bits. Nothing here releases a claim apart from OverrideKind moving one
    // between spaces.
    bool ClaimBuffer(unsigned index);
    bool ClaimTexture(unsigned index);
    bool AssignSpecial(uint8_t& field, unsigned index);
    bool AssignView(uint8_t& location, bool isBuffer, unsigned index);
    void OverrideKind(uint8_t& location, Vodir3D::ResourceType type);
};
