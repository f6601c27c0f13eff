/*
 * Implements the effect pool and an ID3DXEffect over a compiled fx binary.
 * Transvane_D3DXCreateEffect_9 builds the effect and calls _Create, which may swap in a prebuilt
 * binary found by name. Parse then walks the parameter, technique, pass, object and record tables,
 * and InitStateBlocks records the states the passes can touch. Begin captures those state blocks,
 * the active technique drives BeginPass, CommitChanges and EndPass, and End applies the captured
 * blocks back. Pass state writes go through the FX* routers, to the state manager when one is set
 * and to the device otherwise; shared parameters are indexed by the pool, and an effect that
 * borrows one holds a reference on the effect that made it.
 */
#include "TvnD3DXEffect.h"

#include "TvnD3DXParameter.h"
#include "TvnD3DXTechnique.h"
#include "TvnFXState.h"

#include "TvnD3DXParameterBlock.h"
#include "TvnD3DXSourceDump.h"

#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "Files/CVodirBundle.h"

#include "NData.h"
#include "NFileUtilities.h"

#include <algorithm>
#include <cstring>

// ---- Pool ----

HRESULT STDMETHODCALLTYPE TvnD3DXEffectPool::QueryInterface(REFIID riid, void** out)
{
    // A null out pointer gives E_POINTER; otherwise *out is cleared before the IID check, so a
    // refused interface leaves it null.
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_ID3DXEffectPool && riid != IID_IUnknown)
        return E_NOINTERFACE;
    *out = static_cast<ID3DXEffectPool*>(this);
    // This is the external COM count; effects hold their pool through InternalAddRef instead.
    ExternalAddRef();
    return S_OK;
}

// Called by DestroyObjects before a parameter is deleted, so neither the shared list nor the set
// used for name lookup keeps a pointer to a deleted parameter.
void TvnD3DXEffectPool::Forget(TvnD3DXPARAMETER* parameter)
{
    mShared.erase(parameter);
    mSet.erase(parameter);
}

// Linear scan in the order of mShared, and the first name match wins. A null name, or parameters
// that have no name, give no match.
TvnD3DXPARAMETER* TvnD3DXEffectPool::FindShared(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (TvnD3DXPARAMETER* parameter : mShared)
        if (parameter->GetName() != nullptr && std::strcmp(parameter->GetName(), name) == 0)
            return parameter;
    return nullptr;
}

// The AddRef hands the new pool to the caller with one reference.
extern "C" HRESULT WINAPI D3DXCreateEffectPool(ID3DXEffectPool** ppPool)
{
    if (ppPool == nullptr)
        return D3DERR_INVALIDCALL;
    auto* pool = new TvnD3DXEffectPool();
    pool->AddRef();
    *ppPool = pool;
    return S_OK;
}

// ---- Effect ----

// The effect holds an internal reference on its pool: the pool indexes the shared parameters the effect uses.
TvnD3DXEffect::TvnD3DXEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                             ID3DXEffectPool* pool, DWORD flags)
    : TvnD3DXBaseEffect(data, length, defines), mDevice(device), mPool(dynamic_cast<TvnD3DXEffectPool*>(pool)),
      mFlags(flags)
{
    // mPool is null when the given pool is not a TvnD3DXEffectPool (the dynamic_cast fails), so
    // such a pool is treated as no pool. The device and pool references taken here are dropped in
    // the destructor.
    if (mDevice != nullptr)
        mDevice->AddRef();
    if (mPool != nullptr)
        mPool->InternalAddRef();
}

TvnD3DXEffect::~TvnD3DXEffect()
{
    // State blocks are released first, then the parameter blocks. DestroyObjects runs before the
    // pool is released because it still calls mPool->Forget.
    for (IDirect3DStateBlock9* block : {mRenderBlock, mSamplerBlock, mShaderBlock})
        if (block != nullptr)
            block->Release();
    for (TvnD3DXPARAMETERBLOCK* block : mBlocks)
        delete block;
    mBlocks.clear();
    // Cleared because the block it pointed to was deleted in the loop above.
    mRecordingBlock = nullptr;
    DestroyObjects();
    if (mStateManager != nullptr)
        mStateManager->Release();
    if (mDevice != nullptr)
        mDevice->Release();
    // Released last: the parameters' Forget calls in DestroyObjects need the pool alive.
    if (mPool != nullptr)
        mPool->InternalRelease();
}

