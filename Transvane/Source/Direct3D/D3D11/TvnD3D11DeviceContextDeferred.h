#pragma once

#include <d3d11.h>

#include "Direct3D/D3D11/TvnD3D11CommandList.h"
#include "Direct3D/D3D11/TvnD3D11DeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

// A deferred context: executes nothing, appends every call as a command to its current command list, which
// FinishCommandList hands out for replay on the immediate context. It keeps no pipeline state.
class TvnD3D11DeviceContextDeferred final : public TvnD3D11DeviceContextBase, public TvnD3D1xDeviceChild
{
  public:
    static TvnD3D11DeviceContextDeferred* Create(TvnD3D11Device& device, TvnD3D11CommandListPool& pool);
    static TvnD3D11DeviceContextDeferred* Create1(TvnD3D11Device& device, TvnD3D11CommandListPool& pool)
    {
        return Create(device, pool);
    }
    static TvnD3D11DeviceContextDeferred* Create2(TvnD3D11Device& device, TvnD3D11CommandListPool& pool)
    {
        return Create(device, pool);
    }
    static TvnD3D11DeviceContextDeferred* Create3(TvnD3D11Device& device, TvnD3D11CommandListPool& pool)
    {
        return Create(device, pool);
    }
    ~TvnD3D11DeviceContextDeferred() override;

    TvnD3D11CommandList& GetCurrentList() const { return *mList; }

    // Holds no GPU work: goes at its last release.
    void OnInitialAddRef() override {}
    void OnFinalRelease() override { delete this; }

#include "Direct3D/D3D11/TvnD3D11DeviceContextMethods.inl"

    // Where the deferred context differs
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous*, void*, UINT, UINT) override { return E_FAIL; }
    void STDMETHODCALLTYPE SetResourceMinLOD(ID3D11Resource* pResource, FLOAT MinLOD) override;
    FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource*) override { return 0.0f; }
    D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override { return D3D11_DEVICE_CONTEXT_DEFERRED; }
    bool IsThreadedContext() const override { return false; }
    HRESULT BeginAsyncRead(ID3D11Resource*, UINT) override { return E_FAIL; }
    HRESULT EndAsyncRead(ID3D11Resource*) override { return E_FAIL; }
    void ExecuteFunction(const std::function<void()>& function) override;

  private:
    TvnD3D11DeviceContextDeferred(TvnD3D11Device& device, TvnD3D11CommandListPool& pool);

    // Records one command: `write` lays out the arguments (run once to measure, once to store).
    template <typename Writer> void Record(TvnD3D11CommandList::ReplayFunction replay, const Writer& write);
    void RecordStageShader(unsigned stage, ID3D11DeviceChild* shader);
    void RecordConstantBuffers(unsigned stage, UINT start, UINT count, ID3D11Buffer* const* buffers,
                               const UINT* first, const UINT* counts, bool withRanges);
    void RecordResources(unsigned stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void RecordSamplers(unsigned stage, UINT start, UINT count, ID3D11SamplerState* const* samplers);
    void RecordUpdate(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                      UINT rowPitch, UINT depthPitch, UINT copyFlags);

    TvnD3D11Device& mD3D11Device;
    TvnD3DUserDefinedAnnotationBase* mAnnotation = nullptr;
    TvnD3D11CommandList* mList = nullptr;
    TvnD3D11CommandListPool* mPool;
};
