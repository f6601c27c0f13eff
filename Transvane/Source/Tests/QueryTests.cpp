/*
 * Tests D3D9 query objects on a test device, plus static helpers for engine hints, texture-name
 * hints, debug name strings and the shader-cache clearing flag. The Queries fixture makes shader
 * and pipeline creation synchronous. PrepareDraw then binds a compiled shader pair, default
 * rasterizer and depth states and an 8x8 color target, so that DrawPrimitives can succeed. The
 * device is handed only raw pointers to these objects, so the fixture's vectors own them until
 * TearDown empties the vectors before the base fixture's TearDown runs.
 */
#include "Direct3D/Legacy/D3D9/TvnD3DDebugNames.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DQuery9.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Device/Vodir3DStates.h"
#include "Metal/CMetalReflection.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "TvnDeviceFixture.h"
#include "Warmer/Vodir3DWarmerUtilities.h"

#include <string>
#include <vector>

namespace query_tests
{
class Queries : public TvnDeviceFixture::Fixture
{
  protected:
    void Configure() override
    {
        // Shaders compiled at once, so that draws run.
        SetBool("AsyncShaderCreation", false);
        SetBool("AsyncPipelineStateCreation", false);
    }
    // Frees the shaders and draw resources first and only then runs the base fixture's TearDown,
    // so nothing made on the device outlives this step.
    void TearDown() override
    {
        resources.clear();
        shaders.clear();
        TvnDeviceFixture::Fixture::TearDown();
    }

    TvnDirect3DQuery9* Query(D3DQUERYTYPE type) { return TvnDirect3DQuery9::Create(*core, d3dDevice, type); }

    // A render target, a shader pair and default states on the 3D device, ready for a draw.
    void PrepareDraw()
    {
        Vodir3DDevice& device = Device3D();
        // Indexed by shader stage. Stages other than vertex and pixel stay null, and the device
        // receives the whole array of raw pointers.
        Vodir3DShader* set[Vodir3D::kRenderStageCount] = {};
        for (Vodir3D::ShaderType stage : {Vodir3D::ShaderType::Vertex, Vodir3D::ShaderType::Pixel})
        {
            const bool vertex = stage == Vodir3D::ShaderType::Vertex;
            auto reflection = std::make_unique<CMetalReflection>(stage);
            reflection->SetEntryPoint(vertex ? "vs_main" : "ps_main");
            shaders.push_back(device.CreateShader(std::move(reflection)));
            shaders.back()->AttachSource(vertex ? "vertex float4 vs_main() {}" : "fragment float4 ps_main() {}");
            shaders.back()->Compile();
            set[unsigned(stage)] = shaders.back().get();
        }
        device.SetRenderPipelineShaders(set);
        Vodir3DRasterizerDesc rasterizer;
        rasterizer.fillMode = Vodir3D::FillMode::Solid;
        auto rasterizerState = device.CreateRasterizerState(rasterizer);
        device.SetRasterizerState(rasterizerState.get());
        resources.push_back(std::move(rasterizerState));
        auto depthState = device.CreateDepthStencilState(Vodir3DDepthStencilDesc());
        device.SetDepthStencilState(depthState.get(), 0, 0.0f, 1.0f);
        resources.push_back(std::move(depthState));
        device.SetPrimitiveType(Vodir3D::Primitive::TriangleList, 0);

        Vodir3DTextureDesc desc;
        desc.type = Vodir3D::ResourceType::Texture2D;
        desc.binding = Vodir3D::kBindRenderTarget | Vodir3D::kBindShaderResource;
        desc.usage = 1;
        desc.width = 8;
        desc.height = 8;
        desc.depth = 1;
        desc.sampleCount = 1;
        desc.mipCount = 1;
        desc.arraySize = 1;
        desc.SetFormat(Vodir3D::Format::R8G8B8A8_UNORM);
        std::unique_ptr<Vodir3DTexture> texture = device.CreateTexture(desc, {}, false, "target");
        Vodir3DResourceViewDesc viewDesc;
        viewDesc.count = 1;
        viewDesc.mipCount = 1;
        viewDesc.binding = Vodir3D::kBindRenderTarget;
        viewDesc.type = Vodir3D::ResourceType::Texture2D;
        viewDesc.SetFormat(Vodir3D::Format::R8G8B8A8_UNORM);
        std::unique_ptr<Vodir3DResourceView> view = texture->CreateResourceView(viewDesc);
        // Only color attachment 0 is set and the rest stay null; the nullptr argument binds no
        // depth target.
        Vodir3DResourceView* targets[Vodir3D::kColorAttachmentCount] = {view.get()};
        device.SetRenderPipelineRenderTargets(targets, nullptr);
        resources.push_back(std::move(view));
        resources.push_back(std::move(texture));
    }