void TvnD3DXEffect::DestroyObjects()
{
    // Techniques first: their shader blobs are handed out by the shader parameters until they go.
    for (TvnD3DXTECHNIQUE* technique : mTechniques)
        delete technique;
    // Each parameter once, by the effect that made it; a shared one taken from the pool belongs to its maker.
    std::set<TvnD3DXPARAMETER*> own;
    // Collected into a set so each parameter made by this effect is deleted once. Parameters
    // borrowed from the pool whose GetEffect is another effect are left to that effect.
    for (TvnD3DXPARAMETER* parameter : mParameters)
        if (parameter->GetEffect() == this)
            own.insert(parameter);
    for (TvnD3DXPARAMETER* parameter : own)
    {
        if (mPool != nullptr)
            mPool->Forget(parameter);
        delete parameter;
    }
    mParameters.clear();
    mTechniques.clear();
    mHandles.clear();
    mCurrentTechnique = nullptr;
    mActiveTechnique = nullptr;
    // The makers of the shared parameters this effect used may go now (last, as they may end the pool's use).
    std::set<TvnD3DXEffect*> makers;
    // Swapping empties mSharingFrom before any release, so a maker that is destroyed by its
    // release finds this effect's set already empty.
    makers.swap(mSharingFrom);
    for (TvnD3DXEffect* maker : makers)
        maker->InternalRelease();
}

// A running total across every call, capped at the binary size plus 16. A 1000-byte binary allows
// 1016 objects in all. Once the cap is passed the total keeps growing, so every later call also
// fails.
bool TvnD3DXEffect::ChargeObjects(uint64_t count)
{
    mObjectBudget += count;
    return mObjectBudget <= uint64_t(Binary().Size()) + 16;
}

// A running byte total, capped at 1 MiB plus 64 bytes per binary byte. For a 1000-byte binary that
// is 1,048,576 + 64,000 = 1,112,576 bytes.
bool TvnD3DXEffect::ChargeBytes(uint64_t bytes)
{
    mByteBudget += bytes;
    return mByteBudget <= (uint64_t(1) << 20) + 64 * uint64_t(Binary().Size());
}

