/*
 * Implements the Direct3D 11 device over the shared D3D1x device. Resource create calls check
 * their description first, then build the object under the 3D-layer context lock and hand it out
 * with one reference for the caller. State objects go through their own Create functions and
 * TvnD3D1xAnswerState, and queries and predicates go through HandOutQuery. The constructor makes
 * the immediate context and a command-list pool, which the destructor tears down in reverse. On a
 * threaded device, GetImmediateContext hands out a threaded context built lazily over the
 * immediate one, and Present and the destruction batch ID go through it while it exists.
 */
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D11/TvnD3D11CommandList.h"
#include "Direct3D/D3D11/TvnD3D11DeviceContextDeferred.h"
#include "Direct3D/D3D11/TvnD3D11DeviceContext.h"
#include "Direct3D/D3D11/TvnD3D11DeviceContextThreaded.h"

#include "Core/Vodir3DHints.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D11/TvnD3D11BlendState.h"
#include "Direct3D/D3D11/TvnD3D11Buffer.h"
#include "Direct3D/D3D11/TvnD3D11Texture.h"
#include "Direct3D/D3D11/TvnD3D11ClassLinkage.h"
#include "Direct3D/D3D11/TvnD3D11DepthStencilState.h"
#include "Direct3D/D3D11/TvnD3D11Query.h"
#include "Direct3D/D3D11/TvnD3D11RasterizerState.h"
#include "Direct3D/D3D11/TvnD3D11SamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xStateAnswer.h"
#include "Direct3D/D3D1x/TvnD3D1xThreadOwnership.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Direct3D/DXGI/TvnDXGIDevice.h"
#include "Direct3D/DXGI/TvnDXGISwapChain.h"

#include <algorithm>
#include <exception>
#include <vector>
#include <new>

namespace
{
using Ownership = TvnD3D1xThreadOwnership;

// Makes a resource or view under the context lock; one whose 3D-layer object could not be made is dropped.
template <typename Make, typename Interface> HRESULT AnswerResource(TvnD3D11Device& device, Make make, Interface** out)
{
    Vodir3DDevice* vodir = device.GetVodir3DDevice();
    vodir->LockContext();
    HRESULT result = S_OK;
    try
    {
        // A std::bad_alloc from make becomes E_OUTOFMEMORY, and any other std::exception becomes
        // E_INVALIDARG.
        auto* object = make();
        if (!object->IsComplete())
        {
            // An incomplete object is deleted before any reference was taken on it and is never
            // handed out.
            delete object;
            result = E_INVALIDARG;
        }
        else
        {
            // *out is written only on success; on failure the caller's pointer is left untouched.
            object->AddRef();
            *out = object;
        }
    }
    catch (const std::bad_alloc&)
    {
        result = E_OUTOFMEMORY;
    }
    catch (const std::exception&)
    {
        result = E_INVALIDARG;
    }
    // Both catch clauses fall through to here, so the lock is released after every caught
    // exception as well as after normal returns.
    vodir->UnlockContext();
    return result;
}
} // namespace

ID3D11Device5* TvnD3D11Device::Create(unsigned flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice,
                                      bool threaded)
{
    // Exceptions from construction propagate to the caller; the creation entry point turns them
    // into null.
    return new TvnD3D11Device(flags, driverType, dxgiDevice, threaded);
}

TvnD3D11Device::TvnD3D11Device(unsigned flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice, bool threaded)
    : TvnD3D1xDevice(flags, driverType, dxgiDevice, kVersionD3D11), mThreaded(threaded)
{
    // The immediate context is made first, and SetImmediateContextBatch gets a pointer to that
    // context's batch counter. Initialize runs only after both are in place.
    mContext = TvnD3D11DeviceContext::Create(*this);
    mCommandListPool = std::make_unique<TvnD3D11CommandListPool>(*this);
    mImmediateContext = mContext;
    SetImmediateContextBatch(mContext, &mContext->GetBatchNumber());
    Initialize();
}

TvnD3D11Device::~TvnD3D11Device()
{
    // The registered batch pointer points into mContext, so it is cleared before the context is
    // deleted. The pool goes before the context as well.
    SetImmediateContextBatch(nullptr, nullptr);
    mCommandListPool.reset();
    // The device owns its immediate context outright and deletes it directly rather than through a
    // release.
    delete mContext;
    mContext = nullptr;
    mImmediateContext = nullptr;
}

