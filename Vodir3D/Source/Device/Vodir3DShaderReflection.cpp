/*
 * Records which binding slots a translated shader uses, in fixed sorted byte lists. Plain slot
 * lists go through InsertSorted. UAV and atomic-counter lists hold entries of slot x 4 plus access
 * bits and go through InsertAccess. Sampler slots are merged into at most eight half-open ranges.
 * The constructor fills each list with its empty marker before anything is recorded.
 */
#include "Device/Vodir3DShaderReflection.h"

#include <algorithm>
#include <cstring>

namespace
{
// Inserts `slot` into the sorted list of `used` entries of `capacity`; false when it was there already.
bool InsertSorted(uint8_t* list, unsigned used, unsigned capacity, uint8_t slot)
{
    uint8_t* end = list + used;
    // Binary search for the first entry not below slot; an equal entry there means the slot is
    // already listed.
    uint8_t* position = std::lower_bound(list, end, slot);
    if (position != end && *position == slot)
        return false;
    if (used < capacity)
        std::memmove(position + 1, position, size_t(end - position));
    *position = slot;
    return true;
}

// The same for access entries (slot x 4 + access bits), ORing the access into the slot's entry.
bool InsertAccess(uint8_t* list, uint8_t& count, unsigned slot, uint32_t access)
{
    uint8_t* end = list + count;
    // Orders by the slot part only (entry / 4), so the access bits never affect where an entry
    // goes.
    uint8_t* position = std::lower_bound(list, end, slot, [](uint8_t entry, unsigned s) { return entry / 4u < s; });
    const bool added = position == end || *position / 4u != slot;
    if (added)
    {
        std::memmove(position + 1, position, size_t(end - position));
        *position = uint8_t(slot * 4);
        ++count;
    }
    *position = uint8_t(*position | (access & 3u));
    return added;
}
} // namespace

Vodir3DShaderReflection::Vodir3DShaderReflection(Vodir3D::ShaderType type, Vodir3D::ShaderLanguage language)
    : shaderType(type), shaderLanguage(language)
{
    std::memset(unorderedAccessViews, kEmptyAccessEntry, sizeof(unorderedAccessViews));
    std::memset(atomicCounters, kEmptyAccessEntry, sizeof(atomicCounters));
    // The render-target and attribute lists keep no count, so their 0xFF marker must be in place
    // before the first insertion.
    std::memset(resourceViews, kEmptySlot, sizeof(resourceViews));
    std::memset(renderTargets, kEmptySlot, sizeof(renderTargets));
    std::memset(samplerRanges, kEmptySlot, sizeof(samplerRanges));
    std::memset(attribSlots, kEmptySlot, sizeof(attribSlots));
}

bool Vodir3DShaderReflection::SetResourceViewUsed(unsigned slot)
{
    if (slot >= kResourceViewCapacity)
        return false;
    // The count grows only for a new slot; a repeated slot changes nothing and still returns true.
    if (InsertSorted(resourceViews, resourceViewCount, kResourceViewCapacity, uint8_t(slot)))
        ++resourceViewCount;
    return true;
}

bool Vodir3DShaderReflection::SetRenderTargetViewUsed(unsigned slot)
{
    if (slot >= kRenderTargetCapacity)
        return false;
    // No count: the empty marker sorts after every slot.
    const auto used = unsigned(std::find(renderTargets, renderTargets + kRenderTargetCapacity, kEmptySlot) - renderTargets);
    // used is the index of the first 0xFF. Example: {1, 3, 0xFF, ...} gives 2, and inserting 2
    // moves 3 into the marker's place, giving {1, 2, 3, 0xFF, ...}.
    InsertSorted(renderTargets, used, kRenderTargetCapacity, uint8_t(slot));
    return true;
}

bool Vodir3DShaderReflection::SetAttribSlotUsed(unsigned slot)
{
    if (slot >= kAttribSlotCapacity)
        return false;
    const auto used = unsigned(std::find(attribSlots, attribSlots + kAttribSlotCapacity, kEmptySlot) - attribSlots);
    InsertSorted(attribSlots, used, kAttribSlotCapacity, uint8_t(slot));
    return true;
}