HRESULT TvnD3DXEffect::_Create(const void* data, UINT length, const D3DXMACRO* defines, ID3DXInclude* include,
                               const char* skipConstants, ID3DXBuffer** errors)
{
    // No error buffer is produced here, so *errors is always left null.
    if (errors != nullptr)
        *errors = nullptr;
    if (data == nullptr || mDevice == nullptr)
        return D3DERR_INVALIDCALL;
    // Splits on ';' and keeps empty pieces: "a;;b" gives "a", "", "b", and "a;" gives "a", "". A
    // null or empty string leaves any earlier list unchanged.
    if (skipConstants != nullptr && *skipConstants != 0)
    {
        mSkipList.clear();
        std::string list(skipConstants);
        size_t start = 0;
        while (start <= list.size())
        {
            const size_t end = list.find(';', start);
            mSkipList.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    D3DCAPS9 caps{};
    // If GetDeviceCaps fails, the stored shader versions keep their previous values.
    if (mDevice->GetDeviceCaps(&caps) == S_OK)
    {
        mVertexShaderVersion = caps.VertexShaderVersion;
        mPixelShaderVersion = caps.PixelShaderVersion;
    }
    // When the current binary does not start with kVersionTag, a prebuilt binary is looked up by
    // name. If none is found, the binary stays as it was.
    if (Tag() != kVersionTag)
        TakePrebuiltBinary(data, length, defines, include);
    // Whichever binary is now held, its top 16 bits must be 0xFEFF. Data that neither carries the
    // tag nor is replaced by a prebuilt file ends here with D3DERR_INVALIDCALL.
    if ((Tag() >> 16) != 0xFEFF)
        return D3DERR_INVALIDCALL;
    // At least the tag and the info offset (8 bytes) must exist before Parse reads the word at
    // offset 4. On a parse failure the partly built objects are destroyed, so the effect holds
    // none.
    if (mBinary.size() < 8 || !Parse())
    {
        DestroyObjects();
        return D3DXERR_INVALIDDATA;
    }
    // InitStateBlocks reads the state sets and constant ranges gathered by the objects, so it runs
    // only after Parse has built them.
    InitStateBlocks();
    return S_OK;
}

// Zero when the binary is shorter than 4 bytes. memcpy avoids an unaligned read.
uint32_t TvnD3DXEffect::Tag() const
{
    uint32_t tag = 0;
    if (mBinary.size() >= 4)
        std::memcpy(&tag, mBinary.data(), 4);
    return tag;
}

void TvnD3DXEffect::TakePrebuiltBinary(const void* data, UINT length, const D3DXMACRO* defines, ID3DXInclude* include)
{
    // The file name is the hint, or "fxSourceFile", plus ".Tvn9". A hint of "water" looks for
    // "water.Tvn9" in the shader resource folder.
    const char* hint = TvnGetShaderNameHint();
    std::string name = std::string(hint != nullptr ? hint : "fxSourceFile") + ".Tvn9";
    const NFile folder = CVodirBundle(NFile()).GetResource(NString(vodirShaderDirectory.c_str()), NString());
    NData bytes;
    // The name comes from the caller; it never leaves the shader folder.
    if (TvnIsPlainRelativeName(name))
        bytes = NFileUtilities::GetFileData(folder.GetChild(NString(name.c_str())));
    // A missing or empty file falls through to the source dump and leaves the binary unchanged.
    if (!bytes.IsEmpty())
    {
        const auto* p = static_cast<const uint8_t*>(bytes.GetData());
        SetBinary(std::vector<uint8_t>(p, p + bytes.GetSize()));
        return;
    }
    // The source, defines and include are passed on with the fx_2_0 target and the effect's flags.
    TvnDumpShaderSource(name, static_cast<const char*>(data), length, defines, include, nullptr, "fx_2_0", mFlags);
}

// Each block holds what the passes can change, recorded with neutral values: capturing it later saves the
// device's values of exactly those states.
void TvnD3DXEffect::InitStateBlocks()
{
    // A device that records no state block would take the neutral values as real state: nothing is sent.
    if (SUCCEEDED(mDevice->BeginStateBlock()))
    {
        // The zero values are only placeholders that put each state into the block. Capture in
        // Begin overwrites them with the device's values.
        for (DWORD type : mRenderStates)
            mDevice->SetRenderState(D3DRENDERSTATETYPE(type), 0);
        for (DWORD stage : mDeviceTextures)
            mDevice->SetTexture(stage, nullptr);
        // If EndStateBlock fails the block stays null, and Begin and End skip null blocks.
        mDevice->EndStateBlock(&mRenderBlock);
    }
    if (SUCCEEDED(mDevice->BeginStateBlock()))
    {
        // Holds every sampler state type from D3DSAMP_ADDRESSU to D3DSAMP_SRGBTEXTURE for each
        // stage that AddSamplerStateRange added.
        for (const auto& [stage, type] : mSamplerStates)
            mDevice->SetSamplerState(stage, D3DSAMPLERSTATETYPE(type), 0);
        for (DWORD stage : mSamplerTextures)
            mDevice->SetTexture(stage, nullptr);
        mDevice->EndStateBlock(&mSamplerBlock);
    }
    if (FAILED(mDevice->BeginStateBlock()))
        return;
    // 1024 zero floats, 4096 bytes. The same bytes are also read as INT and BOOL arrays, whose
    // elements are 4 bytes each too.
    static const float kZeros[4 * 256] = {};
    static_assert(sizeof(kZeros) == 4096);
    const auto* ints = reinterpret_cast<const INT*>(kZeros);
    const auto* bools = reinterpret_cast<const BOOL*>(kZeros);
    // Ranges are clipped to the zero buffer's 256 registers.
    auto clip = [](DWORD first, DWORD count) { return first >= 256 ? 0u : UINT(std::min<DWORD>(count, 256 - first)); };
    if (mVertexShaderUsed)
    {
        // Setting a null shader while recording puts the shader binding into the block, so Capture
        // saves whichever shader is bound.
        mDevice->SetVertexShader(nullptr);
        for (const auto& [first, count] : mConstants[kVertexF])
            mDevice->SetVertexShaderConstantF(first, kZeros, clip(first, count));
        for (const auto& [first, count] : mConstants[kVertexI])
            mDevice->SetVertexShaderConstantI(first, ints, clip(first, count));
        for (const auto& [first, count] : mConstants[kVertexB])
            mDevice->SetVertexShaderConstantB(first, bools, clip(first, count));
    }
    if (mPixelShaderUsed)
    {
        mDevice->SetPixelShader(nullptr);
        for (const auto& [first, count] : mConstants[kPixelF])
            mDevice->SetPixelShaderConstantF(first, kZeros, clip(first, count));
        for (const auto& [first, count] : mConstants[kPixelI])
            mDevice->SetPixelShaderConstantI(first, ints, clip(first, count));
        for (const auto& [first, count] : mConstants[kPixelB])
            mDevice->SetPixelShaderConstantB(first, bools, clip(first, count));
    }
    // This block covers the shader binding and constants only for the stages the effect marks as
    // used.
    mDevice->EndStateBlock(&mShaderBlock);
}

bool TvnD3DXEffect::Parse()
{
    // The word at offset 4 gives the info offset. The info block holds the parameter count, then
    // the technique count, and parameter entries start 16 bytes after it.
    const TvnFXBinary& bin = Binary();
    uint32_t info = 0;
    std::memcpy(&info, mBinary.data() + 4, 4);
    uint32_t parameterCount = 0;
    uint32_t techniqueCount = 0;
    if (!bin.Word(info, parameterCount) || !bin.Word(uint64_t(info) + 4, techniqueCount))
        return false;
    mDesc = {"Tvn", parameterCount, techniqueCount, 0};
    // Each parameter entry takes at least 16 bytes and each technique at least 12, so a 160-byte
    // binary allows at most 10 parameters. Both counts are also charged to the object budget.
    if (uint64_t(parameterCount) * 16 > bin.Size() || uint64_t(techniqueCount) * 12 > bin.Size() ||
        !ChargeObjects(uint64_t(parameterCount) + techniqueCount))
        return false;

    uint64_t position = uint64_t(info) + 16;
    mParameters.reserve(parameterCount);
    for (uint32_t p = 0; p < parameterCount; ++p)
    {
        // Parameter entry layout: typedef offset at +0, flags at +8, annotation count at +12, then
        // 8 bytes per annotation.
        uint32_t typedefOffset = 0;
        uint32_t flags = 0;
        uint32_t annotations = 0;
        if (!bin.Word(position, typedefOffset) || !bin.Word(position + 8, flags) ||
            !bin.Word(position + 12, annotations))
            return false;
        // A shared parameter the pool already holds is used as it is; its maker stays alive while this effect
        // uses it. Every other parameter is this effect's own, registered with the pool when shared.
        const bool shared = flags == 1 && mPool != nullptr;
        TvnD3DXPARAMETER* parameter = nullptr;
        if (shared)
        {
            uint32_t nameOffset = 0;
            // The name is read from the typedef at +8. A zero offset or no match makes a new
            // parameter, which is registered with the pool as shared.
            if (bin.Word(uint64_t(typedefOffset) + 8, nameOffset) && nameOffset != 0)
                parameter = mPool->FindShared(bin.String(nameOffset));
        }
        if (parameter != nullptr)
        {
            TvnD3DXEffect* maker = parameter->GetEffect();
            // The set takes one reference per maker, however many parameters come from it. The
            // effect's own parameters (maker == this) take none.
            if (maker != this && mSharingFrom.insert(maker).second)
                maker->InternalAddRef();
        }
        else
        {
            // The parameter keeps its entry offset, which its ParseEntry reads later.
            parameter = new TvnD3DXPARAMETER(this, uint32_t(position));
            if (shared)
                mPool->Register(parameter);
        }
        mParameters.push_back(parameter);
        // The 64-bit position cannot wrap, so a huge annotation count fails this bound check.
        position += 16 + uint64_t(annotations) * 8;
        if (position > bin.Size())
            return false;
    }

    mTechniques.reserve(techniqueCount);
    for (uint32_t t = 0; t < techniqueCount; ++t)
    {
        uint32_t annotations = 0;
        uint32_t passes = 0;
        // Technique entry: annotation count at +4 and pass count at +8. Its 12-byte header is
        // followed by 8 bytes per annotation.
        if (!bin.Word(position + 4, annotations) || !bin.Word(position + 8, passes))
            return false;
        auto* technique = new TvnD3DXTECHNIQUE(this, uint32_t(position));
        mTechniques.push_back(technique);
        RegisterHandle(technique);
        position += 12 + uint64_t(annotations) * 8;
        for (uint32_t p = 0; p < passes; ++p)
        {
            uint32_t passAnnotations = 0;
            uint32_t states = 0;
            if (!bin.Word(position + 4, passAnnotations) || !bin.Word(position + 8, states))
                return false;
            // Passes are only skipped here. Each pass is 12 bytes plus 8 per annotation plus 16
            // per state, and TvnD3DXTECHNIQUE::ParseEntry reads them.
            position += 12 + uint64_t(passAnnotations) * 8 + uint64_t(states) * 16;
            if (position > bin.Size())
                return false;
        }
    }
    // The object table follows the last pass. The cast keeps the value because position never
    // exceeds the binary size.
    mObjectTable = uint32_t(position);

    // Entries are parsed only once every parameter and technique exists, so lookups between them
    // can succeed.
    for (TvnD3DXPARAMETER* parameter : mParameters)
        if (!parameter->ParseEntry())
            return false;
    for (TvnD3DXTECHNIQUE* technique : mTechniques)
        if (!technique->ParseEntry())
            return false;
    // Records refer to parameters by index and to pass states by index, so they are read after the
    // entries have built those objects.
    if (!ParseRecords(mObjectTable))
        return false;
    for (TvnD3DXTECHNIQUE* technique : mTechniques)
        technique->IdentifyUsedParams();
    // The first technique becomes current. With no techniques there is none, and Begin fails.
    mCurrentTechnique = mTechniques.empty() ? nullptr : mTechniques[0];
    return true;
}

// Object table layout: object count, record count, then per object an id, a size and the data
// padded to 4 bytes. The first object with a matching id is returned.
bool TvnD3DXEffect::GetObjectFromTable(uint32_t id, const uint8_t*& data, uint32_t& size) const
{
    const TvnFXBinary& bin = Binary();
    uint32_t count = 0;
    if (!bin.Word(mObjectTable, count))
        return false;
    uint64_t position = uint64_t(mObjectTable) + 8;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t objectId = 0;
        uint32_t objectSize = 0;
        if (!bin.Word(position, objectId) || !bin.Word(position + 4, objectSize) || !bin.Has(position + 8, objectSize))
            return false;
        if (objectId == id)
        {
            data = bin.At(position + 8, objectSize);
            size = objectSize;
            return true;
        }
        // A size of 5 advances 8 + 8 = 16 bytes.
        position += 8 + ((uint64_t(objectSize) + 3) & ~uint64_t(3));
    }
    return false;
}

bool TvnD3DXEffect::ParseRecords(uint32_t tableOffset)
{
    const TvnFXBinary& bin = Binary();
    uint32_t objects = 0;
    uint32_t records = 0;
    if (!bin.Word(tableOffset, objects) || !bin.Word(uint64_t(tableOffset) + 4, records))
        return false;
    uint64_t position = uint64_t(tableOffset) + 8;
    // Objects are skipped with the same padded stride as in GetObjectFromTable, to reach the
    // records after them.
    for (uint32_t i = 0; i < objects; ++i)
    {
        uint32_t size = 0;
        if (!bin.Word(position + 4, size))
            return false;
        position += 8 + ((uint64_t(size) + 3) & ~uint64_t(3));
        if (position > bin.Size())
            return false;
    }
    for (uint32_t r = 0; r < records; ++r)
    {
        // Record header: w[0] is 0xFFFFFFFF for a parameter record, with w[1] as the parameter
        // index and w[2], w[3] passed to ParseData. Otherwise w[0] is a technique index, w[1] a
        // pass and w[3] a state index.
        uint32_t w[4] = {};
        for (int k = 0; k < 4; ++k)
            if (!bin.Word(position + 4 * k, w[k]))
                return false;
        const uint64_t payloadAt = position + 16;
        // At least 8 payload bytes are required because an unhandled record reads its size from
        // payload + 4.
        const uint8_t* payload = bin.At(payloadAt, 8);
        if (payload == nullptr)
            return false;
        // Bytes from the payload to the end of the binary. The parsers report in consumed how many
        // of them they used.
        const size_t available = bin.Size() - size_t(payloadAt);
        size_t consumed = 0;
        bool handled = false;
        if (w[0] == 0xFFFFFFFF)
        {
            // A shared parameter reused from the pool keeps what its first effect read.
            if (w[1] < mParameters.size() && mParameters[w[1]]->GetEffect() == this)
            {
                if (!mParameters[w[1]]->ParseData(w[2], w[3], payload, available, consumed))
                    return false;
                handled = true;
            }
        }
        else if (w[0] < mTechniques.size())
        {
            TvnD3DXPASS* pass = mTechniques[w[0]]->GetPass(w[1]);
            if (pass != nullptr && w[3] < pass->GetStates().size())
            {
                if (!pass->GetStates()[w[3]]->ParseData(payload, available, consumed))
                    return false;
                handled = true;
            }
        }
        // A record with unknown indices, or for a parameter another effect made, is skipped. The
        // skip is an 8-byte header plus the padded size, so a size of 6 skips 16 bytes.
        if (!handled)
        {
            uint32_t size = 0;
            std::memcpy(&size, payload + 4, 4);
            consumed = size_t(8 + ((uint64_t(size) + 3) & ~uint64_t(3)));
            if (consumed > available)
                return false;
        }
        position = payloadAt + consumed;
    }
    return true;
}

TvnD3DXHANDLE* TvnD3DXEffect::TvnGetRealHandle(D3DXHANDLE handle)
{
    if (handle == nullptr)
        return nullptr;
    // Lookup order: a live handle object first, then rejection of non-names, then a search by
    // name.
    if (TvnD3DXHANDLE* object = TvnD3DXHANDLE::FromLive(handle))
        return object;
    // Small values are the counters that GetFunctionByName hands out, and an address in handle memory is a
    // destroyed handle object: neither is a name.
    if (reinterpret_cast<uintptr_t>(handle) < 0x10000 || TvnD3DXHANDLE::IsHandleMemory(handle))
        return nullptr;
    auto search = [handle](const std::set<TvnD3DXHANDLE*>& set) -> TvnD3DXHANDLE* {
        for (TvnD3DXHANDLE* object : set)
        {
            const char* name = object->GetName();
            if (name != nullptr && std::strcmp(name, handle) == 0)
                return object;
        }
        return nullptr;
    };
    // The pool's set is searched before this effect's handles, so a shared name resolves to the
    // object the pool indexes.
    if (mPool != nullptr && !mPool->GetSet().empty())
        if (TvnD3DXHANDLE* object = search(mPool->GetSet()))
            return object;
    return search(mHandles);
}

TvnD3DXPARAMETER* TvnD3DXEffect::FindParameterByName(const char* name)
{
    // The name lookup uses no parent. AsParam gives null when the handle is not a parameter.
    TvnD3DXHANDLE* object = TvnD3DXHANDLE::FromLive(TvnD3DXBaseEffect::GetParameterByName(nullptr, name));
    return object != nullptr ? object->AsParam() : nullptr;
}

void TvnD3DXEffect::AddDeviceTextureStateRange(DWORD first, DWORD count)
{
    // Adds stages first through first + count - 1.
    for (DWORD k = 0; k < count; ++k)
        mDeviceTextures.insert(first + k);
}

void TvnD3DXEffect::AddSamplerStateRange(DWORD first, DWORD count)
{
    for (DWORD k = 0; k < count; ++k)
    {
        mSamplerTextures.insert(first + k);
        for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_SRGBTEXTURE; ++type)
            mSamplerStates.insert({first + k, type});
    }
}