ID3D11DeviceContext4* TvnD3D11Device::MakeDeferredContext()
{
    // The new context and its annotation take device references, whose counts rely on the ownership.
    Ownership ownership(*this);
    // A device made single-threaded, or one with deferred contexts disabled, gives null.
    if ((GetCreationFlags() & D3D11_CREATE_DEVICE_SINGLETHREADED) != 0 || !GetDeferredContextsEnabled())
        return nullptr;
    TvnD3D11DeviceContextDeferred* context = TvnD3D11DeviceContextDeferred::Create(*this, *mCommandListPool);
    // The one reference for the caller.
    context->AddRef();
    return context;
}

TvnD3D1xTexture2D* TvnD3D11Device::CreateDXGIBackBuffer(const DXGI_SWAP_CHAIN_DESC& desc, TvnDXGISwapChain& swapChain)
{
    const UINT width = desc.BufferDesc.Width, height = desc.BufferDesc.Height;
    // Zero sizes and sizes over 16384, the kMaxTextureSize limit below, give null without making
    // anything.
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return nullptr;
    UINT bind = 0;
    // Each DXGI usage bit maps to its bind flag. For example, RENDER_TARGET_OUTPUT with
    // SHADER_INPUT gives RENDER_TARGET with SHADER_RESOURCE. Other usage bits are dropped.
    if ((desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) != 0)
        bind |= D3D11_BIND_RENDER_TARGET;
    if ((desc.BufferUsage & DXGI_USAGE_UNORDERED_ACCESS) != 0)
        bind |= D3D11_BIND_UNORDERED_ACCESS;
    if ((desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) != 0)
        bind |= D3D11_BIND_SHADER_RESOURCE;
    // The back buffer has one mip and one slice, default usage, and no CPU-access or misc flags.
    const D3D11_TEXTURE2D_DESC texture{width, height, 1, 1, desc.BufferDesc.Format, desc.SampleDesc,
                                       D3D11_USAGE_DEFAULT, bind, 0, 0};
    Ownership ownership(*this);
    GetVodir3DDevice()->LockContext();
    TvnD3D11Texture2D* made = nullptr;
    try
    {
        made = TvnD3D11Texture2D::Create(*this, texture, nullptr, &swapChain);
    }
    catch (const std::exception&)
    {
        // A throwing Create is treated like one that returned null, and the lock is still released
        // below.
        made = nullptr;
    }
    GetVodir3DDevice()->UnlockContext();
    if (made == nullptr)
        return nullptr;
    // The reference that goes to the caller.
    made->AddRef();
    return made;
}

