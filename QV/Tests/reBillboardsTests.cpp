// Billboards: labels and images drawn as clip-space quads at their anchors, larger sort keys first.
#include "qvDeviceFixture.h"

#include "reBillboards.h"
#include "reImmediate.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"

namespace reBillboardsTests
{

class BillboardsTest : public qvDeviceFixture::ShaderFixture
{
  protected:
    void SetUp() override
    {
        ShaderFixture::SetUp();
        ASSERT_TRUE(OpenWithEffects({"shaders/QV/billboard.fx", "shaders/QV/gr.fx"}));
        grInit(device.get());
        // Id -1 and every other id get different sizes. Every texture lookup returns null.
        QV::Billboards::SetTextureLookups([](int id) { return id == -1 ? YOK::Point(320, 170) : YOK::Point(16, 8); },
                                          [](int) -> IDirect3DBaseTexture9* { return nullptr; });
        QV::Billboards::Init(device.get(), cache.get());
    }
    void TearDown() override
    {
        QV::Billboards::Done();
        QV::Billboards::SetTextureLookups(nullptr, nullptr);
        grDone();
        ShaderFixture::TearDown();
    }
    std::vector<MTLCommandRecord> Frame(const std::vector<QV::Billboard>& entries)
    {
        TakeLog();
        D3D()->BeginScene();
        // BeginRender starts a new batch for the scene, and EndRender draws it.
        QV::Billboards::BeginRender(&scene);
        for (const QV::Billboard& e : entries)
            QV::Billboards::Add(e);
        QV::Billboards::EndRender();
        D3D()->EndScene();
        D3D()->Present(nullptr, nullptr, nullptr, nullptr);
        return TakeDraws();
    }

    QV::TSceneDescr scene;
};

TEST_F(BillboardsTest, LabelsAndImagesAreOneDrawEach)
{
    // An empty batch issues no draws.
    EXPECT_TRUE(Frame({}).empty());

    QV::Billboard label;
    label.text = "A\nBC";
    label.sortKey = 1.0f;
    QV::Billboard image;
    image.kind = 1;
    image.texture = 7;
    image.sortKey = 2.0f; // drawn first
    QV::Billboard other;
    other.kind = 5; // nothing to draw
    const std::vector<MTLCommandRecord> draws = Frame({label, image, other});
    ASSERT_EQ(draws.size(), 2u);
    // The image has the larger key, so it draws first as one quad of 6 vertices.
    EXPECT_EQ(draws[0].vertexCount, 6u);
    // The label "A\nBC" draws its three letters as 3 x 6 = 18 vertices in a single draw.
    EXPECT_EQ(draws[1].vertexCount, 18u);
    // The batch is emptied by the next scene.
    QV::Billboards::BeginRender(&scene);
    EXPECT_EQ(QV::Billboards::GetCount(), 0u);
}

TEST(BillboardsOrder, LargerKeyFirst)
{
    QV::Billboard a, b;
    a.sortKey = 2.0f;
    b.sortKey = 1.0f;
    EXPECT_TRUE(QV::bb_compare(&a, &b));
    EXPECT_FALSE(QV::bb_compare(&b, &a));
    // The comparison is strict: equal keys never order before each other.
    EXPECT_FALSE(QV::bb_compare(&a, &a));
}

} // namespace reBillboardsTests
