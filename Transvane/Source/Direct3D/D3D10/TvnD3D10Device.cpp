/*
 * Implements the Direct3D 10 device over the shared Direct3D 10/11 device core, acting as the
 * device and, through the one context it owns, as its immediate context. Creation methods check
 * their descriptions, build the object under the 3D-layer context lock with MakeResource, and pass
 * it to HandOut, which gives the caller one reference or destroys the object when no output
 * pointer was given. Many entry points hold an Ownership guard for the whole call. Shaders are
 * shared through the core's deduplicator, and state objects are answered through
 * TvnD3D1xAnswerState. The application's last Release unbinds everything and flushes the
 * destruction queue before the core's own release.
 */
#include "Direct3D/D3D10/TvnD3D10Device.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D10/TvnD3D10Buffer.h"
#include "Direct3D/D3D10/TvnD3D10Query.h"
#include "Direct3D/D3D10/TvnD3D10Shader.h"
#include "Direct3D/D3D10/TvnD3D10State.h"
#include "Direct3D/D3D10/TvnD3D10Texture.h"
#include "Direct3D/D3D10/TvnD3D10View.h"
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderDeduplicator.h"
#include "Direct3D/D3D1x/TvnD3D1xStateAnswer.h"
#include "Direct3D/DXGI/TvnDXGIDevice.h"
#include "Direct3D/DXGI/TvnDXGISwapChain.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"

#include <exception>
#include <new>

namespace
{
// Makes a resource under the context lock; one whose 3D-layer storage could not be made is dropped. Null on
// any failure.
template <typename Make> auto MakeResource(TvnD3D1xDevice& device, Make make) -> decltype(make())
{
    Vodir3DDevice* vodir = device.GetVodir3DDevice();
    vodir->LockContext();
    decltype(make()) made = nullptr;
    try
    {
        made = make();
        // An object whose 3D-layer storage failed is deleted here, so callers only ever see a
        // complete object or null.
        if (made != nullptr && !made->IsComplete())
        {
            delete made;
            made = nullptr;
        }
    }
    catch (const std::exception&)
    {
        // Exceptions derived from std::exception become a null result; the lock is released
        // afterwards either way.
        made = nullptr;
    }
    vodir->UnlockContext();
    return made;
}

// A made object handed out with the caller's reference, or destroyed again when the caller wants none.
template <typename Facade, typename Interface> HRESULT HandOut(Facade* made, Interface** out)
{
    if (made == nullptr)
        return E_OUTOFMEMORY;
    // With no output pointer the freshly made object is destroyed, and the call reports
    // E_OUTOFMEMORY like a failed creation.
    if (out == nullptr)
    {
        delete made;
        return E_OUTOFMEMORY;
    }
    // This AddRef is the caller's one reference on a successful creation.
    made->AddRef();
    *out = made;
    return S_OK;
}

// Width and height cap for 1D and 2D textures, the array slice cap, and the cap on every edge of a
// volume texture.
constexpr UINT kMaxTextureSize = 16384, kMaxArraySize = 2048, kMaxVolumeSize = 2048;

// The checks every texture description passes before anything is made.
bool ValidD3D10Texture(UINT width, UINT height, UINT depth, UINT arraySize, UINT usage, UINT misc,
                       const D3D10_SUBRESOURCE_DATA* initialData, UINT maxSize = kMaxTextureSize)
{
    // A zero in any dimension or in the array size rejects the description outright.
    if (width == 0 || height == 0 || depth == 0 || arraySize == 0)
        return false;
    // Depth is always held to the volume cap; maxSize lets a 3D texture hold width and height to
    // it too, e.g. 4096 passes as a 2D width but fails for a volume.
    if (width > maxSize || height > maxSize || depth > kMaxVolumeSize || arraySize > kMaxArraySize)
        return false;
    // Initial data must point to memory, and immutable textures must have it since they cannot be
    // filled later.
    if (initialData != nullptr && initialData->pSysMem == nullptr)
        return false;
    if (usage == D3D10_USAGE_IMMUTABLE && initialData == nullptr)
        return false;
    // A cube needs whole sets of six faces: an array size of 12 passes as two cubes, while 8
    // fails.
    return (misc & D3D10_RESOURCE_MISC_TEXTURECUBE) == 0 || arraySize % 6 == 0;
}
} // namespace