HRESULT TvnD3D11Device::DXGIPresent(TvnDXGISwapChain& swapChain, UINT syncInterval, UINT flags,
                                    const DXGI_PRESENT_PARAMETERS* parameters)
{
    if (mContext == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    if (mThreadedContext != nullptr)
        return mThreadedContext->Present(syncInterval, flags, parameters, swapChain.GetBackBuffer());
    // The qualified call picks TvnD3D1xDeviceContext's Present and skips any override in the
    // Direct3D 11 context.
    return mContext->TvnD3D1xDeviceContext::Present(syncInterval, flags, parameters, swapChain.GetBackBuffer());
}

uint64_t TvnD3D11Device::GetResourceDestructionBatchID() const
{
    // A threaded device counts its batches on the threaded context while the application holds it.
    if (mThreaded)
        return mThreadedContext != nullptr && mThreadedContext->StampsReleases()
                   ? mThreadedContext->GetDestructionBatch()
                   : 0;
    return TvnD3D1xDevice::GetResourceDestructionBatchID();
}

bool TvnD3D11Device::CanDestroyResource(TvnD3D1xDeviceChild* child) const
{
    // Only bindings on the immediate context are checked here.
    return !child->IsBound(mImmediateContext);
}

ULONG TvnD3D11Device::AddRef()
{
    // AddRef and Release go to separate base-class routines: ExternalAddRef and DeviceRelease.
    return ExternalAddRef();
}

ULONG TvnD3D11Device::Release()
{
    return DeviceRelease();
}

HRESULT TvnD3D11Device::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // Every ID3D11Device version and IUnknown get the same pointer and one reference on this
    // device.
    if (riid == IID_ID3D11Device || riid == IID_ID3D11Device1 || riid == IID_ID3D11Device2 ||
        riid == IID_ID3D11Device3 || riid == IID_ID3D11Device4 || riid == IID_ID3D11Device5 || riid == IID_IUnknown)
    {
        AddRef();
        *ppv = static_cast<ID3D11Device5*>(this);
        return S_OK;
    }
    if (riid == IID_IDXGIDevice || riid == IID_IDXGIDevice1 || riid == IID_IDXGIDevice2)
    {
        // DXGI interfaces are answered by the separate DXGI device, whose reference is taken
        // instead. With no DXGI device, the call falls through to E_NOINTERFACE with *ppv nulled.
        TvnDXGIDevice* dxgiDevice = GetDXGIDevice();
        if (dxgiDevice != nullptr)
        {
            dxgiDevice->AddRef();
            *ppv = static_cast<IDXGIDevice4*>(dxgiDevice);
            return S_OK;
        }
    }
    if (riid == IID_ID3D11InfoQueue || riid == IID_ID3D11Debug || riid == IID_ID3D11SwitchToRef)
        return E_NOINTERFACE;
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT TvnD3D11Device::CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                     ID3D11Buffer** ppBuffer)
{
    // For example, an immutable buffer without initial data, or a structured buffer with stride 0,
    // is refused before anything is made.
    if (pDesc == nullptr || pDesc->ByteWidth == 0 || (pInitialData != nullptr && pInitialData->pSysMem == nullptr) ||
        (pDesc->Usage == D3D11_USAGE_IMMUTABLE && pInitialData == nullptr) ||
        ((pDesc->MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0 && pDesc->StructureByteStride == 0))
        return E_INVALIDARG;
    // A valid description with a null ppBuffer returns S_FALSE and makes nothing, following the
    // Direct3D argument-check convention.
    if (ppBuffer == nullptr)
        return S_FALSE;
    return AnswerResource(*this, [&] { return new TvnD3D11Buffer(*this, *pDesc, pInitialData); }, ppBuffer);
}

HRESULT TvnD3D11Device::CreateClassLinkage(ID3D11ClassLinkage** ppLinkage)
{
    if (ppLinkage == nullptr)
        return S_FALSE;
    // The linkage is made and referenced under the context lock, and the lock is given back before
    // returning.
    GetVodir3DDevice()->LockContext();
    auto* linkage = new TvnD3D11ClassLinkage(*this);
    linkage->AddRef();
    *ppLinkage = linkage;
    GetVodir3DDevice()->UnlockContext();
    return S_OK;
}

namespace
{
// A query facade handed out with the caller's reference; without an out-pointer nothing is made.
template <typename Facade, typename Interface, typename Desc>
HRESULT HandOutQuery(TvnD3D11Device& device, const Desc* desc, Interface** out)
{
    if (desc == nullptr)
        return E_INVALIDARG;
    // Unlike CreateBuffer's S_FALSE, a null out-pointer here gives E_OUTOFMEMORY.
    if (out == nullptr)
        return E_OUTOFMEMORY;
    Facade* made = Facade::Create(device, *desc);
    if (made == nullptr)
        return E_OUTOFMEMORY;
    made->AddRef();
    *out = made;
    return S_OK;
}
} // namespace

HRESULT TvnD3D11Device::CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery)
{
    if (pQueryDesc == nullptr)
        return E_INVALIDARG;
    // The older description is widened to D3D11_QUERY_DESC1 with D3D11_CONTEXT_TYPE_ALL. The
    // out-pointer cast relies on ID3D11Query1 deriving from ID3D11Query.
    const D3D11_QUERY_DESC1 desc1{pQueryDesc->Query, pQueryDesc->MiscFlags, D3D11_CONTEXT_TYPE_ALL};
    return HandOutQuery<TvnD3D11Query>(*this, &desc1, reinterpret_cast<ID3D11Query1**>(ppQuery));
}

HRESULT TvnD3D11Device::CreateQuery1(const D3D11_QUERY_DESC1* pQueryDesc1, ID3D11Query1** ppQuery1)
{
    return HandOutQuery<TvnD3D11Query>(*this, pQueryDesc1, ppQuery1);
}

HRESULT TvnD3D11Device::CreatePredicate(const D3D11_QUERY_DESC* pPredicateDesc, ID3D11Predicate** ppPredicate)
{
    // Predicates take the D3D11_QUERY_DESC as it is, with no widening.
    return HandOutQuery<TvnD3D11Predicate>(*this, pPredicateDesc, ppPredicate);
}

