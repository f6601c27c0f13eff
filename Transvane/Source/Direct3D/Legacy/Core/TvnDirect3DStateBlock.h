#pragma once

#include <d3d9.h>

#include "COM/CBrixIUnknown.h"
#include "Direct3D/Legacy/Core/TvnStateObject.h"

#include <map>
#include <memory>
#include <vector>

class TvnDirect3DDevice;

// A recorded set of device states: one record per key, kept in the order of first recording, captured from and
// applied to the device in that order. While the block records, the device hands every recordable setter to it
// instead of changing its state. Holds a reference on its device from creation to destruction.
class TvnDirect3DStateBlock : public CBrixIUnknownMTNoCS
{
  public:
    explicit TvnDirect3DStateBlock(TvnDirect3DDevice& device);
    ~TvnDirect3DStateBlock() override;

    // Recording setters; the device validated the call before.
    void LightEnable(DWORD index, BOOL enable);
    void SetClipPlane(DWORD index, const float* plane);
    void SetIndices(IDirect3DIndexBuffer9* buffer);
    void SetLight(DWORD index, const D3DLIGHT9* light);
    void SetMaterial(const D3DMATERIAL9* material);
    void SetRenderState(D3DRENDERSTATETYPE type, DWORD value);
    void SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    void SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    void SetViewport(const D3DVIEWPORT9* viewport);
    void SetShaderConstant(bool pixel, SetShaderConstantState::Kind kind, UINT start, const void* data, UINT count);

    // Starts or ends recording; D3DERR_INVALIDCALL when the block is already in that state.
    HRESULT SetRecordingState(bool recording);
    bool IsRecording() const { return mRecording; }
    // Every record in creation order; D3DERR_INVALIDCALL while recording. Device results are not reported.
    HRESULT Capture();
    HRESULT Apply();
    size_t GetRecordCount() const { return mRecords.size(); }
    TvnDirect3DDevice& GetCore() const { return mDevice; }

  protected:
    // Record kinds, the high bits of a record's key.
    enum Kind : uint64_t
    {
        kLightEnable = 1,
        kClipPlane,
        kIndices,
        kLight,
        kMaterial,
        kRenderState,
        kStream,
        kTexture,
        kTextureStage,
        kTransform,
        kViewport,
        kConstants,
        kFVF,
        kPixelShader,
        kVertexShader,
        kDeclaration,
        kScissor,
        kSampler,
    };
    static uint64_t Key(Kind kind, uint64_t a = 0, uint64_t b = 0) { return uint64_t(kind) << 56 | a << 28 | b; }

    // The record of a key, created and appended to the creation order when missing.
    template <class Record, class... Args>
    Record& Find(uint64_t key, Args&&... args)
    {
        auto found = mByKey.find(key);
        if (found != mByKey.end())
            return static_cast<Record&>(*found->second);
        auto record = std::make_unique<Record>(std::forward<Args>(args)...);
        Record& result = *record;
        mByKey.emplace(key, record.get());
        mRecords.push_back(std::move(record));
        return result;
    }
    // The interface the records apply through and capture from.
    virtual IDirect3DDevice9* GetApplyInterface() const = 0;

  private:
    TvnDirect3DDevice& mDevice;
    bool mRecording = false;
    std::vector<std::unique_ptr<TvnStateObject>> mRecords;
    std::map<uint64_t, TvnStateObject*> mByKey;
};
