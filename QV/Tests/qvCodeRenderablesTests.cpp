/*
 * Tests the code renderables built for game objects whose Lua classes come from a small script. It
 * checks which kind each class yields and how the global list counts them, a GameRenderObj owning
 * its renderable, and meshes and terrain rects reading points from the object's Lua twin. It also
 * checks the helpers for label lines, progress bars and text textures. The fixture starts the
 * script, marks the classes before CodeRenderables::Init, and shuts CodeRenderables down before
 * the script fixture's own TearDown.
 */
#include "qvScriptClassFixture.h"
#include "qvDeviceFixture.h"

#include "qvFontFace.h"
#include "qvGameRenderObj.h"

#include "luaGameLinks.h"
#include "qvCodeRenderables.h"
#include "zekClassManager.h"

#include <cstring>
#include <memory>

extern "C"
{
#include "lualib.h"
}

namespace qvCodeRenderablesTests
{

// Classes of the kinds; every new object's twin is g_Next (a table the test fills) and is kept in g_Objs.
const char* const kScript = R"(
function NewTwin(obj)
    local t = g_Next or {}
    g_Next = nil
    return t
end
class('CObject', {})
class('Mesh', { 'CObject' })
class('TerrainRect', { 'CObject' })
class('Sphere', { 'CObject' })
class('MeshRect', { 'Mesh', 'TerrainRect', 'CObject' })
class('Tree', { 'CObject' })
)";

class CodeRenderableTest : public qvScriptClassFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartScript(kScript));
        // Every class except CObject gets cfLuaObject plus one more flag bit.
        for (const char* name : {"Mesh", "TerrainRect", "Sphere", "MeshRect", "Tree"})
            ZEK::ClassManager::GetStaticClass(YOK::StrID(name))->m_nClassFlags = ZEK::cfLuaObject | 0x1000;
        QV::CodeRenderables::Init();
    }
    void TearDown() override
    {
        QV::CodeRenderables::Done();
        Fixture::TearDown();
    }
    // The twin text is run into g_Next, so NewTwin returns it for the new object. The object sits
    // at (500, 700, 0) and is made visible.
    ZEK::GameObject* Object(const char* cls, const char* twin)
    {
        EXPECT_EQ(luaL_dostring(L, (std::string("g_Next = ") + twin).c_str()), 0) << lua_tostring(L, -1);
        auto* o = new ZEK::GameObject(ZEK::ClassManager::GetStaticClass(YOK::StrID(cls)), true, YOK::Point(500, 700, 0));
        o->ClearGameFlags(0xFFFFFFFFu); // class defaults may mark it destroyed
        o->SetEnumFlags(ZEK::efVisible);
        return o;
    }
    bool LuaBool(const char* expr)
    {
        // Evaluates a Lua expression by putting "return" in front of it, then pops the one result.
        luaL_dostring(L, (std::string("return ") + expr).c_str());
        const bool b = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return b;
    }
};

TEST_F(CodeRenderableTest, KindsFollowTheClassAndJoinTheList)
{
    // MeshRect names Mesh first among its bases yet gives a TerrainRectCR. A Tree gives nothing,
    // so only two renderables join the list.
    QV::ICodeRenderable* rect = QV::CodeRenderables::CreateObject(Object("MeshRect", "{}"));
    EXPECT_NE(dynamic_cast<QV::TerrainRectCR*>(rect), nullptr);
    QV::ICodeRenderable* mesh = QV::CodeRenderables::CreateObject(Object("Mesh", "{}"));
    EXPECT_EQ(dynamic_cast<QV::TerrainRectCR*>(mesh), nullptr);
    EXPECT_NE(dynamic_cast<QV::MeshCR*>(mesh), nullptr);
    EXPECT_EQ(QV::CodeRenderables::CreateObject(Object("Tree", "{}")), nullptr);
    EXPECT_EQ(QV::CodeRenderables::GetCount(), 2u);
    QV::CodeRenderables::DeleteObject(rect);
    EXPECT_EQ(QV::CodeRenderables::GetCount(), 1u);
    QV::CodeRenderables::DeleteObject(mesh);
    // Deleting null changes nothing.
    QV::CodeRenderables::DeleteObject(nullptr);
    EXPECT_EQ(QV::CodeRenderables::GetCount(), 0u);
}

