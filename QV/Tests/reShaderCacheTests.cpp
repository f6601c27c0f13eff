/*
 * Exercises the shader cache through a fixture that installs an in-memory file system, a recording
 * device and a fake shader manager, then makes a fresh cache per test. The fake manager hands out
 * pre-built effect binaries and records every name it is asked for. Most tests request shaders by
 * name and definition, then check how many compiles were asked, which variants are cached or
 * indexed, what reaches the missing list, and how the profile and render variables reshape keys.
 * Others write a pack file before the cache is built, load built-in effects through the plain
 * link, or race lookups against loads on a second thread.
 */
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsPackFS.h"
#include "Particles/parRenderOp.h"
#include "TvnFXTestSupport.h"
#include "YOKMemFS.h"
#include "dtMD5.h"
#include "fsPool.h"
#include "qvTerrainRenderer.h"
#include "qvTerrainWater.h"
#include "qvUILEffect.h"
#include "reShaderCache.h"
#include "reShaderVars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace reShaderCacheTests
{

namespace fx = TvnFXTestSupport;

// An effect binary of one technique "Main" with the named passes; optionally the int parameter that asks for
// shadow-map and depth-only companions, and a marker int so that variants differ in their bytes.
std::vector<uint8_t> EffectBinary(std::vector<const char*> passes, bool companions, int marker = 0)
{
    fx::Body b;
    std::vector<fx::Param> params;
    // The marker parameter is always present, so two binaries built with different markers never
    // compare equal.
    const uint32_t markType = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "Marker", 0, 1, 1);
    params.push_back({markType, b.Words({uint32_t(marker)})});
    if (companions)
    {
        // Added only when companions are wanted; its value is always 0, so only its presence
        // matters to the tests.
        const uint32_t type = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "UseSelfForShadowAndZPass", 0, 1, 1);
        params.push_back({type, b.Words({0})});
    }
    const uint32_t tech = b.String("Main");
    fx::Technique t{tech, {}};
    // Each pass gets its name as a body string and no states.
    for (const char* p : passes)
        t.passes.push_back({b.String(p), {}});
    return fx::Finish(b, params, {t});
}

// ASCII-only lowering with no locale, so the result does not depend on the machine's settings.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The shell's shader manager: pre-built effects by lower-case hint name; asks are counted.
class FakeManager : public QV::ShaderManagerLink
{
  public:
    // Every name is recorded before the lookup, so misses count as asks too.
    bool HasShader(const char* name, ID3DXBuffer*& buffer) override
    {
        asked.push_back(name);
        auto it = effects.find(name);
        if (it == effects.end())
            return false;
        ID3DXBuffer* fresh = nullptr;
        // Each hit hands out a new buffer holding a copy of the stored binary.
        Transvane_D3DXCreateBuffer_9(DWORD(it->second.size()), &fresh);
        std::memcpy(fresh->GetBufferPointer(), it->second.data(), it->second.size());
        // A buffer the caller passed in is released before being replaced.
        if (buffer != nullptr)
            buffer->Release();
        buffer = fresh;
        return true;
    }
    // Always declines, so the manager never supplies a substitute for a missing shader.
    bool HandleMissingShader(const char*, ID3DXBuffer*, ID3DXBuffer*&) override { return false; }

    // Keyed by the lower-cased compile hint. Serve fills it.
    std::map<std::string, std::vector<uint8_t>> effects;
    // Names in the order asked, duplicates kept, hits and misses alike.
    std::vector<std::string> asked;
};