    std::vector<std::unique_ptr<Vodir3DShader>> shaders;
    std::vector<std::unique_ptr<Vodir3DResource>> resources; // views before their textures
};
} // namespace query_tests

using namespace query_tests;

TEST_F(Queries, OcclusionQueryAroundADrawCountsItsSamples)
{
    ASSERT_TRUE(TvnDirect3DQuery9::QueryTypeSupported(D3DQUERYTYPE_OCCLUSION, &Device3D()));
    TvnDirect3DQuery9* query = Query(D3DQUERYTYPE_OCCLUSION);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->GetDataSize(), 4u);
    PrepareDraw();
    // Each draw now reports 5 visible samples, so two draws between BEGIN and END must total 10.
    MTLTestControls::SetVisibilitySamplesPerDraw(5);
    ASSERT_EQ(query->Issue(D3DISSUE_BEGIN), D3D_OK);
    ASSERT_TRUE(Device3D().DrawPrimitives(0, 3));
    ASSERT_TRUE(Device3D().DrawPrimitives(0, 3));
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    DWORD samples = 0;
    ASSERT_EQ(query->GetData(&samples, sizeof(samples), 0x80000000u), S_OK);
    EXPECT_EQ(samples, 10u);
    // D3DISSUE_END is 1 and D3DISSUE_BEGIN is 2, so 3 asks for both at once, and the query rejects
    // it.
    EXPECT_EQ(query->Issue(3), D3DERR_INVALIDCALL);
    query->Release();
}

TEST_F(Queries, EventQueryAnswersOnceItsCommandsRan)
{
    TvnDirect3DQuery9* query = Query(D3DQUERYTYPE_EVENT);
    ASSERT_NE(query, nullptr);
    // With the GPU paused, the END marker cannot complete. GetData with no flags therefore reports
    // S_FALSE and overwrites the 7 with FALSE.
    MTLTestControls::PauseGPU();
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    BOOL done = 7;
    EXPECT_EQ(query->GetData(&done, sizeof(done), 0), S_FALSE);
    EXPECT_EQ(done, FALSE);
    MTLTestControls::ResumeGPU();
    EXPECT_EQ(query->GetData(&done, sizeof(done), 0x80000000u), S_OK);
    EXPECT_EQ(done, TRUE);
    // A one-byte buffer receives one byte of the answer.
    uint8_t small[2] = {0xEE, 0xEE};
    // Only the requested number of bytes is written: the first byte gets 1 from TRUE, and the
    // second keeps its 0xEE sentinel.
    EXPECT_EQ(query->GetData(small, 1, 0), S_OK);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[1], 0xEE);
    query->Release();
}

TEST_F(Queries, TypesIssueFlagsAndSizes)
{
    TvnDirect3DQuery9* timestamp = Query(D3DQUERYTYPE_TIMESTAMP);
    ASSERT_NE(timestamp, nullptr);
    EXPECT_EQ(timestamp->GetType(), D3DQUERYTYPE_TIMESTAMP);
    // Timestamp queries report a data size of 0, and only END is a valid issue for them. GetData
    // with no buffer is rejected.
    EXPECT_EQ(timestamp->GetDataSize(), 0u);
    EXPECT_EQ(timestamp->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL);
    EXPECT_EQ(timestamp->Issue(D3DISSUE_END), D3D_OK);
    EXPECT_EQ(timestamp->GetData(nullptr, 0, 0), D3DERR_INVALIDCALL);
    IDirect3DDevice9* device = nullptr;
    // GetDevice hands back the fixture's d3dDevice with a reference that the test must release.
    ASSERT_EQ(timestamp->GetDevice(&device), D3D_OK);
    EXPECT_EQ(device, d3dDevice);
    device->Release();
    timestamp->Release();

    TvnDirect3DQuery9* other = Query(D3DQUERYTYPE_VCACHE);
    ASSERT_NE(other, nullptr);
    // VCACHE queries can be created, but any issue is refused.
    EXPECT_EQ(other->Issue(D3DISSUE_END), D3DERR_INVALIDCALL);
    other->Release();

    // TIMESTAMPFREQ counts as supported even with no device. EVENT support follows bit 29 of the
    // device's cap bits.
    EXPECT_TRUE(TvnDirect3DQuery9::QueryTypeSupported(D3DQUERYTYPE_TIMESTAMPFREQ, nullptr));
    EXPECT_FALSE(TvnDirect3DQuery9::QueryTypeSupported(D3DQUERYTYPE_TIMESTAMPDISJOINT, &Device3D()));
    EXPECT_EQ(TvnDirect3DQuery9::QueryTypeSupported(D3DQUERYTYPE_EVENT, &Device3D()),
              Device3D().GetCapBits().test(29));
}

