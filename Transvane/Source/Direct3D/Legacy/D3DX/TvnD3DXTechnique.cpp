/*
 * Parses the techniques and passes of an effect binary into handle objects and drives pass
 * execution. A technique's ParseEntry reads its header and annotations, then creates each pass at
 * the offset following the previous one, using the byte size the pass reports back from its own
 * ParseEntry. A pass owns its state objects and remembers its vertex and pixel shader states for
 * descriptions and validation. BeginPass runs one pass and makes it current, CommitChanges reruns
 * the current pass in commit mode, and EndPass clears it. A second BeginPass before EndPass is
 * refused.
 */
#include "TvnD3DXTechnique.h"

#include "TvnD3DXEffect.h"
#include "TvnD3DXParameter.h"
#include "TvnFXState.h"

// ---- Passes ----

TvnD3DXPASS::TvnD3DXPASS(TvnD3DXEffect* effect, uint32_t entry, TvnD3DXTECHNIQUE* technique, UINT index)
    : TvnD3DXHANDLE(effect, entry), mTechnique(technique), mIndex(index)
{
}

TvnD3DXPASS::~TvnD3DXPASS() = default;

bool TvnD3DXPASS::ParseEntry(uint32_t& size)
{
    const TvnFXBinary& bin = mEffect->Binary();
    uint32_t nameOffset = 0;
    uint32_t annotations = 0;
    uint32_t states = 0;
    // A pass entry is three words (name offset, annotation count, state count), then 8 bytes per
    // annotation, then 16 bytes per state record.
    if (!bin.Word(mEntry, nameOffset) || !bin.Word(uint64_t(mEntry) + 4, annotations) ||
        !bin.Word(uint64_t(mEntry) + 8, states))
        return false;
    mName = bin.String(nameOffset);
    if (mName == nullptr)
        return false;
    const uint64_t stateOffset = uint64_t(mEntry) + 12 + uint64_t(annotations) * 8;
    // The whole state area is range-checked up front, which is why the word reads below go
    // unchecked.
    if (!CreateAnnotations(mEntry + 12, annotations) || !bin.Has(stateOffset, uint64_t(states) * 16) ||
        !mEffect->ChargeObjects(states))
        return false;
    mStates.reserve(states);
    for (uint32_t s = 0; s < states; ++s)
    {
        const uint64_t at = stateOffset + uint64_t(s) * 16;
        TvnFXState::SREC rec{};
        bin.Word(at, rec.operation);
        bin.Word(at + 4, rec.index);
        bin.Word(at + 8, rec.typedefOffset);
        bin.Word(at + 12, rec.valueOffset);
        std::unique_ptr<TvnFXState> state = TvnFXState::Create(mEffect, this, rec);
        if (state == nullptr)
            return false;
        // Operations 132 to 144 share one Lights block, created at the first of them once
        // ChargeBytes accepts its size.
        if (rec.operation >= 132 && rec.operation <= 144 && mLights == nullptr)
        {
            if (!mEffect->ChargeBytes(sizeof(Lights)))
                return false;
            mLights = std::make_unique<Lights>();
        }
        // The raw pointers are taken before the move; moving the unique_ptr leaves the object in
        // place, so they stay valid while mStates holds it.
        if (rec.operation == 146)
            mVertexShaderState = static_cast<TvnFXShaderState*>(state.get());
        else if (rec.operation == 147)
            mPixelShaderState = static_cast<TvnFXShaderState*>(state.get());
        mStates.push_back(std::move(state));
    }
    // For 2 annotations and 3 states this is 12 + 16 + 48 = 76 bytes, the distance to the next
    // pass.
    size = uint32_t(12 + uint64_t(annotations) * 8 + uint64_t(states) * 16);
    return ParseAnnotations();
}

HRESULT TvnD3DXPASS::GetPassDesc(D3DXPASS_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    desc->Name = mName;
    desc->Annotations = GetAnnotationCount();
    const TvnFXShaderBlob* vertex = mVertexShaderState != nullptr ? mVertexShaderState->FirstBlob() : nullptr;
    const TvnFXShaderBlob* pixel = mPixelShaderState != nullptr ? mPixelShaderState->FirstBlob() : nullptr;
    desc->pVertexShaderFunction = vertex != nullptr ? vertex->GetCode() : nullptr;
    desc->pPixelShaderFunction = pixel != nullptr ? pixel->GetCode() : nullptr;
    return S_OK;
}

HRESULT TvnD3DXPASS::ValidatePass()
{
    TvnFXShaderBlob* vertex = mVertexShaderState != nullptr ? mVertexShaderState->FirstBlob() : nullptr;
    TvnFXShaderBlob* pixel = mPixelShaderState != nullptr ? mPixelShaderState->FirstBlob() : nullptr;
    // Shader code in a pass is refused when the effect reports vertex shader version 0.
    if (mEffect->GetVertexShaderVersion() == 0 &&
        ((vertex != nullptr && vertex->HasCode()) || (pixel != nullptr && pixel->HasCode())))
        return D3DERR_INVALIDCALL;
    if (vertex != nullptr && FAILED(vertex->GetCreationResult()))
        return vertex->GetCreationResult();
    if (pixel != nullptr && FAILED(pixel->GetCreationResult()))
        return pixel->GetCreationResult();
    for (const auto& state : mStates)
        if (!state->ValidateState())
            return D3DERR_INVALIDCALL;
    return S_OK;
}

