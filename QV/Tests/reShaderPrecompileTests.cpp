// Shader precompilation from the lists of earlier runs, once per INI profile, and the progressive precache over
// the variants the cache has met.
#include "FileSystems/fsFacade.h"
#include "TvnFXTestSupport.h"
#include "YOKMemFS.h"
#include "reEngine.h"
#include "reShaderPrecompile.h"
#include "reShaderVars.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace reShaderPrecompileTests
{

namespace fx = TvnFXTestSupport;

// Builds a parameterless effect with one technique and one pass, which is just enough for a load
// to succeed.
std::vector<uint8_t> Effect()
{
    fx::Body b;
    const uint32_t tech = b.String("Main");
    fx::Technique t{tech, {}};
    t.passes.push_back({b.String("P0"), {}});
    return fx::Finish(b, {}, {t});
}

// Lowercases ASCII only. Served effects are keyed in lower case, so HasShader matches only
// lower-case requests.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

class Manager : public QV::ShaderManagerLink
{
  public:
    // Copies the stored bytes into a fresh D3DX buffer, releases any buffer the caller passed in
    // and hands the new one back. An unknown name returns false and leaves the buffer as it was.
    bool HasShader(const char* name, ID3DXBuffer*& buffer) override
    {
        auto it = effects.find(name);
        if (it == effects.end())
            return false;
        ID3DXBuffer* fresh = nullptr;
        Transvane_D3DXCreateBuffer_9(DWORD(it->second.size()), &fresh);
        std::memcpy(fresh->GetBufferPointer(), it->second.data(), it->second.size());
        if (buffer != nullptr)
            buffer->Release();
        buffer = fresh;
        return true;
    }
    // Always refuses, so a name not in effects fails to load.
    bool HandleMissingShader(const char*, ID3DXBuffer*, ID3DXBuffer*&) override { return false; }
    std::map<std::string, std::vector<uint8_t>> effects;
};

// Records every load attempt with the profile in force.
class Cache : public QV::ShaderCache
{
  public:
    std::vector<std::pair<std::string, int>> loads;

  protected:
    // The load is recorded before delegating, so failed loads are counted too, together with the
    // profile in force at that moment.
    bool LoadObjectUnsafe(const QV::TShaderKey& key, YOK::RCPtr<QV::Shader>& shader) override
    {
        loads.emplace_back(key.name.c_str(), GetHwProfile());
        return QV::ShaderCache::LoadObjectUnsafe(key, shader);
    }
};

class PrecompileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        YOK::FS::Init(fs);
        QV::Shader::SetDevice(nullptr, &device);
        QV::SetShaderManagerLink(&manager);
        cache = std::make_unique<Cache>();
        // This profile appears in no INI entry, so the tests can see it restored after
        // precompilation.
        cache->SetHwProfile(0x99);
        fs->AddFile("shaders/a.fx", "source a");
        fs->AddFile("shaders/b.fx", "source b");
    }
    void TearDown() override
    {
        // ShaderStatsTarget is global, so it is emptied here to leave later tests with no target.
        QV::ShaderVars::ShaderStatsTarget.m_Value = "";
        // The cache goes first, while the manager and device it loaded through are still
        // installed.
        cache.reset();
        QV::SetShaderManagerLink(nullptr);
        QV::Shader::SetDevice(nullptr, nullptr);
        YOK::FS::Done();
    }
    // Serves the variant of a list line, keyed exactly as the line reads.
    void Serve(const std::string& line)
    {
        char hint[2048];
        // The key parsed from the list line is formatted into the very name the manager will be
        // asked for.
        ASSERT_TRUE(QV::ShaderCache::FormatCompileHint(QV::ShaderListKey(line), hint, sizeof(hint)));
        manager.effects[Lower(hint)] = Effect();
    }
    size_t Loads(const std::string& name) const
    {
        size_t n = 0;
        for (const auto& load : cache->loads)
            n += load.first == name;
        return n;
    }

    fx::RecordingDevice device;
    Manager manager;
    YOK::RCPtr<YOKMemFS::MemFS> fs;
    std::unique_ptr<Cache> cache;
};

TEST(ShaderLists, LinesAreSplitSortedAndDistinct)
{
    std::set<std::string> lines;
    QV::AddShaderListLines("b|SM3\r\na\r\n", lines);
    // This string is 15 bytes with a zero byte at index 7. The text after the zero is dropped,
    // blank lines and lone CRs are skipped, and the set keeps the repeated "a" only once.
    QV::AddShaderListLines(std::string("a\n\n\rc|X\0ignored", 15), lines);
    QV::AddShaderListLines("single", lines);
    EXPECT_EQ(lines, (std::set<std::string>{"a", "b|SM3", "c|X", "single"}));
    const QV::TShaderKey plain = QV::ShaderListKey("shaders/QV/lineardepth.fx");
    EXPECT_STREQ(plain.name.c_str(), "shaders/QV/lineardepth.fx");
    EXPECT_EQ(plain.def, QV::TShaderDef());
    const QV::TShaderKey items = QV::ShaderListKey("shaders/QV/lineardepth.fx|SM3|GPU_DX9");
    EXPECT_STREQ(items.name.c_str(), "shaders/QV/lineardepth.fx");
    // The items after the name fold into def.hardware, while the name keeps only the path.
    EXPECT_EQ(items.def.hardware, 0x5);
}