TEST(SystemHints, EngineHintsAndTextureNameHint)
{
    // Mask 0 with true turns every bit on, including the top one. A nonzero mask with false clears
    // just those bits (4 goes off, 8 stays on), and mask 0 with false turns every bit off.
    TvnSystem::SetEngineHints(0, true);
    EXPECT_TRUE(TvnSystem::IsEngineHintOn(0x80000000u));
    TvnSystem::SetEngineHints(4, false);
    EXPECT_FALSE(TvnSystem::IsEngineHintOn(4));
    EXPECT_TRUE(TvnSystem::IsEngineHintOn(8));
    TvnSystem::SetEngineHints(0, false);
    EXPECT_FALSE(TvnSystem::IsEngineHintOn(0xFFFFFFFFu));

    const std::string longName(2000, 'n');
    TvnSetTextureNameHint(longName.c_str());
    // The stored hint is cut to its first 1024 characters, and null clears it so the getter
    // returns null.
    EXPECT_EQ(std::string(TvnGetTextureNameHint()), longName.substr(0, 1024));
    TvnSetTextureNameHint(nullptr);
    EXPECT_EQ(TvnGetTextureNameHint(), nullptr);
}

TEST(DebugNames, OperationsComparisonsAndArguments)
{
    EXPECT_STREQ(TvnD3DTEXTUREOPtoString(1), "TVNXTOP_DISABLE");
    EXPECT_STREQ(TvnD3DTEXTUREOPtoString(26), "TVNXTOP_LERP");
    // Values outside the table return a fixed Unknown string rather than null.
    EXPECT_STREQ(TvnD3DTEXTUREOPtoString(27), "Unknown D3DTEXTUREOP");
    EXPECT_STREQ(TvnD3DCMPFUNCtoString(2), "TVNXCMP_LESS");
    EXPECT_STREQ(TvnD3DCMPFUNCtoString(0), "Unknown D3DCMPFUNC");
    // The argument is printed as text with its modifiers, and the second parameter supplies the
    // register number. An unrecognised argument yields the <<UNKNOWNW>> marker.
    EXPECT_EQ(TvnD3DTAtoString(0x32, 3), "1 - t3.aaa");
    EXPECT_EQ(TvnD3DTAtoString(0x26, 2), "c2.aaa");
    EXPECT_EQ(TvnD3DTAtoString(0x14, 0), "1 - specular");
    EXPECT_EQ(TvnD3DTAtoString(0x0F, 0), "<<UNKNOWNW>>");
}

TEST_F(Queries, ClearShaderCachesDeletesTheCacheOnce)
{
    constexpr const char* kShared = "Software\\Transvane\\Direct3D\\SharedConfig";
    NFile cache = Vodir3DWarmerUtilities::GetVodirCacheFile(Vodir3DWarmerUtilities::kStoreName);
    ASSERT_EQ(cache.CreateFile(), kNoErr);
    ASSERT_EQ(cache.SetData(NData(4, "data")), kNoErr);
    // Without the registry flag, initialisation keeps the 4-byte cache file.
    TvnSystem::InitialiseFilesystem(); // not asked for: kept
    EXPECT_TRUE(cache.Exists());
    SetBrixRegistryBoolean(kShared, "ClearShaderCaches", true, HKEY_CURRENT_USER);
    // With ClearShaderCaches set under HKEY_CURRENT_USER, initialisation deletes the cache file
    // and resets the flag to false. The next initialisation therefore keeps the cache.
    TvnSystem::InitialiseFilesystem();
    EXPECT_FALSE(cache.Exists());
    EXPECT_FALSE(GetBrixRegistryBoolean(kShared, "ClearShaderCaches", HKEY_CURRENT_USER));
}