HRESULT TvnD3D11Device::CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc, ID3D11BlendState** ppBlendState)
{
    if (pBlendStateDesc == nullptr)
        return E_INVALIDARG;
    // Create's result goes to TvnD3D1xAnswerState, which hands it out; the other state creators
    // below do the same.
    return TvnD3D1xAnswerState(TvnD3D11BlendState::Create(*this, *pBlendStateDesc), ppBlendState);
}

HRESULT TvnD3D11Device::CreateBlendState1(const D3D11_BLEND_DESC1* pBlendStateDesc, ID3D11BlendState1** ppBlendState)
{
    if (pBlendStateDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D11BlendState::Create(*this, *pBlendStateDesc), ppBlendState);
}

HRESULT TvnD3D11Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                ID3D11DepthStencilState** ppDepthStencilState)
{
    HRESULT result = E_INVALIDARG;
    if (pDepthStencilDesc != nullptr)
        result = TvnD3D1xAnswerState(TvnD3D11DepthStencilState::Create(*this, *pDepthStencilDesc),
                                     ppDepthStencilState);
    // The calling thread's depth-bounds request never outlives the call.
    TvnD3D1x::GetAndClearDepthBoundsEnable();
    return result;
}

HRESULT TvnD3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                              ID3D11RasterizerState** ppRasterizerState)
{
    if (pRasterizerDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D11RasterizerState::Create(*this, *pRasterizerDesc), ppRasterizerState);
}

HRESULT TvnD3D11Device::CreateRasterizerState1(const D3D11_RASTERIZER_DESC1* pRasterizerDesc,
                                               ID3D11RasterizerState1** ppRasterizerState)
{
    if (pRasterizerDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D11RasterizerState::Create(*this, *pRasterizerDesc), ppRasterizerState);
}

HRESULT TvnD3D11Device::CreateRasterizerState2(const D3D11_RASTERIZER_DESC2* pRasterizerDesc,
                                               ID3D11RasterizerState2** ppRasterizerState)
{
    if (pRasterizerDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D11RasterizerState::Create(*this, *pRasterizerDesc), ppRasterizerState);
}

HRESULT TvnD3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                           ID3D11SamplerState** ppSamplerState)
{
    if (pSamplerDesc == nullptr)
        return E_INVALIDARG;
    return TvnD3D1xAnswerState(TvnD3D11SamplerState::Create(*this, *pSamplerDesc), ppSamplerState);
}

HRESULT TvnD3D11Device::CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport)
{
    // Each of these checks runs under the thread ownership for its whole span.
    Ownership ownership(*this);
    return TvnD3D1xDevice::CheckFormatSupport(Format, pFormatSupport);
}

HRESULT TvnD3D11Device::CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount, UINT* pNumQualityLevels)
{
    Ownership ownership(*this);
    // The older entry point passes 0 for the flags.
    return TvnD3D1xDevice::CheckMultisampleQualityLevels(Format, SampleCount, 0, pNumQualityLevels);
}

HRESULT TvnD3D11Device::CheckMultisampleQualityLevels1(DXGI_FORMAT Format, UINT SampleCount, UINT Flags,
                                                       UINT* pNumQualityLevels)
{
    Ownership ownership(*this);
    return TvnD3D1xDevice::CheckMultisampleQualityLevels(Format, SampleCount, Flags, pNumQualityLevels);
}

void TvnD3D11Device::CheckCounterInfo(D3D11_COUNTER_INFO* pCounterInfo)
{
    Ownership ownership(*this);
    TvnD3D1xDevice::CheckCounterInfo(pCounterInfo);
}

