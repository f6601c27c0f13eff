/*
 * Declares the Direct3D 11 device as one object that is both the shared D3D1x device core and the
 * ID3D11Device5 COM interface, so a cast between the two only moves a pointer within the same
 * allocation. Most creation and query methods are defined elsewhere. The inline bodies either
 * forward to a shared helper or return a fixed result without writing their out parameters. Every
 * CreateDeferredContextN funnels into CheckDeferredContext and MakeDeferredContext, and every
 * GetImmediateContextN into GetImmediateContext. The device keeps the immediate context front, a
 * threaded context while one exists, and an owned command-list pool.
 */
#pragma once

#include <d3d11.h>

#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

// Forward declarations are enough for the raw pointer members. The unique_ptr to
// TvnD3D11CommandListPool still needs the complete type wherever the out-of-line destructor is
// defined.
class TvnD3D11DeviceContext;
class TvnD3D11DeviceContextThreaded;
class TvnD3D11CommandListPool;

// The ID3D11Device5 that D3D11CreateDevice hands out: a thin front over the device core. What the contract
// leaves out here (counters, shared resources, fences, device-context states, exception modes) answers
// E_NOTIMPL.
class TvnD3D11Device : public TvnD3D1xDevice, public ID3D11Device5
{
  public:
    // Counts zero; throws what the core throws.
    static ID3D11Device5* Create(unsigned flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice,
                                 bool threaded);
    // The front behind a device interface; null maps to null.
    static TvnD3D11Device* FromInterface(ID3D11Device* device)
    {
        // Both casts are static downcasts: first to ID3D11Device5, then to this class, so the
        // compiler adds the offset of that base inside the multiply inherited object. Nothing is
        // checked at runtime, so any non-null device passed in must really be a TvnD3D11Device.
        return device != nullptr ? static_cast<TvnD3D11Device*>(static_cast<ID3D11Device5*>(device)) : nullptr;
    }
    // Returns the interface subobject without adding a reference. Code that hands it out, such as
    // GetDevice in the device-child facade, calls AddRef first.
    ID3D11Device5* GetInterface() { return this; }
    bool IsThreaded() const { return mThreaded; }

    uint64_t GetResourceDestructionBatchID() const override;
    bool CanDestroyResource(TvnD3D1xDeviceChild* child) const override;

    // Frames end through the context core's Present.
    void FinishDrawing() override {}
    // The swap chain's back buffer: a 2D render target of the chain's size and format; null beyond 16384.
    TvnD3D1xTexture2D* CreateDXGIBackBuffer(const DXGI_SWAP_CHAIN_DESC& desc, TvnDXGISwapChain& swapChain) override;
    HRESULT DXGIPresent(TvnDXGISwapChain& swapChain, UINT syncInterval, UINT flags,
                        const DXGI_PRESENT_PARAMETERS* parameters) override;
    // Returns mContext whatever mThreaded says, with no reference added.
    TvnD3D11DeviceContext* GetImmediateContextFront() const { return mContext; }
    // The context a threaded device hands out, while it exists.
    TvnD3D11DeviceContextThreaded* GetThreadedContext() const { return mThreadedContext; }
    void ThreadedContextDestroyed(TvnD3D11DeviceContextThreaded* context);

    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

