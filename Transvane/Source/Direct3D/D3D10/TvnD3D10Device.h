/*
 * Declares the object that is at once a TvnD3D1xDevice, shared with the rest of the program, and
 * the ID3D10Device1 handed to applications. One allocation therefore holds the device core, its
 * COM identity and a pointer to the context core that keeps all binding state. FromInterface and
 * GetInterface convert between the interface pointer and the object, and the compiler adjusts the
 * pointer across the two bases. Pipeline calls pass through private per-stage helpers that turn
 * interfaces into cores before reading or writing the context, so the context must exist before
 * the first such call.
 */
#pragma once

#include <d3d10.h>

#include "Direct3D/D3D10/TvnD3D10SwitchToRef.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xThreadOwnership.h"

// The ID3D10Device1 that D3D10CreateDevice hands out. In Direct3D 10 the device is also its immediate
// context: creation methods make the Direct3D 10 facades, pipeline methods turn the interfaces into their
// cores and drive the context core the device owns. Every method runs under the device's thread ownership
// unless its definition says otherwise.
class TvnD3D10Device final : public TvnD3D1xDevice, public ID3D10Device1
{
  public:
    // Upper bound on vertex buffer slots. IASetVertexBuffers rejects a range that ends past it,
    // for example StartSlot 15 with two buffers. IAGetVertexBuffers clears no more than this many
    // entries.
    static constexpr unsigned kVertexBufferSlots = 16;

    // Counts zero; throws what the core throws.
    TvnD3D10Device(unsigned flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice);
    ~TvnD3D10Device() override;

    // The front behind a device interface; null maps to null.
    static TvnD3D10Device* FromInterface(ID3D10Device* device)
    {
        // Precondition: the pointer must come from GetInterface of this class, because nothing
        // checks its type. Casting first to ID3D10Device1 and then to the class lets the compiler
        // subtract the offset of the ID3D10Device1 base. That base need not be at the start of the
        // object, since TvnD3D1xDevice comes first in the base list.
        return device != nullptr ? static_cast<TvnD3D10Device*>(static_cast<ID3D10Device1*>(device))
                                 : nullptr;
    }
    // Inverse of FromInterface. The implicit conversion yields the ID3D10Device1 base and adds no
    // reference, so a caller handing it to an application must AddRef it first.
    ID3D10Device1* GetInterface() { return this; }