class ShaderCacheTest : public ::testing::Test
{
  protected:
    // The file system, device and manager link are installed before the cache exists. The profile
    // is then set explicitly, so every test starts from the same hardware word.
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        YOK::FS::Init(fs);
        QV::Shader::SetDevice(nullptr, &device);
        QV::SetShaderManagerLink(&manager);
        cache = std::make_unique<QV::ShaderCache>();
        cache->SetHwProfile(0);
    }
    // The reverse of SetUp: the cache and its shaders go first, while the device and file system
    // they were made with are still installed.
    void TearDown() override
    {
        cache.reset();
        QV::SetShaderManagerLink(nullptr);
        QV::Shader::SetDevice(nullptr, nullptr);
        YOK::FS::Done();
    }

    // Serves the effect for the key the cache will compile.
    void Serve(const char* name, const QV::TShaderDef& def, const std::vector<uint8_t>& effect)
    {
        char hint[2048];
        // An ASSERT failure here returns only from Serve; the test goes on without the effect
        // served.
        ASSERT_TRUE(QV::ShaderCache::FormatCompileHint(cache->AdjustKey(YOK::StrID(name), def), hint, sizeof(hint)));
        manager.effects[Lower(hint)] = effect;
    }
    std::string FileText(const char* path)
    {
        YOK::RCPtr<YOK::IBlock> block;
        if (YOK::FS::Open(block, path, YOK::FS::OpenRead) != nullptr)
            return "<none>";
        std::string text(block->GetSize(), '\0');
        // Reads the whole block at once into a string presized to the block's size.
        block->Read(0, text.data(), uint32_t(text.size()));
        return text;
    }

    fx::RecordingDevice device;
    FakeManager manager;
    // Kept so tests can add files after FS::Init has taken the file system.
    YOK::RCPtr<YOKMemFS::MemFS> fs;
    std::unique_ptr<QV::ShaderCache> cache;
};

TEST_F(ShaderCacheTest, EachAdjustedKeyLoadsOnce)
{
    fs->AddFile("shaders/a.fx", "source a");
    QV::TShaderDef def;
    def.features = 0x1;
    Serve("shaders/a.fx", def, EffectBinary({"P0", "P1"}, false));

    // Differs from def only in the hardware word, which AdjustKey replaces, so both requests map
    // to one key.
    QV::TShaderDef other = def;
    other.hardware = 0x17; // replaced by the profile
    // With load false, a key that is not cached returns null and nothing is compiled.
    EXPECT_FALSE(cache->GetShader(YOK::StrID("shaders/a.fx"), def, false));
    YOK::RCPtr<QV::Shader> first = cache->GetShader(YOK::StrID("shaders/a.fx"), def, true);
    ASSERT_TRUE(first);
    YOK::RCPtr<QV::Shader> second = cache->GetShader(YOK::StrID("shaders/a.fx"), other, true);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(cache->GetShader(YOK::StrID("shaders/a.fx"), def, false).Get(), first.Get());
    // Three successful lookups but one ask: lookups after the first are served from the cache.
    EXPECT_EQ(manager.asked.size(), 1u);
    EXPECT_EQ(first->GetPassCount(), 2);
    EXPECT_EQ(first->GetDef().hardware, cache->GetHwProfile());
    EXPECT_STREQ(first->GetName(), "shaders/a.fx");
    EXPECT_EQ(cache->GetCachedCount(), 1u);
    // The compiled binary is indexed under the source hash.
    EXPECT_EQ(cache->GetIndexSize(), 1u);
    // A successful compile leaves the missing list unwritten.
    EXPECT_EQ(FileText(QV::ShaderCache::MissingListPath), "<none>");
}

TEST_F(ShaderCacheTest, CompanionsAreMadeOnceAndCarryNone)
{
    fs->AddFile("shaders/c.fx", "source c");
    QV::TShaderDef def;
    // 0x2 and the pass value appear only in the main definition; the companions below drop them.
    def.features = 0x1 | 0x2 | 0x10000;
    def.pass = 0x2;
    QV::TShaderDef shadow = def, zpass = def;
    // The companion keys the cache is expected to derive: pass cleared, 0x2 dropped, one
    // render-target feature added. Serving them lets the companions compile.
    shadow.pass = zpass.pass = 0;
    shadow.features = 0x1 | 0x10000 | QV::SD_FEATURE_RT_SHADOWMAP;
    zpass.features = 0x1 | 0x10000 | QV::SD_FEATURE_RT_ZBUFFER;
    // Markers 1, 2 and 3 keep the three binaries distinct.
    Serve("shaders/c.fx", def, EffectBinary({"P0"}, true, 1));
    Serve("shaders/c.fx", shadow, EffectBinary({"P0"}, true, 2));
    Serve("shaders/c.fx", zpass, EffectBinary({"P0"}, true, 3));

    YOK::RCPtr<QV::Shader> s = cache->GetShader(YOK::StrID("shaders/c.fx"), def, true);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->GetShadowmapShader());
    ASSERT_TRUE(s->GetZPassShader());
    EXPECT_EQ(s->GetShadowmapShader()->GetDef().features, shadow.features);
    EXPECT_EQ(s->GetZPassShader()->GetDef().features, zpass.features);
    // A companion gets no companions of its own, although its effect carries the same request
    // parameter.
    EXPECT_FALSE(s->GetShadowmapShader()->GetShadowmapShader());
    EXPECT_FALSE(s->GetZPassShader()->GetZPassShader());
    // Three entries and three asks: one for the main key and one per companion.
    EXPECT_EQ(cache->GetCachedCount(), 3u);
    EXPECT_EQ(manager.asked.size(), 3u);
    // A second request of the companion finds it in the map.
    EXPECT_EQ(cache->GetShader(YOK::StrID("shaders/c.fx"), shadow, true).Get(), s->GetShadowmapShader().Get());
    EXPECT_EQ(manager.asked.size(), 3u);
}

