#pragma once

// The renderer's one entry point for textures: names become ids once, and every draw asks for the texture of
// an id, which may come from a file, an atlas page, a background read, a custom texture or the error texture.

#include "crBox.h"
#include "crPoint.h"

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace YOK
{
class CCriticalSection;
}

namespace QV
{

class CTextureLowLevel;
class CAtlasManager;
class CDynamicTextureManager;
class Material;

class TextureManager
{
  public:
    enum Mode
    {
        ModeLoad = 0,
        ModeStream = 1,
        ModeAsync = 2,
        ModeAsyncOnRequest = 4,
    };

    static constexpr const char* ErrorTextureName = "Common/ui/system/error.dds";

    explicit TextureManager(bool dtm);
    virtual ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    void SetDevice(IDirect3DDevice9* device);
    void LateInit();

    uint32_t GetTextureID(const char* name, Mode mode);
    uint32_t SafeGetTextureID(const char* name, Mode mode);
    uint32_t CheckID(const char* name);
    IDirect3DBaseTexture9* GetTexturePtr(uint32_t id);
    IDirect3DBaseTexture9* GetTexturePtrUnsafe(uint32_t id);
    const float* GetRemapping(uint32_t id);
    YOK::Point GetTextureSize(uint32_t id);
    D3DFORMAT GetTextureFormat(uint32_t id);
    const char* GetTextureName(uint32_t id);
    const char* GetTextureRealName(uint32_t id);
    void Uncache(uint32_t id);
    void UncacheSafe(uint32_t& id);
    void UnloadTexture(const char* name);
    void Free();

    void BeginScene();
    void EndScene();
    // Forwarded to the streamer only with streaming on and for streamed ids.
    void UseTexture(uint32_t id, float priority);
    // The material's textures at the priority scaled by the material's weight and each kind's factor.
    void UseMaterial(const Material* material, float priority);
    void SetDtmEnable(bool on);
    bool IsDtmEnabled() const { return dtmEnabled; }
    int GetDTMFallbackSize() const;
    void SetDebugTextures(bool on);
    void DbgDrawSlots(const YOK::Box& box, unsigned long size);
    // Rebuilds the streaming slots when forced or when a streaming setting changed.
    void Reset(bool force);
    CDynamicTextureManager* GetDtm() const { return m_dtm; }

    void ReloadAtlasIndex();
    void LoadAtlases();

    // Custom textures.
    uint32_t CreateCustomTexture();
    uint32_t CreateCustomTexture(const char* name);
    const char* LoadCustomTexture(uint32_t id, const char* name);
    const char* LoadCustomTextureAsync(uint32_t id, const char* name, bool poll);
    int LoadCustomAsyncOpStatus(uint32_t id);
    bool IsCustomTextureLoaded(uint32_t id);
    bool IsCustomTextureLoading(uint32_t id);

    void Process();

    // Synthesised textures ":synth_%d": requests from any thread, carried out by ProcessSynthOps on the render
    // thread at the start of the next frame.
    uint32_t CreateSynthTexture(unsigned width, unsigned height, D3DFORMAT format, bool mipmapped);
    void BlendSynthTexture(uint32_t id, const std::vector<int>& images, int quality);
    void DestroySynthTexture(uint32_t id);
    void ProcessSynthOps();

    CTextureLowLevel* GetLowLevel() const { return m_lowLevel; }
    CAtlasManager* GetAtlases() const { return m_atlases; }
    CAtlasManager* GetFallbackAtlases() const { return m_fallbackAtlases; }
    uint32_t GetErrorTextureId() const { return m_errorId; }

    bool dtmEnabled = false;

  private:
    IDirect3DBaseTexture9* ErrorTexture();
    bool IsCustomId(uint32_t id);

    CTextureLowLevel* m_lowLevel = nullptr;
    CAtlasManager* m_atlases = nullptr;
    CAtlasManager* m_fallbackAtlases = nullptr;
    CDynamicTextureManager* m_dtm = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    uint32_t m_errorId = ~0u;
    std::vector<uint32_t> m_customLoads;
    std::vector<uint32_t> m_customAsyncLoads;
    std::vector<uint32_t> m_uncacheQueue;
    std::vector<uint32_t> m_asyncTracked;
};

extern TextureManager* g_pTextureManager;

// The manager lock "TextureManager" (re-entrant).
YOK::CCriticalSection& TexMgrCS();

void InitTextureManager(bool dtm);
void DestroyTextureManager();

D3DFORMAT D3DFormatFromStr(const char* name);
const char* StrFromD3DFormat(D3DFORMAT format);

} // namespace QV
