/*
 * Maps the vertex elements of a layout onto the vertex program's input registers and keeps one
 * 3D-layer vertex array per dummy mask. A dummy mask is the set of slots fed by the device's
 * default vertex buffer. AddElement resolves offsets per slot and matches semantics against the
 * program's reflection. AddSyntheticElements then covers the program inputs that nothing feeds and
 * builds the first vertex array. At draw time SetAttributes works out the dummy mask from the
 * bound buffers and switches to that mask's vertex array, building it on first use. Bind and
 * SetIndexBuffer act on that current array, so they depend on SetAttributes having run.
 */
#include "Direct3D/D3D1x/TvnD3D1xInputLayout.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DStateDesc.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"

#include <algorithm>
#include <strings.h>

TvnD3D1xInputLayout::TvnD3D1xInputLayout(TvnD3D1xDevice& device, bool internal)
    : TvnD3D1xDeviceChild(device, internal, false)
{
    // With a limit of 1.0 the map rehashes once it holds more masks than buckets.
    mVertexArrays.max_load_factor(1.0f);
}

TvnD3D1xInputLayout::~TvnD3D1xInputLayout() = default;

void TvnD3D1xInputLayout::AddElement(D3D1x_INPUT_ELEMENT_DESC& element, uint32_t& runningOffset,
                                     uint32_t& currentSlot, const TvnD3DShaderReflection* reflection, bool internal)
{
    // An element whose slot is 32 or above is dropped without notice.
    if (element.InputSlot >= kSlotCount)
        return;
    element.Vodir3DFormat = uint16_t(TvnDXGI::GetVodir3DFormat(DXGI_FORMAT(element.Format)));
    // A new slot restarts the append offset at 0. If a slot's elements are not consecutive, the
    // second run of that slot appends from 0 again.
    if (element.InputSlot != currentSlot)
    {
        currentSlot = element.InputSlot;
        runningOffset = 0;
    }
    // Example: in slot 0, a 12-byte format with kAppendAligned lands at 0 and moves runningOffset
    // to 12. The next appended R8G8B8A8 element lands at 12, and runningOffset becomes 16.
    if (element.AlignedByteOffset == kAppendAligned)
        element.AlignedByteOffset = runningOffset;
    runningOffset = element.AlignedByteOffset +
                    uint32_t(TvnDXGI::CalculateStorageForFormat(DXGI_FORMAT(element.Format), 1, 1, 1));

    // Matching compares the semantic index exactly and the name without regard to case. The first
    // matching input supplies the register and marks UINT32/SINT32 components as integer input. A
    // non-internal element with no match, or with a null reflection, is not stored.
    if (!internal)
    {
        bool matched = false;
        D3D11_SIGNATURE_PARAMETER_DESC parameter{};
        for (uint32_t i = 0; reflection != nullptr && reflection->GetInputParameterDesc(i, &parameter) == S_OK; ++i)
        {
            if (parameter.SemanticIndex != element.SemanticIndex || parameter.SemanticName == nullptr ||
                strcasecmp(parameter.SemanticName, element.SemanticName.c_str()) != 0)
                continue;
            element.InputRegister = parameter.Register;
            element.IntegerInput = parameter.ComponentType == D3D_REGISTER_COMPONENT_UINT32 ||
                                   parameter.ComponentType == D3D_REGISTER_COMPONENT_SINT32;
            matched = true;
            break;
        }
        if (!matched)
            return;
    }
    mSlotElements[element.InputSlot].push_back(element);
    // mSlotCount is one past the highest slot that holds an element.
    mSlotCount = std::max(mSlotCount, element.InputSlot + 1);
}

