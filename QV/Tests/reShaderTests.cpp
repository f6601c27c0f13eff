/*
 * Checks QV::Shader against hand-built binary effects. It covers pass lookup, the flag for using
 * the shader itself in shadow and Z passes, guarded BeginPass calls, reload counters, failed
 * reloads, cloning and owned shader data. It also covers the source size limit, include resolution
 * relative to the including file, and static disabled-texture and pool state. Each fixture test
 * installs an in-memory file system and a recording device, and removes both afterwards.
 */
#include "FileSystems/fsFacade.h"
#include "TvnFXTestSupport.h"
#include "YOKMemFS.h"
#include "reEngine.h"
#include "reShader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reShaderTests
{

namespace fx = TvnFXTestSupport;

// UseSelfForShadowAndZPass holds 0 in both cases and only its type changes. The flag follows the
// int type, not the value.
std::vector<uint8_t> Effect(std::vector<const char*> passes, bool companions)
{
    fx::Body b;
    std::vector<fx::Param> params;
    if (companions)
        params.push_back({b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "UseSelfForShadowAndZPass", 0, 1, 1), b.Words({0})});
    else
        params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "UseSelfForShadowAndZPass", 0, 1, 1), b.Floats({0})});
    fx::Technique t{b.String("Main"), {}};
    for (const char* p : passes)
        t.passes.push_back({b.String(p), {}});
    return fx::Finish(b, params, {t});
}

class Binder : public QV::IShaderData
{
  public:
    // Counts OnShaderLoad calls, and bumps *deleted in its destructor so the test can see when the
    // owning shader deletes it.
    explicit Binder(int* deleted) : m_deleted(deleted) {}
    ~Binder() override { ++*m_deleted; }
    void OnShaderLoad(QV::Shader*) override { ++loads; }
    bool DeleteOnShaderRelease() override { return true; }
    int loads = 0;

  private:
    int* m_deleted;
};

class ShaderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        YOK::FS::Init(fs);
        QV::Shader::SetDevice(nullptr, &device);
    }
    void TearDown() override
    {
        QV::Shader::SetDevice(nullptr, nullptr);
        YOK::FS::Done();
    }
    YOK::RCPtr<QV::Shader> Load(const std::vector<uint8_t>& effect, int id = 7)
    {
        YOK::RCPtr<QV::Shader> s = new QV::Shader();
        EXPECT_TRUE(s->LoadBinary("shaders/t.fx", effect.data(), unsigned(effect.size()), id, QV::TShaderDef()));
        return s;
    }

    fx::RecordingDevice device;
    YOK::RCPtr<YOKMemFS::MemFS> fs;
};

TEST_F(ShaderTest, PassesAndReload)
{
    YOK::RCPtr<QV::Shader> s = Load(Effect({"A", "B"}, true));
    EXPECT_EQ(s->GetPassCount(), 2);
    EXPECT_TRUE(s->NeedsSetup());
    EXPECT_EQ(s->GetPassByName("B"), 1u);
    // An unknown pass name gives 0xFFFFFFFF rather than an index.
    EXPECT_EQ(s->GetPassByName("nope"), 0xFFFFFFFFu);
    EXPECT_TRUE(s->CanUseSelfForShadowmapAndZPass());
    EXPECT_EQ(s->GetPriority(), 1);

    ASSERT_TRUE(s->BeginShader());
    EXPECT_FALSE(s->NeedsSetup());
    // Calls are cleared so that only the two BeginPass calls could show up. With two passes, -1
    // and 2 are out of range and reach the device not at all.
    device.calls.clear();
    s->BeginPass(-1);
    s->BeginPass(2);
    EXPECT_TRUE(device.calls.empty());
    s->EndShader();

    const unsigned version = QV::Shader::GetReloadVersion();
    const std::vector<uint8_t> other = Effect({"C"}, false);
    {
        // The engine's shader-reload version advances with it.
        QV::Engine engine;
        // LoadBinary advances the version through the global g_pRenderEngine, which must be
        // cleared before the local engine is destroyed.
        QV::g_pRenderEngine = &engine;
        const int engineVersion = engine.GetShaderReloadVer();
        ASSERT_TRUE(s->LoadBinary("shaders/t.fx", other.data(), unsigned(other.size()), 7, QV::TShaderDef()));
        EXPECT_EQ(engine.GetShaderReloadVer(), engineVersion + 1);
        QV::g_pRenderEngine = nullptr;
    }
    EXPECT_EQ(s->GetId(), 7u);
    // The id stays 7 and the reload count and the static reload version each rise by one.
    EXPECT_EQ(s->GetReloadCount(), 1);
    EXPECT_EQ(QV::Shader::GetReloadVersion(), version + 1);
    EXPECT_EQ(s->GetPassCount(), 1);
    EXPECT_FALSE(s->CanUseSelfForShadowmapAndZPass()); // a float of that name does not count

    // A failed reload leaves the shader without an effect.
    const char junk[] = "not an effect";
    // Only four bytes of junk are passed, which is not a valid effect.
    EXPECT_FALSE(s->LoadBinary("shaders/t.fx", junk, 4, 7, QV::TShaderDef()));
    EXPECT_EQ(s->GetEffect(), nullptr);
    EXPECT_FALSE(s->BeginShader());
}