bool TvnD3DXEffect::IsConstantIgnored(const char* name) const
{
    if (name == nullptr)
        return false;
    // Exact, case-sensitive match. Empty entries from the split match only an empty name.
    for (const std::string& skip : mSkipList)
        if (skip == name)
            return true;
    return false;
}

// Whenever a state manager is set, it takes every routed call in place of the device.
#define TVN_ROUTE(call) return mStateManager != nullptr ? mStateManager->call : mDevice->call

HRESULT TvnD3DXEffect::FXSetRenderState(D3DRENDERSTATETYPE type, DWORD value) { TVN_ROUTE(SetRenderState(type, value)); }
HRESULT TvnD3DXEffect::FXSetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    TVN_ROUTE(SetTextureStageState(stage, type, value));
}
HRESULT TvnD3DXEffect::FXSetSamplerState(DWORD stage, D3DSAMPLERSTATETYPE type, DWORD value)
{
    TVN_ROUTE(SetSamplerState(stage, type, value));
}
HRESULT TvnD3DXEffect::FXSetTexture(DWORD stage, IDirect3DBaseTexture9* texture) { TVN_ROUTE(SetTexture(stage, texture)); }
HRESULT TvnD3DXEffect::FXSetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    TVN_ROUTE(SetTransform(type, matrix));
}
HRESULT TvnD3DXEffect::FXSetMaterial(const D3DMATERIAL9* material) { TVN_ROUTE(SetMaterial(material)); }
HRESULT TvnD3DXEffect::FXLightEnable(DWORD index, BOOL enable) { TVN_ROUTE(LightEnable(index, enable)); }
HRESULT TvnD3DXEffect::FXSetNPatchMode(float segments) { TVN_ROUTE(SetNPatchMode(segments)); }
HRESULT TvnD3DXEffect::FXSetVertexShader(IDirect3DVertexShader9* shader) { TVN_ROUTE(SetVertexShader(shader)); }
HRESULT TvnD3DXEffect::FXSetPixelShader(IDirect3DPixelShader9* shader) { TVN_ROUTE(SetPixelShader(shader)); }
HRESULT TvnD3DXEffect::FXSetVertexShaderConstantF(UINT first, const float* data, UINT count)
{
    TVN_ROUTE(SetVertexShaderConstantF(first, data, count));
}
HRESULT TvnD3DXEffect::FXSetVertexShaderConstantB(UINT first, const BOOL* data, UINT count)
{
    TVN_ROUTE(SetVertexShaderConstantB(first, data, count));
}
HRESULT TvnD3DXEffect::FXSetPixelShaderConstantF(UINT first, const float* data, UINT count)
{
    TVN_ROUTE(SetPixelShaderConstantF(first, data, count));
}
HRESULT TvnD3DXEffect::FXSetPixelShaderConstantB(UINT first, const BOOL* data, UINT count)
{
    TVN_ROUTE(SetPixelShaderConstantB(first, data, count));
}

