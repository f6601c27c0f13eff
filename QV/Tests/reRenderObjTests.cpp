#include "qvPlainRenderObj.h"
#include "reMaterial.h"
#include "reRenderAnim.h"
#include "reRenderDevice.h"
#include "reRenderObj.h"
#include "reShader.h"
#include "reShaderCache.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace reRenderObjTests
{

// Holds shaders by effect name; names in `pending` exist only once the render thread loads them.
class Cache : public QV::IShaderCache
{
  public:
    // The one-argument overload always asks to load.
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID name) override { return GetShader(name, QV::TShaderDef(), true); }
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID name, const QV::TShaderDef&, bool load) override
    {
        const std::string key = name.c_str();
        // Only a request with load true moves a pending shader into ready. A request with load
        // false gets a null pointer for a pending name, which is how an op set off the render
        // thread ends up without its shader.
        if (load && pending.count(key) != 0)
        {
            ready[key] = pending[key];
            pending.erase(key);
        }
        auto it = ready.find(key);
        return it != ready.end() ? it->second : YOK::RCPtr<QV::Shader>();
    }
    bool UpdateHwProfile() override { return false; }
    YOK::StrID GetErrorShaderName() const override { return YOK::StrID(); }
    void SetErrorShaderName(YOK::StrID) override {}
    const char* CalcShaderCacheVersionHash() override { return ""; }
    void InvalidateShaders() override {}
    void ReloadAllShaders() override {}
    void LateInit() override {}
    bool PreloadQuant() override { return false; }

    std::map<std::string, YOK::RCPtr<QV::Shader>> ready, pending;
};

class Delayed : public QV::IDelayedRenderOps
{
  public:
    // Counts material changes the op could not make at once and deferred instead.
    void DelaySetMaterial(QV::IRenderObj*, QV::Material*) override { ++materials; }
    // Keeps each deferred flag change with its owner so the test can replay it on the render
    // thread.
    void DelaySetRenderFlags(QV::IRenderObj* owner, unsigned f) override { flags.emplace_back(owner, f); }
    int materials = 0;
    std::vector<std::pair<QV::IRenderObj*, unsigned>> flags;
};

// An op with empty geometry and a zero sort key, enough to carry a material, flags, shader vars
// and a camera distance.
class Op : public QV::IRenderOp
{
  public:
    void GetGeometryInfo(unsigned&, QV::IndexBuffer*&, unsigned&, unsigned&, D3DPRIMITIVETYPE&) override {}
    void GetVertexBufferInfo(QV::VertexBuffer*&, unsigned&) override {}
    IDirect3DVertexDeclaration9* GetVertexDeclaration(QV::RenderMode, bool) override { return nullptr; }
    void GetSortKey(unsigned long& key) override { key = 0; }
    bool IsTransparent() const override { return false; }
};

// Two ops, casting and receiving shadows.
class Obj : public qvTests::PlainRenderObj
{
  public:
    bool HasNoShadow() const override { return false; }
    bool IsShadowCaster() const override { return true; }
    bool IsShadowReceiver() const override { return true; }
    size_t GetNumRenderOps() const override { return 2; }
    QV::IRenderOp* GetRenderOp(size_t i) override { return &ops[i]; }
    int GetClassID() const override { return 1; }
    Op ops[2];
};

class RenderOps : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        renderDevice = std::make_unique<QV::RenderDevice>(); // this thread draws
        QV::Material::SetShaderCache(&cache);
        QV::SetDelayedRenderOps(&delayed);
    }
    void TearDown() override
    {
        QV::SetDelayedRenderOps(nullptr);
        QV::Material::SetShaderCache(nullptr);
        renderDevice.reset();
    }
    // The join makes the call finish before the next line, so the test reads its results without a
    // race.
    template <class F> static void OffRenderThread(F f) { std::thread(f).join(); }

    std::unique_ptr<QV::RenderDevice> renderDevice;
    Cache cache;
    Delayed delayed;
};

