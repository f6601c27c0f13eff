#include "qvUILFixture.h"
#include "qvBinkWrapper.h"

#include "Testing/AVTestMovie.h"

#include "Core/Vodir3DHints.h"
#include "TvnShaderAssembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qvUILDrawTests
{

using qvUILFixture::Box;
using QV::UIL;

// The effect's passes carry no programs of their own: the test binds a pass-through pair so that the draws
// reach the Metal stand-in. vs_2_0: dcl_position v0; mov oPos, v0. ps_2_0: mov oC0, c0.
class UILDraw : public qvUILFixture::Fixture
{
  protected:
    void BindPrograms()
    {
        using namespace TvnShaderAssembler;
        // The tokens are the assembled form of the vs_2_0 and ps_2_0 programs named in the class
        // comment.
        const std::vector<DWORD> vsTokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(1, 2),
                                             SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), kSmEnd};
        const std::vector<DWORD> psTokens = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0),
                                             kSmEnd};
        // ASSERT inside this void helper only leaves BindPrograms; the calling test carries on
        // after a failure.
        ASSERT_EQ(D3D()->CreateVertexShader(vsTokens.data(), &vs), D3D_OK);
        ASSERT_EQ(D3D()->CreatePixelShader(psTokens.data(), &ps), D3D_OK);
        D3D()->SetVertexShader(vs);
        D3D()->SetPixelShader(ps);
    }
    void TearDown() override
    {
        // Teardown of the bindings happens only if BindPrograms created the vertex shader.
        if (vs != nullptr)
        {
            // Shaders, stream and declaration are unbound before the release so device state no
            // longer refers to the released programs.
            D3D()->SetVertexShader(nullptr);
            D3D()->SetPixelShader(nullptr);
            D3D()->SetStreamSource(0, nullptr, 0, 0);
            D3D()->SetVertexDeclaration(nullptr);
            vs->Release();
            ps->Release();
        }
        qvUILFixture::Fixture::TearDown();
    }
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
};

TEST_F(UILDraw, EachClusterIsOneDrawInItemOrderWithTheMinimapBetween)
{
    AddFile("img.tga", qvUILFixture::SolidTGA(8, 8, 0xFF00FF00));
    // The minimap marks its place in the command stream with a draw of three points.
    link.onMinimap = [] { D3D()->DrawPrimitive(D3DPT_POINTLIST, 0, 3); };
    auto render = [] {
        QV::RenderDevice::BeginScene();
        UIL::Render();
        QV::RenderDevice::EndScene();
        D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    };
    BindPrograms();
    // Clears the command log so the draws counted below come from this frame alone.
    TakeLog();
    QV::UIL::RegisterRenderer(new qvUILFixture::FuncRenderer([] {
                                  UIL::DrawImage("img.tga", Box(10, 10, 20, 20), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0,
                                                 nullptr, RenderSyncData());
                                  UIL::DrawMinimap(Box(0, 0, 30, 30), 3, 0);
                                  UIL::DrawImage("img.tga", Box(40, 10, 50, 20), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0,
                                                 nullptr, RenderSyncData());
                                  // The solid rectangle is expected as a 6-vertex triangle list,
                                  // unlike the 4-vertex strips of the image quads.
                                  UIL::DrawSolidRect(Box(0, 0, 4, 4), 0xFF0000FF, 0);
                              }),
                              0);
    // Invalidate plus a new frame number make Build rebuild the items from the registered
    // renderer.
    UIL::Invalidate();
    ++link.frame;
    UIL::Build();
    render();
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 4u);
    // Order matters: image, minimap points, image, rectangle, matching the calls in the renderer.
    const MTLPrimitiveType kinds[] = {MTLPrimitiveTypeTriangleStrip, MTLPrimitiveTypePoint,
                                      MTLPrimitiveTypeTriangleStrip, MTLPrimitiveTypeTriangle};
    const NSUInteger counts[] = {4, 3, 4, 6};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(draws[i].primitiveType, kinds[i]) << i;
        EXPECT_EQ(draws[i].vertexCount, counts[i]) << i;
    }
    ASSERT_EQ(link.minimapDraws.size(), 1u);
    EXPECT_EQ(link.minimapDraws[0], Box(0, 0, 30, 30));
    // The draws read the uploaded vertices: the first quad's corners and the solid rectangle.
    ASSERT_EQ(UIL::s_clusters.size(), 4u);
    IDirect3DVertexBuffer9* buffer = UIL::s_vertexBuffer.GetBuffer();
    // Only clusters 0 and 3 are checked; the minimap draw has no cluster vertices of its own.
    for (size_t i : {size_t(0), size_t(3)})
    {

        const QV::UILCluster& cluster = UIL::s_clusters[i];
        // The offset is the cluster's first vertex times the vertex size, so cluster.start 4 means
        // 4 * sizeof(UILVertex) bytes into the shared buffer.
        EXPECT_TRUE(DrawBindsBytes(draws[i], buffer, size_t(cluster.start) * sizeof(QV::UILVertex),
                                   &UIL::s_vertices[cluster.start], size_t(cluster.count) * sizeof(QV::UILVertex)))
            << i;
    }
    // The depth hints are taken back after the pass.
    EXPECT_EQ(Vodir3DHints::GetAndResetAttachmentResultUnused(), 0u);
    EXPECT_EQ(Vodir3DHints::GetAndResetAttachmentInitialValueUnused(), 0u);

    // Retained: the next frame without a rebuild draws the same again.
    ++link.frame;
    UIL::Build();
    render();
    EXPECT_EQ(TakeDraws().size(), 4u);
}