#undef TVN_ROUTE

// ---- ID3DXEffect ----

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // An ID3DXBaseEffect request also gets the ID3DXEffect pointer, which ID3DXBaseEffect is a
    // base of.
    if (riid != IID_ID3DXEffect && riid != IID_ID3DXBaseEffect && riid != IID_IUnknown)
        return E_NOINTERFACE;
    *out = static_cast<ID3DXEffect*>(this);
    ExternalAddRef();
    return S_OK;
}

// While a parameter block records, setters go to the block: only SetBool and SetTexture record anything.
#define TVN_SETTER(name, params, args, record)                                                                    \
    HRESULT STDMETHODCALLTYPE TvnD3DXEffect::name params                                                          \
    {                                                                                                             \
        if (mRecordingBlock != nullptr)                                                                           \
            return mRecordingBlock->record;                                                                       \
        return TvnD3DXBaseEffect::name args;                                                                      \
    }

// Each line defines one override. The first lists are its parameters and arguments, forwarded
// unchanged to TvnD3DXBaseEffect when no block is recording, and the last is the block call made
// while one records.
TVN_SETTER(SetValue, (D3DXHANDLE h, const void* data, UINT bytes), (h, data, bytes), PBSetOther())
TVN_SETTER(SetBool, (D3DXHANDLE h, BOOL value), (h, value), PBSetBool(h, value))
TVN_SETTER(SetBoolArray, (D3DXHANDLE h, const BOOL* values, UINT count), (h, values, count), PBSetOther())
TVN_SETTER(SetInt, (D3DXHANDLE h, INT value), (h, value), PBSetOther())
TVN_SETTER(SetIntArray, (D3DXHANDLE h, const INT* values, UINT count), (h, values, count), PBSetOther())
TVN_SETTER(SetFloat, (D3DXHANDLE h, float value), (h, value), PBSetOther())
TVN_SETTER(SetFloatArray, (D3DXHANDLE h, const float* values, UINT count), (h, values, count), PBSetOther())
TVN_SETTER(SetVector, (D3DXHANDLE h, const D3DXVECTOR4* v), (h, v), PBSetOther())
TVN_SETTER(SetVectorArray, (D3DXHANDLE h, const D3DXVECTOR4* v, UINT count), (h, v, count), PBSetOther())
TVN_SETTER(SetMatrix, (D3DXHANDLE h, const D3DXMATRIX* m), (h, m), PBSetOther())
TVN_SETTER(SetMatrixArray, (D3DXHANDLE h, const D3DXMATRIX* m, UINT count), (h, m, count), PBSetOther())
TVN_SETTER(SetMatrixPointerArray, (D3DXHANDLE h, const D3DXMATRIX** m, UINT count), (h, m, count), PBSetOther())
TVN_SETTER(SetMatrixTranspose, (D3DXHANDLE h, const D3DXMATRIX* m), (h, m), PBSetOther())
TVN_SETTER(SetMatrixTransposeArray, (D3DXHANDLE h, const D3DXMATRIX* m, UINT count), (h, m, count), PBSetOther())
TVN_SETTER(SetMatrixTransposePointerArray, (D3DXHANDLE h, const D3DXMATRIX** m, UINT count), (h, m, count),
           PBSetOther())