void TvnD3D1xInputLayout::AddSyntheticElements(const TvnD3DShaderReflection& reflection,
                                               uint32_t callerElementCount)
{
    D3D11_SHADER_DESC desc{};
    reflection.GetDesc(&desc);
    uint32_t extraSlot = mSlotCount;
    bool added = false;
    // Runs only when the caller's element count differs from the program's input count, the
    // program has inputs, and a slot beyond the used ones is free.
    if (callerElementCount != desc.InputParameters && desc.InputParameters != 0 && extraSlot < kSlotCount)
    {
        uint32_t runningOffset = 0;
        // No real slot has this value, so the first synthetic element resets runningOffset to 0
        // for extraSlot.
        uint32_t currentSlot = 0xFFFFFFFF;
        D3D11_SIGNATURE_PARAMETER_DESC parameter{};
        for (uint32_t i = 0; reflection.GetInputParameterDesc(i, &parameter) == S_OK; ++i)
        {
            const char* name = parameter.SemanticName != nullptr ? parameter.SemanticName : "";
            bool fed = false;
            // An input counts as fed if any stored element in any slot has the same index and the
            // same name, compared without regard to case.
            for (const auto& slot : mSlotElements)
                for (const D3D1x_INPUT_ELEMENT_DESC& element : slot)
                    fed = fed || (element.SemanticIndex == parameter.SemanticIndex &&
                                  strcasecmp(element.SemanticName.c_str(), name) == 0);
            if (fed)
                continue;
            D3D1x_INPUT_ELEMENT_DESC synthetic;
            synthetic.SemanticName = name;
            synthetic.SemanticIndex = parameter.SemanticIndex;
            synthetic.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            synthetic.InputSlot = extraSlot;
            // Every synthetic element sits at offset 0. Being internal, it keeps the register
            // given here and skips signature matching.
            synthetic.AlignedByteOffset = 0;
            synthetic.InputRegister = parameter.Register;
            AddElement(synthetic, runningOffset, currentSlot, nullptr, true);
            added = true;
        }
    }
    if (added)
        mDummySlot = extraSlot;
    // Example: when slots 0 and 1 are used, extraSlot is 2 and the first variant's mask is 1u << 2
    // = 4. With nothing added, the mask is 0.
    CreateVertexArrayVariant(added ? 1u << extraSlot : 0);
}

Vodir3DVertexArray* TvnD3D1xInputLayout::CreateVertexArrayVariant(uint32_t dummyMask)
{
    std::vector<Vodir3DVertexInputDesc> elements;
    unsigned stepRates[kSlotCount] = {};
    bool perPatch[kSlotCount] = {};
    // usedSlots ends one past the last non-empty slot. It stays 1 when every slot is empty, and
    // then a null element pointer is passed.
    unsigned usedSlots = 1;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
    {
        const auto& slotElements = mSlotElements[slot];
        if (slotElements.empty())
            continue;
        // In a dummy slot every element reads offset 0, because the zero buffer carries no real
        // layout.
        const bool dummy = (dummyMask >> slot & 1) != 0;
        for (const D3D1x_INPUT_ELEMENT_DESC& element : slotElements)
        {
            Vodir3DVertexInputDesc desc;
            desc.attributeLocation = element.InputRegister;
            desc.format = element.Vodir3DFormat;
            desc.slot = slot;
            desc.offset = dummy ? 0 : element.AlignedByteOffset;
            desc.elementFlag = element.IntegerInput ? 1 : 0;
            elements.push_back(desc);
            // Registers reading B8G8R8A8_UNORM are collected across all variants, each register
            // once.
            if (element.Vodir3DFormat == uint16_t(TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_B8G8R8A8_UNORM)) &&
                std::find(mBGRARegisters.begin(), mBGRARegisters.end(), element.InputRegister) ==
                    mBGRARegisters.end())
                mBGRARegisters.push_back(element.InputRegister);
        }
        // The step rate and the per-patch class of a slot come from its first element. A dummy
        // slot gets 0xFFFFFFFF instead.
        stepRates[slot] = dummy ? 0xFFFFFFFF : slotElements.front().InstanceDataStepRate;
        perPatch[slot] = slotElements.front().InputSlotClass == kPerPatch;
        usedSlots = slot + 1;
    }
    auto array = GetDevice().GetVodir3DDevice()->CreateVertexArray(elements.empty() ? nullptr : elements.data(),
                                                                   unsigned(elements.size()), stepRates, perPatch,
                                                                   usedSlots);
    // If the mask already has an entry, try_emplace keeps it and discards the new array, and the
    // existing array is returned.
    auto [entry, inserted] = mVertexArrays.try_emplace(dummyMask, std::move(array));
    return entry->second.get();
}