TEST_F(ShaderCacheTest, CompiledVariantsAreIndexed)
{
    fs->AddFile("shaders/s.fx", "source s");
    QV::TShaderDef a, b;
    a.features = 0x1;
    b.features = 0x2;
    Serve("shaders/s.fx", a, EffectBinary({"P0"}, false));
    Serve("shaders/s.fx", b, EffectBinary({"P0"}, false));
    // Different feature words give different keys, hence two separate shaders.
    YOK::RCPtr<QV::Shader> sa = cache->GetShader(YOK::StrID("shaders/s.fx"), a, true);
    YOK::RCPtr<QV::Shader> sb = cache->GetShader(YOK::StrID("shaders/s.fx"), b, true);
    ASSERT_TRUE(sa && sb);
    EXPECT_NE(sa.Get(), sb.Get());
    // Different source hashes, so both compile.
    EXPECT_EQ(manager.asked.size(), 2u);
    EXPECT_EQ(cache->GetIndexSize(), 2u);
}

TEST_F(ShaderCacheTest, FailedVariantFallsBackAndIsListedOnce)
{
    fs->AddFile("shaders/bad.fx", "source");
    QV::TShaderDef def;
    def.features = 0x4;
    // Only the error effect's hint is served, so the variant's own hint misses.
    manager.effects[Lower(QV::ShaderCache::ErrorEffectHint)] = EffectBinary({"ERR"}, false, 9);

    YOK::RCPtr<QV::Shader> s = cache->GetShader(YOK::StrID("shaders/bad.fx"), def, true);
    ASSERT_TRUE(s);
    // The fallback keeps the requested name, not the error effect's.
    EXPECT_STREQ(s->GetName(), "shaders/bad.fx");
    // Pass "ERR" at index 0 shows the shader holds the error binary.
    EXPECT_EQ(s->GetPassByName("ERR"), 0u);
    // A second request still yields a shader, and the list check below shows it wrote no second
    // line.
    EXPECT_TRUE(cache->GetShader(YOK::StrID("shaders/bad.fx"), def, true));
    char definition[256];
    // The listed line is "name|definition" of the adjusted definition. Only .def is used here, so
    // the "x" name does not matter.
    QV::ShaderDefToString(cache->AdjustKey(YOK::StrID("x"), def).def, definition, sizeof(definition), false);
    EXPECT_EQ(FileText(QV::ShaderCache::MissingListPath), std::string("shaders/bad.fx|") + definition + "\n");
    // The error effect's binary is not indexed.
    EXPECT_EQ(cache->GetIndexSize(), 0u);

    // Without an error effect nor an error shader the request fails.
    cache->SetErrorShaderName(YOK::StrID(""));
    manager.effects.clear();
    // A new feature word gives a key that is not already cached, so this request goes through
    // loading again.
    def.features = 0x8;
    EXPECT_FALSE(cache->GetShader(YOK::StrID("shaders/bad.fx"), def, true));
    cache->SetErrorShaderName(YOK::StrID("shaders/QV/ErrorShader.fx"));
}

