/*
 * Records Direct3D state-setting calls into a state block, later reading them back from the device
 * or writing them to it. Each setter goes through Find with a key built from the state kind and
 * its index, so later calls on the same key write into the record made by the first.
 * SetRecordingState links the block to the device as its recording block. Capture and Apply walk
 * the records in order and are refused while recording. The block holds a device reference from
 * construction until destruction.
 */
#include "Direct3D/Legacy/Core/TvnDirect3DStateBlock.h"

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include <cstring>

TvnDirect3DStateBlock::TvnDirect3DStateBlock(TvnDirect3DDevice& device) : mDevice(device)
{
    mDevice.AddRef();
}

TvnDirect3DStateBlock::~TvnDirect3DStateBlock()
{
    // Records go in creation order, dropping the references they hold.
    for (auto& record : mRecords)
        record.reset();
    mRecords.clear();
    // A block destroyed while still recording is detached, so the device does not keep a pointer
    // to it.
    if (mDevice.GetRecordingStateBlock() == this)
        mDevice.SetRecordingStateBlock(nullptr);
    // Released last, after the records have dropped their own references.
    mDevice.Release();
}

void TvnDirect3DStateBlock::LightEnable(DWORD index, BOOL enable)
{
    Find<LightEnableState>(Key(kLightEnable, index), index).mEnable = enable;
}

// A null plane still leaves a record under the key, keeping whatever contents it already had.
// SetLight, SetMaterial, SetTransform and SetViewport treat null the same way.
void TvnDirect3DStateBlock::SetClipPlane(DWORD index, const float* plane)
{
    SetClipPlaneState& record = Find<SetClipPlaneState>(Key(kClipPlane, index), index);
    if (plane != nullptr)
        std::memcpy(record.mPlane, plane, sizeof(record.mPlane));
}

void TvnDirect3DStateBlock::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    Find<SetIndicesState>(Key(kIndices)).mBuffer.Reset(buffer);
}

void TvnDirect3DStateBlock::SetLight(DWORD index, const D3DLIGHT9* light)
{
    SetLightState& record = Find<SetLightState>(Key(kLight, index), index);
    if (light != nullptr)
        record.mLight = *light;
}

void TvnDirect3DStateBlock::SetMaterial(const D3DMATERIAL9* material)
{
    SetMaterialState& record = Find<SetMaterialState>(Key(kMaterial));
    if (material != nullptr)
        record.mMaterial = *material;
}

void TvnDirect3DStateBlock::SetRenderState(D3DRENDERSTATETYPE type, DWORD value)
{
    Find<SetRenderStateState>(Key(kRenderState, type), type).mValue = value;
}

void TvnDirect3DStateBlock::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    SetStreamSourceState& record = Find<SetStreamSourceState>(Key(kStream, stream), stream);
    record.mBuffer.Reset(buffer);
    record.mOffset = offset;
    record.mStride = stride;
}

void TvnDirect3DStateBlock::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture)
{
    // Keyed by the pipeline stage and unit the sampler number falls on; the record keeps its first number.
    TvnLegacyPipelineStage stage = kTvnStagePixel;
    unsigned unit = 0;
    TvnDirect3DDevice::GetPipelineStageAndUnit(sampler, stage, unit);
    Find<SetTextureState>(Key(kTexture, stage, unit), sampler).mTexture.Reset(texture);
}

void TvnDirect3DStateBlock::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    Find<SetTextureStageStateState>(Key(kTextureStage, stage, type), stage, type).mValue = value;
}

void TvnDirect3DStateBlock::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    SetTransformState& record = Find<SetTransformState>(Key(kTransform, type), type);
    if (matrix != nullptr)
        record.mMatrix = *matrix;
}

void TvnDirect3DStateBlock::SetViewport(const D3DVIEWPORT9* viewport)
{
    SetViewportState& record = Find<SetViewportState>(Key(kViewport));
    if (viewport != nullptr)
        record.mViewport = *viewport;
}

// One record per stage and kind, built with the device's current register count for that kind.
// Store then writes count registers starting at start into it.
void TvnDirect3DStateBlock::SetShaderConstant(bool pixel, SetShaderConstantState::Kind kind, UINT start,
                                              const void* data, UINT count)
{
    const TvnDirect3DConstantState& constants = mDevice.GetConstants();
    const unsigned stage = pixel ? 1 : 0;
    unsigned registers = 0;
    switch (kind)
    {
    case SetShaderConstantState::kFloat: registers = unsigned(constants.floats[stage].size()); break;
    case SetShaderConstantState::kInteger: registers = unsigned(constants.integers[stage].size()); break;
    case SetShaderConstantState::kBoolean: registers = unsigned(constants.booleans[stage].size()); break;
    }
    Find<SetShaderConstantState>(Key(kConstants, stage, kind), pixel, kind, registers).Store(start, data, count);
}

// Starting while already recording, or stopping while not recording, returns D3DERR_INVALIDCALL
// and changes nothing.
HRESULT TvnDirect3DStateBlock::SetRecordingState(bool recording)
{
    if (mRecording == recording)
        return D3DERR_INVALIDCALL;
    mRecording = recording;
    if (recording)
        mDevice.SetRecordingStateBlock(this);
    else
        mDevice.SetRecordingStateBlock(nullptr);
    return D3D_OK;
}

// When GetApplyInterface gives null, nothing is read, yet D3D_OK is still returned; Apply behaves
// the same way.
HRESULT TvnDirect3DStateBlock::Capture()
{
    if (mRecording)
        return D3DERR_INVALIDCALL;
    if (IDirect3DDevice9* device = GetApplyInterface())
        for (auto& record : mRecords)
            record->Capture(*device);
    return D3D_OK;
}

HRESULT TvnDirect3DStateBlock::Apply()
{
    if (mRecording)
        return D3DERR_INVALIDCALL;
    if (IDirect3DDevice9* device = GetApplyInterface())
        for (auto& record : mRecords)
            record->Apply(*device);
    return D3D_OK;
}
