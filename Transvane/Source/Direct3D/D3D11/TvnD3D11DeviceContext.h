#pragma once

#include <d3d11.h>

#include "Core/Vodir3DTypes.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/D3D1x/TvnD3D1xResource.h"

#include <functional>
#include <string>

class TvnD3D11Device;
class TvnD3DUserDefinedAnnotationBase;

// What the immediate, threaded and deferred contexts share: the published interface and the library's own
// operations that the threaded context and command lists call.
class TvnD3D11DeviceContextBase : public ID3D11DeviceContext4
{
  public:
    struct FrameStatistics
    {
        float gpuFrameTime = 0.0f;
    };

    virtual ~TvnD3D11DeviceContextBase() = default;

    virtual bool IsThreadedContext() const = 0;
    virtual TvnD3D11Device& GetD3D11Device() const = 0;
    virtual void CopyMultipleSubresources(ID3D11Resource* dst, UINT dstFirst, ID3D11Resource* src, UINT srcFirst,
                                          UINT count) = 0;
    virtual HRESULT BeginAsyncRead(ID3D11Resource* resource, UINT subresource) = 0;
    virtual HRESULT EndAsyncRead(ID3D11Resource* resource) = 0;
    virtual HRESULT MapRange(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                             const D3D11_BOX* box, D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void SetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type, const void* value) = 0;
    virtual void FlushDeferredClears(Vodir3D::Attachment attachment) = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void SetConstantBufferRange(Vodir3D::ShaderType stage, UINT slot, UINT first, UINT count) = 0;
    virtual void ResetDiscardInstances(ID3D11Resource* resource) = 0;
    virtual void GetFrameStatistics(FrameStatistics* statistics) = 0;
    virtual void OMSetDepthBounds(float minimum, float maximum) = 0;
    virtual void ExecuteFunction(const std::function<void()>& function) = 0;
    virtual void SetMarkerInt(const char* name, int data) = 0;
    virtual void BeginEventInt(const char* name, int data) = 0;
    using ID3D11DeviceContext2::BeginEventInt;
    using ID3D11DeviceContext2::SetMarkerInt;
};

// The immediate context of a Direct3D 11 device: checks slot ranges, drops bindings that change nothing, takes
// the 3D device's context lock around the work and hands everything to the context core. It lives as long as
// its device; every reference to it is also a reference to the device.
class TvnD3D11DeviceContext final : public TvnD3D11DeviceContextBase, public TvnD3D1xDeviceContext
{
  public:
    static TvnD3D11DeviceContext* Create(TvnD3D11Device& device);
    ~TvnD3D11DeviceContext() override;

    // The context's own count never destroys it: the device deletes it.
    void OnInitialAddRef() override {}
    void OnFinalRelease() override {}

#include "Direct3D/D3D11/TvnD3D11DeviceContextMethods.inl"

    // Where the immediate context differs
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize,
                                      UINT GetDataFlags) override;
    void STDMETHODCALLTYPE SetResourceMinLOD(ID3D11Resource*, FLOAT) override {}
    FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource*) override { return 0.0f; }
    D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }
    bool IsThreadedContext() const override { return false; }
    HRESULT BeginAsyncRead(ID3D11Resource*, UINT) override { return DXGI_ERROR_INVALID_CALL; }
    HRESULT EndAsyncRead(ID3D11Resource*) override { return DXGI_ERROR_INVALID_CALL; }
    void ExecuteFunction(const std::function<void()>& function) override { function(); }

    // The checked map the threaded context's worker also calls.
    HRESULT MapRangeCore(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                         const D3D1x_BOX* box, D3D11_MAPPED_SUBRESOURCE* mapped);

  private:
    explicit TvnD3D11DeviceContext(TvnD3D11Device& device);

    template <typename Shader> void SetStageShader(unsigned stage, Shader* shader);
    template <typename Shader> void GetStageShader(unsigned stage, Shader** out, UINT* count);
    void SetStageConstantBuffers(unsigned stage, UINT start, UINT count, ID3D11Buffer* const* buffers,
                                 const UINT* first, const UINT* counts);
    void GetStageConstantBuffers(unsigned stage, UINT start, UINT count, ID3D11Buffer** buffers, UINT* first,
                                 UINT* counts);
    void SetStageResources(unsigned stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void GetStageResources(unsigned stage, UINT start, UINT count, ID3D11ShaderResourceView** views);
    void SetStageSamplers(unsigned stage, UINT start, UINT count, ID3D11SamplerState* const* samplers);
    void GetStageSamplers(unsigned stage, UINT start, UINT count, ID3D11SamplerState** samplers);
    void SetCounter(TvnD3D1xUnorderedAccessView* view, const UINT* counts, UINT index);

    TvnD3DUserDefinedAnnotationBase* mAnnotation = nullptr;
};