TEST_F(ShaderCacheTest, NameChecks)
{
    // With no error shader, a refused name returns null rather than a fallback.
    cache->SetErrorShaderName(YOK::StrID(""));
    fs->AddFile("shaders/x.FX", "x");
    fs->AddFile("shaders/x.fxh", "x");
    fs->AddFile("shaders/x", "x");
    QV::TShaderDef def;
    Serve("shaders/x.FX", def, EffectBinary({"P0"}, false));
    Serve("shaders/x.fxh", def, EffectBinary({"P0"}, false));
    Serve("shaders/x", def, EffectBinary({"P0"}, false));
    // The extension is matched without regard to case.
    EXPECT_TRUE(cache->GetShader(YOK::StrID("shaders/x.FX"), def, true));
    // A .fxh header and a name with no extension are refused, as is a file that does not exist.
    EXPECT_FALSE(cache->GetShader(YOK::StrID("shaders/x.fxh"), def, true));
    EXPECT_FALSE(cache->GetShader(YOK::StrID("shaders/x"), def, true));
    EXPECT_FALSE(cache->GetShader(YOK::StrID("shaders/missing.fx"), def, true));
    // Only the accepted name reached the manager, so the refusals happen before any compile is
    // asked.
    EXPECT_EQ(manager.asked.size(), 1u);
    cache->SetErrorShaderName(YOK::StrID("shaders/QV/ErrorShader.fx"));
}

TEST_F(ShaderCacheTest, ProfileAndReload)
{
    // A fresh cache: the old profile 0 never counts as a change.
    QV::ShaderCache fresh;
    // A fresh cache's first update reports no change.
    EXPECT_FALSE(fresh.UpdateHwProfile());
    EXPECT_EQ(fresh.GetHwProfile() & 0x80, 0x80); // DEPTH_INTZ always
    // Setting the current profile reports no change; a different one reports a change.
    EXPECT_FALSE(fresh.SetHwProfile(fresh.GetHwProfile()));
    EXPECT_TRUE(fresh.SetHwProfile(0x11));

    fs->AddFile("shaders/r.fx", "r");
    QV::TShaderDef def;
    Serve("shaders/r.fx", def, EffectBinary({"P0"}, false));
    YOK::RCPtr<QV::Shader> s = cache->GetShader(YOK::StrID("shaders/r.fx"), def, true);
    ASSERT_TRUE(s);
    // The reload keeps the same Shader object and id, so pointers held before it stay valid.
    const unsigned id = s->GetId();
    // Invalidate and reload together count as one reload.
    cache->InvalidateShaders();
    cache->ReloadAllShaders();
    EXPECT_EQ(s->GetReloadCount(), 1);
    EXPECT_EQ(s->GetId(), id);
    EXPECT_EQ(cache->GetShader(YOK::StrID("shaders/r.fx"), def, false).Get(), s.Get());
}

TEST_F(ShaderCacheTest, KeysFollowTheSettings)
{
    QV::TShaderDef def;
    // The caller passes 0x18, 0x1 and soft shadows. In the plain key below, soft shadows is
    // dropped and 0x19 remains.
    def.features = 0x18 | 0x1 | QV::SD_FEATURE_SOFTSHADOWS;
    def.hardware = 0x17;
    def.geometry = 0x40;
    QV::TShaderKey plain = cache->AdjustKey(YOK::StrID("a.fx"), def);
    EXPECT_EQ(plain.def.hardware, cache->GetHwProfile());
    EXPECT_EQ(plain.def.features, 0x19u); // soft shadows from the profile's setting, not the caller's
    // The instancing method sits from bit 16 of geometry: 0x40 | 2 << 16 gives 0x20040.
    EXPECT_EQ(plain.def.geometry, 0x40u | 2u << 16); // the default instancing method 2
    {
        // The render engine's variables, read by name while they exist.
        ZEK::LuaBool gloss("qv.ForceGlossMapsOff", true);
        ZEK::LuaBool linear("qv.UseLinearColor", true);
        ZEK::LuaInt method("qv.InstancingMethod", 1);
        ZEK::LuaInt soft("qv.SoftShadows", 1);
        // With these variables set, 0x18|0x1|SOFTSHADOWS becomes 0x1|SOFTSHADOWS|LINEAR_COLOR.
        EXPECT_TRUE(cache->UpdateHwProfile()); // the soft-shadow setting changed
        const QV::TShaderKey set = cache->AdjustKey(YOK::StrID("a.fx"), def);
        EXPECT_EQ(set.def.features, 0x1u | QV::SD_FEATURE_SOFTSHADOWS | QV::SD_FEATURE_LINEAR_COLOR);
        // Method 1 gives 0x40 | 1 << 16, that is 0x10040.
        EXPECT_EQ(set.def.geometry, 0x40u | 1u << 16);
        QV::TShaderDef without = def;
        without.features = 0x1;
        // A caller word of only 0x1 gives the same key, so the bits that differ are decided by the
        // settings alone.
        EXPECT_TRUE(cache->AdjustKey(YOK::StrID("a.fx"), without) == set);
    }
    // Leaving the scope destroyed the variables, so the settings revert and the keys match the
    // plain one again.
    EXPECT_TRUE(cache->UpdateHwProfile());
    EXPECT_TRUE(cache->AdjustKey(YOK::StrID("a.fx"), def) == plain);
}