TEST_F(ShaderTest, CloneSharesTheEffectAndBinderIsOwned)
{
    YOK::RCPtr<QV::Shader> source = Load(Effect({"A"}, false), 3);
    int deleted = 0;
    auto* binder = new Binder(&deleted);
    source->SetShaderData(binder);
    EXPECT_EQ(binder->loads, 1);
    // Attaching the same binder again neither deletes nor duplicates it, but does call
    // OnShaderLoad again.
    source->SetShaderData(binder); // already attached: kept, told again
    EXPECT_EQ(binder->loads, 2);
    EXPECT_EQ(deleted, 0);

    YOK::RCPtr<QV::Shader> clone = new QV::Shader();
    QV::TShaderDef def;
    def.features = 5;
    // The clone shares the source's effect pointer and id, takes the new def, and gets no shader
    // data.
    clone->Clone(*source, def);
    EXPECT_EQ(clone->GetEffect(), source->GetEffect());
    EXPECT_EQ(clone->GetId(), 3u);
    EXPECT_EQ(clone->GetShaderData(), nullptr);
    EXPECT_EQ(clone->GetDef().features, 5u);
    // Dropping the source deletes its binder once. The clone still finds pass A and can begin.
    source.Reset();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(clone->GetPassByName("A"), 0u);
    EXPECT_TRUE(clone->BeginShader());
    clone->EndShader();
}

TEST_F(ShaderTest, SourceSizeLimit)
{
    fs->AddFile("shaders/max.fx", std::string(65536, 'a'));
    fs->AddFile("shaders/big.fx", std::string(65537, 'a'));
    std::unique_ptr<char[]> text;
    int size = 0;
    D3DXMACRO macros[4];
    EXPECT_EQ(QV::Shader::ProcessFileName("shaders/max.fx", text, size, macros, 4, QV::TShaderDef()), nullptr);
    ASSERT_TRUE(text);
    EXPECT_EQ(size, 65536);
    // The text is zero-terminated at index size, so the buffer holds size + 1 bytes.
    EXPECT_EQ(text[65536], 0);
    EXPECT_EQ(macros[0].Name, nullptr);

    std::unique_ptr<char[]> untouched;
    int size2 = -1;
    // An oversized file also returns nullptr but leaves the outputs untouched. Only a missing file
    // returns non-null, so callers must check text to tell the two apart.
    EXPECT_EQ(QV::Shader::ProcessFileName("shaders/big.fx", untouched, size2, macros, 4, QV::TShaderDef()), nullptr);
    EXPECT_FALSE(untouched);
    EXPECT_EQ(size2, -1);
    EXPECT_NE(QV::Shader::ProcessFileName("shaders/none.fx", untouched, size2, macros, 4, QV::TShaderDef()), nullptr);
}

TEST_F(ShaderTest, IncludesOpenRelativeToTheIncludingFile)
{
    fs->AddFile("shaders/qv/inc/a.fh", "A");
    fs->AddFile("shaders/qv/inc/sub/b.fh", "B");
    QV::ShaderInclude include;
    // The base file sets the folder, so "inc/a.fh" opens shaders/qv/inc/a.fh.
    include.AddFilenameToStack("shaders/qv/main.fx");
    const void* data = nullptr;
    UINT bytes = 0;
    ASSERT_EQ(include.Open(D3DXINC_LOCAL, "inc/a.fh", nullptr, &data, &bytes), S_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), "A");
    const void* nested = nullptr;
    // Passing a.fh's data as the parent resolves "sub/b.fh" against shaders/qv/inc.
    ASSERT_EQ(include.Open(D3DXINC_LOCAL, "sub/b.fh", data, &nested, &bytes), S_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(nested), bytes), "B");
    include.Close(nested);
    include.Close(data);
    // Closing both includes leaves only the base file on the stack.
    EXPECT_EQ(include.GetDepth(), 1u);
    EXPECT_EQ(include.Open(D3DXINC_LOCAL, "missing.fh", nullptr, &data, &bytes), E_FAIL);
    // A path past the 500-character buffer is refused, not cut.
    EXPECT_EQ(include.Open(D3DXINC_LOCAL, std::string(600, 'x').c_str(), nullptr, &data, &bytes), E_FAIL);
    EXPECT_EQ(include.GetDepth(), 1u);
}

TEST(ShaderStatics, DisabledTexturesAndPools)
{
    QV::Shader::SetDisabledTexture(QV::Shader::EDisabledTexture(2), 5);
    EXPECT_EQ(QV::Shader::GetDisabledTexture(QV::Shader::EDisabledTexture(2)), 5u);
    QV::Shader::SetDevice(nullptr, nullptr);
    // Clearing the device resets disabled textures to 0xFFFFFFFF. Index 8 is out of range and
    // reads the same value.
    EXPECT_EQ(QV::Shader::GetDisabledTexture(QV::Shader::EDisabledTexture(2)), 0xFFFFFFFFu);
    EXPECT_FALSE(QV::Shader::GetDisabledTextureState(QV::Shader::EDisabledTexture(2)));
    EXPECT_EQ(QV::Shader::GetDisabledTexture(QV::Shader::EDisabledTexture(8)), 0xFFFFFFFFu);
    QV::Shader::SetColorTextures(1, 2, 3, 4);
    EXPECT_EQ(QV::Shader::GetWhiteTexture(), 1u);
    // The colour textures are restored so no static value leaks into other tests.
    QV::Shader::SetColorTextures(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);

    QV::ShaderPool::Init();
    QV::ShaderPool::Init();
    // A second Init does not add a second pool.
    EXPECT_EQ(QV::ShaderPool::GetCount(), 1u);
    QV::ShaderPool::OnFrameStart();
    EXPECT_EQ(QV::ShaderPool::GetFrameCounter(0), 1);
    QV::ShaderPool::Done();
    EXPECT_EQ(QV::ShaderPool::GetCount(), 0u);
}

} // namespace reShaderTests
