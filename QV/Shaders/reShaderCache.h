#pragma once

// The renderer's shader cache: a request (effect file name and definition) to one loaded shader, each variant
// loaded once; from the map, from a shared identical binary, from the shader pack, or compiled on the spot,
// with the error shader in place of a variant that cannot be made.

#include "blkBlock.h"
#include "crRefCounted.h"
#include "dtMD5.h"
#include "FileSystems/fsFileSystem.h"
#include "reShader.h"
#include "reShaderIndex.h"
#include "reShaderKey.h"

#include <atomic>
#include <memory>
#include <vector>
#include <mutex>
#include <string>
#include <unordered_map>

namespace YOK
{
class IProgressiveLoad;
}

namespace QV
{

class IShaderCache
{
  public:
    virtual ~IShaderCache() = default;
    virtual YOK::RCPtr<Shader> GetShader(YOK::StrID name) = 0;
    // Null when not loaded and load is false, or when loading fails. Any thread may ask with load false;
    // only the render thread loads.
    virtual YOK::RCPtr<Shader> GetShader(YOK::StrID name, const TShaderDef& def, bool load) = 0;
    virtual bool UpdateHwProfile() = 0;
    virtual YOK::StrID GetErrorShaderName() const = 0;
    virtual void SetErrorShaderName(YOK::StrID name) = 0;
    virtual const char* CalcShaderCacheVersionHash() = 0;
    virtual void InvalidateShaders() = 0;
    virtual void ReloadAllShaders() = 0;
    virtual void LateInit() = 0;
    virtual bool PreloadQuant() = 0;
    // Loads every variant of the shader lists once per profile of the INI file; null or an error text.
    virtual const char* PrecompileShaders(const char*) { return nullptr; }
    // A step-by-step loader over the variants met so far, owned by the caller; null when the cache has none.
    virtual YOK::IProgressiveLoad* GetProgressivePrecache() { return nullptr; }
};

IShaderCache* CreateShaderCache();
// The render engine's cache, which the drawing modules ask for their shaders; null until it registers it.
void SetEngineShaderCache(IShaderCache* cache);
IShaderCache* GetEngineShaderCache();

class ShaderCache : public IShaderCache
{
  public:
    // Path of the missing-shader list, appended to.
    static constexpr const char* MissingListPath = "AppData/VodirNeedsTheseShaders.txt";
    // The pre-built generic error effect's hint.
    static constexpr const char* ErrorEffectHint = "shaders-qv-ErrorShader.fx+11+4000000+20000+0+";

    ShaderCache();
    ~ShaderCache() override;

    YOK::RCPtr<Shader> GetShader(YOK::StrID name) override { return GetShader(name, TShaderDef(), true); }
    YOK::RCPtr<Shader> GetShader(YOK::StrID name, const TShaderDef& def, bool load) override;
    bool UpdateHwProfile() override { return SetHwProfile(0); }
    YOK::StrID GetErrorShaderName() const override;
    void SetErrorShaderName(YOK::StrID name) override;
    const char* CalcShaderCacheVersionHash() override;
    void InvalidateShaders() override;
    void ReloadAllShaders() override;
    void LateInit() override {}
    bool PreloadQuant() override { return false; }
    const char* PrecompileShaders(const char* ini) override;
    YOK::IProgressiveLoad* GetProgressivePrecache() override;
    // The keys of the source-hash map as they are now.
    std::vector<TShaderKey> GetSourceHashKeys() const;

    // Sets the hardware word of every key (0: computed from the device and the settings); true when the profile
    // or the soft-shadow setting changed.
    bool SetHwProfile(int profile);
    int GetHwProfile() const { return m_profile; }
    // The key as the cache stores it: hardware bits from the profile, settings applied.
    TShaderKey AdjustKey(YOK::StrID name, const TShaderDef& def) const;
    // The effect-name hint of a compile; false when it does not fit in size.
    static bool FormatCompileHint(const TShaderKey& key, char* hint, size_t size);
    static const std::string& GetPackName();
    // Opens the pack named by the pack name (creating it when missing) and loads its index.
    const char* OpenPackFs();
    const char* ClosePackFs();
    size_t GetCachedCount() const;
    size_t GetIndexSize() const;
    uint64_t GetInsertCount() const { return m_inserted; }

  protected:
    friend class ShaderCachePL;
    bool ReallyLoad(const TShaderKey& key);
    bool LoadObject(const TShaderKey& key, YOK::RCPtr<Shader>& shader, bool reload);
    virtual bool LoadObjectUnsafe(const TShaderKey& key, YOK::RCPtr<Shader>& shader);

  private:
    YOK::RCPtr<Shader> Find(const TShaderKey& key) const;
    bool Insert(const TShaderKey& key, const YOK::RCPtr<Shader>& shader);
    bool SourceHash(const TShaderKey& key, std::string& hash);
    bool CompileVariant(const TShaderKey& key, const std::string& sourceHash, YOK::RCPtr<Shader>& shader, int id);
    std::unique_ptr<char[]> LoadCfx(const char* name, unsigned long& size);
    void AppendMissing(const TShaderKey& key);

    mutable std::mutex m_lock; // around every map: other threads look shaders up while the render thread loads
    std::unordered_map<TShaderKey, YOK::RCPtr<Shader>, TShaderKeyHash> m_shaders;
    uint64_t m_inserted = 0;
    YOK::RCPtr<YOK::IFileSystem> m_pack;
    YOK::RCPtr<YOK::IBlock> m_packBlock;
    std::unique_ptr<YOK::IHash> m_hash;
    std::unordered_map<TShaderKey, std::string, TShaderKeyHash> m_sourceHashes;
    ShaderIndex m_index;
    std::unordered_map<std::string, YOK::RCPtr<Shader>> m_shared;
    // Read by lookups on any thread, written on the render thread.
    std::atomic<int> m_profile{0};
    bool m_profileSet = false;
    std::atomic<bool> m_softShadows{false};
};

} // namespace QV