TvnD3D10Device::TvnD3D10Device(unsigned flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice)
    : TvnD3D1xDevice(flags, driverType, dxgiDevice, kVersionD3D10), mSwitchToRef(this)
{
    // The context is built before Initialize and registered with its batch counter, which
    // GetResourceDestructionBatchID later reads.
    mContext = new TvnD3D1xDeviceContext(*this);
    mImmediateContext = mContext;
    SetImmediateContextBatch(mContext, &mContext->GetBatchNumber());
    Initialize();
}

TvnD3D10Device::~TvnD3D10Device()
{
    // The batch link is cut before the context is freed, so nothing reads its counter afterwards.
    SetImmediateContextBatch(nullptr, nullptr);
    mImmediateContext = nullptr;
    delete mContext;
    mContext = nullptr;
}

uint64_t TvnD3D10Device::GetResourceDestructionBatchID() const
{
    // The device is its own context: while the application holds it, objects released meanwhile wait for the
    // end of their batch; afterwards they go at once.
    if (mContext == nullptr || mReleasedByApplication)
        return 0;
    return mContext->GetBatchNumber().load(std::memory_order_acquire);
}

bool TvnD3D10Device::CanDestroyResource(TvnD3D1xDeviceChild* child) const
{
    // A child may be destroyed now when there is no context or it is no longer bound to the
    // context.
    return mContext == nullptr || !child->IsBound(mContext);
}

