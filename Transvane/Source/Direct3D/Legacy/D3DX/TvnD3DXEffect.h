/*
 * Declares the effect pool and the effect object behind ID3DXEffect. The pool keeps two sets: the
 * shared parameters it indexes and a set of handles. The effect forwards its look-ups and value
 * getters to TvnD3DXBaseEffect, and has its own bodies for setters, technique and pass control,
 * parameter blocks and cloning. During the parse it charges two running budgets and records what
 * the passes touch in ordered sets. Other library code reads those sets back by const reference.
 */
#pragma once

// An effect over a compiled effect binary on a device: the parse into parameters, techniques, passes and
// states, the handle set, the routing of state calls to the state manager or the device, and what the
// passes touch. The effect pool shares parameters flagged D3DX_PARAMETER_SHARED between effects.

#include "TvnD3DXBaseEffect.h"

#include <set>
#include <utility>

// The pool indexes the shared parameters of its effects; it owns none. A shared parameter belongs to the effect
// that made it, and every later effect that takes it from the pool holds that effect alive, so a shared
// parameter lives until the last effect using it is released. Effects hold the pool while they live.
class TvnD3DXEffectPool : public ID3DXEffectPool, public CBrixIUnknownST
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // Both COM counting calls go to the external count from CBrixIUnknownST, so the pool lives
    // until that count falls to zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }

    // The registered shared parameter with this name, or null.
    TvnD3DXPARAMETER* FindShared(const char* name) const;
    // Because mShared is a set, registering a parameter that is already present changes nothing.
    void Register(TvnD3DXPARAMETER* parameter) { mShared.insert(parameter); }
    // Forgets a parameter about to be deleted: no look-up finds it afterwards.
    void Forget(TvnD3DXPARAMETER* parameter);
    // The reference stays valid while the pool lives, and later AddToSet calls show up through it.
    const std::set<TvnD3DXHANDLE*>& GetSet() const { return mSet; }
    void AddToSet(TvnD3DXHANDLE* handle) { mSet.insert(handle); }
    // True only when both sets are empty. A pool that still holds one handle but no shared
    // parameter is not empty.
    bool IsEmpty() const { return mShared.empty() && mSet.empty(); }

  private:
    // Ordered by pointer value, so iteration follows addresses, not the order of Register calls.
    std::set<TvnD3DXPARAMETER*> mShared;
    std::set<TvnD3DXHANDLE*> mSet;
};

// The effect holds parameter blocks only by pointer, so this declaration is enough here.
class TvnD3DXPARAMETERBLOCK;

// The look-ups, descriptions and value getters below all forward to TvnD3DXBaseEffect. AddRef and
// Release use the external count that comes in through that base, since ID3DXEffect is only the
// COM interface.
class TvnD3DXEffect : public TvnD3DXBaseEffect, public ID3DXEffect
{
  public:
    static constexpr uint32_t kVersionTag = 0xFEFF0901;