// The ops share material a.fx (ready) and b.fx (pending). Off the render thread, op 0 accepts the
// new word because its shader is at hand, op 1 refuses it, the object keeps the old word and one
// change is queued. Replaying that change on the render thread loads b.
TEST_F(RenderOps, RefusedFlagsKeepTheWordAndQueueOneChange)
{
    YOK::RCPtr<QV::Shader> a = new QV::Shader(), b = new QV::Shader();
    cache.ready["a.fx"] = a;
    cache.pending["b.fx"] = b;
    QV::Material ma, mb;
    ma.shaderName = "a.fx";
    mb.shaderName = "b.fx";
    Obj obj;
    // Set on the test thread, where a.fx is ready, so it takes effect immediately and queues
    // nothing.
    obj.ops[0].SetRopMaterial(&ma, &obj, &ma);
    OffRenderThread([&] { obj.ops[1].SetRopMaterial(&mb, &obj, &mb); });
    EXPECT_EQ(delayed.materials, 1); // b is not loaded: the material change waits for the render thread

    obj.SetRenderFlags(0x40000000u); // the current word: no op is asked
    EXPECT_TRUE(delayed.flags.empty());

    OffRenderThread([&] { obj.SetRenderFlags(0x40000001u); });
    EXPECT_EQ(obj.GetRenderFlags(), 0x40000000u);
    EXPECT_EQ(obj.ops[0].GetRenderFlags(), 0x40000001u); // accepted, keeps its new word
    EXPECT_EQ(obj.ops[0].GetShader(QV::RenderModeScene), a.Get());
    EXPECT_EQ(obj.ops[1].GetRenderFlags(), 0x40000000u);
    EXPECT_EQ(obj.ops[1].GetShader(QV::RenderModeScene), nullptr);
    ASSERT_EQ(delayed.flags.size(), 1u);
    EXPECT_EQ(delayed.flags[0], std::make_pair(static_cast<QV::IRenderObj*>(&obj), 0x40000001u));

    // Replayed on the render thread, the missing shader loads.
    obj.SetRenderFlags(delayed.flags[0].second);
    EXPECT_EQ(obj.GetRenderFlags(), 0x40000001u);
    EXPECT_EQ(obj.ops[1].GetShader(QV::RenderModeScene), b.Get());
    EXPECT_EQ(obj.ops[1].GetShader(QV::RenderModeReflection), b.Get());
    // The replay succeeded on the render thread, so it queued nothing further.
    EXPECT_EQ(delayed.flags.size(), 1u);

    // Off the render thread, a change that would swap an op's shaders is refused.
    YOK::RCPtr<QV::Shader> c = new QV::Shader();
    // a.fx now resolves to c, so a new word for op 0 would replace shader a, and off the render
    // thread that is refused.
    cache.ready["a.fx"] = c;
    bool accepted = true;
    OffRenderThread([&] { accepted = obj.ops[0].SetRopRenderFlags(0x40000003u); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(obj.ops[0].GetShader(QV::RenderModeScene), a.Get());
}

// Checks that an op with no material accepts any flag word. It also checks that a repeated
// shader-var name keeps its first data and that the var list stops at 10, and traces how camera
// distances set on and off the render thread swap over at each frame advance.
TEST_F(RenderOps, ShaderVarsAndCameraDistances)
{
    Op op;
    EXPECT_TRUE(op.SetRopRenderFlags(0x1234u)); // no material: any word
    EXPECT_EQ(op.GetRenderFlags(), 0x1234u);

    float first = 1.0f, second = 2.0f;
    op.AddRopShaderVar("Tint", QV::MtlVarVector, &first, 1);
    // The same name again is dropped, so the data stays &first.
    op.AddRopShaderVar("Tint", QV::MtlVarVector, &second, 1);
    EXPECT_EQ(op.GetNumShaderVars(), 1u);
    EXPECT_EQ(op.GetShaderVar(0).data, &first);
    for (int i = 0; i < 12; ++i)
        op.AddRopShaderVar(YOK::StrID(("v" + std::to_string(i)).c_str()), QV::MtlVarFloat, &first, 1);
    // One Tint plus twelve new names ask for 13 entries; only 10 are kept.
    EXPECT_EQ(op.GetNumShaderVars(), 10u);

    op.SetRopCameraDistance(5.0f); // render side
    // Off the render thread the value is stored apart, so the render side still reads 5 until
    // AdvanceFrame.
    OffRenderThread([&] { op.SetRopCameraDistance(7.0f); });
    EXPECT_EQ(op.GetRopCameraDistance(), 5.0f);
    QV::IRenderOp::AdvanceFrame();
    EXPECT_EQ(op.GetRopCameraDistance(), 7.0f);
    float built = 0.0f;
    // After the advance the render thread reads 7, while a thread off it reads 5, the render
    // side's earlier value.
    OffRenderThread([&] { built = op.GetRopCameraDistance(); });
    EXPECT_EQ(built, 5.0f);
    QV::IRenderOp::AdvanceFrame();
}

} // namespace reRenderObjTests

namespace reRenderObjTests
{

// An empty animation, used only to compare which object the cache returns.
class Anim : public QV::IRenderAnim
{
};

// Counts every LoadObject call; "missing.gr2" fails and any other name gets a new Anim.
class AnimCache : public QV::RenderAnimCache
{
  public:
    bool LoadObject(const char*& name, YOK::RCPtr<QV::IRenderAnim>& out, bool, void*) override
    {
        ++loads;
        if (std::string(name) == "missing.gr2")
            return false;
        out = new Anim();
        return true;
    }
    int loads = 0;
};

// Shows that hits share one object, that names are case-sensitive and that failures are not
// cached. The count of 4 loads is made up of walk.gr2 once, Walk.gr2 once and missing.gr2 twice;
// the second walk.gr2 is a hit and loads nothing.
TEST(RenderAnimCache, HitsShareFailuresAreRetried)
{
    AnimCache cache;
    std::string name = "walk.gr2";
    YOK::RCPtr<QV::IRenderAnim> a = cache.GetAnimation(name.c_str());
    name = "walk.gr2"; // the cache keeps its own copy of the key
    ASSERT_NE(a.Get(), nullptr);
    EXPECT_EQ(cache.GetAnimation(name.c_str()).Get(), a.Get());
    EXPECT_NE(cache.GetAnimation("Walk.gr2").Get(), a.Get()); // names are case-sensitive
    EXPECT_EQ(cache.GetAnimation("missing.gr2").Get(), nullptr);
    EXPECT_EQ(cache.GetAnimation("missing.gr2").Get(), nullptr);
    EXPECT_EQ(cache.loads, 4);
    // One reference is held by a and one by the cache; Free drops the cache's, leaving 1, and
    // empties it.
    EXPECT_EQ(a->GetRC(), 2u);
    cache.Free();
    EXPECT_EQ(a->GetRC(), 1u);
    EXPECT_EQ(cache.GetCount(), 0u);
}

} // namespace reRenderObjTests