    // ID3D11Device
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA*,
                                           ID3D11Buffer** ppBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D11_TEXTURE1D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture1D** ppTexture1D) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture2D** ppTexture2D) override;
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture3D** ppTexture3D) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* pResource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                       ID3D11ShaderResourceView** ppSRView) override;
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* pResource,
                                                        const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                                        ID3D11UnorderedAccessView** ppUAView) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                     ID3D11RenderTargetView** ppRTView) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                     ID3D11DepthStencilView** ppDepthStencilView) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                                const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                                ID3D11InputLayout** ppInputLayout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11VertexShader** ppVertexShader) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                   ID3D11ClassLinkage* pClassLinkage,
                                                   ID3D11GeometryShader** ppGeometryShader) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                                   const D3D11_SO_DECLARATION_ENTRY*, UINT,
                                                                   const UINT*, UINT, UINT,
                                                                   ID3D11ClassLinkage* pClassLinkage,
                                                                   ID3D11GeometryShader** ppGeometryShader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11PixelShader** ppPixelShader) override;
    HRESULT STDMETHODCALLTYPE CreateHullShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                               ID3D11ClassLinkage* pClassLinkage,
                                               ID3D11HullShader** ppHullShader) override;
    HRESULT STDMETHODCALLTYPE CreateDomainShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11DomainShader** ppDomainShader) override;
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                  ID3D11ClassLinkage* pClassLinkage,
                                                  ID3D11ComputeShader** ppComputeShader) override;
    HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** ppLinkage) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                               ID3D11BlendState** ppBlendState) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                      ID3D11DepthStencilState** ppDepthStencilState) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                                    ID3D11RasterizerState** ppRasterizerState) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                 ID3D11SamplerState** ppSamplerState) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery) override;
    HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D11_QUERY_DESC* pPredicateDesc,
                                              ID3D11Predicate** ppPredicate) override;
    // Like the other fixed E_NOTIMPL answers in this class, this leaves the out pointer unwritten,
    // so callers must not read it after the call.
    HRESULT STDMETHODCALLTYPE CreateCounter(const D3D11_COUNTER_DESC*, ID3D11Counter**) override { return E_NOTIMPL; }
    // All four CreateDeferredContextN methods forward to CheckDeferredContext. Its template
    // argument follows each out-pointer type, so one body serves ID3D11DeviceContext through
    // ID3D11DeviceContext3.
    HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext** ppDeferredContext) override
    {
        return CheckDeferredContext(ContextFlags, ppDeferredContext);
    }
    HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) override;
    HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                            UINT* pNumQualityLevels) override;
    void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO* pCounterInfo) override;
    HRESULT STDMETHODCALLTYPE CheckCounter(const D3D11_COUNTER_DESC*, D3D11_COUNTER_TYPE*, UINT*, LPSTR, UINT*, LPSTR,
                                           UINT*, LPSTR, UINT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE Feature, void* pFeatureSupportData,
                                                  UINT FeatureSupportDataSize) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override;
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
    UINT STDMETHODCALLTYPE GetCreationFlags() override;
    // Always S_OK, so callers never see this device as removed.
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override;
    HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT) override { return E_NOTIMPL; }
    UINT STDMETHODCALLTYPE GetExceptionMode() override { return UINT(E_NOTIMPL); }

    // ID3D11Device1
    void STDMETHODCALLTYPE GetImmediateContext1(ID3D11DeviceContext1** ppImmediateContext) override
    {
        // ID3D11DeviceContext1 to ID3D11DeviceContext3 each extend the previous interface by
        // single inheritance. The pointer GetImmediateContext stores is therefore usable as the
        // newer type only when the object behind it implements that type.
        GetImmediateContext(reinterpret_cast<ID3D11DeviceContext**>(ppImmediateContext));
    }
    HRESULT STDMETHODCALLTYPE CreateDeferredContext1(UINT ContextFlags,
                                                     ID3D11DeviceContext1** ppDeferredContext) override
    {
        return CheckDeferredContext(ContextFlags, ppDeferredContext);
    }
    HRESULT STDMETHODCALLTYPE CreateBlendState1(const D3D11_BLEND_DESC1* pBlendStateDesc,
                                                ID3D11BlendState1** ppBlendState) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState1(const D3D11_RASTERIZER_DESC1* pRasterizerDesc,
                                                     ID3D11RasterizerState1** ppRasterizerState) override;
    HRESULT STDMETHODCALLTYPE CreateDeviceContextState(UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, REFIID,
                                                       D3D_FEATURE_LEVEL*, ID3DDeviceContextState**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OpenSharedResource1(HANDLE, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR, DWORD, REFIID, void**) override { return E_NOTIMPL; }

    // ID3D11Device2
    void STDMETHODCALLTYPE GetImmediateContext2(ID3D11DeviceContext2** ppImmediateContext) override
    {
        GetImmediateContext(reinterpret_cast<ID3D11DeviceContext**>(ppImmediateContext));
    }
    HRESULT STDMETHODCALLTYPE CreateDeferredContext2(UINT ContextFlags,
                                                     ID3D11DeviceContext2** ppDeferredContext) override
    {
        return CheckDeferredContext(ContextFlags, ppDeferredContext);
    }
    // Returns without writing any out parameter, so the caller's tiling structures keep whatever
    // they held before the call.
    void STDMETHODCALLTYPE GetResourceTiling(ID3D11Resource*, UINT*, D3D11_PACKED_MIP_DESC*, D3D11_TILE_SHAPE*, UINT*,
                                             UINT, D3D11_SUBRESOURCE_TILING*) override
    {
    }
    HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels1(DXGI_FORMAT Format, UINT SampleCount, UINT Flags,
                                                             UINT* pNumQualityLevels) override;

    // ID3D11Device3
    HRESULT STDMETHODCALLTYPE CreateTexture2D1(const D3D11_TEXTURE2D_DESC1* pDesc1,
                                               const D3D11_SUBRESOURCE_DATA* pInitialData,
                                               ID3D11Texture2D1** ppTexture2D) override;
    HRESULT STDMETHODCALLTYPE CreateTexture3D1(const D3D11_TEXTURE3D_DESC1* pDesc1,
                                               const D3D11_SUBRESOURCE_DATA* pInitialData,
                                               ID3D11Texture3D1** ppTexture3D) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState2(const D3D11_RASTERIZER_DESC2* pRasterizerDesc,
                                                     ID3D11RasterizerState2** ppRasterizerState) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView1(ID3D11Resource* pResource,
                                                        const D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc1,
                                                        ID3D11ShaderResourceView1** ppSRView1) override;
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView1(ID3D11Resource* pResource,
                                                         const D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc1,
                                                         ID3D11UnorderedAccessView1** ppUAView1) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView1(ID3D11Resource* pResource,
                                                      const D3D11_RENDER_TARGET_VIEW_DESC1* pDesc1,
                                                      ID3D11RenderTargetView1** ppRTView1) override;
    HRESULT STDMETHODCALLTYPE CreateQuery1(const D3D11_QUERY_DESC1* pQueryDesc1, ID3D11Query1** ppQuery1) override;
    void STDMETHODCALLTYPE GetImmediateContext3(ID3D11DeviceContext3** ppImmediateContext) override
    {
        GetImmediateContext(reinterpret_cast<ID3D11DeviceContext**>(ppImmediateContext));
    }
    HRESULT STDMETHODCALLTYPE CreateDeferredContext3(UINT ContextFlags,
                                                     ID3D11DeviceContext3** ppDeferredContext) override
    {
        return CheckDeferredContext(ContextFlags, ppDeferredContext);
    }
    // No data moves: the resource and the caller's memory are both left as they were.
    // ReadFromSubresource below likewise writes nothing into the destination.
    void STDMETHODCALLTYPE WriteToSubresource(ID3D11Resource*, UINT, const D3D11_BOX*, const void*, UINT,
                                              UINT) override
    {
    }
    void STDMETHODCALLTYPE ReadFromSubresource(void*, UINT, UINT, ID3D11Resource*, UINT, const D3D11_BOX*) override {}

    // ID3D11Device4
    HRESULT STDMETHODCALLTYPE RegisterDeviceRemovedEvent(HANDLE, DWORD*) override { return E_NOTIMPL; }
    // RegisterDeviceRemovedEvent never issues a cookie, so there is none to unregister here.
    void STDMETHODCALLTYPE UnregisterDeviceRemoved(DWORD) override {}

    // ID3D11Device5
    HRESULT STDMETHODCALLTYPE OpenSharedFence(HANDLE, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateFence(UINT64, D3D11_FENCE_FLAG, REFIID, void**) override { return E_NOTIMPL; }

  protected:
    // Protected together with the destructor, so outside code builds the device only through
    // Create and cannot delete it directly.
    TvnD3D11Device(unsigned flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice, bool threaded);
    ~TvnD3D11Device() override;

  private:
    // Deferred-context creation: refused on single-threaded devices and when the switch is off.
    template <typename Context> HRESULT CheckDeferredContext(UINT flags, Context** out)
    {
        // A nonzero flag or a null out pointer fails before anything is made, so a rejected call
        // leaves nothing behind to release.
        if (flags != 0 || out == nullptr)
            return E_INVALIDARG;
        // MakeDeferredContext answers with ID3D11DeviceContext4, which converts implicitly to each
        // older context interface that Context can be.
        ID3D11DeviceContext4* context = MakeDeferredContext();
        // A null context becomes DXGI_ERROR_INVALID_CALL and leaves *out unwritten. On success the
        // pointer is stored exactly as MakeDeferredContext returned it, with no extra AddRef here.
        if (context == nullptr)
            return DXGI_ERROR_INVALID_CALL;
        *out = context;
        return S_OK;
    }
    ID3D11DeviceContext4* MakeDeferredContext();

    // Set at creation: GetImmediateContext hands out the threaded context instead of the immediate one.
    bool mThreaded;
    // Made with the device and deleted by it.
    TvnD3D11DeviceContext* mContext = nullptr;
    // Made by the first GetImmediateContext of a threaded device; not referenced by the device.
    TvnD3D11DeviceContextThreaded* mThreadedContext = nullptr;
    // Free command lists of the deferred contexts.
    std::unique_ptr<TvnD3D11CommandListPool> mCommandListPool;
};
