#pragma once

#include <d3d11.h>

#include "COM/CBrixIUnknown.h"
#include "Direct3D/D3D1x/TvnD3D1xBlendState.h"
#include "Direct3D/D3D1x/TvnD3D1xDepthStencilState.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"
#include "Direct3D/D3D1x/TvnD3D1xRasterizerState.h"
#include "Direct3D/D3D1x/TvnD3D1xSamplerState.h"
#include "Direct3D/D3D1x/TvnD3D1xStateCache.h"
#include "Direct3D/Shared/TvnD3DDevice.h"
#include "Direct3D/Shared/TvnD3DPrivateData.h"
#include "NMutex.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class CVodirProfilerItem_Base;
class TvnD3D1xBuffer;
class TvnD3D1xDeviceContext;
class TvnD3D1xResource;
class TvnD3D1xShaderDeduplicator;
class TvnD3D1xWarmer;
class Vodir3DBuffer;
class Vodir3DResourceView;

// The capability queries of the core, in the unified numbering.
enum D3D1x_FEATURE
{
    D3D1x_FEATURE_FORMAT_SUPPORT = 3,
    D3D1x_FEATURE_THREADING = 13,
    D3D1x_FEATURE_DOUBLES = 14,
    D3D1x_FEATURE_D3D10_X_HARDWARE_OPTIONS = 15,
};

struct D3D1x_FEATURE_DATA_FORMAT_SUPPORT
{
    DXGI_FORMAT InFormat;
    UINT OutFormatSupport;
    UINT OutFormatSupport2;
};
static_assert(sizeof(D3D1x_FEATURE_DATA_FORMAT_SUPPORT) == 12);

using D3D1x_COUNTER_INFO = D3D11_COUNTER_INFO;

// The device core under the Direct3D 10 and 11 fronts: makes and owns the 3D device, reads the options,
// owns the default states and the state caches, answers the capability queries, serialises threads, and
// destroys released children at once or when the batch they were released in has ended.
class TvnD3D1xDevice : public TvnD3DPrivateData, public TvnD3DDevice, public CBrixIUnknownMTNoCS
{
  public:
    using BlendStateCache = TvnD3D1xStateCache<D3D1x_BLEND_DESC, TvnD3D1xBlendState>;
    using DepthStencilStateCache = TvnD3D1xStateCache<D3D1x_DEPTH_STENCIL_DESC, TvnD3D1xDepthStencilState>;
    using RasterizerStateCache = TvnD3D1xStateCache<D3D1x_RASTERIZER_DESC, TvnD3D1xRasterizerState>;
    using SamplerStateCache = TvnD3D1xStateCache<D3D1x_SAMPLER_DESC, TvnD3D1xSamplerState>;

    enum ProfilerItem
    {
        kStatVertices,
        kStatDraw,
        kStatDrawIdx,
        kStatDrawIdxInst,
        kStatUBOSubData,
        kStatUBOMap,
        kStatFailedDraws,
        kStatFailedDispatches,
        kStatCount,
    };

    // Throws std::runtime_error("Could not create Vodir3D device") when the 3D device cannot be made.
    TvnD3D1xDevice(unsigned flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice, TvnD3DVersion version);
    ~TvnD3D1xDevice() override;

    // 0 while no batch is counted: no immediate context, or nobody holds it.
    virtual uint64_t GetResourceDestructionBatchID() const;
    virtual bool CanDestroyResource(TvnD3D1xDeviceChild*) const { return true; }

    // Called once by the front after it made the immediate context, which it clears onto the defaults.
    void Initialize();
    void CreateDefaultD3DObjects();
    void InitProfiler();
    void AddDeviceToDeviceList();

    // The fronts' Release.
    ULONG DeviceRelease();
    void AcquireThreadOwnership();
    void ReleaseThreadOwnership();

    D3D_FEATURE_LEVEL GetFeatureLevel() const { return mFeatureLevel; }
    UINT GetCreationFlags() const { return mCreationFlags; }
    D3D_DRIVER_TYPE GetDriverType() const { return mDriverType; }
    void SetFeatureLevel(D3D_FEATURE_LEVEL level);