TEST(ShaderCacheHint, Format)
{
    QV::TShaderKey key(YOK::StrID("shaders/QV/x.fx"), QV::TShaderDef());
    key.def.hardware = 0x17;
    key.def.features = 0x1;
    key.def.defines = YOK::StrID("|MASKED_CM");
    char hint[2048];
    ASSERT_TRUE(QV::ShaderCache::FormatCompileHint(key, hint, sizeof(hint)));
    // Slashes become '-', fields are joined by '+', and each '|' of the defines becomes '+'. The
    // defines' leading bar therefore leaves an empty field: "0++MASKED_CM".
    EXPECT_STREQ(hint, "shaders-QV-x.fx+11+1+0+0++MASKED_CM");
    key.def.defines = YOK::StrID("|A B|c:d");
    ASSERT_TRUE(QV::ShaderCache::FormatCompileHint(key, hint, sizeof(hint)));
    // Within defines a space and a ':' both become '=': "|A B|c:d" gives "+A=B+c=d".
    EXPECT_STREQ(hint, "shaders-QV-x.fx+11+1+0+0++A=B+c=d");
    // A hint that does not fit is refused, not cut.
    EXPECT_FALSE(QV::ShaderCache::FormatCompileHint(key, hint, 20));
}

TEST_F(ShaderCacheTest, PackedVariantLoadsWithoutCompiling)
{
    fs->AddFile("shaders/p.fx", "packed source");
    fs->AddFile("shaders/common.fh", "header");
    // The version hash is computed, succeeding with a null error, before the pack name is read.
    ASSERT_EQ(cache->CalcShaderCacheVersionHash(), nullptr);
    const std::string packPath = "AppData/ShaderCache/" + QV::ShaderCache::GetPackName() + ".bpk";
    ASSERT_EQ(QV::ShaderCache::GetPackName().size(), 32u);
    // The first cache is destroyed before the pack is written, so the cache made after it sees the
    // pack from the start.
    cache.reset();

    QV::TShaderDef def;
    def.features = 0x1;
    // A separate cache with the same profile computes the key the real cache will use.
    QV::ShaderCache probe;
    probe.SetHwProfile(0);
    const QV::TShaderKey key = probe.AdjustKey(YOK::StrID("shaders/p.fx"), def);

    // The source hash: file bytes, lower-case name, the four words, the defines.
    auto sourceHashOf = [](const QV::TShaderKey& k) {
        YOK::MD5Hash md5;
        const std::string bytes = "packed source", name = "shaders/p.fx";
        md5.Update(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
        md5.Update(reinterpret_cast<const unsigned char*>(name.data()), uint32_t(name.size()));
        uint32_t words[4] = {k.def.hardware, k.def.features, k.def.geometry, k.def.pass};
        md5.Update(reinterpret_cast<const unsigned char*>(words), 16);
        md5.Update(reinterpret_cast<const unsigned char*>(k.def.defines.c_str()), uint32_t(std::strlen(k.def.defines)));
        md5.Finalize();
        return std::string(md5.GetStringHash());
    };
    const std::string sourceHash = sourceHashOf(key);
    QV::TShaderDef twin = def;
    twin.defines = YOK::StrID("|TWIN");
    // The twin differs from key only in its defines, giving a second source hash for the same file
    // bytes.
    const std::string twinHash = sourceHashOf(probe.AdjustKey(YOK::StrID("shaders/P.fx"), twin));
    const std::string binaryHash = "0123456789abcdef0123456789abcdef";

    {
        YOK::RCPtr<YOK::IBlock> host;
        // The pack's host file is opened read-write and created in the in-memory file system.
        ASSERT_EQ(YOK::FS::Open(host, packPath.c_str(), YOK::FS::OpenRead | YOK::FS::OpenWrite | YOK::FS::OpenCreate),
                  nullptr);
        YOK::RCPtr<YOK::IPool> pool;
        ASSERT_EQ(YOK::CreatePool(pool, host, 8), nullptr);
        YOK::RCPtr<YOK::IFileSystem> pack = YOK::GetPackFS(pool);
        auto put = [&](const std::string& file, const void* data, size_t size) {
            YOK::RCPtr<YOK::IBlock> block;
            ASSERT_EQ(pack->Open(block, file.c_str(), YOK::FS::OpenRead | YOK::FS::OpenWrite | YOK::FS::OpenCreate),
                      nullptr);
            ASSERT_EQ(block->SetSize(uint32_t(size)), nullptr);
            ASSERT_EQ(block->Write(0, data, uint32_t(size)), nullptr);
        };
        // One "source=binary" line per entry. The stale entry and both keys mapping to one binary
        // are all counted: the index size below is 3.
        const std::string index = "FFFF=stale\n" + sourceHash + "=" + binaryHash + "\n" + twinHash + "=" + binaryHash;
        put("binary.idx", index.data(), index.size());
        const std::vector<uint8_t> effect = EffectBinary({"PACKED"}, false);
        // The binary is stored under its own name, the value the index lines point to.
        put(binaryHash, effect.data(), effect.size());
        // The pack is flushed before the pool, so the bytes reach the host file before the new
        // cache opens it.
        ASSERT_EQ(pack->Flush(), nullptr);
        ASSERT_EQ(pool->Flush(), nullptr);
    }

    cache = std::make_unique<QV::ShaderCache>();
    cache->SetHwProfile(0);
    ASSERT_EQ(cache->CalcShaderCacheVersionHash(), nullptr);
    // The cache made after the pack was written holds its three index entries.
    EXPECT_EQ(cache->GetIndexSize(), 3u);
    YOK::RCPtr<QV::Shader> s = cache->GetShader(YOK::StrID("shaders/p.fx"), def, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetPassByName("PACKED"), 0u);
    // A second definition indexed to the same binary is a clone sharing the effect.
    fs->AddFile("shaders/P.fx", "packed source");
    YOK::RCPtr<QV::Shader> clone = cache->GetShader(YOK::StrID("shaders/P.fx"), twin, true);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), s.Get());
    EXPECT_EQ(clone->GetEffect(), s->GetEffect());
    EXPECT_EQ(clone->GetDef().defines, twin.defines);
    // Both shaders came from the pack; the manager was never asked.
    EXPECT_TRUE(manager.asked.empty());
    // Releasing the source and the cache leaves the clone working.
    s.Reset();
    // With its source shader and the cache both gone, the clone still answers from the shared
    // effect.
    cache.reset();
    EXPECT_EQ(clone->GetPassByName("PACKED"), 0u);
}

