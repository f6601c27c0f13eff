/*
 * Turns the layer's vertex input elements and slot bindings into the per-index layout, step and
 * attribute values of a Metal vertex descriptor and of a stage-input descriptor used by compute.
 * The constructor keeps the valid elements, gives each used slot a Metal buffer index, seeds both
 * states from fresh descriptors and hashes the element and slot tables. SetSlotBindings,
 * SetSlotDivisor and SetIndexedCompute only record changes in per-slot bitmasks and clear
 * hashValid. GetVertexArrayState and GetStageInputOutputState then apply pending divisor changes
 * first and layout changes second before returning a state. CalculateHash joins cached sub-hashes,
 * refreshing only those marked stale.
 */
#include "Metal/CMetalVertexArray.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalTypes.h"
#include "MTLPipelineState.h"
#include "NDataDigest.h"

#include <cstring>

namespace
{
using Vodir3D::Format;

// Capability bits read here: BGRA vertex formats.
constexpr unsigned kCapBGRAVertexFormats = 21;

// Built on the first call from a fresh vertex descriptor, under the language's one-time static
// initialisation. Entry i pairs buffer layout i with vertex attribute i.
const MetalVertexArrayState& DefaultVertexArrayState()
{
    static const MetalVertexArrayState state = [] {
        const MTLVertexDescriptor descriptor = MTLVertexDescriptor::vertexDescriptor();
        MetalVertexArrayState s{};
        for (size_t i = 0; i < kMTLMaxBufferArguments; ++i)
            s.entries[i] = {descriptor.layouts[i].stride,        descriptor.layouts[i].stepFunction,
                            descriptor.layouts[i].stepRate,      descriptor.attributes[i].format,
                            descriptor.attributes[i].offset,     descriptor.attributes[i].bufferIndex};
        return s;
    }();
    return state;
}

const MetalStageInputOutputState& DefaultStageInputOutputState()
{
    // Same as the vertex state, plus the fresh descriptor's index type and index buffer index.
    static const MetalStageInputOutputState state = [] {
        const MTLStageInputOutputDescriptor descriptor = MTLStageInputOutputDescriptor::stageInputOutputDescriptor();
        MetalStageInputOutputState s{};
        for (size_t i = 0; i < kMTLMaxBufferArguments; ++i)
            s.entries[i] = {descriptor.layouts[i].stride,        descriptor.layouts[i].stepFunction,
                            descriptor.layouts[i].stepRate,      descriptor.attributes[i].format,
                            descriptor.attributes[i].offset,     descriptor.attributes[i].bufferIndex};
        s.indexType = descriptor.indexType;
        s.indexBufferIndex = descriptor.indexBufferIndex;
        return s;
    }();
    return state;
}

// fewer[n - 1] is the format of the same component type and size with n components removed. It is
// UNKNOWN where no such format exists, so the four-component 16- and 8-bit formats have no
// three-component entry.
struct Reduction
{
    Format format;
    Format fewer[3];
};

constexpr Reduction kReductions[] = {
    {Format::R32G32B32A32_FLOAT, {Format::R32G32B32_FLOAT, Format::R32G32_FLOAT, Format::R32_FLOAT}},
    {Format::R32G32B32A32_UINT, {Format::R32G32B32_UINT, Format::R32G32_UINT, Format::R32_UINT}},
    {Format::R32G32B32A32_SINT, {Format::R32G32B32_SINT, Format::R32G32_SINT, Format::R32_SINT}},
    {Format::R32G32B32_FLOAT, {Format::R32G32_FLOAT, Format::R32_FLOAT, Format::UNKNOWN}},
    {Format::R32G32B32_UINT, {Format::R32G32_UINT, Format::R32_UINT, Format::UNKNOWN}},
    {Format::R32G32B32_SINT, {Format::R32G32_SINT, Format::R32_SINT, Format::UNKNOWN}},
    {Format::R32G32_FLOAT, {Format::R32_FLOAT, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R32G32_UINT, {Format::R32_UINT, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R32G32_SINT, {Format::R32_SINT, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R16G16B16A16_FLOAT, {Format::UNKNOWN, Format::R16G16_FLOAT, Format::R16_FLOAT}},
    {Format::R16G16B16A16_UNORM, {Format::UNKNOWN, Format::R16G16_UNORM, Format::R16_UNORM}},
    {Format::R16G16B16A16_SNORM, {Format::UNKNOWN, Format::R16G16_SNORM, Format::R16_SNORM}},
    {Format::R16G16B16A16_UINT, {Format::UNKNOWN, Format::R16G16_UINT, Format::R16_UINT}},
    {Format::R16G16B16A16_SINT, {Format::UNKNOWN, Format::R16G16_SINT, Format::R16_SINT}},
    {Format::R16G16B16A16_SSCALED, {Format::UNKNOWN, Format::R16G16_SSCALED, Format::UNKNOWN}},
    {Format::R16G16_FLOAT, {Format::R16_FLOAT, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R16G16_UNORM, {Format::R16_UNORM, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R16G16_SNORM, {Format::R16_SNORM, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R16G16_UINT, {Format::R16_UINT, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R16G16_SINT, {Format::R16_SINT, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R8G8B8A8_UNORM, {Format::UNKNOWN, Format::R8G8_UNORM, Format::R8_UNORM}},
    {Format::R8G8B8A8_SNORM, {Format::UNKNOWN, Format::R8G8_SNORM, Format::R8_SNORM}},
    {Format::R8G8B8A8_UINT, {Format::UNKNOWN, Format::R8G8_UINT, Format::R8_UINT}},
    {Format::R8G8B8A8_SINT, {Format::UNKNOWN, Format::R8G8_SINT, Format::R8_SINT}},
    {Format::R8G8_UNORM, {Format::R8_UNORM, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R8G8_SNORM, {Format::R8_SNORM, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R8G8_UINT, {Format::R8_UINT, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::R8G8_SINT, {Format::R8_SINT, Format::UNKNOWN, Format::UNKNOWN}},
    {Format::B8G8R8A8_UNORM, {Format::B8G8R8_UNORM, Format::UNKNOWN, Format::UNKNOWN}},
};

struct VertexFormatEntry
{
    Format format;
    MTLVertexFormat vertexFormat;
};

// The scaled formats share the plain integer Metal formats. B8G8R8A8_UNORM is absent because
// MTLGetVertexFormat handles it before this table is searched.
constexpr VertexFormatEntry kVertexFormats[] = {
    {Format::R8_UNORM, MTLVertexFormatUCharNormalized},
    {Format::R8_SNORM, MTLVertexFormatCharNormalized},
    {Format::R8_UINT, MTLVertexFormatUChar},
    {Format::R8_SINT, MTLVertexFormatChar},
    {Format::R16_UNORM, MTLVertexFormatUShortNormalized},
    {Format::R16_SNORM, MTLVertexFormatShortNormalized},
    {Format::R16_UINT, MTLVertexFormatUShort},
    {Format::R16_SINT, MTLVertexFormatShort},
    {Format::R16_FLOAT, MTLVertexFormatHalf},
    {Format::R8G8_UNORM, MTLVertexFormatUChar2Normalized},
    {Format::R8G8_SNORM, MTLVertexFormatChar2Normalized},
    {Format::R8G8_UINT, MTLVertexFormatUChar2},
    {Format::R8G8_SINT, MTLVertexFormatChar2},
    {Format::R32_UINT, MTLVertexFormatUInt},
    {Format::R32_SINT, MTLVertexFormatInt},
    {Format::R32_FLOAT, MTLVertexFormatFloat},
    {Format::R16G16_UNORM, MTLVertexFormatUShort2Normalized},
    {Format::R16G16_SNORM, MTLVertexFormatShort2Normalized},
    {Format::R16G16_UINT, MTLVertexFormatUShort2},
    {Format::R16G16_SINT, MTLVertexFormatShort2},
    {Format::R16G16_SSCALED, MTLVertexFormatShort2},
    {Format::R16G16_FLOAT, MTLVertexFormatHalf2},
    {Format::R8G8B8A8_UNORM, MTLVertexFormatUChar4Normalized},
    {Format::R8G8B8A8_SNORM, MTLVertexFormatChar4Normalized},
    {Format::R8G8B8A8_UINT, MTLVertexFormatUChar4},
    {Format::R8G8B8A8_USCALED, MTLVertexFormatUChar4},
    {Format::R8G8B8A8_SINT, MTLVertexFormatChar4},
    {Format::R10G10B10A2_UNORM, MTLVertexFormatUInt1010102Normalized},
    {Format::R10G10B10A2_SNORM, MTLVertexFormatInt1010102Normalized},
    {Format::R32G32_UINT, MTLVertexFormatUInt2},
    {Format::R32G32_SINT, MTLVertexFormatInt2},
    {Format::R32G32_FLOAT, MTLVertexFormatFloat2},
    {Format::R16G16B16A16_UNORM, MTLVertexFormatUShort4Normalized},
    {Format::R16G16B16A16_SNORM, MTLVertexFormatShort4Normalized},
    {Format::R16G16B16A16_UINT, MTLVertexFormatUShort4},
    {Format::R16G16B16A16_SINT, MTLVertexFormatShort4},
    {Format::R16G16B16A16_SSCALED, MTLVertexFormatShort4},
    {Format::R16G16B16A16_FLOAT, MTLVertexFormatHalf4},
    {Format::R32G32B32_UINT, MTLVertexFormatUInt3},
    {Format::R32G32B32_SINT, MTLVertexFormatInt3},
    {Format::R32G32B32_FLOAT, MTLVertexFormatFloat3},
    {Format::R32G32B32A32_UINT, MTLVertexFormatUInt4},
    {Format::R32G32B32A32_SINT, MTLVertexFormatInt4},
    {Format::R32G32B32A32_FLOAT, MTLVertexFormatFloat4},
};

// Appends the value's own bytes in host order. Hashing field by field this way keeps struct
// padding out of the digests below.
template <typename T> void Append(std::vector<uint8_t>& bytes, T value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}
} // namespace

const MetalVertexArrayState& CMetalVertexArray::GetDefaultVertexArrayState()
{
    return DefaultVertexArrayState();
}

const MetalStageInputOutputState& CMetalVertexArray::GetDefaultStageInputOutputState()
{
    return DefaultStageInputOutputState();
}

MTLVertexFormat CMetalVertexArray::MTLGetVertexFormat(const CMetalDevice& device, Format format)
{
    // BGRA gets its swizzled Metal format only when the device reports capability bit
    // kCapBGRAVertexFormats; otherwise its bytes are read in RGBA order.
    if (format == Format::B8G8R8A8_UNORM)
        return device.GetCapBits().test(kCapBGRAVertexFormats) ? MTLVertexFormatUChar4Normalized_BGRA
                                                               : MTLVertexFormatUChar4Normalized;
    // One-component formats of one or two bytes, such as R8_UNORM or R16_FLOAT, need the device
    // feature. Four-byte R32 formats go straight on to the table.
    if (Vodir3DPixelFormat::GetNumComponents(format) == 1 && Vodir3DPixelFormat::GetBytesPerBlock(format) <= 2 &&
        !device.HasMetalFeature(CMetalDevice::kFeatureOneComponentVertexFormats))
        return MTLVertexFormatInvalid;
    // Linear scan; any format missing from the table, UNKNOWN included, is invalid.
    for (const VertexFormatEntry& entry : kVertexFormats)
        if (entry.format == format)
            return entry.vertexFormat;
    return MTLVertexFormatInvalid;
}

Format CMetalVertexArray::ReduceComponents(Format format, unsigned fewer)
{
    // Zero removes nothing, and more than 3 has no column in the table. For example,
    // R32G32B32A32_FLOAT with fewer 2 reads fewer[1], which is R32G32_FLOAT.
    if (fewer == 0)
        return format;
    if (fewer > 3)
        return Format::UNKNOWN;
    for (const Reduction& reduction : kReductions)
        if (reduction.format == format)
            return reduction.fewer[fewer - 1];
    return Format::UNKNOWN;
}

CMetalVertexArray::CMetalVertexArray(CMetalDevice& device, const Vodir3DVertexInputDesc* elements,
                                     unsigned elementCount, const unsigned* slotDivisors, const bool* slotPatchFlags,
                                     unsigned slotCount)
    : Vodir3DVertexArray(device), mDevice(device), mVertexState(DefaultVertexArrayState()),
      mStageState(DefaultStageInputOutputState())
{
    // Metal indices are handed out downwards from kSlotCount - 1 in order of first use. Elements
    // on slots 2, 0 and 2 give slot 2 kSlotCount - 1 and slot 0 kSlotCount - 2.
    uint32_t nextIndex = kSlotCount - 1;
    for (unsigned i = 0; elements != nullptr && i < elementCount; ++i)
    {
        const Vodir3DVertexInputDesc& e = elements[i];
        // Skipped elements are left out of mElements and therefore out of both hashes.
        if (e.slot >= kSlotCount || e.attributeLocation >= kSlotCount)
            continue;
        mElements.push_back({e.attributeLocation, e.format, e.slot, e.offset, e.elementFlag});
        // Only a slot's first element assigns an index, so each used slot gets a distinct one.
        if (mSlots[e.slot].metalIndex == kNoIndex)
            mSlots[e.slot].metalIndex = nextIndex--;
    }
    // Every stride starts at kUnboundStride, so SetSlotBindings treats any bound stride that
    // differs from it as a change and lays the slot out.
    for (uint32_t& stride : mStrides)
        stride = kUnboundStride;
    for (unsigned slot = 0; slot < slotCount && slot < kSlotCount; ++slot)
    {
        // Missing arrays mean no divisor and no per-patch stepping; only the first slotCount slots
        // are set here.
        mDivisors[slot] = slotDivisors ? slotDivisors[slot] : 0;
        mSlots[slot].perPatch = slotPatchFlags && slotPatchFlags[slot] ? 1 : 0;
        if (mSlots[slot].metalIndex != kNoIndex)
        {
            // Stride 0 until SetSlotBindings brings a real one, with the step written now from the
            // divisor and patch flag.
            mVertexState.entries[mSlots[slot].metalIndex].stride = 0;
            mStageState.entries[mSlots[slot].metalIndex].stride = 0;
            WriteStep(slot);
        }
    }

    std::vector<uint8_t> bytes;
    // Each field is appended with its own size.
    for (const Element& e : mElements)
    {
        Append(bytes, e.attributeLocation);
        Append(bytes, e.format);
        Append(bytes, e.slot);
        Append(bytes, e.offset);
        Append(bytes, e.flag);
    }
    mElementsHash = NDataDigest::GetRuntime64(bytes.data(), bytes.size(), 0);
    bytes.clear();
    // Only the index assignment and patch flags enter this hash; buffers and offsets change with
    // every binding and are left out.
    for (const Slot& slot : mSlots)
    {
        Append(bytes, slot.metalIndex);
        Append(bytes, slot.perPatch);
    }
    mSlotTableHash = NDataDigest::GetRuntime64(bytes.data(), bytes.size(), 0);
}

void CMetalVertexArray::WriteStep(unsigned slot)
{
    const uint32_t index = mSlots[slot].metalIndex;
    if (index == kNoIndex)
        return;
    const uint32_t divisor = mDivisors[slot];
    MetalVertexLayoutEntry& layout = mVertexState.entries[index];
    // In patch mode, per-patch slots step once per patch and the rest once per control point.
    // Otherwise a nonzero divisor steps per instance at that rate (divisor 4 gives one element per
    // 4 instances), and zero steps per vertex at rate 1.
    if (mPatchMode)
        layout.stepFunction =
            mSlots[slot].perPatch ? MTLVertexStepFunctionPerPatch : MTLVertexStepFunctionPerPatchControlPoint;
    else
        layout.stepFunction = divisor ? MTLVertexStepFunctionPerInstance : MTLVertexStepFunctionPerVertex;
    layout.stepRate = divisor ? divisor : 1;
    // Keeps the stage-input step in line with the vertex step just written.
    WriteStageStep(slot);
}

void CMetalVertexArray::WriteStageStep(unsigned slot)
{
    const uint32_t index = mSlots[slot].metalIndex;
    if (index == kNoIndex)
        return;
    const uint32_t divisor = mDivisors[slot];
    const bool indexed = mIndexType != Vodir3D::Index::None;
    MetalVertexLayoutEntry& stage = mStageState.entries[index];
    // Compute reads vertices along grid X and instances along grid Y, so a divisor selects Y. The
    // Indexed variants fetch through the index buffer once SetIndexedCompute has set an index
    // type.
    if (divisor)
        stage.stepFunction = indexed ? MTLStepFunctionThreadPositionInGridYIndexed : MTLStepFunctionThreadPositionInGridY;
    else
        stage.stepFunction = indexed ? MTLStepFunctionThreadPositionInGridXIndexed : MTLStepFunctionThreadPositionInGridX;
    stage.stepRate = divisor ? divisor : 1;
}

void CMetalVertexArray::SetSlotBindings(unsigned count, Vodir3DBuffer* const* buffers, const unsigned long* offsets,
                                        const unsigned* strides, bool patchMode)
{
    const bool patchChanged = patchMode != mPatchMode;
    mPatchMode = patchMode;
    for (unsigned i = 0; i < count && i < kSlotCount; ++i)
    {
        // A null buffer leaves the slot as it was, stride included.
        if (buffers == nullptr || buffers[i] == nullptr)
            continue;
        const uint64_t offset = offsets ? offsets[i] : 0;
        // mBufferBound only gains bits here, so a slot stays marked bound from its first binding
        // on.
        if (mSlots[i].buffer != buffers[i] || mSlots[i].offset != offset)
        {
            mSlots[i].buffer = buffers[i];
            mSlots[i].offset = offset;
            mBufferBound |= 1u << i;
        }
        const uint32_t stride = strides ? strides[i] : 0;
        // A patch-mode switch marks each slot that has a buffer as dirty, so its step is
        // rewritten. Only a real stride change sets mStrideChanged and makes UpdateSlotBindings
        // refit that slot's elements.
        if (stride != mStrides[i] || patchChanged)
        {
            mLayoutDirty |= 1u << i;
            if (stride != mStrides[i])
                mStrideChanged |= 1u << i;
            mStrides[i] = stride;
            mStridesHashStale = true;
            hashValid = false;
        }
    }
}

void CMetalVertexArray::SetSlotDivisor(unsigned slot, unsigned divisor)
{
    // An unchanged divisor is a no-op; otherwise UpdateSlotDivisors rewrites the step lazily.
    if (slot >= kSlotCount || mDivisors[slot] == divisor)
        return;
    mDivisors[slot] = divisor;
    mDivisorDirty |= 1u << slot;
    mDivisorsHashStale = true;
    hashValid = false;
}

void CMetalVertexArray::UpdateSlotDivisors()
{
    for (unsigned slot = 0; slot < kSlotCount; ++slot)
        if (mDivisorDirty >> slot & 1u)
            WriteStep(slot);
    mDivisorDirty = 0;
}

void CMetalVertexArray::DeriveElement(const Element& element, uint32_t stride)
{
    const Format own = Format(element.format);
    const uint32_t h = Vodir3DPixelFormat::GetBytesPerBlock(own);
    const uint32_t components = Vodir3DPixelFormat::GetNumComponents(own);
    // Bytes per component; 0 for a format reporting no components, which makes every cut give
    // UNKNOWN.
    const uint32_t c = components ? h / components : 0;
    const uint32_t o = element.offset;
    Format format = own;
    uint64_t offset = o;
    // The bytes of the element past the stride are cut off whole components at a time.
    auto cut = [&](uint32_t overhang) {
        // An overhang smaller than one component, or one that would remove every component, gives
        // UNKNOWN, which MTLGetVertexFormat turns into MTLVertexFormatInvalid.
        if (c == 0 || overhang < c || overhang / c >= components)
            return Format::UNKNOWN;
        return ReduceComponents(own, overhang / c);
    };
    // R32G32B32A32_FLOAT (16 bytes, 4 per component) at offset 8 with stride 20 overhangs by 4
    // bytes. One component is cut, giving R32G32B32_FLOAT at offset 8. A stride of 0 keeps every
    // element as it is.
    if (stride == 0 || uint64_t(o) + h <= stride)
        format = own;
    else if (o < stride)
        format = cut(o + h - stride);
    else
    {
        // An element starting at or past the stride is moved to offset 0. The same 16-byte format
        // at offset 24 with stride 16 stays whole there.
        offset = 0;
        format = h <= stride ? own : cut(h - stride);
    }
    const uint64_t metalFormat = MTLGetVertexFormat(mDevice, format);
    const uint32_t index = mSlots[element.slot].metalIndex;
    // The attribute values go into the entry at the element's attribute location in both states,
    // pointing at the slot's Metal buffer index.
    for (MetalVertexLayoutEntry* entry :
         {&mVertexState.entries[element.attributeLocation], &mStageState.entries[element.attributeLocation]})
    {
        entry->format = metalFormat;
        entry->offset = offset;
        entry->bufferIndex = index;
    }
}

void CMetalVertexArray::UpdateSlotBindings()
{
    for (unsigned slot = 0; slot < kSlotCount; ++slot)
    {
        // Only slots marked by SetSlotBindings are handled; slots without a Metal index just have
        // their bits cleared at the end.
        if (!(mLayoutDirty >> slot & 1u))
            continue;
        const uint32_t index = mSlots[slot].metalIndex;
        const uint32_t stride = mStrides[slot];
        if (index != kNoIndex)
        {
            if (stride != 0)
            {
                mVertexState.entries[index].stride = stride;
                mStageState.entries[index].stride = stride;
                WriteStep(slot);
            }
            else
            {
                // Stride 0 makes every vertex read the same data: a constant step, with the stride
                // set to the end of the element at the largest offset, where later elements win
                // ties. R32G32_FLOAT at 0 and R32_FLOAT at 8 give 12.
                uint64_t size = 0;
                uint32_t largestOffset = 0;
                for (const Element& e : mElements)
                    if (e.slot == slot && e.offset >= largestOffset)
                    {
                        largestOffset = e.offset;
                        size = uint64_t(e.offset) + Vodir3DPixelFormat::GetBytesPerBlock(Format(e.format));
                    }
                for (MetalVertexLayoutEntry* entry : {&mVertexState.entries[index], &mStageState.entries[index]})
                {
                    entry->stride = size;
                    entry->stepFunction = MTLVertexStepFunctionConstant;
                    entry->stepRate = 0;
                }
            }
            // Element formats and offsets depend only on the stride, so they are refitted only
            // when the stride actually changed.
            if (mStrideChanged >> slot & 1u)
                for (const Element& e : mElements)
                    if (e.slot == slot)
                        DeriveElement(e, stride);
        }
    }
    mLayoutDirty = 0;
    mStrideChanged = 0;
}

const MetalVertexArrayState& CMetalVertexArray::GetVertexArrayState()
{
    // Divisor steps are written first and dirty layouts second, so a stride-0 slot's constant step
    // replaces the step its divisor gave.
    UpdateSlotDivisors();
    UpdateSlotBindings();
    return mVertexState;
}

const MetalStageInputOutputState& CMetalVertexArray::GetStageInputOutputState()
{
    UpdateSlotDivisors();
    UpdateSlotBindings();
    // Constant, per-instance and plain-Y inputs keep their step after an index type is set.
    if (mIndexTypeChanged)
        for (unsigned slot = 0; slot < kSlotCount; ++slot)
        {
            // Only slots that have had a buffer bound and that own a Metal index are handled.
            if ((mBufferBound >> slot & 1u) == 0 || mSlots[slot].metalIndex == kNoIndex)
                continue;
            const auto step = mStageState.entries[mSlots[slot].metalIndex].stepFunction;
            if (step != MTLStepFunctionConstant && step != MTLStepFunctionPerInstance &&
                step != MTLStepFunctionThreadPositionInGridY)
                WriteStageStep(slot);
        }
    return mStageState;
}

void CMetalVertexArray::SetIndexedCompute(Vodir3D::Index indexType, unsigned indexBufferIndex)
{
    if (indexType != mIndexType)
    {
        mIndexType = indexType;
        // None maps to UInt16 here as well. The Indexed stage steps are switched later by
        // GetStageInputOutputState, not by this method.
        mStageState.indexType = CMetalTypes::MTLIndexType(indexType);
        mIndexTypeChanged = true;
        hashValid = false;
    }
    // Without an index type the buffer index is stored as 0, whatever was passed.
    const uint64_t bufferIndex = indexType == Vodir3D::Index::None ? 0 : indexBufferIndex;
    if (mStageState.indexBufferIndex != bufferIndex)
    {
        mStageState.indexBufferIndex = bufferIndex;
        hashValid = false;
    }
}

uint64_t CMetalVertexArray::CalculateHash()
{
    // Strides and divisors are rehashed only after they change; the element and slot-table hashes
    // stay fixed from construction.
    if (mStridesHashStale)
        mStridesHash = NDataDigest::GetRuntime64(mStrides, sizeof(mStrides), 0);
    if (mDivisorsHashStale)
        mDivisorsHash = NDataDigest::GetRuntime64(mDivisors, sizeof(mDivisors), 0);
    mStridesHashStale = mDivisorsHashStale = false;
    // The index type and buffer index enter as raw values. This method sets neither cachedHash nor
    // hashValid.
    const uint64_t words[6] = {mStridesHash,    mDivisorsHash,  mStageState.indexType, mStageState.indexBufferIndex,
                               mElementsHash, mSlotTableHash};
    return NDataDigest::GetRuntime64(words, sizeof(words), 0);
}