HRESULT TvnD3DXPASS::Run(bool commit)
{
    HRESULT result = S_OK;
    for (const auto& state : mStates)
        result = commit ? state->CommitChanges() : state->Apply();
    for (const auto& state : mStates)
        state->SetClean();
    if (mMaterialChanged)
    {
        mMaterialChanged = false;
        result = mEffect->FXSetMaterial(&mMaterial);
    }
    return result;
}

// ---- Techniques ----

TvnD3DXTECHNIQUE::TvnD3DXTECHNIQUE(TvnD3DXEffect* effect, uint32_t entry) : TvnD3DXHANDLE(effect, entry) {}

TvnD3DXTECHNIQUE::~TvnD3DXTECHNIQUE() = default;

bool TvnD3DXTECHNIQUE::ParseEntry()
{
    const TvnFXBinary& bin = mEffect->Binary();
    uint32_t nameOffset = 0;
    uint32_t annotations = 0;
    uint32_t passes = 0;
    if (!bin.Word(mEntry, nameOffset) || !bin.Word(uint64_t(mEntry) + 4, annotations) ||
        !bin.Word(uint64_t(mEntry) + 8, passes))
        return false;
    mName = bin.String(nameOffset);
    // Each pass takes at least 12 bytes, so a count whose 12-byte total exceeds the binary is
    // rejected before anything is reserved.
    if (mName == nullptr || uint64_t(passes) * 12 > bin.Size() || !mEffect->ChargeObjects(passes))
        return false;
    if (!CreateAnnotations(mEntry + 12, annotations) || !ParseAnnotations())
        return false;
    uint64_t position = uint64_t(mEntry) + 12 + uint64_t(annotations) * 8;
    mPasses.reserve(passes);
    for (uint32_t p = 0; p < passes; ++p)
    {
        if (position > bin.Size())
            return false;
        auto pass = std::make_unique<TvnD3DXPASS>(mEffect, uint32_t(position), this, p);
        // The pass is registered and owned by mPasses before it parses, so a pass that fails still
        // belongs to the technique when false is returned.
        mEffect->RegisterHandle(pass.get());
        uint32_t size = 0;
        TvnD3DXPASS* raw = pass.get();
        mPasses.push_back(std::move(pass));
        if (!raw->ParseEntry(size))
            return false;
        position += size;
    }
    return true;
}

HRESULT TvnD3DXTECHNIQUE::GetTechniqueDesc(D3DXTECHNIQUE_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    desc->Name = mName;
    desc->Passes = GetPassCount();
    desc->Annotations = GetAnnotationCount();
    return S_OK;
}

TvnD3DXPASS* TvnD3DXTECHNIQUE::GetPass(UINT index)
{
    return index < mPasses.size() ? mPasses[index].get() : nullptr;
}

HRESULT TvnD3DXTECHNIQUE::ValidateTechnique()
{
    for (const auto& pass : mPasses)
    {
        const HRESULT hr = pass->ValidatePass();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT TvnD3DXTECHNIQUE::BeginPass(UINT index)
{
    if (mCurrentPass != nullptr || index >= mPasses.size())
        return D3DERR_INVALIDCALL;
    const HRESULT result = mPasses[index]->Run(false);
    // A pass whose Run fails is not made current, so CommitChanges and EndPass then report
    // D3DERR_INVALIDCALL.
    if (!FAILED(result))
        mCurrentPass = mPasses[index].get();
    return result;
}

HRESULT TvnD3DXTECHNIQUE::CommitChanges()
{
    if (mCurrentPass == nullptr)
        return D3DERR_INVALIDCALL;
    return mCurrentPass->Run(true);
}

HRESULT TvnD3DXTECHNIQUE::EndPass()
{
    if (mCurrentPass == nullptr)
        return D3DERR_INVALIDCALL;
    mCurrentPass = nullptr;
    return S_OK;
}

void TvnD3DXTECHNIQUE::IdentifyUsedParams()
{
    // Visits every state of every pass in order, handing each this technique.
    for (const auto& pass : mPasses)
        for (const auto& state : pass->GetStates())
            state->IdentifyUsedParams(this);
}

BOOL TvnD3DXTECHNIQUE::IsParameterUsed(TvnD3DXHANDLE* handle)
{
    // Null handles and handles that are not parameters give FALSE.
    TvnD3DXPARAMETER* parameter = handle != nullptr ? handle->AsParam() : nullptr;
    if (parameter == nullptr)
        return FALSE;
    return BOOL(mUsed[parameter]);
}