bool Vodir3DShaderReflection::SetAtomicCounterUsed(unsigned slot)
{
    if (slot >= kUnorderedAccessCapacity)
        return false;
    // Atomic counters are always recorded as both read and written.
    InsertAccess(atomicCounters, atomicCounterCount, slot, Vodir3D::kAccessRead | Vodir3D::kAccessWrite);
    return true;
}

bool Vodir3DShaderReflection::AddUAVAccessMode(unsigned slot, uint32_t access)
{
    if (slot >= kUnorderedAccessCapacity)
        return false;
    InsertAccess(unorderedAccessViews, unorderedAccessViewCount, slot, access);
    return true;
}

bool Vodir3DShaderReflection::SetSamplerSlotUsed(unsigned slot)
{
    if (slot >= kSamplerSlotCapacity)
        return false;
    auto& ranges = samplerRanges;
    // The first range whose end is not below the slot (an empty range ends at 0xFF).
    unsigned i = 0;
    while (i < kSamplerRangeCapacity && ranges[i][1] < slot)
        ++i;
    // Reached only when all eight ranges are in use and end below slot, because an empty range's
    // end of 0xFF stops the scan.
    if (i == kSamplerRangeCapacity)
        return false;
    uint8_t& first = ranges[i][0];
    uint8_t& end = ranges[i][1];
    // The slot is already covered, so samplerCount is left as it is.
    if (first != kEmptySlot && first <= slot && slot < end)
        return true;
    if (first == kEmptySlot)
    {
        // An empty range starts a one-slot range; slot 3 gives (3, 4).
        first = uint8_t(slot);
        end = uint8_t(slot + 1);
    }
    else if (slot + 1 < first)
    {
        // The slot lies two or more below this range, so this and later ranges move up one place
        // and a new one-slot range goes in front. Example: (5, 7) with slot 2 gives (2, 3), (5,
        // 7).
        std::memmove(&ranges[i + 1], &ranges[i], (kSamplerRangeCapacity - 1 - i) * sizeof(ranges[0]));
        first = uint8_t(slot);
        end = uint8_t(slot + 1);
    }
    else if (slot == end)
    {
        // Extends the range at its end. Example: (2, 4) with slot 4 becomes (2, 5), and if the
        // next range is (5, 8) the two merge into (2, 8).
        end = uint8_t(slot + 1);
        if (i + 1 < kSamplerRangeCapacity && ranges[i + 1][0] <= end && ranges[i + 1][1] > end &&
            ranges[i + 1][0] != kEmptySlot)
        {
            end = ranges[i + 1][1];
            std::memmove(&ranges[i + 1], &ranges[i + 2], (kSamplerRangeCapacity - 2 - i) * sizeof(ranges[0]));
            // The freed last place is marked empty so the list stays terminated.
            ranges[kSamplerRangeCapacity - 1][0] = kEmptySlot;
            ranges[kSamplerRangeCapacity - 1][1] = kEmptySlot;
        }
    }
    else
    {
        first = uint8_t(slot); // slot == first - 1
    }
    // Each path that reaches here adds exactly one slot, so samplerCount counts the distinct slots
    // recorded.
    ++samplerCount;
    return true;
}

void Vodir3DShaderReflection::SetPosFixupUniform(const std::string& name, float value)
{
    posFixupUniform = name;
    posFixupValue = value;
    hasPosFixup = true;
}

bool Vodir3DShaderReflection::AddSpecConstant(unsigned id, std::string name, Vodir3D::SpecConstantType type)
{
    for (const SpecConstant& constant : specConstants)
    {
        if (constant.id == id)
            return false;
    }
    // A linear scan finds duplicates, so a repeated id keeps the first name and type.
    specConstants.push_back(SpecConstant{id, std::move(name), type});
    return true;
}