TvnD3D1xTexture2D* TvnD3D10Device::CreateDXGIBackBuffer(const DXGI_SWAP_CHAIN_DESC& desc,
                                                        TvnDXGISwapChain& swapChain)
{
    Ownership outer(*this);
    Ownership inner(*this);
    UINT bind = 0;
    // Swap chain buffer usage maps onto bind flags, e.g. render-target output alone gives
    // D3D10_BIND_RENDER_TARGET only.
    if ((desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) != 0)
        bind |= D3D10_BIND_RENDER_TARGET;
    if ((desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0)
        bind |= D3D10_BIND_SHADER_RESOURCE;
    // One mip level and one array slice, default usage, no CPU access and no misc flags; the size,
    // format and sampling come from the swap chain.
    const D3D10_TEXTURE2D_DESC texture{
        desc.BufferDesc.Width, desc.BufferDesc.Height, 1,    1, desc.BufferDesc.Format,
        desc.SampleDesc,       D3D10_USAGE_DEFAULT,    bind, 0, 0};
    // Unlike CreateTexture2D, the back buffer skips ValidD3D10Texture and is made for the given
    // swap chain.
    TvnD3D10Texture2D* made =
        MakeResource(*this, [&] { return TvnD3D10Texture2D::Create(*this, texture, nullptr, &swapChain); });
    if (made == nullptr)
        return nullptr;
    // The one reference taken here goes to the caller; null means the texture could not be made.
    made->AddRef();
    return made;
}

HRESULT TvnD3D10Device::DXGIPresent(TvnDXGISwapChain& swapChain, UINT syncInterval, UINT flags,
                                    const DXGI_PRESENT_PARAMETERS* parameters)
{
    if (mContext == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // Presents the swap chain's current back buffer through the device's own context.
    return mContext->Present(syncInterval, flags, parameters, swapChain.GetBackBuffer());
}

HRESULT TvnD3D10Device::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // All three IIDs share one pointer, since ID3D10Device1 extends ID3D10Device.
    if (riid == IID_IUnknown || riid == IID_ID3D10Device || riid == IID_ID3D10Device1)
    {
        AddRef();
        *ppv = static_cast<ID3D10Device1*>(this);
        return S_OK;
    }
    // The DXGI interfaces come from the separate DXGI device with its own reference; without one
    // the request falls through to E_NOINTERFACE.
    if (riid == IID_IDXGIDevice || riid == IID_IDXGIDevice1 || riid == IID_IDXGIDevice2)
    {
        TvnDXGIDevice* dxgiDevice = GetDXGIDevice();
        if (dxgiDevice != nullptr)
        {
            dxgiDevice->AddRef();
            *ppv = static_cast<IDXGIDevice4*>(dxgiDevice);
            return S_OK;
        }
    }
    if (riid == IID_ID3D10SwitchToRef)
    {
        *ppv = static_cast<ID3D10SwitchToRef*>(&mSwitchToRef);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG TvnD3D10Device::AddRef()
{
    // A child may hand the device out again after the application's last release.
    mReleasedByApplication = false;
    return ExternalAddRef();
}

ULONG TvnD3D10Device::Release()
{
    // Adding then releasing one reference reveals the count without lowering it: when
    // ExternalRelease returns 1, the application held exactly one reference before this call, e.g.
    // 1 becomes 2 and falls back to 1.
    ExternalAddRef();
    const bool last = ExternalRelease() == 1;
    if (last && mContext != nullptr)
    {
        // The application can no longer unbind anything: what it released while bound would keep the device
        // (and itself) alive for ever. Unbind all and let it go now.
        {
            Ownership ownership(*this);
            mContext->ClearState();
            mContext->SetPredication(nullptr, FALSE);
        }
        // Set before the queue is processed, so GetResourceDestructionBatchID returns 0 and queued
        // objects are destroyed at once.
        mReleasedByApplication = true;
        ProcessDestructionQueue(nullptr);
    }
    // The reference is actually dropped here, after any clean-up above.
    return DeviceRelease();
}

HRESULT TvnD3D10Device::SetExceptionMode(UINT RaiseFlags)
{
    Ownership ownership(*this);
    return TvnD3D1xDevice::SetExceptionMode(RaiseFlags);
}

UINT TvnD3D10Device::GetExceptionMode()
{
    Ownership ownership(*this);
    return UINT(TvnD3D1xDevice::GetExceptionMode());
}

HRESULT TvnD3D10Device::GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData)
{
    Ownership ownership(*this);
    // The device's private data is kept on its context object, so both see the same entries.
    return mContext->TvnD3DObject::GetPrivateData(guid, pDataSize, pData);
}

HRESULT TvnD3D10Device::SetPrivateData(REFGUID guid, UINT DataSize, const void* pData)
{
    Ownership ownership(*this);
    return mContext->TvnD3DObject::SetPrivateData(guid, DataSize, pData);
}

HRESULT TvnD3D10Device::SetPrivateDataInterface(REFGUID guid, const IUnknown* pData)
{
    Ownership ownership(*this);
    return mContext->TvnD3DObject::SetPrivateDataInterface(guid, const_cast<IUnknown*>(pData));
}

HRESULT TvnD3D10Device::CreateBuffer(const D3D10_BUFFER_DESC* pDesc,
                                     const D3D10_SUBRESOURCE_DATA* pInitialData, ID3D10Buffer** ppBuffer)
{
    Ownership ownership(*this);
    // Zero-byte buffers, initial data without memory and immutable buffers without data are all
    // rejected before anything is made.
    if (pDesc == nullptr || pDesc->ByteWidth == 0 ||
        (pInitialData != nullptr && pInitialData->pSysMem == nullptr) ||
        (pDesc->Usage == D3D10_USAGE_IMMUTABLE && pInitialData == nullptr))
        return E_INVALIDARG;
    // A null output after a valid description is a validation-only call: S_FALSE, and nothing is
    // made.
    if (ppBuffer == nullptr)
        return S_FALSE;
    return HandOut(MakeResource(*this, [&] { return new TvnD3D10Buffer(*this, *pDesc, pInitialData); }),
                   ppBuffer);
}

HRESULT TvnD3D10Device::CreateTexture1D(const D3D10_TEXTURE1D_DESC* pDesc,
                                        const D3D10_SUBRESOURCE_DATA* pInitialData,
                                        ID3D10Texture1D** ppTexture1D)
{
    Ownership ownership(*this);
    // Height and depth are fixed at 1 and misc is 0, so the cube check never applies to 1D
    // textures. A null output pointer here makes and destroys the texture, ending in
    // E_OUTOFMEMORY.
    if (pDesc == nullptr ||
        !ValidD3D10Texture(pDesc->Width, 1, 1, pDesc->ArraySize, pDesc->Usage, 0, pInitialData))
        return E_INVALIDARG;
    return HandOut(
        MakeResource(*this, [&] { return TvnD3D10Texture1D::Create(*this, *pDesc, pInitialData); }),
        ppTexture1D);
}

HRESULT TvnD3D10Device::CreateTexture2D(const D3D10_TEXTURE2D_DESC* pDesc,
                                        const D3D10_SUBRESOURCE_DATA* pInitialData,
                                        ID3D10Texture2D** ppTexture2D)
{
    Ownership ownership(*this);
    // Zero samples are rejected, and MiscFlags is passed so that a cube's array size must be a
    // multiple of six.
    if (pDesc == nullptr || pDesc->SampleDesc.Count == 0 ||
        !ValidD3D10Texture(pDesc->Width, pDesc->Height, 1, pDesc->ArraySize, pDesc->Usage, pDesc->MiscFlags,
                           pInitialData))
        return E_INVALIDARG;
    return HandOut(
        MakeResource(*this, [&] { return TvnD3D10Texture2D::Create(*this, *pDesc, pInitialData, nullptr); }),
        ppTexture2D);
}

HRESULT TvnD3D10Device::CreateTexture3D(const D3D10_TEXTURE3D_DESC* pDesc,
                                        const D3D10_SUBRESOURCE_DATA* pInitialData,
                                        ID3D10Texture3D** ppTexture3D)
{
    Ownership ownership(*this);
    // The volume cap applies to width and height as well as depth, and a volume has one array
    // slice.
    if (pDesc == nullptr || !ValidD3D10Texture(pDesc->Width, pDesc->Height, pDesc->Depth, 1, pDesc->Usage, 0,
                                               pInitialData, kMaxVolumeSize))
        return E_INVALIDARG;
    return HandOut(
        MakeResource(*this, [&] { return TvnD3D10Texture3D::Create(*this, *pDesc, pInitialData); }),
        ppTexture3D);
}

HRESULT TvnD3D10Device::CreateShaderResourceView(ID3D10Resource* pResource,
                                                 const D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                 ID3D10ShaderResourceView** ppSRView)
{
    // A null description is passed on as null, and the caller's pointer is reused for the D3D10.1
    // interface.
    if (pDesc == nullptr)
        return CreateShaderResourceView1(pResource, nullptr,
                                         reinterpret_cast<ID3D10ShaderResourceView1**>(ppSRView));
    // The older description is copied into a zeroed D3D10.1 one, so fields the older layout lacks
    // stay zero.
    D3D10_SHADER_RESOURCE_VIEW_DESC1 desc1;
    std::memset(&desc1, 0, sizeof(desc1));
    std::memcpy(&desc1, pDesc, sizeof(*pDesc));
    ID3D10ShaderResourceView1* view = nullptr;
    const HRESULT result =
        CreateShaderResourceView1(pResource, &desc1, ppSRView != nullptr ? &view : nullptr);
    // Only a full success writes the view; S_FALSE and errors leave *ppSRView untouched.
    if (result == S_OK)
        *ppSRView = view;
    return result;
}

HRESULT TvnD3D10Device::CreateShaderResourceView1(ID3D10Resource* pResource,
                                                  const D3D10_SHADER_RESOURCE_VIEW_DESC1* pDesc,
                                                  ID3D10ShaderResourceView1** ppSRView)
{
    Ownership ownership(*this);
    if (pResource == nullptr)
        return E_INVALIDARG;
    // The resource's core is looked up once; a null core is an invalid argument while a
    // description is checked, and an allocation failure after that.
    TvnD3D1xResource* resource = TvnD3D10GetResourceCore(pResource);
    D3D1x_SHADER_RESOURCE_VIEW_DESC desc{};
    if (pDesc != nullptr)
    {
        desc = TvnD3D10ShaderResourceView::ConvertToD3D1xDesc(*this, *pDesc);
        if (resource == nullptr)
            return E_INVALIDARG;
        const HRESULT valid = TvnD3D1xShaderResourceView::ValidateDesc(*resource, &desc);
        if (FAILED(valid))
            return valid;
    }
    // A null output after the checks is a validation-only call answered with S_FALSE.
    if (ppSRView == nullptr)
        return S_FALSE;
    if (resource == nullptr)
        return E_OUTOFMEMORY;
    if ((resource->GetBindFlags() & D3D10_BIND_SHADER_RESOURCE) == 0)
        return E_INVALIDARG;
    // Without a description the view is made from the resource alone.
    const D3D1x_SHADER_RESOURCE_VIEW_DESC* unified = pDesc != nullptr ? &desc : nullptr;
    return HandOut(
        MakeResource(*this, [&] { return TvnD3D10ShaderResourceView::Create(*this, *resource, unified); }),
        ppSRView);
}

HRESULT TvnD3D10Device::CreateRenderTargetView(ID3D10Resource* pResource,
                                               const D3D10_RENDER_TARGET_VIEW_DESC* pDesc,
                                               ID3D10RenderTargetView** ppRTView)
{
    Ownership ownership(*this);
    if (pResource == nullptr)
        return E_INVALIDARG;
    TvnD3D1xResource* resource = TvnD3D10GetResourceCore(pResource);
    // A resource with no core is reported as an allocation failure.
    if (resource == nullptr)
        return E_OUTOFMEMORY;
    // A view the resource was not made for is a bad argument, not a lack of memory.
    if ((resource->GetBindFlags() & D3D10_BIND_RENDER_TARGET) == 0)
        return E_INVALIDARG;
    return HandOut(
        MakeResource(*this, [&] { return TvnD3D10RenderTargetView::Create(*this, *resource, pDesc); }),
        ppRTView);
}

HRESULT TvnD3D10Device::CreateDepthStencilView(ID3D10Resource* pResource,
                                               const D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                               ID3D10DepthStencilView** ppDepthStencilView)
{
    Ownership ownership(*this);
    if (pResource == nullptr)
        return E_INVALIDARG;
    TvnD3D1xResource* resource = TvnD3D10GetResourceCore(pResource);
    if (resource == nullptr)
        return E_OUTOFMEMORY;
    // A view the resource was not made for is a bad argument, not a lack of memory.
    if ((resource->GetBindFlags() & D3D10_BIND_DEPTH_STENCIL) == 0)
        return E_INVALIDARG;
    return HandOut(
        MakeResource(*this, [&] { return TvnD3D10DepthStencilView::Create(*this, *resource, pDesc); }),
        ppDepthStencilView);
}

HRESULT TvnD3D10Device::CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* pInputElementDescs,
                                          UINT NumElements, const void* pShaderBytecodeWithInputSignature,
                                          SIZE_T BytecodeLength, ID3D10InputLayout** ppInputLayout)
{
    Ownership ownership(*this);
    if (pInputElementDescs == nullptr)
        return E_INVALIDARG;
    // Slot masks are 32 bits wide, and the device's own zero slot comes after the program's.
    for (UINT i = 0; i < NumElements; ++i)
        if (pInputElementDescs[i].InputSlot >= TvnD3D1xInputLayout::kSlotCount)
            return E_INVALIDARG;
    // Only the slot range is checked before a null output gives S_FALSE.
    if (ppInputLayout == nullptr)
        return S_FALSE;
    TvnD3D10InputLayout* layout = nullptr;
    try
    {
        layout = new TvnD3D10InputLayout(*this, pInputElementDescs, NumElements,
                                         pShaderBytecodeWithInputSignature, BytecodeLength);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    layout->AddRef();
    *ppInputLayout = layout;
    return S_OK;
}

template <typename Facade, typename Interface>
HRESULT TvnD3D10Device::CreateShader(const void* bytecode, SIZE_T length, Interface** out)
{
    // The stage keys the deduplicator together with the bytecode, so one program used at two
    // stages stays two shaders.
    constexpr uint32_t type = Facade::kStage;
    HRESULT result = S_OK;
    TvnD3D1xShaderDeduplicator* deduplicator = GetShaderDeduplicator();
    TvnD3D1xShader* existing = nullptr;
    if (bytecode == nullptr)
        result = E_INVALIDARG;
    else if (deduplicator != nullptr && deduplicator->GetShader(type, bytecode, length, &existing))
    {
        Interface* shared = dynamic_cast<Interface*>(existing);
        // A missing output or an existing object of another interface type is reported as
        // E_OUTOFMEMORY.
        if (out == nullptr || shared == nullptr)
            result = E_OUTOFMEMORY;
        else
        {
            shared->AddRef();
            *out = shared;
        }
    }
    else
    {
        auto* shader = new Facade(*this, bytecode, length);
        // Without an output the new shader is dropped before it is registered with the
        // deduplicator.
        if (out == nullptr)
        {
            delete shader;
            result = E_OUTOFMEMORY;
        }
        else
        {
            Interface* chosen = shader;
            // Another thread may have kept the same program meanwhile: its object wins.
            if (deduplicator != nullptr &&
                !deduplicator->AddShader(type, bytecode, length, shader, &existing) && existing != nullptr)
            {
                if (Interface* shared = dynamic_cast<Interface*>(existing))
                {
                    delete shader;
                    chosen = shared;
                }
            }
            // DoInitialCompile runs on whichever object is handed out, the shared one included.
            static_cast<TvnD3D1xShader*>(static_cast<Facade*>(chosen))->DoInitialCompile();
            chosen->AddRef();
            *out = chosen;
        }
    }
    // The name hints are cleared on every path, success or failure, so they never carry over to
    // the next creation.
    TvnSetShaderNameHint(nullptr);
    TvnSetShaderEffectNameHint(nullptr);
    return result;
}

HRESULT TvnD3D10Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                           ID3D10VertexShader** ppVertexShader)
{
    return CreateShader<TvnD3D10VertexShader>(pShaderBytecode, BytecodeLength, ppVertexShader);
}

HRESULT TvnD3D10Device::CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                             ID3D10GeometryShader** ppGeometryShader)
{
    return CreateShader<TvnD3D10GeometryShader>(pShaderBytecode, BytecodeLength, ppGeometryShader);
}