TEST_F(UILDraw, TheBuiltEffectHasTheParametersAndFourPasses)
{
    // Builds the effect binary directly, independent of the one the link's GetShader loads.
    const std::vector<uint8_t> binary = QV::BuildUILEffect();
    ID3DXEffect* effect = nullptr;
    ASSERT_EQ(D3DXCreateEffect(D3D(), binary.data(), UINT(binary.size()), nullptr, nullptr, 0, nullptr, &effect,
                               nullptr),
              D3D_OK);
    for (const char* name : {"tex", "tex2wrap", "tex2clamp", "tex_Y", "tex_Cr", "tex_Cb"})
        EXPECT_NE(effect->GetParameterByName(nullptr, name), nullptr) << name;
    D3DXTECHNIQUE_DESC desc{};
    ASSERT_EQ(effect->GetTechniqueDesc(effect->GetTechnique(0), &desc), D3D_OK);
    EXPECT_EQ(desc.Passes, 4u);
    effect->Release();
    // The layer's binder found every handle.
    auto* data = dynamic_cast<QV::UILShaderData*>(UIL::s_uilShader->GetShaderData());
    ASSERT_NE(data, nullptr);
    for (D3DXHANDLE handle : data->handles)
        EXPECT_NE(handle, nullptr);
}

TEST_F(UILDraw, MoviePlanesAreBoundThroughTheShadersCachedHandles)
{
    av_test_movie::MovieSpec spec;
    spec.frames = 3;
    spec.picture = [](int index) { return av_test_movie::CountingPicture(4, 2, index); };
    // mkstemps keeps the last 4 characters (".mov") and replaces the X characters to make a unique
    // file.
    char name[] = "/tmp/qvuildraw-XXXXXX.mov";
    close(mkstemps(name, 4));
    av_test_movie::WriteMovie(name, spec);
    std::ifstream in(name, std::ios::binary);
    // The movie is read fully into memory and the file removed at once; BinkOpen then reads from
    // these bytes.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    unlink(name);
    QV::BinkWrapper wrapper;
    ASSERT_TRUE(wrapper.OpenHandle(
        BinkOpen(bytes.data(), BINK_FROMMEMORY | BINK_NOFRAMEBUFFERS, uint32_t(bytes.size()))));
    ASSERT_TRUE(wrapper.Init());

    // The cached luma handle is pointed at "tex": the plane lands there, not on the parameter named "tex_Y".
    QV::Shader* shader = UIL::s_uilShader.Get();
    auto* data = dynamic_cast<QV::UILShaderData*>(shader->GetShaderData());
    ASSERT_NE(data, nullptr);
    ID3DXEffect* effect = shader->GetEffect();
    const D3DXHANDLE saved = data->handles[QV::UILShaderData::TexY];
    // Points the cached luma handle at "tex", so if SetTextures used the cached handles the plane
    // lands on "tex", and if it looked up "tex_Y" by name it would land there instead.
    data->handles[QV::UILShaderData::TexY] = data->handles[QV::UILShaderData::Tex];
    // Both slots are cleared first so what they hold afterwards comes only from SetTextures.
    effect->SetTexture(data->handles[QV::UILShaderData::Tex], nullptr);
    effect->SetTexture(saved, nullptr);
    EXPECT_TRUE(wrapper.SetTextures(shader));
    // Restores the real handle before reading back so later code sees the original mapping.
    data->handles[QV::UILShaderData::TexY] = saved;
    IDirect3DBaseTexture9* onTex = nullptr;
    IDirect3DBaseTexture9* onY = nullptr;
    effect->GetTexture(data->handles[QV::UILShaderData::Tex], &onTex);
    effect->GetTexture(saved, &onY);
    // The texture on "tex" must be the wrapper's entries[2] texture, and "tex_Y" must still be
    // empty.
    EXPECT_EQ(onTex, wrapper.Textures().entries[2].textures[0]);
    EXPECT_EQ(onY, nullptr);
    // (The translation library's GetTexture hands out no reference of its own.)
    effect->SetTexture(data->handles[QV::UILShaderData::Tex], nullptr);
    // The effect's reference to the movie texture was cleared just above, before the wrapper
    // closes.
    wrapper.DoClose();
}

} // namespace qvUILDrawTests
