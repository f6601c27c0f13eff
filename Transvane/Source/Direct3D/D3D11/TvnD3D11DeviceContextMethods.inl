// The methods that the immediate, deferred and threaded Direct3D 11 contexts declare alike, included in the
// public part of each context's class body. What a context does its own way (GetData, the resource LOD, GetType,
// the asynchronous reads, ExecuteFunction) it declares itself. No include guard: every context takes the list.

    // IUnknown and ID3D11DeviceChild
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override;

    // Stages
#define TVN_D3D11_STAGE_METHODS(Prefix, ShaderInterface)                                                              \
    void STDMETHODCALLTYPE Prefix##SetShader(ShaderInterface* pShader, ID3D11ClassInstance* const*, UINT) override; \
    void STDMETHODCALLTYPE Prefix##GetShader(ShaderInterface** ppShader, ID3D11ClassInstance**,                     \
                                             UINT* pNumClassInstances) override;                                    \
    void STDMETHODCALLTYPE Prefix##SetConstantBuffers(UINT StartSlot, UINT NumBuffers,                              \
                                                      ID3D11Buffer* const* ppConstantBuffers) override;              \
    void STDMETHODCALLTYPE Prefix##SetConstantBuffers1(UINT StartSlot, UINT NumBuffers,                             \
                                                       ID3D11Buffer* const* ppConstantBuffers,                       \
                                                       const UINT* pFirstConstant, const UINT* pNumConstants)        \
        override;                                                                                                   \
    void STDMETHODCALLTYPE Prefix##GetConstantBuffers(UINT StartSlot, UINT NumBuffers,                              \
                                                      ID3D11Buffer** ppConstantBuffers) override;                    \
    void STDMETHODCALLTYPE Prefix##GetConstantBuffers1(UINT StartSlot, UINT NumBuffers,                             \
                                                       ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,       \
                                                       UINT* pNumConstants) override;                                \
    void STDMETHODCALLTYPE Prefix##SetShaderResources(UINT StartSlot, UINT NumViews,                                \
                                                      ID3D11ShaderResourceView* const* ppViews) override;            \
    void STDMETHODCALLTYPE Prefix##GetShaderResources(UINT StartSlot, UINT NumViews,                                \
                                                      ID3D11ShaderResourceView** ppViews) override;                  \
    void STDMETHODCALLTYPE Prefix##SetSamplers(UINT StartSlot, UINT NumSamplers,                                    \
                                               ID3D11SamplerState* const* ppSamplers) override;                      \
    void STDMETHODCALLTYPE Prefix##GetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers)   \
        override;
    TVN_D3D11_STAGE_METHODS(VS, ID3D11VertexShader)
    TVN_D3D11_STAGE_METHODS(HS, ID3D11HullShader)
    TVN_D3D11_STAGE_METHODS(DS, ID3D11DomainShader)
    TVN_D3D11_STAGE_METHODS(GS, ID3D11GeometryShader)
    TVN_D3D11_STAGE_METHODS(PS, ID3D11PixelShader)
    TVN_D3D11_STAGE_METHODS(CS, ID3D11ComputeShader)
