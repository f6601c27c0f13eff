/*
 * Builds the Direct3D 10 shader and input-layout objects from the caller's bytecode. A shader
 * constructor parses the bytecode into a reflection object and hands it to the stage core. Its
 * destructor takes device thread ownership and clears the immediate context's slot for its stage,
 * but only if that slot still holds this shader. The input layout parses the bytecode the same way
 * and applies the device's input-signature overrides. It then converts and adds each caller
 * element in order, and adds the synthetic elements last.
 */
#include "Direct3D/D3D10/TvnD3D10Shader.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D10/TvnD3D10Device.h"
#include "Direct3D/D3D10/TvnD3D10ShaderReflection.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xInputElement.h"
#include "Direct3D/D3D1x/TvnD3D1xThreadOwnership.h"

template <typename Interface, typename Core, unsigned Stage>
TvnD3D10Shader<Interface, Core, Stage>::TvnD3D10Shader(TvnD3D1xDevice& device, const void* bytecode,
                                                       SIZE_T length)
    : TvnD3D10DeviceChild<Interface, Core>(device)
{
    // The dynamic_cast yields null when the device is not a Direct3D 10 device; the reflection
    // receives that pointer as it is.
    auto* reflection = new TvnD3D10ShaderReflection(dynamic_cast<TvnD3D10Device*>(&device), bytecode,
                                                    static_cast<unsigned long>(length));
    reflection->AddRef();
    this->AttachReflection(reflection);
}

template <typename Interface, typename Core, unsigned Stage>
TvnD3D10Shader<Interface, Core, Stage>::~TvnD3D10Shader()
{
    // The device is its own context: a shader that dies while bound leaves that stage empty.
    TvnD3D1xDevice& device = Core::GetDevice();
    TvnD3D1xThreadOwnership ownership(device);
    TvnD3D1xDeviceContext* context = device.GetImmediateContextCore();
    // The slot is compared by identity, so a different shader bound at this stage since is left in
    // place. Stage is 0, 3 or 4 in the instantiations below.
    if (context != nullptr && context->GetShader(Stage) == static_cast<TvnD3D1xShader*>(this))
        context->SetShader(Stage, nullptr);
}

// These explicit instantiations are the only ones this file provides, so the aliases in the header
// must match them.
template class TvnD3D10Shader<ID3D10VertexShader, TvnD3D1xVertexShader, 0>;
template class TvnD3D10Shader<ID3D10GeometryShader, TvnD3D1xGeometryShader, 3>;
template class TvnD3D10Shader<ID3D10PixelShader, TvnD3D1xPixelShader, 4>;

TvnD3D10InputLayout::TvnD3D10InputLayout(TvnD3D1xDevice& device, const D3D10_INPUT_ELEMENT_DESC* elements,
                                         UINT count, const void* bytecode, SIZE_T length)
    : TvnD3D10DeviceChild(device, false)
{
    auto* reflection = new TvnD3D10ShaderReflection(dynamic_cast<TvnD3D10Device*>(&device), bytecode,
                                                    static_cast<unsigned long>(length));
    reflection->AddRef();
    reflection->InitReflectionData();
    reflection->ApplyInputSignatureOverrides(*device.GetVodir3DDevice());
    uint32_t runningOffset = 0;
    // 0xFFFFFFFF is outside the 0..31 slot range the caller guarantees, so it equals no element's
    // slot.
    uint32_t currentSlot = 0xFFFFFFFF;
    for (UINT i = 0; i < count; ++i)
    {
        D3D1x_INPUT_ELEMENT_DESC element = TvnD3D1xConvertInputElement(elements[i]);
        AddElement(element, runningOffset, currentSlot, reflection, false);
    }
    // This runs after every caller element is added, so it sees the full set of fed inputs. The
    // element count is passed along.
    AddSyntheticElements(*reflection, count);
    // This balances the AddRef above; the reflection is used only during construction.
    reflection->Release();
}