HRESULT TvnD3D11Device::CheckFeatureSupport(D3D11_FEATURE Feature, void* pFeatureSupportData,
                                            UINT FeatureSupportDataSize)
{
    Ownership ownership(*this);
    switch (Feature)
    {
    case D3D11_FEATURE_THREADING:
        return TvnD3D1xDevice::CheckFeatureSupport(D3D1x_FEATURE_THREADING, pFeatureSupportData,
                                                   FeatureSupportDataSize);
    case D3D11_FEATURE_DOUBLES:
        return TvnD3D1xDevice::CheckFeatureSupport(D3D1x_FEATURE_DOUBLES, pFeatureSupportData, FeatureSupportDataSize);
    case D3D11_FEATURE_FORMAT_SUPPORT:
    case D3D11_FEATURE_FORMAT_SUPPORT2:
    {
        // A null record gives E_NOTIMPL here, not E_INVALIDARG.
        if (pFeatureSupportData == nullptr)
            return E_NOTIMPL;
        // The record is written only into room the caller vouches for.
        if (FeatureSupportDataSize < sizeof(D3D11_FEATURE_DATA_FORMAT_SUPPORT))
            return E_INVALIDARG;
        // Both records start with the format and have one answer word after it.
        auto* record = static_cast<D3D11_FEATURE_DATA_FORMAT_SUPPORT*>(pFeatureSupportData);
        // Both answer words start at zero, and only the one matching Feature is copied back. For
        // example, D3D11_FEATURE_FORMAT_SUPPORT2 gets OutFormatSupport2 in the record's second
        // word.
        D3D1x_FEATURE_DATA_FORMAT_SUPPORT unified = {record->InFormat, 0, 0};
        const HRESULT result =
            TvnD3D1xDevice::CheckFeatureSupport(D3D1x_FEATURE_FORMAT_SUPPORT, &unified, sizeof(unified));
        record->OutFormatSupport =
            Feature == D3D11_FEATURE_FORMAT_SUPPORT ? unified.OutFormatSupport : unified.OutFormatSupport2;
        // The answer word is written whatever the result is.
        return result;
    }
    case D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS:
        return TvnD3D1xDevice::CheckFeatureSupport(D3D1x_FEATURE_D3D10_X_HARDWARE_OPTIONS, pFeatureSupportData,
                                                   FeatureSupportDataSize);
    case D3D11_FEATURE_D3D11_OPTIONS:
    {
        // Only a whole record is written.
        if (pFeatureSupportData == nullptr || FeatureSupportDataSize != sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS))
            return E_INVALIDARG;
        auto* options = static_cast<D3D11_FEATURE_DATA_D3D11_OPTIONS*>(pFeatureSupportData);
        // These answers are fixed values, not asked of the 3D-layer device.
        options->OutputMergerLogicOp = TRUE;
        options->UAVOnlyRenderingForcedSampleCount = TRUE;
        options->DiscardAPIsSeenByDriver = TRUE;
        options->FlagsForUpdateAndCopySeenByDriver = TRUE;
        options->ClearView = FALSE;
        options->CopyWithOverlap = FALSE;
        options->ConstantBufferPartialUpdate = TRUE;
        options->ConstantBufferOffsetting = TRUE;
        options->MapNoOverwriteOnDynamicConstantBuffer = TRUE;
        options->MapNoOverwriteOnDynamicBufferSRV = TRUE;
        options->MultisampleRTVWithForcedSampleCountOne = TRUE;
        options->SAD4ShaderInstructions = FALSE;
        options->ExtendedDoublesShaderInstructions = FALSE;
        options->ExtendedResourceSharing = FALSE;
        return S_OK;
    }
    default:
        // Any other feature, including later option records, gives E_NOTIMPL.
        return E_NOTIMPL;
    }
}

HRESULT TvnD3D11Device::GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData)
{
    Ownership ownership(*this);
    return TvnD3DPrivateData::GetPrivateData(guid, pDataSize, pData);
}

HRESULT TvnD3D11Device::SetPrivateData(REFGUID guid, UINT DataSize, const void* pData)
{
    Ownership ownership(*this);
    return TvnD3DPrivateData::SetPrivateData(guid, DataSize, pData);
}

HRESULT TvnD3D11Device::SetPrivateDataInterface(REFGUID guid, const IUnknown* pData)
{
    Ownership ownership(*this);
    return TvnD3DPrivateData::SetPrivateDataInterface(guid, const_cast<IUnknown*>(pData));
}

D3D_FEATURE_LEVEL TvnD3D11Device::GetFeatureLevel()
{
    return TvnD3D1xDevice::GetFeatureLevel();
}

UINT TvnD3D11Device::GetCreationFlags()
{
    return TvnD3D1xDevice::GetCreationFlags();
}