#undef TVN_D3D11_STAGE_METHODS
    void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                     ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                     const UINT* pUAVInitialCounts) override;
    void STDMETHODCALLTYPE CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                     ID3D11UnorderedAccessView** ppUnorderedAccessViews) override;

    // Input assembler
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppVertexBuffers,
                                              const UINT* pStrides, const UINT* pOffsets) override;
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override;
    void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** ppInputLayout) override;
    void STDMETHODCALLTYPE IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers,
                                              UINT* pStrides, UINT* pOffsets) override;
    void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset) override;
    void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology) override;

    // Rasterizer and output merger
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) override;
    void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) override;
    void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** ppRasterizerState) override;
    void STDMETHODCALLTYPE RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports) override;
    void STDMETHODCALLTYPE RSGetScissorRects(UINT* pNumRects, D3D11_RECT* pRects) override;
    void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                           UINT SampleMask) override;
    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState,
                                                  UINT StencilRef) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                              ID3D11DepthStencilView* pDepthStencilView) override;
    void STDMETHODCALLTYPE OMSetRenderTargetsAndUnorderedAccessViews(
        UINT NumRTVs, ID3D11RenderTargetView* const* ppRenderTargetViews, ID3D11DepthStencilView* pDepthStencilView,
        UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
        const UINT* pUAVInitialCounts) override;
    void STDMETHODCALLTYPE OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                              ID3D11DepthStencilView** ppDepthStencilView) override;
    void STDMETHODCALLTYPE OMGetRenderTargetsAndUnorderedAccessViews(
        UINT NumRTVs, ID3D11RenderTargetView** ppRenderTargetViews, ID3D11DepthStencilView** ppDepthStencilView,
        UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView** ppUnorderedAccessViews) override;
    void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4],
                                           UINT* pSampleMask) override;
    void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState,
                                                  UINT* pStencilRef) override;
    void STDMETHODCALLTYPE SOSetTargets(UINT NumBuffers, ID3D11Buffer* const* ppSOTargets,
                                        const UINT* pOffsets) override;
    void STDMETHODCALLTYPE SOGetTargets(UINT, ID3D11Buffer**) override;

    // Draws, dispatches, queries
    void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override;
    void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) override;
    void STDMETHODCALLTYPE DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                                         UINT StartInstanceLocation) override;
    void STDMETHODCALLTYPE DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                UINT StartIndexLocation, INT BaseVertexLocation,
                                                UINT StartInstanceLocation) override;
    void STDMETHODCALLTYPE DrawAuto() override;
    void STDMETHODCALLTYPE DrawIndexedInstancedIndirect(ID3D11Buffer* pBufferForArgs, UINT Offset) override;
    void STDMETHODCALLTYPE DrawInstancedIndirect(ID3D11Buffer* pBufferForArgs, UINT Offset) override;
    void STDMETHODCALLTYPE Dispatch(UINT X, UINT Y, UINT Z) override;
    void STDMETHODCALLTYPE DispatchIndirect(ID3D11Buffer* pBufferForArgs, UINT Offset) override;
    void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* pAsync) override;
    void STDMETHODCALLTYPE End(ID3D11Asynchronous* pAsync) override;
    void STDMETHODCALLTYPE SetPredication(ID3D11Predicate* pPredicate, BOOL PredicateValue) override;
    void STDMETHODCALLTYPE GetPredication(ID3D11Predicate** ppPredicate, BOOL* pPredicateValue) override;

    // Resources
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                                  D3D11_MAPPED_SUBRESOURCE* pMappedResource) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override;
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                 UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                                 UINT SrcSubresource, const D3D11_BOX* pSrcBox) override;
    void STDMETHODCALLTYPE CopySubresourceRegion1(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                  UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                                  UINT SrcSubresource, const D3D11_BOX* pSrcBox,
                                                  UINT CopyFlags) override;
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                             const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                             UINT SrcDepthPitch) override;
    void STDMETHODCALLTYPE UpdateSubresource1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                              const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                              UINT SrcDepthPitch, UINT CopyFlags) override;
    void STDMETHODCALLTYPE CopyStructureCount(ID3D11Buffer* pDstBuffer, UINT DstAlignedByteOffset,
                                              ID3D11UnorderedAccessView* pSrcView) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                 const FLOAT ColorRGBA[4]) override;
    void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                        const UINT Values[4]) override;
    void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                         const FLOAT Values[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                 FLOAT Depth, UINT8 Stencil) override;
    void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) override;
    void STDMETHODCALLTYPE ResolveSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                              ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                              DXGI_FORMAT Format) override;
    void STDMETHODCALLTYPE DiscardResource(ID3D11Resource*) override;
    void STDMETHODCALLTYPE DiscardView(ID3D11View*) override;
    void STDMETHODCALLTYPE DiscardView1(ID3D11View*, const D3D11_RECT*, UINT) override;
    void STDMETHODCALLTYPE ClearView(ID3D11View*, const FLOAT[4], const D3D11_RECT*, UINT) override;
    void STDMETHODCALLTYPE SwapDeviceContextState(ID3DDeviceContextState*, ID3DDeviceContextState**) override;

    // Execution and state
    void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState) override;
    HRESULT STDMETHODCALLTYPE FinishCommandList(BOOL, ID3D11CommandList**) override;
    void STDMETHODCALLTYPE ClearState() override;
    void STDMETHODCALLTYPE Flush() override;
    void STDMETHODCALLTYPE Flush1(D3D11_CONTEXT_TYPE ContextType, HANDLE hEvent) override;
    UINT STDMETHODCALLTYPE GetContextFlags() override { return 0; }

    // Direct3D 11.2 to 11.4
    HRESULT STDMETHODCALLTYPE UpdateTileMappings(ID3D11Resource*, UINT, const D3D11_TILED_RESOURCE_COORDINATE*,
                                                 const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT, const UINT*,
                                                 const UINT*, const UINT*, UINT) override;
    HRESULT STDMETHODCALLTYPE CopyTileMappings(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                               ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                               const D3D11_TILE_REGION_SIZE*, UINT) override;
    void STDMETHODCALLTYPE CopyTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                     const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT64, UINT) override;
    void STDMETHODCALLTYPE UpdateTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*,
                                       const D3D11_TILE_REGION_SIZE*, const void*, UINT) override;
    HRESULT STDMETHODCALLTYPE ResizeTilePool(ID3D11Buffer*, UINT64) override;
    void STDMETHODCALLTYPE TiledResourceBarrier(ID3D11DeviceChild*, ID3D11DeviceChild*) override;
    BOOL STDMETHODCALLTYPE IsAnnotationEnabled() override { return FALSE; }
    void STDMETHODCALLTYPE SetMarkerInt(LPCWSTR pLabel, INT Data) override;
    void STDMETHODCALLTYPE BeginEventInt(LPCWSTR pLabel, INT Data) override;
    void STDMETHODCALLTYPE EndEvent() override;
    void STDMETHODCALLTYPE SetHardwareProtectionState(BOOL) override;
    void STDMETHODCALLTYPE GetHardwareProtectionState(BOOL*) override;
    HRESULT STDMETHODCALLTYPE Signal(ID3D11Fence*, UINT64) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Wait(ID3D11Fence*, UINT64) override { return E_NOTIMPL; }

    // The library's own operations
    TvnD3D11Device& GetD3D11Device() const override;
    void CopyMultipleSubresources(ID3D11Resource* dst, UINT dstFirst, ID3D11Resource* src, UINT srcFirst,
                                  UINT count) override;
    HRESULT MapRange(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags, const D3D11_BOX* box,
                     D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void SetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type, const void* value) override;
    void FlushDeferredClears(Vodir3D::Attachment attachment) override;
    void SaveState() override;
    void RestoreState() override;
    void SetConstantBufferRange(Vodir3D::ShaderType stage, UINT slot, UINT first, UINT count) override;
    void ResetDiscardInstances(ID3D11Resource* resource) override;
    void GetFrameStatistics(FrameStatistics* statistics) override;
    void OMSetDepthBounds(float minimum, float maximum) override;
    void SetMarkerInt(const char* name, int data) override;
    void BeginEventInt(const char* name, int data) override;
