/*
 * Builds an input layout from D3D11 element descriptions and the input signature in vertex shader
 * bytecode. The constructor reflects the bytecode and applies the 3D device's input-signature
 * overrides. It then converts each element to the unified form and adds it in the caller's order,
 * and finally makes vertex array variant 0. CreateInputLayout checks the elements, builds the
 * layout under the context lock and hands the caller one reference.
 */
#include "Direct3D/D3D11/TvnD3D11InputLayout.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "Direct3D/D3D1x/TvnD3D1xInputElement.h"

TvnD3D11InputLayout::TvnD3D11InputLayout(TvnD3D11Device& device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                         const void* bytecode, SIZE_T length)
    : TvnD3D11DeviceChild(device, false)
{
    // The constructor holds its own reference on the reflection for the whole element loop and
    // releases it at the end. Initialization and overrides come before any AddElement call that is
    // given the reflection.
    auto* reflection = new TvnD3D11ShaderReflection(&device, bytecode, static_cast<unsigned long>(length));
    reflection->AddRef();
    reflection->InitReflectionData();
    reflection->ApplyInputSignatureOverrides(*device.GetVodir3DDevice());
    // The same offset and slot variables go to every AddElement call, in element order.
    uint32_t runningOffset = 0;
    uint32_t currentSlot = 0xFFFFFFFF;
    for (UINT i = 0; i < count; ++i)
    {
        D3D1x_INPUT_ELEMENT_DESC element = TvnD3D1xConvertInputElement(elements[i]);
        AddElement(element, runningOffset, currentSlot, reflection, false);
    }
    // Variant 0 is made only after every element has been added.
    CreateVertexArrayVariant(0);
    reflection->Release();
}

HRESULT TvnD3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                          const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                          ID3D11InputLayout** ppInputLayout)
{
    // A null element array is refused even when NumElements is zero.
    if (pInputElementDescs == nullptr)
        return E_INVALIDARG;
    // Slot masks are 32 bits wide.
    for (UINT i = 0; i < NumElements; ++i)
        if (pInputElementDescs[i].InputSlot >= TvnD3D1xInputLayout::kSlotCount)
            return E_INVALIDARG;
    // S_FALSE comes only after every element passes, and no layout is made.
    if (ppInputLayout == nullptr)
        return S_FALSE;
    GetVodir3DDevice()->LockContext();
    auto* layout = new TvnD3D11InputLayout(*this, pInputElementDescs, NumElements, pShaderBytecodeWithInputSignature,
                                           BytecodeLength);
    GetVodir3DDevice()->UnlockContext();
    // The caller's reference is added after the lock is released.
    layout->AddRef();
    *ppInputLayout = layout;
    return S_OK;
}