void TvnD3D11Device::GetImmediateContext(ID3D11DeviceContext** ppImmediateContext)
{
    // A null out-pointer returns before the ownership is taken.
    if (ppImmediateContext == nullptr)
        return;
    Ownership ownership(*this);
    if (mThreaded)
    {
        // The threaded context is built over mContext on the first request and reused afterwards,
        // with one reference added per call.
        if (mThreadedContext == nullptr)
            mThreadedContext = TvnD3D11DeviceContextThreaded::Create(*this, mContext);
        mThreadedContext->AddRef();
        *ppImmediateContext = mThreadedContext;
        return;
    }
    mContext->AddRef();
    *ppImmediateContext = mContext;
}

void TvnD3D11Device::ThreadedContextDestroyed(TvnD3D11DeviceContextThreaded* context)
{
    // Only the current threaded context clears the pointer, so the next GetImmediateContext builds
    // a new one.
    if (mThreadedContext == context)
        mThreadedContext = nullptr;
}

namespace
{
// The checks every texture description passes before anything is made.
constexpr UINT kMaxTextureSize = 16384, kMaxArraySize = 2048, kMaxVolumeSize = 2048;

bool ValidTexture(UINT width, UINT height, UINT depth, UINT arraySize, UINT usage, UINT misc,
                  const D3D11_SUBRESOURCE_DATA* initialData, UINT maxSize = kMaxTextureSize)
{
    // Zero sizes or array counts are refused.
    if (width == 0 || height == 0 || depth == 0 || arraySize == 0)
        return false;
    if (width > maxSize || height > maxSize || depth > kMaxVolumeSize || arraySize > kMaxArraySize)
        return false;
    if (initialData != nullptr && initialData->pSysMem == nullptr)
        return false;
    if (usage == D3D11_USAGE_IMMUTABLE && initialData == nullptr)
        return false;
    // A cube needs a multiple of six slices: 6 or 12 pass, 8 fails. Callers that pass misc 0 turn
    // this check off.
    return (misc & D3D11_RESOURCE_MISC_TEXTURECUBE) == 0 || arraySize % 6 == 0;
}
} // namespace

HRESULT TvnD3D11Device::CreateTexture1D(const D3D11_TEXTURE1D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                        ID3D11Texture1D** ppTexture1D)
{
    // A 1D texture is checked as Width by 1 by 1, with misc 0, so the cube rule never applies.
    if (pDesc == nullptr ||
        !ValidTexture(pDesc->Width, 1, 1, pDesc->ArraySize, pDesc->Usage, 0, pInitialData))
        return E_INVALIDARG;
    // A null out-pointer gives E_OUTOFMEMORY, not the S_FALSE of CreateBuffer.
    if (ppTexture1D == nullptr)
        return E_OUTOFMEMORY;
    return AnswerResource(*this, [&] { return new TvnD3D11Texture1D(*this, *pDesc, pInitialData); }, ppTexture1D);
}

HRESULT TvnD3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                        ID3D11Texture2D** ppTexture2D)
{
    // The thread's request for a black texture replaces the caller's data with zeros for every subresource.
    std::vector<uint8_t> black;
    std::vector<D3D11_SUBRESOURCE_DATA> blackData;
    // When the sizes fail these checks, the hint is left set for a later call.
    if (Vodir3DHints::GetInitialiseTexture2DToBlack() && pDesc != nullptr && pDesc->Width != 0 &&
        pDesc->Height != 0 && pDesc->Width <= 16384 && pDesc->Height <= 16384 && pDesc->ArraySize != 0 &&
        pDesc->ArraySize <= 2048)
    {
        // The hint is cleared before use, so it covers this one texture.
        Vodir3DHints::SetInitialiseTexture2DToBlack(false);
        UINT mips = pDesc->MipLevels;
        // MipLevels 0 means the full chain. For example, 256 by 128 counts 256, 128, 64, 32, 16,
        // 8, 4, 2, 1, which is 9 levels.
        if (mips == 0)
            for (UINT size = std::max(pDesc->Width, pDesc->Height); size != 0; size >>= 1)
                ++mips;
        // One zeroed buffer sized for the top level is shared by every subresource, since smaller
        // levels need no more.
        black.resize(size_t(TvnDXGI::CalculateStorageForFormat(pDesc->Format, pDesc->Width, pDesc->Height, 1)));
        blackData.resize(size_t(pDesc->ArraySize) * mips);
        for (UINT slice = 0; slice < pDesc->ArraySize; ++slice)
            for (UINT mip = 0; mip < mips; ++mip)
            {
                // The shift is capped at 31, because shifting a 32-bit value by 32 or more is
                // undefined. Each level keeps at least one texel.
                const UINT width = std::max(pDesc->Width >> std::min(mip, 31u), 1u);
                const UINT height = std::max(pDesc->Height >> std::min(mip, 31u), 1u);
                // The row pitch is the storage of one row at this level, and the slice pitch is
                // the storage of the whole level.
                blackData[size_t(slice) * mips + mip] = {
                    black.data(), UINT(TvnDXGI::CalculateStorageForFormat(pDesc->Format, width, 1, 1)),
                    UINT(TvnDXGI::CalculateStorageForFormat(pDesc->Format, width, height, 1))};
            }
        // A zero top-level size keeps the caller's own data.
        if (!black.empty())
            pInitialData = blackData.data();
    }
    // Sample count 0 is refused.
    if (pDesc == nullptr || pDesc->SampleDesc.Count == 0 ||
        !ValidTexture(pDesc->Width, pDesc->Height, 1, pDesc->ArraySize, pDesc->Usage, pDesc->MiscFlags, pInitialData))
        return E_INVALIDARG;
    if (ppTexture2D == nullptr)
        return E_OUTOFMEMORY;
    ID3D11Texture2D1* texture = nullptr;
    const HRESULT result =
        AnswerResource(*this, [&] { return TvnD3D11Texture2D::Create(*this, *pDesc, pInitialData); }, &texture);
    // The texture is made as ID3D11Texture2D1 and handed back through the older pointer only on
    // S_OK.
    if (result == S_OK)
        *ppTexture2D = texture;
    return result;
}