TEST_F(ShaderCacheTest, WithoutTheCacheNothingIsHashedReadOrListed)
{
    const std::vector<uint8_t> effect = EffectBinary({"SRC"}, false);
    // The file holds an effect binary, so loading it directly yields pass "SRC".
    fs->AddFile("shaders/u.fx", std::string(effect.begin(), effect.end()));
    ASSERT_EQ(cache->CalcShaderCacheVersionHash(), nullptr);
    ZEK::LuaBool& use = QV::ShaderVars::UseShaderCache;
    const bool old = use.m_Value;
    // The setting is turned off only around the requests and restored before any ASSERT, so a
    // failure cannot leave it off.
    use.m_Value = false;
    QV::TShaderDef def;
    YOK::RCPtr<QV::Shader> s = cache->GetShader(YOK::StrID("shaders/u.fx"), def, true);
    QV::TShaderDef bad;
    bad.features = 0x1;
    // With no error shader, the missing file yields null instead of a fallback.
    cache->SetErrorShaderName(YOK::StrID(""));
    YOK::RCPtr<QV::Shader> missing = cache->GetShader(YOK::StrID("shaders/none.fx"), bad, true);
    cache->SetErrorShaderName(YOK::StrID("shaders/QV/ErrorShader.fx"));
    use.m_Value = old;
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetPassByName("SRC"), 0u);
    EXPECT_FALSE(missing);
    EXPECT_TRUE(manager.asked.empty());
    EXPECT_EQ(cache->GetIndexSize(), 0u);
    EXPECT_EQ(FileText(QV::ShaderCache::MissingListPath), "<none>");
}