    HRESULT SetExceptionMode(unsigned) { return E_NOTIMPL; }
    HRESULT GetExceptionMode() { return E_NOTIMPL; }
    HRESULT OpenSharedResource(void*, REFIID, void**) { return E_NOTIMPL; }

    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support);
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT flags, UINT* numQualityLevels);
    void CheckCounterInfo(D3D1x_COUNTER_INFO* info);
    HRESULT CheckFeatureSupport(D3D1x_FEATURE feature, void* data, UINT size);

    // Only a child's final release calls this.
    void QueueForDestruction(TvnD3D1xDeviceChild* child);
    // Ends the batch *batchCounter (deletes what may go and advances the counter); with no counter every
    // unreferenced queued child goes.
    void ProcessDestructionQueue(std::atomic<uint64_t>* batchCounter);

    // The immediate context's reference counts and batch counter, set by the context core.
    void SetImmediateContextBatch(const CBrixIUnknownMTNoCS* contextCounts, const std::atomic<uint64_t>* batch);

    BlendStateCache& GetBlendStateCache() { return mBlendStateCache; }
    DepthStencilStateCache& GetDepthStencilStateCache() { return mDepthStencilStateCache; }
    RasterizerStateCache& GetRasterizerStateCache() { return mRasterizerStateCache; }
    SamplerStateCache& GetSamplerStateCache() { return mSamplerStateCache; }
    // The cache of a core's kind, for the facades' destructors.
    BlendStateCache& GetStateCache(const TvnD3D1xBlendState*) { return mBlendStateCache; }
    DepthStencilStateCache& GetStateCache(const TvnD3D1xDepthStencilState*) { return mDepthStencilStateCache; }
    RasterizerStateCache& GetStateCache(const TvnD3D1xRasterizerState*) { return mRasterizerStateCache; }
    SamplerStateCache& GetStateCache(const TvnD3D1xSamplerState*) { return mSamplerStateCache; }

    TvnD3D1xBlendState* GetDefaultBlendState() const { return mDefaultBlendState; }
    TvnD3D1xDepthStencilState* GetDefaultDepthStencilState() const { return mDefaultDepthStencilState; }
    TvnD3D1xRasterizerState* GetDefaultRasterizerState() const { return mDefaultRasterizerState; }
    TvnD3D1xSamplerState* GetDefaultSamplerState() const { return mDefaultSamplerState; }

    // Placeholders the context binds where the application bound nothing.
    enum Placeholder
    {
        kPlaceholder2DUnorm,
        kPlaceholder2DUint,
        kPlaceholder2DSint,
        kPlaceholderCube,
        kPlaceholderCubeArray,
        kPlaceholder2DMS,
        kPlaceholder2DArray,
        kPlaceholder2DMSArray,
        kPlaceholderDepth,
        kPlaceholder3DUnorm,
        kPlaceholder3DUint,
        kPlaceholder3DSint,
        kPlaceholderTextureCount,
        // Views only: the 16-byte buffer, typed and untyped.
        kPlaceholderBufferTyped = kPlaceholderTextureCount,
        kPlaceholderBufferUntyped,
        kPlaceholderViewCount,
    };
    TvnD3D1xResource* GetPlaceholderTexture(Placeholder which) const { return mPlaceholderTextures[which]; }
    // 0: the 16-byte shader-resource buffer; 1: the zero vertex buffer.
    TvnD3D1xBuffer* GetPlaceholderBuffer(unsigned which) const { return mPlaceholderBuffers[which]; }
    Vodir3DResourceView* GetPlaceholderView(Placeholder which) const { return mPlaceholderViews[which].get(); }

    TvnD3D1xDeviceContext* GetImmediateContextCore() const { return mImmediateContext; }
    // The zero vertex buffer's storage, which feeds vertex-buffer slots a draw leaves unbound.
    Vodir3DBuffer* GetDefaultVertexBuffer();
    bool GetLazyShaderCreation() const { return mLazyShaderCreation; }
    bool GetDeferredContextsEnabled() const { return mDeferredContextsEnabled; }
    // "EnableShaderDeduplicator", read by Initialize, which makes the deduplicator when it is on.
    bool GetShaderDeduplicatorEnabled() const { return mShaderDeduplicatorEnabled; }
    // Null while the switch is off, and after the application's last release.
    TvnD3D1xShaderDeduplicator* GetShaderDeduplicator() const { return mShaderDeduplicator.get(); }
    // Made by Initialize; null before.
    TvnD3D1xWarmer* GetWarmerClient() const { return mWarmerClient.get(); }
    CVodirProfilerItem_Base* GetProfilerItem(ProfilerItem item) const { return mProfilerItems[item]; }

  protected:
    void OnFinalRelease() override;

    TvnD3D1xDeviceContext* mImmediateContext = nullptr;

  private:
    // Keeps the device alive across a destruction pass whose deletions may drop its last reference.
    class KeepAlive;

    void CreatePlaceholderObjects();
    void DestroyPlaceholderObjects();

    std::array<TvnD3D1xResource*, kPlaceholderTextureCount> mPlaceholderTextures{};
    std::array<TvnD3D1xBuffer*, 2> mPlaceholderBuffers{};
    std::array<std::unique_ptr<Vodir3DResourceView>, kPlaceholderViewCount> mPlaceholderViews;

    TvnD3D1xBlendState* mDefaultBlendState = nullptr;
    TvnD3D1xDepthStencilState* mDefaultDepthStencilState = nullptr;
    TvnD3D1xRasterizerState* mDefaultRasterizerState = nullptr;
    TvnD3D1xSamplerState* mDefaultSamplerState = nullptr;
    std::array<CVodirProfilerItem_Base*, kStatCount> mProfilerItems{};
    bool mLazyShaderCreation = true;
    D3D_FEATURE_LEVEL mFeatureLevel = D3D_FEATURE_LEVEL_10_0;
    UINT mCreationFlags;
    D3D_DRIVER_TYPE mDriverType;
    bool mDeferredContextsEnabled = false;
    bool mShaderDeduplicatorEnabled = false;
    std::unique_ptr<TvnD3D1xShaderDeduplicator> mShaderDeduplicator;
    std::unique_ptr<TvnD3D1xWarmer> mWarmerClient;
    bool mDestroying = false;

    // The mutex comes first: the caches are bound to it.
    NMutex mDestructionMutex{3000};
    BlendStateCache mBlendStateCache;
    DepthStencilStateCache mDepthStencilStateCache;
    RasterizerStateCache mRasterizerStateCache;
    SamplerStateCache mSamplerStateCache;
    // Newest first.
    TvnD3D1xDeviceChild::Link mDestructionQueue;

    const CBrixIUnknownMTNoCS* mImmediateContextCounts = nullptr;
    const std::atomic<uint64_t>* mImmediateContextBatch = nullptr;
};