HRESULT TvnD3D10Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                          ID3D10PixelShader** ppPixelShader)
{
    return CreateShader<TvnD3D10PixelShader>(pShaderBytecode, BytecodeLength, ppPixelShader);
}

HRESULT TvnD3D10Device::CreateBlendState(const D3D10_BLEND_DESC* pBlendStateDesc,
                                         ID3D10BlendState** ppBlendState)
{
    // Unlike CreateBlendState1, this takes no Ownership guard before creating the state.
    if (pBlendStateDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D10BlendState::Create(*this, *pBlendStateDesc), ppBlendState);
}

HRESULT TvnD3D10Device::CreateBlendState1(const D3D10_BLEND_DESC1* pBlendStateDesc,
                                          ID3D10BlendState1** ppBlendState)
{
    Ownership ownership(*this);
    if (pBlendStateDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D10BlendState::Create(*this, *pBlendStateDesc), ppBlendState);
}

HRESULT TvnD3D10Device::CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                ID3D10DepthStencilState** ppDepthStencilState)
{
    // E_INVALIDARG stands unless a description was given; the depth-bounds clear below still runs.
    HRESULT result = E_INVALIDARG;
    if (pDepthStencilDesc != nullptr)
        result = TvnD3D1xAnswerState(TvnD3D10DepthStencilState::Create(*this, *pDepthStencilDesc),
                                     ppDepthStencilState);
    // The calling thread's depth-bounds request never outlives the call.
    TvnD3D1x::GetAndClearDepthBoundsEnable();
    return result;
}