// With the plain link a compile that fails (this platform's compiler only preprocesses) is never taken as an
// effect: the built-in error effect stands in and the variant is listed. The terrain's effect is built in and
// has every parameter the terrain renderer sets.
TEST_F(ShaderCacheTest, PlainLinkRejectsAFailedCompile)
{
    // No manager link, so the cache compiles with its own path.
    QV::SetShaderManagerLink(nullptr);
    // Neither source yields a usable effect: one stops at #error, the other is rejected as
    // described above.
    const struct
    {
        const char* file;
        const char* source;
    } broken[] = {{"shaders/stops.fx", "#error does not compile"},
                  {"shaders/plain.fx", "technique T { pass P0 { } }"}};
    QV::TShaderDef def;
    for (const auto& b : broken)
    {
        fs->AddFile(b.file, b.source);
        YOK::RCPtr<QV::Shader> s = cache->GetShader(YOK::StrID(b.file), def, true);
        ASSERT_TRUE(s) << b.file;
        EXPECT_STREQ(s->GetName(), b.file);
        ASSERT_NE(s->GetEffect(), nullptr);
        // The "Error" technique marks the built-in error effect standing in.
        EXPECT_NE(s->GetEffect()->GetTechniqueByName("Error"), nullptr) << b.file;
        EXPECT_NE(FileText(QV::ShaderCache::MissingListPath).find(std::string(b.file) + "|"), std::string::npos);
    }

    // The file holds only a comment, yet a Terrain technique is expected, so the built-in effect
    // replaces the file's text.
    fs->AddFile("shaders/QV/terrain.fx", "// built in");
    YOK::RCPtr<QV::Shader> terrain = cache->GetShader(YOK::StrID("shaders/QV/terrain.fx"), def, true);
    ASSERT_TRUE(terrain);
    ID3DXEffect* effect = terrain->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->GetTechniqueByName("Terrain"), nullptr);
    // Every name in TeShaderData::Names must resolve.
    for (const char* name : QV::TeShaderData::Names)
        EXPECT_NE(effect->GetParameterByName(nullptr, name), nullptr) << name;
    EXPECT_EQ(FileText(QV::ShaderCache::MissingListPath).find("terrain.fx"), std::string::npos);
    QV::SetShaderManagerLink(&manager);
}