TEST_F(CodeRenderableTest, GameRenderObjectsOfVisualClassThreeOwnTheirRenderable)
{
    ZEK::GameObject* sphere = Object("Sphere", "{}");
    sphere->CreateEx();
    // Visual class 3 is set through the object's extension, after CreateEx has made it.
    const_cast<ZEK::GameObjectEx&>(sphere->Ex()).m_VisualClass = 3;
    {
        QV::GameRenderObj obj(sphere, 0);
        EXPECT_EQ(obj.GetInner(), nullptr);
        ASSERT_NE(dynamic_cast<QV::SphereCR*>(obj.GetCodeRenderable()), nullptr);
        EXPECT_EQ(obj.GetCodeRenderable()->GetGameObject(), sphere);
        EXPECT_EQ(QV::CodeRenderables::GetCount(), 1u);
    }
    // Leaving the scope destroys obj and the renderable with it, so the count drops back to 0.
    EXPECT_EQ(QV::CodeRenderables::GetCount(), 0u);
}

TEST_F(CodeRenderableTest, MeshReadsPointsAndColoursOnlyWhenFlagged)
{
    auto* mesh = static_cast<QV::MeshCR*>(QV::CodeRenderables::CreateObject(Object("Mesh", R"({
        __points = { point(100, 0, 0), point(200, 0, 0), point(300, 0, 0), point(400, 0, 0), point(500, 0, 50) },
        __points_update = true, __colors = { 11, 22 }, __colors_update = true, prim_type = 2, color = 99 })")));
    // Both update flags are set, so Update reads the five points and two colours and then clears
    // the flags in the twin.
    QV::CodeRenderables::Update();
    ASSERT_EQ(mesh->m_Points.size(), 5u);
    ASSERT_EQ(mesh->m_Positions.size(), 5u);
    // The last point's height of 50 becomes a z of 0.5.
    EXPECT_FLOAT_EQ(mesh->m_Positions[4].z, 0.5f);
    EXPECT_EQ(mesh->ColorAt(1), 22u);
    // Indexes past the two given colours read 11, the first colour.
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(mesh->ColorAt(i), 11u) << i;
    EXPECT_FALSE(LuaBool("g_Objs[1].__points_update"));
    EXPECT_FALSE(LuaBool("g_Objs[1].__colors_update"));
    EXPECT_TRUE(mesh->IsVisible());
    // Unflagged changes are not read.
    ASSERT_EQ(luaL_dostring(L, "g_Objs[1].__points = { point(1, 1, 1) }"), 0);
    QV::CodeRenderables::Update();
    EXPECT_EQ(mesh->m_Points.size(), 5u);
    QV::CodeRenderables::DeleteObject(mesh);
}

TEST_F(CodeRenderableTest, TerrainRectNeedsFourPointsWithDistinctPairs)
{
    struct Case
    {
        const char* points;
        bool visible;
    };
    const Case cases[] = {
        {"{ point(0, 0), point(100, 0), point(100, 100), point(0, 100) }", true},
        {"{ point(0, 0), point(100, 0), point(100, 100) }", false},
        {"{ point(0, 0), point(0, 0), point(100, 100), point(0, 100) }", false},
    };
    for (const Case& c : cases)
    {
        // Each case builds a rect from its points with the update flag set, updates it on its own
        // and deletes it. Four points are visible, three are not, and neither are four whose first
        // two points coincide.
        auto* rect = static_cast<QV::TerrainRectCR*>(QV::CodeRenderables::CreateObject(
            Object("TerrainRect", (std::string("{ __points_update = true, __points = ") + c.points + " }").c_str())));
        rect->Update();
        EXPECT_EQ(rect->IsVisible(), c.visible) << c.points;
        // The rect keeps no positions, whether it is visible or not.
        EXPECT_TRUE(rect->m_Positions.empty());
        QV::CodeRenderables::DeleteObject(rect);
    }
}

TEST(CodeRenderableHelpers, LabelLinesAndBarFade)
{
    // Empty lines, and empty text, become a single space, so each still takes a line.
    EXPECT_EQ(QV::SplitLabelLines("a\n\nb"), (std::vector<std::string>{"a", " ", "b"}));
    EXPECT_EQ(QV::SplitLabelLines(""), (std::vector<std::string>{" "}));
    // With 10 as the second argument, the fade is 1 at 50, 0 at 500, and about 0.5833 at 225,
    // which is 1.5 squared times 100.
    EXPECT_NEAR(QV::ProgressBarFade(1.5f * 1.5f * 100.0f, 10.0f), 0.5833f, 1e-3f);
    EXPECT_FLOAT_EQ(QV::ProgressBarFade(50.0f, 10.0f), 1.0f);
    EXPECT_FLOAT_EQ(QV::ProgressBarFade(500.0f, 10.0f), 0.0f);
}

} // namespace qvCodeRenderablesTests