HRESULT TvnD3D11Device::CreateTexture2D1(const D3D11_TEXTURE2D_DESC1* pDesc1,
                                         const D3D11_SUBRESOURCE_DATA* pInitialData, ID3D11Texture2D1** ppTexture2D)
{
    if (pDesc1 == nullptr || pDesc1->SampleDesc.Count == 0 ||
        !ValidTexture(pDesc1->Width, pDesc1->Height, 1, pDesc1->ArraySize, pDesc1->Usage, pDesc1->MiscFlags,
                      pInitialData))
        return E_INVALIDARG;
    if (ppTexture2D == nullptr)
        return E_OUTOFMEMORY;
    return AnswerResource(*this, [&] { return TvnD3D11Texture2D::Create(*this, *pDesc1, pInitialData); },
                          ppTexture2D);
}

HRESULT TvnD3D11Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                        ID3D11Texture3D** ppTexture3D)
{
    if (pDesc == nullptr)
        return E_INVALIDARG;
    // The older description is widened with an undefined layout, and everything else is copied
    // field for field.
    const D3D11_TEXTURE3D_DESC1 desc1{pDesc->Width,     pDesc->Height,    pDesc->Depth,
                                      pDesc->MipLevels, pDesc->Format,    pDesc->Usage,
                                      pDesc->BindFlags, pDesc->CPUAccessFlags, pDesc->MiscFlags,
                                      D3D11_TEXTURE_LAYOUT_UNDEFINED};
    ID3D11Texture3D1* texture = nullptr;
    // A null out-pointer is passed on as null, so CreateTexture3D1's E_OUTOFMEMORY answers it.
    const HRESULT result = CreateTexture3D1(&desc1, pInitialData, ppTexture3D != nullptr ? &texture : nullptr);
    if (result == S_OK)
        *ppTexture3D = texture;
    return result;
}

HRESULT TvnD3D11Device::CreateTexture3D1(const D3D11_TEXTURE3D_DESC1* pDesc1,
                                         const D3D11_SUBRESOURCE_DATA* pInitialData, ID3D11Texture3D1** ppTexture3D)
{
    // Passing kMaxVolumeSize as maxSize caps width and height at 2048 as well as depth. The array
    // size of 1 and misc of 0 turn off the array and cube checks.
    if (pDesc1 == nullptr ||
        !ValidTexture(pDesc1->Width, pDesc1->Height, pDesc1->Depth, 1, pDesc1->Usage, 0, pInitialData,
                      kMaxVolumeSize))
        return E_INVALIDARG;
    if (ppTexture3D == nullptr)
        return E_OUTOFMEMORY;
    return AnswerResource(*this, [&] { return TvnD3D11Texture3D::Create(*this, *pDesc1, pInitialData); },
                          ppTexture3D);
}
