/*
 * Drives the effect through the ID3DXEffect interface created by Transvane_D3DXCreateEffect_9,
 * against a RecordingDevice that logs device calls as text lines. PassEffect builds one technique
 * whose pass sets three states and a vertex shader; the shader's constant table places Tint at
 * register 12. Created wraps creation, clears the log of creation-time calls so tests see only
 * their own, and releases the effect in its destructor. The Begin/End tests compare the CAPTURE
 * and APPLY lines that Blocks filters out. Scratch points the bundle and log folders at a
 * temporary tree, so source-text effects resolve to prebuilt binaries or are dumped.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "TvnFXTestSupport.h"

#include <Files/CVodirBundle.h>
#include <Log/CVodirLog.h>

#include "NBundle.h"
#include "NData.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace TvnD3DXEffectTests
{

using namespace TvnFXTestSupport;
using Calls = std::vector<std::string>;

// Version word passed as the first word of the vertex shader that ShaderBytes builds.
constexpr uint32_t kVS3 = 0xFFFE0300;

// One technique, one pass: cull mode, min filter of sampler 2 and a vertex shader reading Tint at register 12;
// Flag and Tint as parameters.
std::vector<uint8_t> PassEffect(uint32_t tag = kTag)
{
    Body b;
    const uint32_t flag = b.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, "Flag", 0, 1, 1);
    const uint32_t tint = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Tint", 0, 4, 1);
    const uint32_t i1 = b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr, 0, 1, 1);
    const uint32_t flagValue = b.Words({0});
    const uint32_t tintValue = b.Floats({1, 2, 3, 4});
    const uint32_t cull = b.Words({D3DCULL_CW});
    const uint32_t linear = b.Words({D3DTEXF_LINEAR});
    const uint32_t vs = b.ObjectTypedef(D3DXPT_VERTEXSHADER, nullptr, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t main = b.String("Main");
    const uint32_t other = b.String("Other");
    const uint32_t p0 = b.String("P0");
    const auto vertex = ShaderBytes(
        kVS3, {{kCTAB, CtabWords({{"Tint", D3DXRS_FLOAT4, 12, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1}})}});
    // Each state entry pairs a state and index with a typedef and value: cull mode, the min filter
    // of sampler 2, and the vertex shader. Technique Other has no passes. The tag ends up as the
    // file's tag word.
    return Finish(b, {{flag, flagValue}, {tint, tintValue}},
                  {{main, {{p0, {{8, 0, i1, cull}, {170, 2, i1, linear}, {146, 0, vs, zero}}}}}, {other, {}}},
                  {}, {{0, 0, 0, 2, 0, vertex}}, tag);
}

struct Created
{
    explicit Created(const std::vector<uint8_t>& file, ID3DXEffectPool* pool = nullptr)
    {
        hr = Transvane_D3DXCreateEffect_9(&device, file.data(), UINT(file.size()), nullptr, nullptr, 0, pool, &fx,
                                          nullptr);
        // Only the call log is cleared; the state blocks recorded during creation stay readable
        // through device.Block.
        device.calls.clear();
    }
    ~Created()
    {
        // Tests that release the effect themselves must set fx to null so it is not released
        // twice.
        if (fx != nullptr)
            fx->Release();
    }
    // The save and restore lines of the log.
    Calls Blocks() const
    {
        Calls lines;
        for (const std::string& line : device.calls)
            if (line.rfind("CAPTURE", 0) == 0 || line.rfind("APPLY", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    RecordingDevice device;
    ID3DXEffect* fx = nullptr;
    HRESULT hr = E_FAIL;
};

TEST(TvnD3DXEffect, BeginAndEndSaveAndRestoreByTheFlags)
{
    struct Case
    {
        DWORD flags;
        Calls blocks;
    };
    const Case cases[] = {
        {0, {"CAPTURE render", "CAPTURE shader", "CAPTURE sampler", "APPLY render", "APPLY shader", "APPLY sampler"}},
        {D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE, {}},
        // Not saving render states does not skip shaders and samplers.
        {D3DXFX_DONOTSAVESTATE, {"CAPTURE shader", "CAPTURE sampler", "APPLY shader", "APPLY sampler"}},
    };
    for (const Case& c : cases)
    {
        Created e(PassEffect());
        ASSERT_EQ(e.hr, S_OK);
        UINT passes = 0;
        ASSERT_EQ(e.fx->Begin(&passes, c.flags), S_OK);
        EXPECT_EQ(passes, 1u);
        ASSERT_EQ(e.fx->BeginPass(0), S_OK);
        ASSERT_EQ(e.fx->EndPass(), S_OK);
        ASSERT_EQ(e.fx->End(), S_OK);
        // The flags are printed so a failing case can be identified.
        EXPECT_EQ(e.Blocks(), c.blocks) << c.flags;
    }

    // The blocks hold what the pass can change, recorded with neutral values.
    Created e(PassEffect());
    // Render state 22 (cull mode) holds 0, sampler 2 state 6 (min filter) holds 0, and the shader
    // block sets a vertex shader plus one zero float4 at register 12, the register Tint's constant
    // table entry names.
    EXPECT_EQ(e.device.Block("render")->recorded, Calls{"RS 22 00000000"});
    EXPECT_EQ(e.device.Block("sampler")->recorded, Calls{"SS 2 6 00000000"});
    EXPECT_EQ(e.device.Block("shader")->recorded, (Calls{"VS", "VSF 12 0,0,0,0"}));
}

TEST(TvnD3DXEffect, TechniqueAndPassOrder)
{
    Created e(PassEffect());
    ASSERT_EQ(e.hr, S_OK);
    // Before Begin, no pass call or commit is allowed.
    EXPECT_EQ(e.fx->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.fx->CommitChanges(), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.fx->EndPass(), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.fx->End(), D3DERR_INVALIDCALL);

    ASSERT_EQ(e.fx->Begin(nullptr, 0), S_OK);
    // A second Begin while a technique is active is refused.
    EXPECT_EQ(e.fx->Begin(nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(e.fx->BeginPass(0), S_OK);
    e.device.calls.clear();
    // Nothing changed since BeginPass, so committing issues no device calls.
    EXPECT_EQ(e.fx->CommitChanges(), S_OK);
    EXPECT_EQ(e.device.calls, Calls{});
    // End with the pass still active restores, fails and keeps the technique active.
    EXPECT_EQ(e.fx->End(), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.Blocks(), (Calls{"APPLY render", "APPLY shader", "APPLY sampler"}));
    EXPECT_EQ(e.fx->Begin(nullptr, 0), D3DERR_INVALIDCALL);
    // The pass can still be ended afterwards, and then End succeeds.
    ASSERT_EQ(e.fx->EndPass(), S_OK);
    EXPECT_EQ(e.fx->End(), S_OK);

    // SetTechnique changes what the next Begin activates.
    D3DXHANDLE other = e.fx->GetTechniqueByName("Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(e.fx->SetTechnique("Other"), S_OK);
    EXPECT_EQ(e.fx->GetCurrentTechnique(), other);
    EXPECT_EQ(e.fx->SetTechnique("Nothing"), D3DERR_INVALIDCALL);
    UINT passes = 7;
    // Other has no passes, so the count is overwritten from 7 with 0.
    ASSERT_EQ(e.fx->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 0u);
    EXPECT_EQ(e.fx->End(), S_OK);
}

TEST(TvnD3DXEffect, InterfaceParameterBlocksAndRawValues)
{
    ID3DXEffectPool* pool = nullptr;
    ASSERT_EQ(D3DXCreateEffectPool(&pool), S_OK);
    Created e(PassEffect(), pool);
    ASSERT_EQ(e.hr, S_OK);
    EXPECT_EQ(D3DXCreateEffect(&e.device, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), S_OK);
    ID3DXEffect* none = nullptr;
    EXPECT_EQ(D3DXCreateEffect(&e.device, nullptr, 0, nullptr, nullptr, 0, nullptr, &none, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);

    void* same = nullptr;
    // Each successful QueryInterface adds a reference, which the loop releases to keep the count
    // level.
    for (const GUID& iid : {IID_ID3DXEffect, IID_ID3DXBaseEffect, IID_IUnknown})
    {
        same = nullptr;
        ASSERT_EQ(e.fx->QueryInterface(iid, &same), S_OK);
        EXPECT_EQ(same, e.fx);
        e.fx->Release();
    }
    // The effect does not expose the pool interface.
    EXPECT_EQ(e.fx->QueryInterface(IID_ID3DXEffectPool, &same), E_NOINTERFACE);
    ID3DXEffectPool* got = nullptr;
    // GetPool returns the pool given at creation with a reference the caller releases.
    ASSERT_EQ(e.fx->GetPool(&got), S_OK);
    EXPECT_EQ(got, pool);
    got->Release();
    ID3DXEffect* clone = nullptr;
    // Cloning returns the same object with an added reference.
    ASSERT_EQ(e.fx->CloneEffect(nullptr, &clone), S_OK);
    EXPECT_EQ(clone, e.fx);
    clone->Release();

    // While a block records, SetBool is recorded and SetFloat refused; neither changes the parameter.
    ASSERT_EQ(e.fx->BeginParameterBlock(), S_OK);
    EXPECT_EQ(e.fx->SetBool("Flag", TRUE), S_OK);
    EXPECT_EQ(e.fx->SetFloat("Tint", 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.fx->SetArrayRange("Tint", 0, 1), D3DERR_INVALIDCALL);
    D3DXHANDLE block = e.fx->EndParameterBlock();
    ASSERT_NE(block, nullptr);
    // With no block recording, a second End returns null.
    EXPECT_EQ(e.fx->EndParameterBlock(), nullptr);
    BOOL flag = TRUE;
    ASSERT_EQ(e.fx->GetBool("Flag", &flag), S_OK);
    EXPECT_EQ(flag, FALSE);
    // Applying the block replays the recorded SetBool, and only then does Flag read TRUE.
    ASSERT_EQ(e.fx->ApplyParameterBlock(block), S_OK);
    ASSERT_EQ(e.fx->GetBool("Flag", &flag), S_OK);
    EXPECT_EQ(flag, TRUE);
    // A parameter handle is not a block handle.
    EXPECT_EQ(e.fx->ApplyParameterBlock("Flag"), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.fx->DeleteParameterBlock(block), S_OK);
    EXPECT_EQ(e.fx->DeleteParameterBlock(block), D3DERR_INVALIDCALL);

    const float tint[4] = {9, 8, 7, 6};
    // Only the full 16 bytes at offset 0 are accepted for Tint; offset 4 with 12 bytes and offset
    // 0 with 12 bytes are refused, though both fit inside the value.
    EXPECT_EQ(e.fx->SetRawValue("Tint", tint, 4, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.fx->SetRawValue("Tint", tint, 0, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(e.fx->SetRawValue("Tint", tint, 0, 16), S_OK);
    D3DXVECTOR4 v{};
    ASSERT_EQ(e.fx->GetVector("Tint", &v), S_OK);
    EXPECT_EQ(v.w, 6.0f);
    // Tint is named by the vertex shader's constant table in Main's pass; Flag is used by no pass.
    EXPECT_TRUE(e.fx->IsParameterUsed("Tint", "Main"));
    EXPECT_FALSE(e.fx->IsParameterUsed("Flag", "Main"));

    // The output starts as a non-null value to show that GetStateManager writes null when no
    // manager is set.
    ID3DXEffectStateManager* manager = reinterpret_cast<ID3DXEffectStateManager*>(1);
    ASSERT_EQ(e.fx->GetStateManager(&manager), S_OK);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(e.fx->GetStateManager(nullptr), D3DERR_INVALIDCALL);
    // Released here so the pool can be released after it; fx is nulled so Created's destructor
    // skips it.
    e.fx->Release();
    e.fx = nullptr;
    pool->Release();
}

// A scratch bundle whose shader folder may hold prebuilt effects, and a scratch log folder for dumps.
class Scratch
{
  public:
    Scratch()
    {
        // mkdtemp fills in the X characters and creates a unique folder.
        char path[] = "/tmp/tvn_fx_XXXXXX";
        mRoot = NFile(mkdtemp(path));
        NBundle::SetMainFolder(mRoot.GetChild("Bundle"));
        mRoot.GetChild("Bundle").CreateDirectory();
        // The previous log folder is kept so the destructor can restore it.
        mSavedLog = CVodirLog::GetFileLogDir();
        CVodirLog::SetFileLogDir(mRoot.GetChild("Logs"));
    }
    ~Scratch()
    {
        CVodirLog::SetFileLogDir(mSavedLog);
        NBundle::SetMainFolder(NFile());
        // Tests set shader name hints, so the hint is cleared before the tree is deleted.
        TvnSetShaderNameHint(nullptr);
        mRoot.Delete();
    }
    void Prebuilt(const char* name, const std::vector<uint8_t>& bytes)
    {
        // Prebuilt binaries go into the bundle's VodirShaders folder, under the name an effect
        // will look up.
        NFile file = CVodirBundle(NFile()).GetResource("VodirShaders", "").GetChild(name);
        ASSERT_EQ(file.SetData(NData(bytes.size(), bytes.data())), kNoErr);
    }
    NFile Dump(const char* name) const
    {
        // Dumps are expected at Logs/VodirShaders/<name>/<name>.txt.
        return mRoot.GetChild("Logs").GetChild("VodirShaders").GetChild(name).GetChild(std::string(name) + ".txt");
    }

  private:
    NFile mRoot;
    NFile mSavedLog;
};

// The effect's parameter names.
std::vector<std::string> Names(ID3DXEffect* fx)
{
    std::vector<std::string> names;
    D3DXEFFECT_DESC desc{};
    fx->GetDesc(&desc);
    for (UINT i = 0; i < desc.Parameters; ++i)
    {
        D3DXPARAMETER_DESC p{};
        fx->GetParameterDesc(fx->GetParameter(nullptr, i), &p);
        // A parameter without a name counts as an empty string.
        names.push_back(p.Name != nullptr ? p.Name : "");
    }
    return names;
}

std::vector<uint8_t> OneParameter(const char* name, uint32_t tag = kTag)
{
    Body b;
    const uint32_t t = b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, name, 0, 1, 1);
    const uint32_t v = b.Floats({1});
    // tag is passed on as the file's tag word, so a test can vary it.
    return Finish(b, {{t, v}}, {}, {}, {}, tag);
}

TEST(TvnD3DXEffect, SourceTakesThePrebuiltBinaryOrIsDumped)
{
    Scratch scratch;
    // fxSourceFile.Tvn9 is the default lookup; water.Tvn9 is found through the name hint below.
    scratch.Prebuilt("fxSourceFile.Tvn9", OneParameter("FromBundle"));
    scratch.Prebuilt("water.Tvn9", OneParameter("Water"));

    // A compiled effect never looks at the bundle.
    {
        Created e(OneParameter("Given"));
        ASSERT_EQ(e.hr, S_OK);
        EXPECT_EQ(Names(e.fx), std::vector<std::string>{"Given"});
    }
    // Source: the binary named by the shader-name hint, else "fxSourceFile".
    const std::string source = "float4 Tint; technique T { pass P {} }";
    const std::vector<uint8_t> text(source.begin(), source.end());
    {
        Created e(text);
        ASSERT_EQ(e.hr, S_OK);
        // With no hint set, the source resolves to fxSourceFile.Tvn9.
        EXPECT_EQ(Names(e.fx), std::vector<std::string>{"FromBundle"});
    }
    TvnSetShaderNameHint("water");
    {
        Created e(text);
        ASSERT_EQ(e.hr, S_OK);
        EXPECT_EQ(Names(e.fx), std::vector<std::string>{"Water"});
    }
    // No prebuilt binary: the source is dumped and refused.
    TvnSetShaderNameHint("lava");
    {
        Created e(text);
        // Nothing is returned through fx when the source is refused.
        EXPECT_EQ(e.hr, D3DERR_INVALIDCALL);
        EXPECT_EQ(e.fx, nullptr);
        const NData dumped = scratch.Dump("lava.Tvn9").GetData();
        // The dump holds the source text exactly, under the hinted name.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(dumped.GetData()), dumped.GetSize()), source);
    }
    // Another effect version: looked up, dumped, then accepted as it is.
    {
        Created e(OneParameter("Newer", 0xFEFF0A01));
        ASSERT_EQ(e.hr, S_OK);
        EXPECT_EQ(Names(e.fx), std::vector<std::string>{"Newer"});
        EXPECT_TRUE(scratch.Dump("lava.Tvn9").Exists());
    }
    // A hint naming a path outside the shader folder reads nothing there.
    TvnSetShaderNameHint("../Bundle/x");
    {
        Created e(text);
        EXPECT_EQ(e.hr, D3DERR_INVALIDCALL);
    }
}

} // namespace TvnD3DXEffectTests