namespace qvCodeRenderablesTests
{

TEST(CodeRenderableHelpers, BarQuadCutsThePictureAtTheProgress)
{
    // With centre (0.1, 0.2) and half sizes 0.5 and 0.25, the corners lie at x -0.4 and 0.6 and at
    // y 0.45 and -0.05.
    const QV::CRQuad whole = QV::MakeCRQuad(0.1f, 0.2f, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(whole.v[0][0], -0.4f); // (ox - hw, oy + hh) uv (0, 0)
    EXPECT_FLOAT_EQ(whole.v[0][1], 0.45f);
    EXPECT_FLOAT_EQ(whole.v[5][0], 0.6f); // (ox + hw, oy - hh) uv (1, 1)
    EXPECT_FLOAT_EQ(whole.v[5][1], -0.05f);
    EXPECT_FLOAT_EQ(whole.v[5][2], 1.0f);
    // At progress 30, the right-hand vertices 2, 3 and 5 move to 30% of the width, -0.4 + 0.3 =
    // -0.1, with u 0.3. The left edge stays where it was.
    const QV::CRQuad part = QV::MakeCRQuad(0.1f, 0.2f, 0.5f, 0.25f, 30);
    for (int k : {2, 3, 5})
    {
        EXPECT_FLOAT_EQ(part.v[k][0], -0.4f + 0.3f) << k;
        EXPECT_FLOAT_EQ(part.v[k][2], 0.3f) << k;
    }
    EXPECT_FLOAT_EQ(part.v[0][0], -0.4f);
}

// Lines measure 10 pixels per character and 4 rows; drawing fills the line's own width with 0xFFFFFFFF.
class FakeFace : public QV::IFontFace
{
  public:
    YOK::Box Measure(const char* text, unsigned*) override
    {
        const int w = empty ? 0 : int(std::strlen(text)) * 10;
        return YOK::Box(YOK::Point(0, 0, 0), YOK::Point(w, 4, 0));
    }
    void Draw(const char* text, void* pixels, unsigned pitch, unsigned height) override
    {
        // Draw indexes 32-bit pixels, so the byte pitch is divided by 4 for each row.
        for (unsigned y = 0; y < height; ++y)
            for (size_t x = 0; x < std::strlen(text) * 10; ++x)
                static_cast<uint32_t*>(pixels)[y * (pitch / 4) + x] = 0xFFFFFFFFu;
    }
    bool empty = false;
};

class TextTextureTest : public qvDeviceFixture::Fixture
{
};

TEST_F(TextTextureTest, LinesStackCentredAndAnEmptyMeasureKeepsTheOldTexture)
{
    ASSERT_TRUE(Open());
    FakeFace face;
    QV::TextCR text;
    text.m_pFontFace = &face;
    text.m_Text = "abcd\n\nab";
    ASSERT_TRUE(text.UpdateTexture());
    EXPECT_EQ(text.m_TexWidth, 40u);
    EXPECT_EQ(text.m_TexHeight, 12u); // three lines, the middle one a single space
    ASSERT_NE(text.m_pTexture, nullptr);
    D3DLOCKED_RECT rect{};
    ASSERT_GE(text.m_pTexture->LockRect(0, &rect, nullptr, D3DLOCK_READONLY), 0);
    auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rect.pBits) + y * rect.Pitch);
    };
    // Each line is centred at (40 - width) / 2, which puts "ab" over columns 10 to 29.
    EXPECT_EQ(row(0)[0], 0xFFFFFFFFu); // the widest line fills its band
    EXPECT_EQ(row(4)[14], 0u);         // the space (10 wide) starts at 15
    EXPECT_EQ(row(4)[15], 0xFFFFFFFFu);
    EXPECT_EQ(row(8)[9], 0u); // "ab" (20 wide) starts at 10
    EXPECT_EQ(row(8)[10], 0xFFFFFFFFu);
    EXPECT_EQ(row(8)[30], 0u);
    text.m_pTexture->UnlockRect(0);

    IDirect3DTexture9* old = text.m_pTexture;
    face.empty = true;
    // With a zero-width measure, UpdateTexture fails and resets the width but keeps the old
    // texture.
    EXPECT_FALSE(text.UpdateTexture());
    EXPECT_EQ(text.m_TexWidth, 0u);
    EXPECT_EQ(text.m_pTexture, old);
}

} // namespace qvCodeRenderablesTests