TEST_F(PrecompileTest, NoTargetCompilesNothing)
{
    fs->AddFile("write/stats/a.txt", "shaders/a.fx|SM3\n");
    // Without a target no list is read, even though one exists.
    EXPECT_EQ(cache->PrecompileShaders("shaders.ini"), nullptr);
    EXPECT_TRUE(cache->loads.empty());
}

TEST_F(PrecompileTest, EachLineLoadsOnceAcrossFilesAndProfiles)
{
    QV::ShaderVars::ShaderStatsTarget.m_Value = "stats";
    // The lists live under write/<target>/. a.fx appears in both files but must load only once.
    fs->AddFile("write/stats/one.txt", "shaders/a.fx|SM3|GPU_DX9\r\nshaders/b.fx|SM3|GPU_DX9\r\nshaders/none.fx|SM3\r\n");
    fs->AddFile("write/stats/two.txt", "shaders/a.fx|SM3|GPU_DX9");
    // The profiles come from path_1 and path_2. path_3 is absent, so path_4 is never read.
    fs->AddFile("shaders.ini", "[Precompile]\npath_1=x|GPU_DX9|SM3\npath_2=x|GPU_DX81\npath_4=x|SHADOWNV\n");
    Serve("shaders/a.fx|SM3|GPU_DX9");
    Serve("shaders/b.fx|SM3|GPU_DX9");
    EXPECT_EQ(cache->PrecompileShaders("shaders.ini"), nullptr);
    EXPECT_EQ(Loads("shaders/a.fx"), 1u);
    EXPECT_EQ(Loads("shaders/b.fx"), 1u);
    // Both served variants end up cached, while none.fx, which the manager cannot supply, does
    // not.
    EXPECT_EQ(cache->GetCachedCount(), 2u);
    // The missing variant is tried under each profile up to the first gap.
    std::vector<int> profiles;
    for (const auto& load : cache->loads)
        if (load.first == "shaders/none.fx")
            profiles.push_back(load.second);
    EXPECT_EQ(profiles, (std::vector<int>{0x5, 0x2}));
    // The cache's own profile is restored once precompilation ends.
    EXPECT_EQ(cache->GetHwProfile(), 0x99);
}

TEST_F(PrecompileTest, ProgressivePrecacheWalksTheMetVariants)
{
    // With nothing met yet, the walk is complete at once, and LoadQuant reports no work.
    std::unique_ptr<YOK::IProgressiveLoad> empty(cache->GetProgressivePrecache());
    empty->BeginLoad();
    EXPECT_TRUE(empty->IsLoadComplete());
    EXPECT_FALSE(empty->LoadQuant());
    empty->EndLoad();

    QV::TShaderDef def;
    def.features = 0x1;
    char hint[2048];
    // AdjustKey is applied first so the served hint matches the key GetShader will actually
    // request.
    ASSERT_TRUE(QV::ShaderCache::FormatCompileHint(cache->AdjustKey(YOK::StrID("shaders/a.fx"), def), hint, sizeof(hint)));
    manager.effects[Lower(hint)] = Effect();
    ASSERT_TRUE(cache->GetShader(YOK::StrID("shaders/a.fx"), def, true));
    // The load count is remembered so it can show the walk loads nothing new.
    const size_t loads = cache->loads.size();
    std::unique_ptr<YOK::IProgressiveLoad> walk(cache->GetProgressivePrecache());
    walk->BeginLoad();
    EXPECT_FALSE(walk->IsLoadComplete());
    EXPECT_TRUE(walk->LoadQuant()); // found in the cache; no vertex format, so nothing is drawn
    EXPECT_TRUE(walk->IsLoadComplete());
    EXPECT_FALSE(walk->LoadQuant());
    walk->EndLoad();
    EXPECT_EQ(cache->loads.size(), loads);
}

// Counts the precompilations the engine asks for.
class CountingCache : public Cache
{
  public:
    // Counts each run and returns nullptr without compiling anything.
    const char* PrecompileShaders(const char*) override
    {
        runs.fetch_add(1);
        return nullptr;
    }
    std::atomic<int> runs{0};
};

// The scripts' thread asks, the render thread takes the request (run under ThreadSanitizer too): each request is
// served by exactly one precompilation, and none runs without one.
TEST_F(PrecompileTest, EachRequestFromAnotherThreadIsServedOnce)
{
    CountingCache counting;
    QV::SetEngineShaderCache(&counting);
    QV::Engine engine;
    // With no pending request, PrecompileShaders does nothing.
    engine.PrecompileShaders();
    EXPECT_EQ(counting.runs.load(), 0);
    QV::Engine::RequestShaders();
    engine.PrecompileShaders();
    // The second call finds the request already taken, so one request yields one run.
    engine.PrecompileShaders();
    EXPECT_EQ(counting.runs.load(), 1);

    constexpr int kRequests = 200;
    std::atomic<bool> stop{false};
    std::thread render([&] {
        while (!stop.load())
        {
            engine.PrecompileShaders();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < kRequests; ++i)
    {
        QV::Engine::RequestShaders();
        // Each request is waited for until the render thread has served it (1 + (i + 1) runs), so
        // no two requests can merge into one run.
        while (counting.runs.load() < 2 + i)
            std::this_thread::yield();
    }
    stop = true;
    render.join();
    // With no request pending after the join, this extra call must not add a run.
    engine.PrecompileShaders();
    EXPECT_EQ(counting.runs.load(), 1 + kRequests);
    QV::SetEngineShaderCache(nullptr);
}

} // namespace reShaderPrecompileTests