    // The include handler, the constant skip list and the error buffer are not taken here; _Create
    // takes them.
    TvnD3DXEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                  ID3DXEffectPool* pool, DWORD flags);
    ~TvnD3DXEffect() override;

    // Takes the binary copy, or the prebuilt ".Tvn9" binary in its place, parses it and records the state
    // blocks. S_OK; D3DERR_INVALIDCALL for data that is not an effect binary; D3DXERR_INVALIDDATA for a binary
    // whose offsets or counts point outside it.
    HRESULT _Create(const void* data, UINT length, const D3DXMACRO* defines, ID3DXInclude* include,
                    const char* skipConstants, ID3DXBuffer** errors);

    // ---- ID3DXEffect ----
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // The count here is the same external count that TvnD3DXBaseEffect callers see.
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }

    // Each getter in this run passes its arguments unchanged to TvnD3DXBaseEffect, which resolves
    // the handle.
    HRESULT STDMETHODCALLTYPE GetDesc(D3DXEFFECT_DESC* desc) override { return TvnD3DXBaseEffect::GetDesc(desc); }
    HRESULT STDMETHODCALLTYPE GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc) override { return TvnD3DXBaseEffect::GetParameterDesc(h, desc); }
    HRESULT STDMETHODCALLTYPE GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* desc) override { return TvnD3DXBaseEffect::GetTechniqueDesc(h, desc); }
    HRESULT STDMETHODCALLTYPE GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* desc) override { return TvnD3DXBaseEffect::GetPassDesc(h, desc); }
    HRESULT STDMETHODCALLTYPE GetFunctionDesc(D3DXHANDLE a0, D3DXFUNCTION_DESC* a1) override { return TvnD3DXBaseEffect::GetFunctionDesc(a0, a1); }
    D3DXHANDLE STDMETHODCALLTYPE GetParameter(D3DXHANDLE parent, UINT index) override { return TvnD3DXBaseEffect::GetParameter(parent, index); }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override { return TvnD3DXBaseEffect::GetParameterByName(parent, name); }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override { return TvnD3DXBaseEffect::GetParameterBySemantic(parent, semantic); }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterElement(D3DXHANDLE h, UINT index) override { return TvnD3DXBaseEffect::GetParameterElement(h, index); }
    D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT index) override { return TvnD3DXBaseEffect::GetTechnique(index); }
    D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override { return TvnD3DXBaseEffect::GetTechniqueByName(name); }
    D3DXHANDLE STDMETHODCALLTYPE GetPass(D3DXHANDLE h, UINT index) override { return TvnD3DXBaseEffect::GetPass(h, index); }
    D3DXHANDLE STDMETHODCALLTYPE GetPassByName(D3DXHANDLE h, LPCSTR name) override { return TvnD3DXBaseEffect::GetPassByName(h, name); }
    D3DXHANDLE STDMETHODCALLTYPE GetFunction(UINT a0) override { return TvnD3DXBaseEffect::GetFunction(a0); }
    D3DXHANDLE STDMETHODCALLTYPE GetFunctionByName(LPCSTR name) override { return TvnD3DXBaseEffect::GetFunctionByName(name); }
    D3DXHANDLE STDMETHODCALLTYPE GetAnnotation(D3DXHANDLE h, UINT index) override { return TvnD3DXBaseEffect::GetAnnotation(h, index); }
    D3DXHANDLE STDMETHODCALLTYPE GetAnnotationByName(D3DXHANDLE h, LPCSTR name) override { return TvnD3DXBaseEffect::GetAnnotationByName(h, name); }
    HRESULT STDMETHODCALLTYPE GetValue(D3DXHANDLE h, void* data, UINT bytes) override { return TvnD3DXBaseEffect::GetValue(h, data, bytes); }
    HRESULT STDMETHODCALLTYPE GetBool(D3DXHANDLE h, BOOL* out) override { return TvnD3DXBaseEffect::GetBool(h, out); }
    HRESULT STDMETHODCALLTYPE GetBoolArray(D3DXHANDLE h, BOOL* values, UINT count) override { return TvnD3DXBaseEffect::GetBoolArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE GetInt(D3DXHANDLE h, INT* out) override { return TvnD3DXBaseEffect::GetInt(h, out); }
    HRESULT STDMETHODCALLTYPE GetIntArray(D3DXHANDLE h, INT* values, UINT count) override { return TvnD3DXBaseEffect::GetIntArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE h, float* out) override { return TvnD3DXBaseEffect::GetFloat(h, out); }
    HRESULT STDMETHODCALLTYPE GetFloatArray(D3DXHANDLE h, float* values, UINT count) override { return TvnD3DXBaseEffect::GetFloatArray(h, values, count); }
    HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override { return TvnD3DXBaseEffect::GetVector(h, v); }
    HRESULT STDMETHODCALLTYPE GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* v, UINT count) override { return TvnD3DXBaseEffect::GetVectorArray(h, v, count); }
    HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override { return TvnD3DXBaseEffect::GetMatrix(h, m); }
    HRESULT STDMETHODCALLTYPE GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) override { return TvnD3DXBaseEffect::GetMatrixArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE GetMatrixPointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count) override { return TvnD3DXBaseEffect::GetMatrixPointerArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) override { return TvnD3DXBaseEffect::GetMatrixTranspose(h, m); }
    HRESULT STDMETHODCALLTYPE GetMatrixTransposeArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) override { return TvnD3DXBaseEffect::GetMatrixTransposeArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE GetMatrixTransposePointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count) override { return TvnD3DXBaseEffect::GetMatrixTransposePointerArray(h, m, count); }
    HRESULT STDMETHODCALLTYPE GetString(D3DXHANDLE h, LPCSTR* out) override { return TvnD3DXBaseEffect::GetString(h, out); }
    HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** out) override { return TvnD3DXBaseEffect::GetTexture(h, out); }
    HRESULT STDMETHODCALLTYPE GetPixelShader(D3DXHANDLE h, IDirect3DPixelShader9** out) override { return TvnD3DXBaseEffect::GetPixelShader(h, out); }
    HRESULT STDMETHODCALLTYPE GetVertexShader(D3DXHANDLE h, IDirect3DVertexShader9** out) override { return TvnD3DXBaseEffect::GetVertexShader(h, out); }
    // These setters have their own bodies in the effect, unlike the getters above. The compiler
    // class forwards the same setters straight to the base.
    HRESULT STDMETHODCALLTYPE SetValue(D3DXHANDLE h, const void* data, UINT bytes) override;
    HRESULT STDMETHODCALLTYPE SetBool(D3DXHANDLE h, BOOL value) override;
    HRESULT STDMETHODCALLTYPE SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetInt(D3DXHANDLE h, INT value) override;
    HRESULT STDMETHODCALLTYPE SetIntArray(D3DXHANDLE h, const INT* values, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE h, float value) override;
    HRESULT STDMETHODCALLTYPE SetFloatArray(D3DXHANDLE h, const float* values, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override;
    HRESULT STDMETHODCALLTYPE SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* v, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override;
    HRESULT STDMETHODCALLTYPE SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetString(D3DXHANDLE h, LPCSTR text) override;
    HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override;
    HRESULT STDMETHODCALLTYPE SetArrayRange(D3DXHANDLE a0, UINT a1, UINT a2) override;

    HRESULT STDMETHODCALLTYPE GetPool(ID3DXEffectPool** out) override;
    HRESULT STDMETHODCALLTYPE SetTechnique(D3DXHANDLE technique) override;
    D3DXHANDLE STDMETHODCALLTYPE GetCurrentTechnique() override;
    HRESULT STDMETHODCALLTYPE ValidateTechnique(D3DXHANDLE technique) override;
    // Returns S_OK and writes nothing through the out handle, so the caller's variable keeps what
    // it held.
    HRESULT STDMETHODCALLTYPE FindNextValidTechnique(D3DXHANDLE, D3DXHANDLE*) override { return S_OK; }
    BOOL STDMETHODCALLTYPE IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) override;
    // These follow the usual D3DX order: Begin, then BeginPass, CommitChanges and EndPass for each
    // pass, then End.
    HRESULT STDMETHODCALLTYPE Begin(UINT* passes, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE BeginPass(UINT pass) override;
    HRESULT STDMETHODCALLTYPE CommitChanges() override;
    HRESULT STDMETHODCALLTYPE EndPass() override;
    HRESULT STDMETHODCALLTYPE End() override;
    // All three return S_OK and do nothing. GetDevice leaves its out pointer untouched and adds no
    // reference.
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLostDevice() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnResetDevice() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStateManager(ID3DXEffectStateManager* manager) override;
    HRESULT STDMETHODCALLTYPE GetStateManager(ID3DXEffectStateManager** out) override;
    // While a block is recording, mRecordingBlock is non-null and IsRecording returns true. Blocks
    // are tracked in mBlocks.
    HRESULT STDMETHODCALLTYPE BeginParameterBlock() override;
    D3DXHANDLE STDMETHODCALLTYPE EndParameterBlock() override;
    HRESULT STDMETHODCALLTYPE ApplyParameterBlock(D3DXHANDLE block) override;
    HRESULT STDMETHODCALLTYPE DeleteParameterBlock(D3DXHANDLE block) override;
    HRESULT STDMETHODCALLTYPE CloneEffect(IDirect3DDevice9* device, ID3DXEffect** out) override;
    HRESULT STDMETHODCALLTYPE SetRawValue(D3DXHANDLE parameter, LPCVOID data, UINT offset, UINT bytes) override;

    // ---- Inside the library ----
    TvnD3DXHANDLE* TvnGetRealHandle(D3DXHANDLE handle) override;
    TvnD3DXTECHNIQUE* CurrentTechnique() const { return mCurrentTechnique; }
    TvnD3DXTECHNIQUE* ActiveTechnique() const { return mActiveTechnique; }
    // Hands back the stored pointer without adding a reference. It is null until SetStateManager
    // stores one, because mStateManager starts as nullptr.
    ID3DXEffectStateManager* StateManager() const { return mStateManager; }
    IDirect3DDevice9* Device() const { return mDevice; }
    TvnD3DXEffectPool* PoolObject() const { return mPool; }
    // Both versions stay 0 until set elsewhere in the effect, since the fields start at zero.
    DWORD GetVertexShaderVersion() const { return mVertexShaderVersion; }
    DWORD GetPixelShaderVersion() const { return mPixelShaderVersion; }
    DWORD GetCreationFlags() const { return mFlags; }
    // The effect's own top-level parameter of this name (no pool, no elements).
    TvnD3DXPARAMETER* FindParameterByName(const char* name);

    // The data and size of the first object-table entry with this id; false when there is none.
    bool GetObjectFromTable(uint32_t id, const uint8_t*& data, uint32_t& size) const;

    // Handle set.
    void RegisterHandle(TvnD3DXHANDLE* handle) { mHandles.insert(handle); }
    // Erasing a handle that was never registered does nothing. A handle registered twice is stored
    // once, so one unregister removes it.
    void UnregisterHandle(TvnD3DXHANDLE* handle) { mHandles.erase(handle); }
    // Counts objects made by the parse; false once the binary asks for more than its size can describe.
    bool ChargeObjects(uint64_t count);
    // Counts large working records made by the parse; false past 1 MB plus 64 bytes per byte of binary.
    bool ChargeBytes(uint64_t bytes);

    // State calls through the state manager, or the device when none is set.
    HRESULT FXSetRenderState(D3DRENDERSTATETYPE type, DWORD value);
    HRESULT FXSetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT FXSetSamplerState(DWORD stage, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT FXSetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT FXSetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    HRESULT FXSetMaterial(const D3DMATERIAL9* material);
    HRESULT FXLightEnable(DWORD index, BOOL enable);
    HRESULT FXSetNPatchMode(float segments);
    HRESULT FXSetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT FXSetPixelShader(IDirect3DPixelShader9* shader);
    // As with the device calls, count is in four-float registers for the F variants and in single
    // BOOLs for the B variants. The FX calls have no integer variant, although integer ranges are
    // recorded below.
    HRESULT FXSetVertexShaderConstantF(UINT first, const float* data, UINT count);
    HRESULT FXSetVertexShaderConstantB(UINT first, const BOOL* data, UINT count);
    HRESULT FXSetPixelShaderConstantF(UINT first, const float* data, UINT count);
    HRESULT FXSetPixelShaderConstantB(UINT first, const BOOL* data, UINT count);

    // What the passes touch, registered while the effect is created.
    void AddDeviceRenderState(D3DRENDERSTATETYPE type) { mRenderStates.insert(type); }
    void AddDeviceTexture(DWORD stage) { mDeviceTextures.insert(stage); }
    void AddDeviceTextureStateRange(DWORD first, DWORD count);
    // Pairs sort by stage and then by state type. For example, (1, 5) comes before (2, 0).
    void AddSamplerStageState(DWORD stage, DWORD type) { mSamplerStates.insert({stage, type}); }
    void AddSamplerTexture(DWORD stage) { mSamplerTextures.insert(stage); }
    void AddSamplerStateRange(DWORD first, DWORD count);
    void AddVertexShader() { mVertexShaderUsed = true; }
    void AddPixelShader() { mPixelShaderUsed = true; }
    // Constant ranges as (first register, count), per shader kind and register file.
    enum ConstantFile
    {
        kVertexF,
        kVertexI,
        kVertexB,
        kPixelF,
        kPixelI,
        kPixelB,
        kConstantFileCount
    };
    // Ranges are stored as given and never merged. (0, 4) and (2, 4) stay as two entries, while
    // adding (0, 4) twice keeps one.
    void AddShaderConstants(ConstantFile file, DWORD first, DWORD count) { mConstants[file].insert({first, count}); }
    void AddVertexShaderConstantF(DWORD first, DWORD count) { AddShaderConstants(kVertexF, first, count); }
    void AddVertexShaderConstantI(DWORD first, DWORD count) { AddShaderConstants(kVertexI, first, count); }
    void AddVertexShaderConstantB(DWORD first, DWORD count) { AddShaderConstants(kVertexB, first, count); }
    void AddPixelShaderConstantF(DWORD first, DWORD count) { AddShaderConstants(kPixelF, first, count); }
    void AddPixelShaderConstantI(DWORD first, DWORD count) { AddShaderConstants(kPixelI, first, count); }
    void AddPixelShaderConstantB(DWORD first, DWORD count) { AddShaderConstants(kPixelB, first, count); }
    bool IsConstantIgnored(const char* name) const;

    // Each getter returns a reference into the effect that stays valid as long as the effect does.
    const std::set<DWORD>& GetRenderStates() const { return mRenderStates; }
    const std::set<DWORD>& GetDeviceTextures() const { return mDeviceTextures; }
    const std::set<std::pair<DWORD, DWORD>>& GetSamplerStates() const { return mSamplerStates; }
    const std::set<DWORD>& GetSamplerTextures() const { return mSamplerTextures; }
    // file indexes mConstants directly, so it must be one of the six register files, never
    // kConstantFileCount.
    const std::set<std::pair<DWORD, DWORD>>& GetShaderConstants(ConstantFile file) const { return mConstants[file]; }
    bool IsVertexShaderUsed() const { return mVertexShaderUsed; }
    bool IsPixelShaderUsed() const { return mPixelShaderUsed; }

  private:
    bool Parse();
    // Word 0 of the binary copy.
    uint32_t Tag() const;
    // Replaces a binary copy that is not a compiled effect with the prebuilt one, or dumps the source.
    void TakePrebuiltBinary(const void* data, UINT length, const D3DXMACRO* defines, ID3DXInclude* include);
    void InitStateBlocks();
    // The test depends only on the pointer, so clearing mRecordingBlock is what ends recording.
    bool IsRecording() const { return mRecordingBlock != nullptr; }
    bool ParseRecords(uint32_t position);
    void DestroyObjects();

    IDirect3DDevice9* mDevice;
    ID3DXEffectStateManager* mStateManager = nullptr;
    TvnD3DXEffectPool* mPool;
    DWORD mFlags;
    DWORD mVertexShaderVersion = 0;
    DWORD mPixelShaderVersion = 0;
    std::vector<std::string> mSkipList;
    // Both start null. They are separate fields, so either can be set while the other stays null.
    TvnD3DXTECHNIQUE* mCurrentTechnique = nullptr;
    TvnD3DXTECHNIQUE* mActiveTechnique = nullptr;
    TvnD3DXPARAMETERBLOCK* mRecordingBlock = nullptr;
    std::set<TvnD3DXPARAMETERBLOCK*> mBlocks;
    // The flags start false and the three state blocks start null.
    bool mSaveRender = false;
    bool mSaveShader = false;
    bool mSaveSampler = false;
    IDirect3DStateBlock9* mRenderBlock = nullptr;
    IDirect3DStateBlock9* mShaderBlock = nullptr;
    IDirect3DStateBlock9* mSamplerBlock = nullptr;
    std::set<std::pair<DWORD, DWORD>> mConstants[kConstantFileCount];
    bool mVertexShaderUsed = false;
    bool mPixelShaderUsed = false;
    // The set holds pointers, so look-up and erase go by identity, not by handle contents.
    std::set<TvnD3DXHANDLE*> mHandles;
    // Effects whose shared parameters this one uses, each held once (internal reference).
    std::set<TvnD3DXEffect*> mSharingFrom;
    // Running totals for ChargeObjects and ChargeBytes. Both are zero until the parse charges
    // them.
    uint64_t mObjectBudget = 0;
    uint64_t mByteBudget = 0;
    std::set<DWORD> mRenderStates;
    std::set<DWORD> mDeviceTextures;
    std::set<std::pair<DWORD, DWORD>> mSamplerStates;
    std::set<DWORD> mSamplerTextures;
};