// The static meshes', particles', water's, interface's and linear depth's effects are built in: each loads under the name its
// user asks for, is not listed as missing, and has every parameter its user looks up, of the kind it sets.
TEST_F(ShaderCacheTest, BuiltInEffectsHaveTheParametersTheirUsersSet)
{
    QV::SetShaderManagerLink(nullptr);
    QV::TShaderDef def;
    // Loads a built-in effect, checks its technique, that no error effect stood in, and that it is
    // unlisted. Returns an empty pointer on failure, so each caller's if skips its checks.
    auto load = [&](const char* file, const char* technique) -> YOK::RCPtr<QV::Shader> {
        fs->AddFile(file, "// built in");
        YOK::RCPtr<QV::Shader> s = cache->GetShader(YOK::StrID(file), def, true);
        EXPECT_TRUE(s && s->GetEffect() != nullptr) << file;
        if (!s || s->GetEffect() == nullptr)
            return YOK::RCPtr<QV::Shader>();
        EXPECT_NE(s->GetEffect()->GetTechniqueByName(technique), nullptr) << file;
        EXPECT_EQ(s->GetEffect()->GetTechniqueByName("Error"), nullptr) << file;
        // The missing-list check compares the bare file name, lower-cased on both sides.
        const std::string name = std::string(file).substr(std::string(file).rfind('/') + 1);
        EXPECT_EQ(Lower(FileText(QV::ShaderCache::MissingListPath)).find(Lower(name)), std::string::npos) << file;
        return s;
    };
    // True only when the parameter exists, its description can be read, and both class and type
    // match.
    auto kind = [](ID3DXEffect* effect, const char* name, D3DXPARAMETER_CLASS cls, D3DXPARAMETER_TYPE type) {
        D3DXPARAMETER_DESC desc{};
        D3DXHANDLE h = effect->GetParameterByName(nullptr, name);
        return h != nullptr && SUCCEEDED(effect->GetParameterDesc(h, &desc)) && desc.Class == cls && desc.Type == type;
    };

    if (YOK::RCPtr<QV::Shader> mesh = load("shaders/qv/MeshShader.fx", "Mesh"))
    {
        ID3DXEffect* e = mesh->GetEffect();
        for (const char* name : {"DiffuseMap", "NormalMap", "ShadowMap"})
            EXPECT_TRUE(kind(e, name, D3DXPC_OBJECT, D3DXPT_TEXTURE)) << name;
        for (const char* name : {"World", "WorldViewProjection", "ViewProjection", "LightViewProjection"})
            EXPECT_TRUE(kind(e, name, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT)) << name;
        for (const char* name : {"DiffuseRemap", "SunDirWorld", "FogColor", "FogColor2", "EyePosModel"})
            EXPECT_TRUE(kind(e, name, D3DXPC_VECTOR, D3DXPT_FLOAT)) << name;
        for (const char* name : {"UniformScale", "Time", "FogStart"})
            EXPECT_TRUE(kind(e, name, D3DXPC_SCALAR, D3DXPT_FLOAT)) << name;
    }
    for (const char* file : {"shaders/QV/ParticleFC.fx", "shaders/QV/ParticleFN.fx"})
        if (YOK::RCPtr<QV::Shader> particles = load(file, "Particle"))
        {
            QV::PaShaderData data;
            // OnShaderLoad resolves the handles; each one must come back non-null.
            data.OnShaderLoad(particles.Get());
            for (int i = 0; i < QV::PaShaderData::Count; ++i)
                EXPECT_NE(data.handles[i], nullptr) << file << " handle " << i;
            EXPECT_TRUE(kind(particles->GetEffect(), "MaxParticleSize", D3DXPC_SCALAR, D3DXPT_FLOAT));
            EXPECT_TRUE(kind(particles->GetEffect(), "WorldView", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT));
        }
    if (YOK::RCPtr<QV::Shader> water = load("shaders/QV/water.fx", "Water"))
    {
        QV::WaShaderData data;
        data.OnShaderLoad(water.Get());
        // Inclusive bound: handles 0 through WaterParams are all checked.
        for (size_t i = 0; i <= QV::WaShaderData::WaterParams; ++i)
            EXPECT_NE(data[i], nullptr) << "water handle " << i;
        EXPECT_TRUE(kind(water->GetEffect(), "GlobalBump", D3DXPC_OBJECT, D3DXPT_TEXTURE));
        EXPECT_TRUE(kind(water->GetEffect(), "InvRTSize", D3DXPC_VECTOR, D3DXPT_FLOAT));
    }
    if (YOK::RCPtr<QV::Shader> uil = load("shaders/QV/UIL.fx", "UIL"))
    {
        QV::UILShaderData data;
        data.OnShaderLoad(uil.Get());
        for (D3DXHANDLE h : data.handles)
            EXPECT_NE(h, nullptr);
        // The pass count must match kUILPassCount.
        EXPECT_EQ(uil->GetPassCount(), QV::kUILPassCount);
    }
    if (YOK::RCPtr<QV::Shader> depth = load("shaders/QV/lineardepth.fx", "LinearDepth"))
    {
        EXPECT_TRUE(kind(depth->GetEffect(), "Tex", D3DXPC_OBJECT, D3DXPT_TEXTURE));
        EXPECT_TRUE(kind(depth->GetEffect(), "ProjectionIT", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT));
    }
    QV::SetShaderManagerLink(&manager);
}

TEST_F(ShaderCacheTest, LookupsFromAnotherThreadWhileLoading)
{
    fs->AddFile("shaders/t.fx", "t");
    // Sixteen variants, one feature bit each; the markers keep their binaries distinct.
    for (uint32_t i = 0; i < 16; ++i)
    {
        QV::TShaderDef def;
        def.features = 1u << i;
        Serve("shaders/t.fx", def, EffectBinary({"P0"}, false, int(i)));
    }
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    // The second thread only looks up with load false while the main thread loads. It counts its
    // hits, and the count is never checked.
    std::thread builder([&] {
        while (!done.load())
            for (uint32_t i = 0; i < 16; ++i)
            {
                QV::TShaderDef def;
                def.features = 1u << i;
                if (cache->GetShader(YOK::StrID("shaders/t.fx"), def, false))
                    ++seen;
            }
    });
    for (uint32_t i = 0; i < 16; ++i)
    {
        QV::TShaderDef def;
        def.features = 1u << i;
        EXPECT_TRUE(cache->GetShader(YOK::StrID("shaders/t.fx"), def, true));
    }
    // The thread is stopped and joined before the count is read, so nothing touches the cache
    // during the check.
    done = true;
    builder.join();
    // Exactly sixteen entries: the concurrent lookups added none.
    EXPECT_EQ(cache->GetCachedCount(), 16u);
}

} // namespace reShaderCacheTests