void TvnD3D1xInputLayout::SetAttributes(uint32_t slotCount, TvnD3D1xBuffer* const* buffers, const uint32_t* strides,
                                        const uint64_t* offsets, bool domain)
{
    // Offsets and strides are copied for every slot below slotCount, including slots without
    // elements.
    slotCount = std::min(slotCount, kSlotCount);
    Vodir3DBuffer* storage[kSlotCount] = {};
    unsigned long deviceOffsets[kSlotCount] = {};
    unsigned deviceStrides[kSlotCount] = {};
    uint32_t dummyMask = 0;
    for (uint32_t slot = 0; slot < slotCount; ++slot)
    {
        deviceOffsets[slot] = static_cast<unsigned long>(offsets[slot]);
        deviceStrides[slot] = strides[slot];
        if (mSlotElements[slot].empty())
            continue;
        // A slot with elements takes the default vertex buffer and sets its bit in the mask when
        // its buffer is null, lacks storage, or is the synthetic slot. Example: slot 1 with a null
        // buffer gives mask 2.
        Vodir3DBuffer* bound = buffers[slot] != nullptr ? buffers[slot]->GetBufferStorage() : nullptr;
        if (bound != nullptr && slot != mDummySlot)
        {
            storage[slot] = bound;
            continue;
        }
        storage[slot] = GetDevice().GetDefaultVertexBuffer();
        dummyMask |= 1u << slot;
    }
    // Looking up or building a variant happens only when no array is current or the mask has
    // changed since the last call.
    if (mCurrentVertexArray == nullptr || dummyMask != mCurrentDummyMask)
    {
        auto found = mVertexArrays.find(dummyMask);
        mCurrentVertexArray =
            found != mVertexArrays.end() ? found->second.get() : CreateVertexArrayVariant(dummyMask);
        mCurrentDummyMask = dummyMask;
    }
    if (mCurrentVertexArray != nullptr)
        mCurrentVertexArray->SetSlotBindings(slotCount, storage, deviceOffsets, deviceStrides, domain);
}

void TvnD3D1xInputLayout::Bind()
{
    // mCurrentVertexArray is null until a variant exists; it is passed on even then.
    GetDevice().GetVodir3DDevice()->SetVertexArray(mCurrentVertexArray);
}

void TvnD3D1xInputLayout::SetIndexBuffer(TvnD3D1xBuffer& buffer)
{
    // Does nothing unless SetAttributes has made a vertex array current and the buffer has
    // storage.
    if (mCurrentVertexArray != nullptr && buffer.GetBufferStorage() != nullptr)
        mCurrentVertexArray->SetElementArrayBinding(*buffer.GetBufferStorage());
}

bool TvnD3D1xInputLayout::IsBound(TvnD3D1xDeviceContext* context) const
{
    return context != nullptr && context->GetInputLayout() == this;
}

std::string TvnD3D1xInputLayout::DumpVertexBufferState(uint32_t slot, TvnD3D1xBuffer* buffer, uint32_t stride,
                                                       uint64_t offset, int32_t baseVertex, uint32_t startVertex,
                                                       uint32_t vertexCount) const
{
    if (slot >= kSlotCount || buffer == nullptr || buffer->GetBufferStorage() == nullptr)
        return {};
    Vodir3DBuffer& storage = *buffer->GetBufferStorage();
    const auto* bytes = static_cast<const uint8_t*>(storage.Map(Vodir3D::kBufferMapRead, 0, 0));
    if (bytes == nullptr)
        return {};
    const uint64_t size = storage.GetSize();
    std::string text;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        // Computed in 64 bits so that a negative baseVertex cannot wrap, and vertices below 0 are
        // skipped.
        const int64_t vertex = int64_t(baseVertex) + startVertex + i;
        if (vertex < 0)
            continue;
        TvnD3DShaderReflection::appendf(text, "slot %u vertex %lld:", slot, static_cast<long long>(vertex));
        for (const D3D1x_INPUT_ELEMENT_DESC& element : mSlotElements[slot])
        {
            const uint64_t at = offset + uint64_t(vertex) * stride + element.AlignedByteOffset;
            const uint64_t length = TvnDXGI::CalculateStorageForFormat(DXGI_FORMAT(element.Format), 1, 1, 1);
            TvnD3DShaderReflection::appendf(text, " %s%u=", element.SemanticName.c_str(), element.SemanticIndex);
            // The check compares length with size - at rather than at + length with size, so the
            // sum cannot overflow. Example: size 64, at 60, length 8 gives 8 > 4, so the text
            // reads <outside>.
            if (length == 0 || at > size || length > size - at)
            {
                text += "<outside>";
                continue;
            }
            for (uint64_t b = 0; b < length; ++b)
                TvnD3DShaderReflection::appendf(text, "%02x", bytes[at + b]);
        }
        text += '\n';
    }
    // Unmapping is reached only after a successful Map; the early return for a null mapping skips
    // it.
    storage.Unmap();
    return text;
}