TVN_SETTER(SetString, (D3DXHANDLE h, LPCSTR text), (h, text), PBSetOther())
TVN_SETTER(SetTexture, (D3DXHANDLE h, IDirect3DBaseTexture9* texture), (h, texture), PBSetTexture(h, texture))

#undef TVN_SETTER

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::SetArrayRange(D3DXHANDLE h, UINT start, UINT end)
{
    // Array ranges cannot be recorded into a parameter block, so the call is refused while one
    // records.
    if (mRecordingBlock != nullptr)
        return D3DERR_INVALIDCALL;
    return TvnD3DXBaseEffect::SetArrayRange(h, start, end);
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::GetPool(ID3DXEffectPool** out)
{
    // Fails when the effect has no pool. Otherwise the caller receives an external reference.
    if (out == nullptr || mPool == nullptr)
        return D3DERR_INVALIDCALL;
    mPool->AddRef();
    *out = mPool;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::SetTechnique(D3DXHANDLE technique)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(technique);
    if (object == nullptr)
        return D3DERR_INVALIDCALL;
    // The technique becomes current only when validation does not fail. The validation result,
    // which may be a success code other than S_OK, is returned either way.
    const HRESULT result = object->ValidateTechnique();
    if (!FAILED(result))
        mCurrentTechnique = object->AsTechnique();
    return result;
}

D3DXHANDLE STDMETHODCALLTYPE TvnD3DXEffect::GetCurrentTechnique()
{
    return mCurrentTechnique != nullptr ? mCurrentTechnique->AsHandle() : nullptr;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::ValidateTechnique(D3DXHANDLE technique)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(technique);
    return object != nullptr ? object->ValidateTechnique() : D3DERR_INVALIDCALL;
}

BOOL STDMETHODCALLTYPE TvnD3DXEffect::IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(technique);
    TvnD3DXTECHNIQUE* resolved = object != nullptr ? object->AsTechnique() : nullptr;
    // FALSE when the technique handle does not resolve to a technique. The parameter handle is
    // resolved the same way and may be null.
    return resolved != nullptr ? resolved->IsParameterUsed(TvnGetRealHandle(parameter)) : FALSE;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::Begin(UINT* passes, DWORD flags)
{
    // Only one Begin at a time, and it needs a current technique.
    if (mActiveTechnique != nullptr || mCurrentTechnique == nullptr)
        return D3DERR_INVALIDCALL;
    mActiveTechnique = mCurrentTechnique;
    if (passes != nullptr)
        *passes = mActiveTechnique->GetPassCount();
    // The flags are kept so End applies only the blocks that Begin captured.
    mSaveRender = (flags & D3DXFX_DONOTSAVESTATE) == 0;
    mSaveShader = (flags & D3DXFX_DONOTSAVESHADERSTATE) == 0;
    mSaveSampler = (flags & D3DXFX_DONOTSAVESAMPLERSTATE) == 0;
    if (mSaveRender && mRenderBlock != nullptr)
        mRenderBlock->Capture();
    if (mSaveShader && mShaderBlock != nullptr)
        mShaderBlock->Capture();
    if (mSaveSampler && mSamplerBlock != nullptr)
        mSamplerBlock->Capture();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::BeginPass(UINT pass)
{
    return mActiveTechnique != nullptr ? mActiveTechnique->BeginPass(pass) : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::CommitChanges()
{
    return mActiveTechnique != nullptr ? mActiveTechnique->CommitChanges() : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::EndPass()
{
    return mActiveTechnique != nullptr ? mActiveTechnique->EndPass() : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::End()
{
    // Restores the device values captured in Begin, for each block that its flag selected.
    if (mSaveRender && mRenderBlock != nullptr)
        mRenderBlock->Apply();
    if (mSaveShader && mShaderBlock != nullptr)
        mShaderBlock->Apply();
    if (mSaveSampler && mSamplerBlock != nullptr)
        mSamplerBlock->Apply();
    // Fails without an active technique or while a pass is still open.
    if (mActiveTechnique == nullptr || mActiveTechnique->GetCurrentPass() != nullptr)
        return D3DERR_INVALIDCALL;
    mActiveTechnique = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::SetStateManager(ID3DXEffectStateManager* manager)
{
    // The new manager gains its reference before the old one is released, so setting the same
    // manager again keeps it alive.
    if (manager != nullptr)
        manager->AddRef();
    if (mStateManager != nullptr)
        mStateManager->Release();
    mStateManager = manager;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::GetStateManager(ID3DXEffectStateManager** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = mStateManager;
    return S_OK;
}

// A block begun while another records replaces it; the earlier one stays owned by the effect.
HRESULT STDMETHODCALLTYPE TvnD3DXEffect::BeginParameterBlock()
{
    // The effect owns the block through mBlocks until DeleteParameterBlock or the destructor
    // deletes it.
    auto* block = new TvnD3DXPARAMETERBLOCK(this);
    mBlocks.insert(block);
    mRecordingBlock = block;
    return S_OK;
}

D3DXHANDLE STDMETHODCALLTYPE TvnD3DXEffect::EndParameterBlock()
{
    // Null when no block is recording. Either way, recording stops.
    D3DXHANDLE handle = mRecordingBlock != nullptr ? mRecordingBlock->AsHandle() : nullptr;
    mRecordingBlock = nullptr;
    return handle;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::ApplyParameterBlock(D3DXHANDLE block)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(block);
    TvnD3DXPARAMETERBLOCK* resolved = object != nullptr ? object->AsParamBlock() : nullptr;
    return resolved != nullptr ? resolved->Apply() : D3DERR_INVALIDCALL;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::DeleteParameterBlock(D3DXHANDLE block)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(block);
    TvnD3DXPARAMETERBLOCK* resolved = object != nullptr ? object->AsParamBlock() : nullptr;
    // Only this effect's blocks are deleted here.
    if (resolved == nullptr || mBlocks.erase(resolved) == 0)
        return D3DERR_INVALIDCALL;
    // Deleting the recording block also stops the recording.
    if (mRecordingBlock == resolved)
        mRecordingBlock = nullptr;
    delete resolved;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::CloneEffect(IDirect3DDevice9*, ID3DXEffect** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    ExternalAddRef();
    *out = static_cast<ID3DXEffect*>(this);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TvnD3DXEffect::SetRawValue(D3DXHANDLE parameter, LPCVOID data, UINT offset, UINT bytes)
{
    TvnD3DXHANDLE* object = TvnGetRealHandle(parameter);
    TvnD3DXPARAMETER* resolved = object != nullptr ? object->AsParam() : nullptr;
    D3DXPARAMETER_DESC desc{};
    // Only whole-value writes pass: offset 0 and exactly desc.Bytes bytes, such as 16 for a
    // parameter of 16 bytes.
    if (resolved == nullptr || offset != 0 || resolved->GetParameterDesc(&desc) != S_OK || bytes != desc.Bytes)
        return D3DERR_INVALIDCALL;
    return resolved->SetValue(data, bytes);
}

// ---- Creation ----

extern "C" HRESULT WINAPI Transvane_D3DXCreateEffect_9(IDirect3DDevice9* device, LPCVOID data, UINT length,
                                                       const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                                                       ID3DXEffectPool* pool, ID3DXEffect** effect,
                                                       LPD3DXBUFFER* errors)
{
    if (effect == nullptr)
        return S_OK;
    auto* object = new TvnD3DXEffect(device, data, length, defines, pool, flags);
    // The creation reference is taken before _Create, so a failure can release it and destroy the
    // object. On success, that reference passes to the caller.
    object->ExternalAddRef();
    // No skip list is given here, so every constant is used.
    const HRESULT result = object->_Create(data, length, defines, include, nullptr, errors);
    if (FAILED(result))
    {
        object->ExternalRelease();
        return result;
    }
    *effect = static_cast<ID3DXEffect*>(object);
    return S_OK;
}