    uint64_t GetResourceDestructionBatchID() const override;
    bool CanDestroyResource(TvnD3D1xDeviceChild* child) const override;
    // Has an empty body, so a call made through the base class returns at once.
    void FinishDrawing() override {}
    // The swap chain's back buffer: a 2D render target of the chain's size and format.
    TvnD3D1xTexture2D* CreateDXGIBackBuffer(const DXGI_SWAP_CHAIN_DESC& desc,
                                            TvnDXGISwapChain& swapChain) override;
    HRESULT DXGIPresent(TvnDXGISwapChain& swapChain, UINT syncInterval, UINT flags,
                        const DXGI_PRESENT_PARAMETERS* parameters) override;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // ID3D10Device: pipeline
    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D10Buffer* const* ppConstantBuffers) override;
    // Like every VS, GS and PS method here, it is defined by the stage macro, which forwards to
    // the per-stage helper with stage 0, 3 or 4.
    void STDMETHODCALLTYPE PSSetShaderResources(
        UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppShaderResourceViews) override;
    void STDMETHODCALLTYPE PSSetShader(ID3D10PixelShader* pPixelShader) override;
    void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D10SamplerState* const* ppSamplers) override;
    void STDMETHODCALLTYPE VSSetShader(ID3D10VertexShader* pVertexShader) override;
    // The draw methods forward their arguments to the context unchanged; no count or slot is
    // checked at this level.
    void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation,
                                       INT BaseVertexLocation) override;
    void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override;
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D10Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE IASetInputLayout(ID3D10InputLayout* pInputLayout) override;
    // Checks StartSlot plus NumBuffers against kVertexBufferSlots, then pushes only the slots
    // whose buffer, stride or offset differ from what the context holds. A null array stands for
    // null buffers, zero strides or zero offsets.
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D10Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                              const UINT* pOffsets) override;
    // Forwards without comparing against the bound index buffer, so every call reaches the context
    // even when nothing changed.
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D10Buffer* pIndexBuffer, DXGI_FORMAT Format,
                                            UINT Offset) override;
    void STDMETHODCALLTYPE DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                UINT StartIndexLocation, INT BaseVertexLocation,
                                                UINT StartInstanceLocation) override;
    void STDMETHODCALLTYPE DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount,
                                         UINT StartVertexLocation, UINT StartInstanceLocation) override;
    void STDMETHODCALLTYPE GSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D10Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE GSSetShader(ID3D10GeometryShader* pShader) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY Topology) override;
    void STDMETHODCALLTYPE VSSetShaderResources(
        UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppShaderResourceViews) override;
    void STDMETHODCALLTYPE VSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D10SamplerState* const* ppSamplers) override;
    // A null predicate, or one with no predicate core behind it, reaches the context as null.
    void STDMETHODCALLTYPE SetPredication(ID3D10Predicate* pPredicate, BOOL PredicateValue) override;
    void STDMETHODCALLTYPE GSSetShaderResources(
        UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppShaderResourceViews) override;
    void STDMETHODCALLTYPE GSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D10SamplerState* const* ppSamplers) override;
    // Writes all render target slots the context has, not only the first NumViews, and replaces
    // the depth-stencil view even when it is null.
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews,
                                              ID3D10RenderTargetView* const* ppRenderTargetViews,
                                              ID3D10DepthStencilView* pDepthStencilView) override;
    // Skipped when the state, all four blend factors and the mask already match the context, but
    // only if BlendFactor is non-null. A null BlendFactor always reaches the context.
    void STDMETHODCALLTYPE OMSetBlendState(ID3D10BlendState* pBlendState, const FLOAT BlendFactor[4],
                                           UINT SampleMask) override;
    // Skipped only when both the state and StencilRef equal the bound ones.
    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D10DepthStencilState* pDepthStencilState,
                                                  UINT StencilRef) override;
    void STDMETHODCALLTYPE SOSetTargets(UINT, ID3D10Buffer* const*, const UINT*) override {}
    void STDMETHODCALLTYPE DrawAuto() override;
    void STDMETHODCALLTYPE RSSetState(ID3D10RasterizerState* pRasterizerState) override;
    // Converts the integer viewports to the context's float form, converting at most the context's
    // viewport count. A null array is ignored.
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D10_VIEWPORT* pViewports) override;
    void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D10_RECT* pRects) override;
    // Either resource lacking a core ends the call. The D3D10_BOX is reinterpreted as a D3D11_BOX,
    // which has the same six UINT fields in the same order.
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D10Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                 UINT DstY, UINT DstZ, ID3D10Resource* pSrcResource,
                                                 UINT SrcSubresource, const D3D10_BOX* pSrcBox) override;
    void STDMETHODCALLTYPE CopyResource(ID3D10Resource* pDstResource, ID3D10Resource* pSrcResource) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D10Resource* pDstResource, UINT DstSubresource,
                                             const D3D10_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                             UINT SrcDepthPitch) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D10RenderTargetView* pRenderTargetView,
                                                 const FLOAT ColorRGBA[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D10DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                 FLOAT Depth, UINT8 Stencil) override;
    void STDMETHODCALLTYPE GenerateMips(ID3D10ShaderResourceView* pShaderResourceView) override;
    void STDMETHODCALLTYPE ResolveSubresource(ID3D10Resource* pDstResource, UINT DstSubresource,
                                              ID3D10Resource* pSrcResource, UINT SrcSubresource,
                                              DXGI_FORMAT Format) override;
    // Each getter that returns interfaces adds one reference per non-null entry, and the caller
    // must release it.
    void STDMETHODCALLTYPE VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D10Buffer** ppConstantBuffers) override;
    void STDMETHODCALLTYPE PSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                ID3D10ShaderResourceView** ppShaderResourceViews) override;
    void STDMETHODCALLTYPE PSGetShader(ID3D10PixelShader** ppPixelShader) override;
    void STDMETHODCALLTYPE PSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D10SamplerState** ppSamplers) override;
    void STDMETHODCALLTYPE VSGetShader(ID3D10VertexShader** ppVertexShader) override;
    void STDMETHODCALLTYPE PSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D10Buffer** ppConstantBuffers) override;
    void STDMETHODCALLTYPE IAGetInputLayout(ID3D10InputLayout** ppInputLayout) override;
    // Takes no thread ownership and reads no context state. It overwrites up to kVertexBufferSlots
    // entries of each given array, counting from the array start whatever StartSlot is.
    void STDMETHODCALLTYPE IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppVertexBuffers,
                                              UINT* pStrides, UINT* pOffsets) override;
    // Also takes no ownership. It writes null, DXGI_FORMAT_UNKNOWN and zero to whichever
    // out-pointers are given.
    void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D10Buffer** pIndexBuffer, DXGI_FORMAT* Format,
                                            UINT* Offset) override;
    void STDMETHODCALLTYPE GSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D10Buffer** ppConstantBuffers) override;
    void STDMETHODCALLTYPE GSGetShader(ID3D10GeometryShader** ppGeometryShader) override;
    void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY*) override {}
    void STDMETHODCALLTYPE VSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                ID3D10ShaderResourceView** ppShaderResourceViews) override;
    void STDMETHODCALLTYPE VSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D10SamplerState** ppSamplers) override;
    // Writes nothing unless both out-pointers are given.
    void STDMETHODCALLTYPE GetPredication(ID3D10Predicate** ppPredicate, BOOL* pPredicateValue) override;
    void STDMETHODCALLTYPE GSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                ID3D10ShaderResourceView** ppShaderResourceViews) override;
    void STDMETHODCALLTYPE GSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D10SamplerState** ppSamplers) override;
    // With NumViews above zero and a null array, neither the views nor the depth-stencil view is
    // written.
    void STDMETHODCALLTYPE OMGetRenderTargets(UINT NumViews, ID3D10RenderTargetView** ppRenderTargetViews,
                                              ID3D10DepthStencilView** ppDepthStencilView) override;
    void STDMETHODCALLTYPE OMGetBlendState(ID3D10BlendState** ppBlendState, FLOAT BlendFactor[4],
                                           UINT* pSampleMask) override;
    void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D10DepthStencilState** ppDepthStencilState,
                                                  UINT* pStencilRef) override;
    // Takes no ownership and clears up to four entries of each given array.
    void STDMETHODCALLTYPE SOGetTargets(UINT NumBuffers, ID3D10Buffer** ppSOTargets, UINT* pOffsets) override;
    void STDMETHODCALLTYPE RSGetState(ID3D10RasterizerState** ppRasterizerState) override;
    // NumViewports is both input and output. On entry it is the capacity of pViewports; on return
    // it is the number bound in the context, which may exceed what was written.
    void STDMETHODCALLTYPE RSGetViewports(UINT* NumViewports, D3D10_VIEWPORT* pViewports) override;
    void STDMETHODCALLTYPE RSGetScissorRects(UINT* NumRects, D3D10_RECT* pRects) override;
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT RaiseFlags) override;
    UINT STDMETHODCALLTYPE GetExceptionMode() override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override;
    void STDMETHODCALLTYPE ClearState() override;
    // Flushes under the ownership, then ends the context's batch after the ownership has been
    // released.
    void STDMETHODCALLTYPE Flush() override;

    // ID3D10Device: creation
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D10_BUFFER_DESC* pDesc,
                                           const D3D10_SUBRESOURCE_DATA* pInitialData,
                                           ID3D10Buffer** ppBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D10_TEXTURE1D_DESC* pDesc,
                                              const D3D10_SUBRESOURCE_DATA* pInitialData,
                                              ID3D10Texture1D** ppTexture1D) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D10_TEXTURE2D_DESC* pDesc,
                                              const D3D10_SUBRESOURCE_DATA* pInitialData,
                                              ID3D10Texture2D** ppTexture2D) override;
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D10_TEXTURE3D_DESC* pDesc,
                                              const D3D10_SUBRESOURCE_DATA* pInitialData,
                                              ID3D10Texture3D** ppTexture3D) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D10Resource* pResource,
                                                       const D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                       ID3D10ShaderResourceView** ppSRView) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D10Resource* pResource,
                                                     const D3D10_RENDER_TARGET_VIEW_DESC* pDesc,
                                                     ID3D10RenderTargetView** ppRTView) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D10Resource* pResource,
                                                     const D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                     ID3D10DepthStencilView** ppDepthStencilView) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* pInputElementDescs,
                                                UINT NumElements,
                                                const void* pShaderBytecodeWithInputSignature,
                                                SIZE_T BytecodeLength,
                                                ID3D10InputLayout** ppInputLayout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D10VertexShader** ppVertexShader) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                   ID3D10GeometryShader** ppGeometryShader) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(const void*, SIZE_T,
                                                                   const D3D10_SO_DECLARATION_ENTRY*, UINT,
                                                                   UINT, ID3D10GeometryShader**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D10PixelShader** ppPixelShader) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D10_BLEND_DESC* pBlendStateDesc,
                                               ID3D10BlendState** ppBlendState) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                      ID3D10DepthStencilState** ppDepthStencilState) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D10_RASTERIZER_DESC* pRasterizerDesc,
                                                    ID3D10RasterizerState** ppRasterizerState) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D10_SAMPLER_DESC* pSamplerDesc,
                                                 ID3D10SamplerState** ppSamplerState) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D10_QUERY_DESC* pQueryDesc, ID3D10Query** ppQuery) override;
    HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D10_QUERY_DESC* pPredicateDesc,
                                              ID3D10Predicate** ppPredicate) override;
    HRESULT STDMETHODCALLTYPE CreateCounter(const D3D10_COUNTER_DESC*, ID3D10Counter**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) override;
    HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                            UINT* pNumQualityLevels) override;
    void STDMETHODCALLTYPE CheckCounterInfo(D3D10_COUNTER_INFO*) override {}
    HRESULT STDMETHODCALLTYPE CheckCounter(const D3D10_COUNTER_DESC*, D3D10_COUNTER_TYPE*, UINT*, LPSTR,
                                           UINT*, LPSTR, UINT*, LPSTR, UINT*) override
    {
        return E_NOTIMPL;
    }
    UINT STDMETHODCALLTYPE GetCreationFlags() override;
    HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface,
                                                 void** ppResource) override;
    void STDMETHODCALLTYPE SetTextFilterSize(UINT, UINT) override {}
    void STDMETHODCALLTYPE GetTextFilterSize(UINT*, UINT*) override {}

    // ID3D10Device1
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView1(ID3D10Resource* pResource,
                                                        const D3D10_SHADER_RESOURCE_VIEW_DESC1* pDesc,
                                                        ID3D10ShaderResourceView1** ppSRView) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState1(const D3D10_BLEND_DESC1* pBlendStateDesc,
                                                ID3D10BlendState1** ppBlendState) override;
    D3D10_FEATURE_LEVEL1 STDMETHODCALLTYPE GetFeatureLevel() override;

    // Returns a reference to a member, valid for as long as the device lives.
    TvnD3D10SwitchToRef& GetSwitchToRef() { return mSwitchToRef; }

  private:
    using Ownership = TvnD3D1xThreadOwnership;

    // Dereferences mContext without a check, so it may only be used while the context made with
    // the device exists.
    TvnD3D1xDeviceContext& Context() const { return *mContext; }
    // The stage argument of these helpers is the context's stage index. This device passes only 0
    // for VS, 3 for GS and 4 for PS.
    void SetStageConstantBuffers(unsigned stage, UINT start, UINT count, ID3D10Buffer* const* buffers);
    void GetStageConstantBuffers(unsigned stage, UINT start, UINT count, ID3D10Buffer** buffers);
    void SetStageResources(unsigned stage, UINT start, UINT count, ID3D10ShaderResourceView* const* views);
    void GetStageResources(unsigned stage, UINT start, UINT count, ID3D10ShaderResourceView** views);
    void SetStageSamplers(unsigned stage, UINT start, UINT count, ID3D10SamplerState* const* samplers);
    void GetStageSamplers(unsigned stage, UINT start, UINT count, ID3D10SamplerState** samplers);
    // In the shader helpers, a shader whose core cannot be found binds null, and the getter hands
    // back the bound shader with a reference added.
    template <typename Interface> void SetStageShader(unsigned stage, Interface* shader);
    template <typename Interface> void GetStageShader(unsigned stage, Interface** out);
    template <typename Facade, typename Interface>
    HRESULT CreateShader(const void* bytecode, SIZE_T length, Interface** out);

    // Made with the device and deleted by it.
    TvnD3D1xDeviceContext* mContext = nullptr;
    // Built with the device and destroyed with it; GetSwitchToRef hands out a reference to it.
    TvnD3D10SwitchToRef mSwitchToRef;
    // Set by the application's last Release.
    bool mReleasedByApplication = false;
};
