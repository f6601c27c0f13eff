#pragma once

// An effect over a compiled effect binary on a device: the parse into parameters, techniques, passes and
// states, the handle set, the routing of state calls to the state manager or the device, and what the
// passes touch. The effect pool shares parameters flagged D3DX_PARAMETER_SHARED between effects.

#include "TvnD3DXBaseEffect.h"

#include <set>
#include <utility>

class TvnD3DXEffectPool : public ID3DXEffectPool, public CBrixIUnknownST
{
  public:
    ~TvnD3DXEffectPool() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }

    // The registered shared parameter with this name, or null.
    TvnD3DXPARAMETER* FindShared(const char* name) const;
    // The pool owns what it registers.
    void Register(TvnD3DXPARAMETER* parameter) { mShared.insert(parameter); }
    void Unregister(TvnD3DXPARAMETER* parameter) { mShared.erase(parameter); }
    const std::set<TvnD3DXHANDLE*>& GetSet() const { return mSet; }
    void AddToSet(TvnD3DXHANDLE* handle) { mSet.insert(handle); }

  private:
    std::set<TvnD3DXPARAMETER*> mShared;
    std::set<TvnD3DXHANDLE*> mSet;
};

class TvnD3DXEffect : public TvnD3DXBaseEffect
{
  public:
    static constexpr uint32_t kVersionTag = 0xFEFF0901;

    TvnD3DXEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                  ID3DXEffectPool* pool, DWORD flags);
    ~TvnD3DXEffect() override;

    // Parses the binary copy. S_OK; D3DERR_INVALIDCALL for data that is not an effect binary;
    // D3DXERR_INVALIDDATA for a binary whose offsets or counts point outside it.
    HRESULT _Create(const void* data, UINT length, const D3DXMACRO* defines, ID3DXInclude* include,
                    const char* skipConstants, ID3DXBuffer** errors);

    TvnD3DXHANDLE* TvnGetRealHandle(D3DXHANDLE handle) override;
    TvnD3DXTECHNIQUE* GetCurrentTechnique() const { return mCurrentTechnique; }
    HRESULT SetStateManager(ID3DXEffectStateManager* manager);
    ID3DXEffectStateManager* GetStateManager() const { return mStateManager; }
    IDirect3DDevice9* GetDevice() const { return mDevice; }
    TvnD3DXEffectPool* GetPool() const { return mPool; }
    DWORD GetVertexShaderVersion() const { return mVertexShaderVersion; }
    DWORD GetPixelShaderVersion() const { return mPixelShaderVersion; }
    DWORD GetCreationFlags() const { return mFlags; }
    // The effect's own top-level parameter of this name (no pool, no elements).
    TvnD3DXPARAMETER* FindParameterByName(const char* name);

    // The data and size of the first object-table entry with this id; false when there is none.
    bool GetObjectFromTable(uint32_t id, const uint8_t*& data, uint32_t& size) const;

    // Handle set.
    void RegisterHandle(TvnD3DXHANDLE* handle) { mHandles.insert(handle); }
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

    // What the passes touch, registered while the effect is created.
    void AddDeviceRenderState(D3DRENDERSTATETYPE type) { mRenderStates.insert(type); }
    void AddDeviceTexture(DWORD stage) { mDeviceTextures.insert(stage); }
    void AddDeviceTextureStateRange(DWORD first, DWORD count);
    void AddSamplerStageState(DWORD stage, DWORD type) { mSamplerStates.insert({stage, type}); }
    void AddSamplerTexture(DWORD stage) { mSamplerTextures.insert(stage); }
    void AddSamplerStateRange(DWORD first, DWORD count);
    bool IsConstantIgnored(const char* name) const;

    const std::set<DWORD>& GetRenderStates() const { return mRenderStates; }
    const std::set<DWORD>& GetDeviceTextures() const { return mDeviceTextures; }
    const std::set<std::pair<DWORD, DWORD>>& GetSamplerStates() const { return mSamplerStates; }
    const std::set<DWORD>& GetSamplerTextures() const { return mSamplerTextures; }

  private:
    bool Parse();
    bool ParseRecords(uint32_t position);
    void DestroyObjects();

    IDirect3DDevice9* mDevice;
    ID3DXEffectStateManager* mStateManager = nullptr;
    TvnD3DXEffectPool* mPool;
    DWORD mFlags;
    DWORD mVertexShaderVersion = 0;
    DWORD mPixelShaderVersion = 0;
    std::vector<std::string> mSkipList;
    TvnD3DXTECHNIQUE* mCurrentTechnique = nullptr;
    std::set<TvnD3DXHANDLE*> mHandles;
    std::vector<TvnD3DXPARAMETER*> mOwnedShared;
    uint64_t mObjectBudget = 0;
    uint64_t mByteBudget = 0;
    std::set<DWORD> mRenderStates;
    std::set<DWORD> mDeviceTextures;
    std::set<std::pair<DWORD, DWORD>> mSamplerStates;
    std::set<DWORD> mSamplerTextures;
};