HRESULT TvnD3D10Device::CreateRasterizerState(const D3D10_RASTERIZER_DESC* pRasterizerDesc,
                                              ID3D10RasterizerState** ppRasterizerState)
{
    if (pRasterizerDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D10RasterizerState::Create(*this, *pRasterizerDesc), ppRasterizerState);
}

HRESULT TvnD3D10Device::CreateSamplerState(const D3D10_SAMPLER_DESC* pSamplerDesc,
                                           ID3D10SamplerState** ppSamplerState)
{
    if (pSamplerDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D10SamplerState::Create(*this, *pSamplerDesc), ppSamplerState);
}

HRESULT TvnD3D10Device::CreateQuery(const D3D10_QUERY_DESC* pQueryDesc, ID3D10Query** ppQuery)
{
    Ownership ownership(*this);
    if (pQueryDesc == nullptr)
        return E_INVALIDARG;
    // A null query from Create reaches HandOut and becomes E_OUTOFMEMORY, as does a null output
    // pointer.
    return HandOut(TvnD3D10Query::Create(*this, *pQueryDesc), ppQuery);
}

HRESULT TvnD3D10Device::CreatePredicate(const D3D10_QUERY_DESC* pPredicateDesc, ID3D10Predicate** ppPredicate)
{
    Ownership ownership(*this);
    if (pPredicateDesc == nullptr)
        return E_INVALIDARG;
    return HandOut(TvnD3D10Predicate::Create(*this, *pPredicateDesc), ppPredicate);
}

HRESULT TvnD3D10Device::CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport)
{
    Ownership ownership(*this);
    return TvnD3D1xDevice::CheckFormatSupport(Format, pFormatSupport);
}

HRESULT TvnD3D10Device::CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                      UINT* pNumQualityLevels)
{
    Ownership ownership(*this);
    return TvnD3D1xDevice::CheckMultisampleQualityLevels(Format, SampleCount, 0, pNumQualityLevels);
}

UINT TvnD3D10Device::GetCreationFlags()
{
    Ownership ownership(*this);
    return TvnD3D1xDevice::GetCreationFlags();
}

HRESULT TvnD3D10Device::OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface, void** ppResource)
{
    Ownership ownership(*this);
    return TvnD3D1xDevice::OpenSharedResource(hResource, ReturnedInterface, ppResource);
}

D3D10_FEATURE_LEVEL1 TvnD3D10Device::GetFeatureLevel()
{
    Ownership ownership(*this);
    // The core's feature level is cast straight across, as the Direct3D 10.1 and common
    // enumerations share the same values.
    return D3D10_FEATURE_LEVEL1(TvnD3D1xDevice::GetFeatureLevel());
}
