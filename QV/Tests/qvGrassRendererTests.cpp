// The grass renderer and its slots and render objects: baking, filling slots, taking them back, hiding and
// showing, invalidation, pool rebuilds, buffer failures and what the render objects push.
#include "qvDeviceFixture.h"

#include "TvnFXTestSupport.h"

#include "qvGrass.h"
#include "qvGrassRenderObj.h"
#include "qvGrassRenderer.h"
#include "qvGrassSlot.h"
#include "qvStaticMesh.h"
#include "qvTerrain.h"
#include "qvTerrainVis.h"
#include "reDelayedOps.h"
#include "reEngineLink.h"
#include "reBuiltinEffects.h"
#include "reMaterial.h"
#include "reRenderConfig.h"
#include "reRenderQueue.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderEnv.h"
#include "World/zekBakedGrass.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qvGrassRendererTests
{

using qvDeviceFixture::ScopedVar;
namespace fx = TvnFXTestSupport;

// The frame the slots see through s_frameClock; tests raise it so that every held slot is older
// than the current frame.
int s_frame = 1;
int TestFrame() { return s_frame; }

// A triangle mesh of the renderer's raw form (arrays new[]ed: the renderer owns them once added).
QV::MeshRawData* Triangle(bool badIndex = false)
{
    auto* raw = new QV::MeshRawData();
    raw->numVertices = 3;
    raw->numIndices = 3;
    raw->kind = 0;
    raw->vertices = new QV::MeshRawData::Vertex[3]();
    // With badIndex the third index is 3, one past the three vertices.
    raw->indices = new uint16_t[3]{0, 1, uint16_t(badIndex ? 3 : 2)};
    const float pos[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // One normal points straight up, one along x and one is tilted, which covers both the up and
    // the side packing.
    const float normal[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 0.6f, 0.8f}};
    for (int i = 0; i < 3; ++i)
    {
        std::memcpy(raw->vertices[i].pos, pos[i], 12);
        std::memcpy(raw->vertices[i].normal, normal[i], 12);
        raw->vertices[i].uv0[0] = 0.5f;
        // The v coordinate of vertex i is 0.25 i, so vertex 2 has (0.5, 0.5).
        raw->vertices[i].uv0[1] = 0.25f * float(i);
    }
    raw->radius = 1.0f;
    return raw;
}

// Releases a mesh that was never handed to a renderer; meshes given to AddRenderData belong to it.
void FreeRaw(QV::MeshRawData* raw)
{
    delete[] raw->vertices;
    delete[] raw->indices;
    delete raw;
}

// An upright descriptor of a class at (x, y) in 12.5-unit steps, full size, no turn.
uint32_t Descriptor(uint32_t x, uint32_t y, uint32_t cls)
{
    // x goes in bits 24 to 31, y in 16 to 23 and the class from bit 11, followed by the fixed 31
    // << 6 | 32. For example, Descriptor(1, 1, 0) is 0x010107E0.
    return x << 24 | y << 16 | cls << 11 | 31u << 6 | 32u;
}

// Refuses index buffers: the slots get no buffers.
class FailingLink : public QV::EngineLink
{
  public:
    // Every index-buffer request fails, so slots created or restored under this link get no
    // buffers.
    bool CreateIndexBuffer(QV::IndexBuffer&, unsigned, unsigned, D3DPOOL, const char*, int) override { return false; }
};

class RecordingQueue : public QV::IRenderQueue
{
  public:
    void SetRenderMode(QV::RenderMode m) override { mode = m; }
    QV::RenderMode GetRenderMode() const override { return mode; }
    void Clear() override { pushed.clear(); }
    void Push(QV::IRenderOp* op, bool) override { pushed.push_back(op); }
    void RenderSolid() override {}
    void RenderZPass() override {}
    void RenderTransparent() override {}
    size_t GetNumObjects() override { return pushed.size(); }
    void SetShaderStateManager(QV::ShaderStateManager*) override {}
    void OnFrameStart() override {}
    // Set directly by the tests before a push.
    QV::RenderMode mode = QV::RenderModeScene;
    std::vector<QV::IRenderOp*> pushed;
};

TEST(GrassSlot, BakesQuantisedTintedWindCarryingVerticesUntilFull)
{
    QV::GrassSlot::AllocScratch(1, 1); // 42 vertices, 512 indices
    QV::GrassSlot slot;
    EXPECT_EQ(slot.vertexCapacity, 42u);
    EXPECT_EQ(slot.indexCapacity, 512u);
    QV::MeshRawData* raw = Triangle();
    QV::GrassRenderData data{0, raw};
    QV::Material material;
    material.renderFlags = 0; // not terrain-shaded: the shade word is 1
    ZEK::BakedGrass::TData t;
    t.position = YOK::Point(1000, 2000, 500);
    t.scale = 200;
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

    // The first append writes its vertices at the start of the shared s_pVertices scratch.
    ASSERT_TRUE(slot.AppendMesh(data, t, &material, identity));
    const auto* v = reinterpret_cast<const QV::GrassVertex*>(QV::GrassSlot::s_pVertices);
    // (10, 20, 5) m plus twice the vertex, x 300.
    EXPECT_EQ(v[0].pos[0], 3000);
    EXPECT_EQ(v[0].pos[1], 6000);
    EXPECT_EQ(v[0].pos[2], 1500);
    // The fourth position word is the shade word, 1 for this material.
    EXPECT_EQ(v[0].pos[3], 1);
    EXPECT_EQ(v[1].pos[0], 3600);
    EXPECT_EQ(v[2].pos[2], 2100);
    // Up normal packed as (0, 0, 1); a side normal as it is; no binormal for this kind.
    EXPECT_EQ(v[0].color0, 0x007F7FFFu);
    EXPECT_EQ(v[1].color0, 0x00FF7F7Fu);
    // Tint and wind come from the public helpers for the object's position (10, 20, 5), so the
    // expectations follow whatever those helpers compute.
    const QV::Grass::Tint tint =
        QV::Grass::ObjectTint(D3DXVECTOR3(10, 20, 5), uint32_t(int(QV::Grass::ColorPercentMin)),
                              uint32_t(int(QV::Grass::ColorPercentMax)));
    uint8_t wx = 0, wy = 0;
    QV::Grass::WindBytes(D3DXVECTOR3(10, 20, 5), D3DXVECTOR3(0, 0, 1), wx, wy);
    EXPECT_EQ(v[2].color1, uint32_t(tint.blue) << 24);
    // tex0 packs red in the low byte, then wind y, wind x and green in the top byte; color1 holds
    // blue in its top byte.
    EXPECT_EQ(v[2].tex0, uint32_t(tint.red) | uint32_t(wy) << 8 | uint32_t(wx) << 16 | uint32_t(tint.green) << 24);
    // Vertex 0, at the mesh's z of 0, gets the neutral 0x80 wind bytes.
    EXPECT_EQ(v[0].tex0 & 0x00FFFF00u, 0x00808000u); // no wind at the foot
    // uv 0.5 times 5000 gives 2500 for both coordinates of vertex 2.
    EXPECT_EQ(v[2].uv[0], 2500);
    EXPECT_EQ(v[2].uv[1], 2500);
    // Bounds: the object's sphere (radius x size) around its position.
    EXPECT_TRUE(slot.boundsValid);
    // Centre (10, 20, 5) with radius 1 times size 2 gives min x 10 - 2 = 8 and max z 5 + 2 = 7.
    EXPECT_FLOAT_EQ(slot.boxMin.x, 8.0f);
    EXPECT_FLOAT_EQ(slot.boxMax.z, 7.0f);

    // Indices follow the vertices already there; 13 triangles fill 39 of 42 vertices, the 14th counts as full.
    for (int i = 1; i < 13; ++i)
        ASSERT_TRUE(slot.AppendMesh(data, t, &material, identity)) << i;
    const auto* idx = reinterpret_cast<const uint16_t*>(QV::GrassSlot::s_pIndices);
    // The second triangle's indices are offset by the 3 vertices before it, so they are 3, 4, 5.
    EXPECT_EQ(idx[3], 3);
    EXPECT_EQ(idx[5], 5);
    // Refused although 39 + 3 would just reach the capacity of 42; both counts stay at 39.
    EXPECT_FALSE(slot.AppendMesh(data, t, &material, identity));
    EXPECT_EQ(slot.vertexCount, 39u);
    EXPECT_EQ(slot.indexCount, 39u);

    // A mesh whose index leaves its vertices and a class without a mesh add nothing.
    QV::MeshRawData* bad = Triangle(true);
    QV::GrassRenderData badData{0, bad}, none{0, nullptr};
    QV::GrassSlot other;
    // Both calls return true, which is not the full signal, yet they add no vertices.
    EXPECT_TRUE(other.AppendMesh(badData, t, &material, identity));
    EXPECT_TRUE(other.AppendMesh(none, t, &material, identity));
    EXPECT_EQ(other.vertexCount, 0u);
    // The module's up-normals cache is emptied before the meshes are freed.
    QV::s_GrassUpNormalsCache.clear();
    FreeRaw(raw);
    FreeRaw(bad);
    // Releases the shared scratch buffers that AllocScratch made.
    QV::GrassSlot::FreeScratch();
}

class GrassRendererTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        s_frame = 1;
        // Slots read the frame from s_frame until TearDown restores the device's frame counter.
        QV::GrassSlot::s_frameClock = &TestFrame;
        QV::Shader::SetShaderEnvironment(nullptr); // no sun: flat-ground shade
        // With no named classes, descriptor classes index the render data directly.
        ZEK::BakedGrass::SetClassList({});
        game.Reset(65, 65); // 4 x 4 grass patches
        // Textures 5 and 6 tell the two materials apart in the checks.
        diffuseA.textures[QV::MtlDiffuseMap] = 5;
        diffuseB.textures[QV::MtlDiffuseMap] = 6;
    }
    void TearDown() override
    {
        // The renderer goes before the engine link is reset and before the device fixture tears
        // down.
        renderer.reset();
        ZEK::BakedGrass::SetClassList({});
        QV::SetEngineLink(nullptr);
        QV::GrassSlot::s_frameClock = [] { return int(QV::RenderDevice::GetNumFrame()); };
        Fixture::TearDown();
    }
    // A renderer over the test terrain with class 0 drawn with A and class 1 with B, both triangles.
    void Make()
    {
        // Classes are numbered in the order AddRenderData is called, and the renderer owns each
        // Triangle.
        renderer = std::make_unique<QV::GrassRenderer>(&game, device.get());
        renderer->AddRenderData(&diffuseA, Triangle());
        renderer->AddRenderData(&diffuseB, Triangle());
    }
    void Place(int column, int row, std::vector<uint32_t> list) { game.GetGrassVector(column, row) = std::move(list); }
    // The held slots of one patch, in pool order.
    std::vector<QV::GrassSlot*> SlotsOf(int column, int row) const
    {
        std::vector<QV::GrassSlot*> out;
        for (QV::GrassSlot* s : renderer->GetSlots())
            if (!s->free && s->column == column && s->row == row)
                out.push_back(s);
        return out;
    }

    // Two slots; a buffer size of 1 gives the 42-vertex slots seen above, which hold 13 triangles
    // each.
    ScopedVar<QV::CfgInt, int> slots{QV::RenderConfig::MaxGrassSlots, 2};
    ScopedVar<QV::CfgInt, int> vbSize{QV::RenderConfig::GrassVertexBufferSize, 1};
    ScopedVar<QV::CfgInt, int> ibSize{QV::RenderConfig::GrassIndexBufferSize, 1};
    ScopedVar<QV::CfgInt, int> density{QV::RenderConfig::GrassDensity, 101};
    ZEK::Terrain game;
    QV::Material diffuseA, diffuseB;
    std::unique_ptr<QV::GrassRenderer> renderer;
};

TEST_F(GrassRendererTest, MaterialsShareAnIndexUnlessTheyDifferInWhatTheyDraw)
{
    Make();
    EXPECT_NE(renderer->GetDeclaration(), nullptr);
    ASSERT_EQ(renderer->GetSlots().size(), 2u);
    EXPECT_TRUE(renderer->GetSlots()[0]->buffersCreated);
    QV::Material sortedA = diffuseA, twoSidedA = diffuseA;
    sortedA.renderFlags |= 0x4;    // not part of the identity
    twoSidedA.renderFlags |= 0x1;  // part of it
    // Flag 0x4 is ignored when materials are matched, so sortedA shares A's index 0. Flag 0x1
    // counts, so twoSidedA gets the new index 2 and the list grows to three.
    EXPECT_EQ(renderer->GetMaterialID(&sortedA), 0);
    EXPECT_EQ(renderer->GetMaterialID(&diffuseB), 1);
    EXPECT_EQ(renderer->GetMaterialID(&twoSidedA), 2);
    EXPECT_EQ(renderer->GetMaterials().size(), 3u);
}

TEST_F(GrassRendererTest, OneRenderObjectPerMaterialRunSharedByEverySlotOfThePatch)
{
    Make();
    // Three objects of A then 27 of B: A's run and B's first run fill slot 0 (13 triangles), B goes on in slot 1.
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < 3; ++i)
        list.push_back(Descriptor(10 + i, 10, 0));
    for (uint32_t i = 0; i < 20; ++i)
        list.push_back(Descriptor(20 + i, 30, 1));
    Place(1, 2, list);
    renderer->BuildSlot(1, 2, 42.0f);
    const std::vector<QV::GrassSlot*> held = SlotsOf(1, 2);
    ASSERT_EQ(held.size(), 2u);
    const std::vector<QV::GrassRenderObj*>& objects = held[0]->renderObjects;
    ASSERT_EQ(objects.size(), 3u);
    // Every slot of the patch holds the same list of three objects.
    EXPECT_EQ(held[1]->renderObjects, objects);
    EXPECT_EQ(objects[0]->GetOwnMaterial()->textures[QV::MtlDiffuseMap], 5u);
    EXPECT_EQ(objects[1]->GetOwnMaterial()->textures[QV::MtlDiffuseMap], 6u);
    EXPECT_EQ(objects[0]->GetSlot(), held[0]);
    // B's run in slot 0 starts after A's 3 triangles, at index 9, and fills up to 39: 10
    // triangles.
    EXPECT_EQ(objects[1]->GetFirstIndex(), 9u);
    EXPECT_EQ(objects[1]->GetIndexEnd(), 39u);
    EXPECT_EQ(objects[2]->GetSlot(), held[1]);
    // The last 10 B triangles go to slot 1, starting at index 0.
    EXPECT_EQ(objects[2]->GetIndexEnd(), 30u); // the remaining 10 triangles
    // Bounds accumulate over the patch and every slot ends with the same.
    EXPECT_EQ(held[0]->boxMin, held[1]->boxMin);
    EXPECT_EQ(held[0]->sphereRadius, held[1]->sphereRadius);
    // The patch is placed relative to its corner: a 1,000-unit cube anchored at the grass's minimum.
    const D3DXMATRIX& w = objects[0]->GetWorld();
    EXPECT_NEAR(w._11, 10.0f / 119.9f, 1e-6f);
    EXPECT_NEAR(w._41, 32.0f + (125.0f + 500.0f) * 0.01f, 1e-3f);
    EXPECT_NEAR(w._42, 64.0f + (125.0f + 500.0f) * 0.01f, 1e-3f);

    // Already built: a second call only refreshes.
    renderer->BuildSlot(1, 2, 10.0f);
    EXPECT_EQ(SlotsOf(1, 2)[0]->renderObjects, objects);
}

TEST_F(GrassRendererTest, FullPoolBuildsPartlyAndTheStalestPatchIsTakenBackWhole)
{
    Make();
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 40; ++i)
        many.push_back(Descriptor(i, 0, 0));
    Place(0, 0, many);
    Place(1, 0, {Descriptor(5, 5, 1)});
    renderer->BuildSlot(0, 0, 1.0f);
    // At 13 triangles per slot, the two slots take 26 of the 40 objects; the rest are left out.
    ASSERT_EQ(SlotsOf(0, 0).size(), 2u); // 26 of the 40 fit
    EXPECT_EQ(SlotsOf(0, 0)[1]->vertexCount, 39u);
    // Every slot used this frame: none to be had.
    EXPECT_EQ(renderer->GetSlot(), nullptr);
    renderer->BuildSlot(1, 0, 1.0f);
    EXPECT_TRUE(SlotsOf(1, 0).empty());

    // Moving the frame on makes patch (0, 0) stale. Both of its slots are taken back: one is
    // filled by (1, 0) and one is left free.
    ++s_frame;
    renderer->BuildSlot(1, 0, 1.0f);
    EXPECT_EQ(SlotsOf(1, 0).size(), 1u);
    EXPECT_TRUE(SlotsOf(0, 0).empty()); // both of its slots went back
    EXPECT_EQ(std::count_if(renderer->GetSlots().begin(), renderer->GetSlots().end(),
                            [](const QV::GrassSlot* s) { return s->free; }),
              1);
}

TEST_F(GrassRendererTest, RebuildBakesTheSameTintAndWind)
{
    Make();
    Place(2, 1, {Descriptor(7, 9, 0), Descriptor(100, 3, 0)});
    renderer->BuildSlot(2, 1, 1.0f);
    ASSERT_EQ(SlotsOf(2, 1).size(), 1u);
    const uint32_t count = SlotsOf(2, 1)[0]->vertexCount;
    // 24 bytes per vertex; the first bake is kept for comparison.
    const std::vector<uint8_t> first(QV::GrassSlot::s_pVertices, QV::GrassSlot::s_pVertices + count * 24);
    // The upload reaches the slot's device buffer.
    if (QV::IsThereDelayedRenderOperations())
        QV::ExecDelayedRenderOperations();
    QV::VertexBuffer& vb = SlotsOf(2, 1)[0]->vertexBuffer;
    // Locks the slot's vertices with no-overwrite to read back what was uploaded.
    const auto* uploaded = static_cast<const uint8_t*>(vb.Lock(0, count, QV::LockNoOverwrite));
    ASSERT_NE(uploaded, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(uploaded, uploaded + count * 24), first);
    vb.Unlock();
    renderer->FreeSlot(2, 1, false);
    EXPECT_TRUE(SlotsOf(2, 1).empty());
    // The scratch is wiped so the rebuild has to write every byte again; equal bytes show that the
    // bake depends only on its inputs.
    std::memset(QV::GrassSlot::s_pVertices, 0, count * 24);
    renderer->BuildSlot(2, 1, 1.0f);
    EXPECT_EQ(std::vector<uint8_t>(QV::GrassSlot::s_pVertices, QV::GrassSlot::s_pVertices + count * 24), first);
}

TEST_F(GrassRendererTest, FarPatchesHideUntilWantedAndChangedPatchesAreFreed)
{
    Make();
    Place(0, 0, {Descriptor(1, 1, 0)});
    Place(3, 3, {Descriptor(1, 1, 0)});
    renderer->BuildSlot(0, 0, 1.0f);
    renderer->BuildSlot(3, 3, 1.0f);
    QV::GrassRenderObj* near = SlotsOf(0, 0)[0]->renderObjects[0];
    QV::GrassRenderObj* far = SlotsOf(3, 3)[0]->renderObjects[0];
    // With these arguments only the patch at (3, 3) is hidden; hiding sets RF_INVISIBLE on its
    // objects and keeps the slot.
    renderer->CullFarSlots(2, 2, 2);
    EXPECT_TRUE(SlotsOf(3, 3)[0]->hidden);
    EXPECT_NE(far->QV::IRenderObj::GetRenderFlags() & QV::RF_INVISIBLE, 0u);
    EXPECT_EQ(near->QV::IRenderObj::GetRenderFlags() & QV::RF_INVISIBLE, 0u);
    // Asking for a hidden patch again shows it and clears the flag.
    renderer->BuildSlot(3, 3, 5.0f);
    EXPECT_FALSE(SlotsOf(3, 3)[0]->hidden);
    EXPECT_EQ(far->QV::IRenderObj::GetRenderFlags() & QV::RF_INVISIBLE, 0u);

    // Invalidate frees only the patch the terrain marked, and it drains the terrain's pending
    // list.
    game.InvalidateGrassPatch(3, 3);
    renderer->Invalidate();
    EXPECT_TRUE(SlotsOf(3, 3).empty());
    EXPECT_EQ(SlotsOf(0, 0).size(), 1u);
    std::vector<std::pair<int, int>> pending;
    game.GetInvVectorGrass(pending);
    EXPECT_TRUE(pending.empty());
}

TEST_F(GrassRendererTest, NothingToBuildTakesNoSlot)
{
    Make();
    // Class 2 has no mesh.
    renderer->AddRenderData(&diffuseA, nullptr); // class 2: no mesh
    Place(0, 0, {Descriptor(1, 1, 2), Descriptor(2, 2, 9)}); // meshless class; class out of range
    renderer->BuildSlot(0, 0, 1.0f);
    Place(1, 1, {Descriptor(1, 1, 0)});
    {
        // Density 0 takes nothing from the list.
        ScopedVar<QV::CfgInt, int> none{QV::RenderConfig::GrassDensity, 0};
        renderer->BuildSlot(1, 1, 1.0f);
    }
    renderer->BuildSlot(9, 9, 1.0f); // outside the grass map
    for (const QV::GrassSlot* s : renderer->GetSlots())
        EXPECT_TRUE(s->free);
}

TEST_F(GrassRendererTest, ClassWithoutEntityKeepsItsPlaceAndBakesNothing)
{
    // An unknown class name still takes class 0, with no render data, so Make's materials become
    // classes 1 and 2.
    ZEK::BakedGrass::SetClassList({YOK::StrID("NoSuchGrass")});
    Make(); // classes 1 and 2: A and B
    ASSERT_EQ(renderer->GetRenderData().size(), 3u);
    EXPECT_EQ(renderer->GetRenderData()[0].raw, nullptr);
    Place(0, 0, {Descriptor(1, 1, 0)});
    renderer->BuildSlot(0, 0, 1.0f);
    EXPECT_TRUE(SlotsOf(0, 0).empty());
    // The class 1 descriptor gives one slot holding a single triangle.
    Place(0, 0, {Descriptor(1, 1, 0), Descriptor(1, 1, 1)});
    renderer->BuildSlot(0, 0, 1.0f);
    ASSERT_EQ(SlotsOf(0, 0).size(), 1u);
    EXPECT_EQ(SlotsOf(0, 0)[0]->vertexCount, 3u);
}

TEST_F(GrassRendererTest, BufferSizeChangeRebuildsThePoolAtTheNextUpdate)
{
    Make();
    Place(0, 0, {Descriptor(1, 1, 0)});
    renderer->BuildSlot(0, 0, 1.0f);
    // An Update with no config change keeps the built patch.
    renderer->Update();
    EXPECT_EQ(SlotsOf(0, 0).size(), 1u); // nothing changed
    {
        ScopedVar<QV::CfgInt, int> bigger{QV::RenderConfig::GrassVertexBufferSize, 2};
        // A new vertex-buffer size rebuilds the pool at this Update: the patch is freed and each
        // of the two slots now holds 85 vertices.
        renderer->Update();
    }
    ASSERT_EQ(renderer->GetSlots().size(), 2u);
    EXPECT_TRUE(SlotsOf(0, 0).empty());
    EXPECT_EQ(renderer->GetSlots()[0]->vertexCapacity, 85u);
    EXPECT_TRUE(renderer->GetSlots()[0]->buffersCreated);
}

TEST_F(GrassRendererTest, SlotsWithoutBuffersAreNeverFilledAndRestoreMakesThem)
{
    FailingLink failing;
    // The link is set before Make, so the slots are created under it.
    QV::SetEngineLink(&failing);
    Make();
    ASSERT_EQ(renderer->GetSlots().size(), 2u);
    for (const QV::GrassSlot* s : renderer->GetSlots())
        EXPECT_FALSE(s->buffersCreated);
    // A slot without buffers is never handed out, so the patch gets none.
    EXPECT_EQ(renderer->GetSlot(), nullptr);
    Place(0, 0, {Descriptor(1, 1, 0)});
    renderer->BuildSlot(0, 0, 1.0f);
    EXPECT_TRUE(SlotsOf(0, 0).empty());

    QV::SetEngineLink(nullptr);
    // With the engine link reset to null, restoring makes the buffers and building works again.
    EXPECT_TRUE(renderer->RestoreDevResources(2));
    renderer->BuildSlot(0, 0, 1.0f);
    EXPECT_EQ(SlotsOf(0, 0).size(), 1u);
    // Device loss frees the patches and the buffers.
    renderer->ClearDevResources();
    EXPECT_TRUE(SlotsOf(0, 0).empty());
    EXPECT_FALSE(renderer->GetSlots()[0]->buffersCreated);
}

TEST_F(GrassRendererTest, RenderObjectsPushOutsideReflectionsAndKeepTheirOwnMaterial)
{
    Make();
    Place(0, 0, {Descriptor(1, 1, 0)});
    renderer->BuildSlot(0, 0, 1.0f);
    QV::GrassRenderObj* obj = SlotsOf(0, 0)[0]->renderObjects[0];
    EXPECT_EQ(obj->GetClassID(), 16266);
    EXPECT_STREQ(obj->GetOwnMaterial()->shaderName.c_str(), "shaders/QV/Grass.fx");

    struct Case
    {
        QV::RenderMode mode;
        int renderGrass;
        size_t pushed;
    };
    // Scene and shadow-map modes push the object; reflection mode, or grass switched off, pushes
    // nothing.
    for (const Case c : {Case{QV::RenderModeScene, 1, 1}, Case{QV::RenderModeShadowMap, 1, 1},
                         Case{QV::RenderModeReflection, 1, 0}, Case{QV::RenderModeScene, 0, 0}})
    {
        ScopedVar<QV::CfgInt, int> on{QV::RenderConfig::RenderGrass, c.renderGrass};
        RecordingQueue queue;
        queue.mode = c.mode;
        obj->PushRenderOps(queue);
        EXPECT_EQ(queue.pushed.size(), c.pushed) << int(c.mode) << " " << c.renderGrass;
    }

    unsigned vertices = 0, start = 0, indices = 0;
    QV::IndexBuffer* ib = nullptr;
    D3DPRIMITIVETYPE type{};
    // The object serves as its own operation: three vertices and three indices from its slot's
    // index buffer, drawn as a triangle list.
    obj->GetGeometryInfo(vertices, ib, start, indices, type);
    EXPECT_EQ(vertices, 3u);
    EXPECT_EQ(indices, 3u);
    EXPECT_EQ(ib, &SlotsOf(0, 0)[0]->indexBuffer);
    EXPECT_EQ(type, D3DPT_TRIANGLELIST);

    // Another material reaches the operation only; the object's own queries read its copy.
    QV::Material blended = diffuseA;
    blended.alphaBlendMode = 2;
    QV::Material* given = &blended;
    EXPECT_FALSE(obj->IsTransparent());
    // The given material becomes the operation's, but IsTransparent still reads the object's own
    // opaque copy.
    obj->SetMaterial(given);
    EXPECT_EQ(obj->QV::IRenderOp::GetMaterial(), &blended);
    EXPECT_FALSE(obj->IsTransparent());
    // SetRenderFlags(0) still leaves bit 0x10 set.
    obj->SetRenderFlags(0);
    EXPECT_EQ(obj->QV::IRenderObj::GetRenderFlags() & 0x10, 0x10u);
}

TEST_F(GrassRendererTest, TerrainOwnsTheRendererAndItsObjectsStandInItsSceneGraph)
{
    // The terrain creates the grass renderer over the same game terrain.
    QV::Terrain terrain(&game);
    QV::GrassRenderer* grass = terrain.GetGrass();
    ASSERT_NE(grass, nullptr);
    grass->AddRenderData(&diffuseA, Triangle());
    Place(1, 2, {Descriptor(1, 1, 0)});
    grass->BuildSlot(1, 2, 1.0f);
    ASSERT_EQ(grass->GetSlots()[0]->renderObjects.size(), 1u);
    QV::IRenderObj* obj = grass->GetSlots()[0]->renderObjects[0];
    // Building registers the object with the terrain's visibility for patch (1, 2), and freeing
    // the patch removes it.
    EXPECT_EQ(terrain.GetVis()->GetPatchRenderObjects(1, 2), std::vector<QV::IRenderObj*>{obj});
    grass->FreeSlot(1, 2, false);
    EXPECT_TRUE(terrain.GetVis()->GetPatchRenderObjects(1, 2).empty());
}

class NullPush : public QV::ITerrainPush
{
  public:
    // Discards every push; the test inspects the slots instead.
    void PushGameObject(ZEK::GameObject*, unsigned, uint32_t, int, int, unsigned) override {}
    void PushRenderObject(QV::IRenderObj*, unsigned, int, float, unsigned) override {}
};

TEST_F(GrassRendererTest, SceneWalkBuildsNearPatchesAndHidesFarOnesInTheMainSceneOnly)
{
    QV::Terrain terrain(&game);
    QV::GrassRenderer* grass = terrain.GetGrass();
    ASSERT_NE(grass, nullptr);
    grass->AddRenderData(&diffuseA, Triangle());
    Place(0, 0, {Descriptor(1, 1, 0)});
    Place(3, 3, {Descriptor(1, 1, 0)});
    // (3, 3) is built before the walk so the main scene has something to hide.
    grass->BuildSlot(3, 3, 1.0f);
    const auto held = [&](int column, int row) -> QV::GrassSlot* {
        for (QV::GrassSlot* s : grass->GetSlots())
            if (!s->free && s->column == column && s->row == row)
                return s;
        return nullptr;
    };
    // A fade range of 50 puts the far patch, at distance 100, beyond it.
    ScopedVar<QV::CfgInt, int> range{QV::RenderConfig::GrassFadeRangeMax, 50};
    QV::TSceneDescr scene;
    scene.viewPos = D3DXVECTOR3(10, 10, 50);
    QV::VisPatch near, far;
    near.size = far.size = 1;
    near.flag = far.flag = 1;
    far.cellX = far.cellY = 3;
    far.distanceSq = 100.0f * 100.0f;
    scene.visPatches = {near, far};
    NullPush push;

    // A reflection walk neither builds (0, 0) nor hides (3, 3).
    scene.isReflection = true;
    terrain.BuildRenderQueues(scene, push, nullptr, 1, 1.0f);
    EXPECT_EQ(held(0, 0), nullptr);
    ASSERT_NE(held(3, 3), nullptr);
    EXPECT_FALSE(held(3, 3)->hidden);

    scene.isReflection = false;
    // The main scene builds the near patch and hides the far one.
    terrain.BuildRenderQueues(scene, push, nullptr, 1, 1.0f);
    EXPECT_NE(held(0, 0), nullptr);
    EXPECT_TRUE(held(3, 3)->hidden);
}

// A grass effect of one pass with the wind and shadow-range parameters and, when asked, the fade.
std::vector<uint8_t> GrassEffect(bool withFade)
{
    fx::Body b;
    std::vector<fx::Param> params;
    const auto vector = [&](const char* name) {
        // Each vector's four zero words are written first, and the typedef records their offset.
        const uint32_t at = b.Here();
        b.Words({0, 0, 0, 0});
        params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, name, 0, 4, 1), at});
    };
    // The plain variant leaves GrassCoef out, to cover shaders that lack it.
    if (withFade)
        vector("GrassCoef");
    vector("WindPhase");
    const uint32_t at = b.Here();
    b.Words({0});
    params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_SCALAR, "ShadowRangeSq", 0, 1, 1), at});
    fx::Technique t{b.String("Main"), {}};
    t.passes.push_back({b.String("P0"), {}});
    return fx::Finish(b, params, {t});
}

D3DXVECTOR4 Read(QV::Shader& shader, const char* name)
{
    // The components stay -1 when the effect lacks the parameter.
    D3DXVECTOR4 v(-1, -1, -1, -1);
    ID3DXEffect* effect = shader.GetEffect();
    if (D3DXHANDLE h = effect->GetParameterByName(nullptr, name))
        effect->GetVector(h, &v);
    return v;
}

TEST_F(GrassRendererTest, ShaderGetsTheFadeAndTheWindAndEqualFadeBoundsCutHard)
{
    QV::Shader::SetDevice(device.get());
    // diffuseA is a wind-type material, and the object's own material is a copy of it.
    diffuseA.wind = 1;
    Make();
    Place(0, 0, {Descriptor(1, 1, 0)});
    renderer->BuildSlot(0, 0, 1.0f);
    QV::GrassRenderObj* obj = SlotsOf(0, 0)[0]->renderObjects[0];
    // The object's x scale, which the deviation term is divided by.
    const float w11 = obj->GetWorld()._11;
    const std::vector<uint8_t> effect = GrassEffect(true);
    YOK::RCPtr<QV::Shader> shader(new QV::Shader());
    ASSERT_TRUE(shader->LoadBinary("shaders/QV/Grass.fx", effect.data(), unsigned(effect.size()), 1, QV::TShaderDef()));

    ScopedVar<QV::CfgInt, int> lo{QV::RenderConfig::GrassFadeRangeMin, 100};
    ScopedVar<QV::CfgInt, int> hi{QV::RenderConfig::GrassFadeRangeMax, 200};
    ScopedVar<QV::CfgInt, int> deviation{QV::RenderConfig::GrassDeviation, 3};
    QV::ShaderEnv env;
    env.SetFloat(QV::SFP_ShadowmapRange, 30.0f);
    QV::Shader::SetShaderEnvironment(&env);
    obj->SetupShaderParams(shader.Get(), QV::RenderModeScene, 0);
    float rangeSq = 0.0f;
    shader->GetEffect()->GetFloat(shader->GetEffect()->GetParameterByName(nullptr, "ShadowRangeSq"), &rangeSq);
    // The shadow-map range of 30, squared.
    EXPECT_FLOAT_EQ(rangeSq, 900.0f);
    const D3DXVECTOR4 ramp = Read(*shader, "GrassCoef");
    // The ramp is linear in squared distance: (d^2 - 100^2) / (200^2 - 100^2), so x = -10000 /
    // 30000 and y = 1 / 30000; d = 100 gives 0 and d = 200 gives 1. z is the deviation 3 over the
    // x scale.
    EXPECT_FLOAT_EQ(ramp.x, -10000.0f / 30000.0f);
    EXPECT_FLOAT_EQ(ramp.y, 1.0f / 30000.0f);
    EXPECT_FLOAT_EQ(ramp.z, 3.0f / w11);

    // No fade range: a hard cut at the bound instead of a division by zero.
    QV::RenderConfig::GrassFadeRangeMax.m_Value = 100;
    obj->SetupShaderParams(shader.Get(), QV::RenderModeScene, 0);
    const D3DXVECTOR4 cut = Read(*shader, "GrassCoef");
    ASSERT_TRUE(std::isfinite(cut.x) && std::isfinite(cut.y));
    // The ramp must be at most 0 just inside the bound (99) and at least 1 just outside it (101).
    EXPECT_LE(99.0f * 99.0f * cut.y + cut.x, 0.0f);
    EXPECT_GE(101.0f * 101.0f * cut.y + cut.x, 1.0f);

    // Wind only for wind-type grass materials with grass wind on.
    ScopedVar<QV::CfgInt, int> wind{QV::RenderConfig::GrassWind, 1};
    ScopedVar<QV::CfgInt, int> cx{QV::RenderConfig::GrassWindCoefX, 4096};
    // Wind type 0 leaves the wind phase at 0.
    obj->OnParamsSet(shader.Get(), &diffuseB); // wind type 0
    EXPECT_EQ(Read(*shader, "WindPhase").y, 0.0f);
    obj->OnParamsSet(shader.Get(), obj->GetOwnMaterial());
    EXPECT_FLOAT_EQ(Read(*shader, "WindPhase").y, 4.096f / 4096.0f); // cos 0 x coef x 0.001 x 2^-12

    // A shader without the fade parameter still takes the rest.
    const std::vector<uint8_t> plain = GrassEffect(false);
    YOK::RCPtr<QV::Shader> other(new QV::Shader());
    ASSERT_TRUE(other->LoadBinary("shaders/QV/Grass.fx", plain.data(), unsigned(plain.size()), 2, QV::TShaderDef()));
    // The plain effect lacks GrassCoef, yet setup still goes through and the wind phase is set.
    obj->SetupShaderParams(other.Get(), QV::RenderModeScene, 0);
    obj->OnParamsSet(other.Get(), obj->GetOwnMaterial());
    EXPECT_FLOAT_EQ(Read(*other, "WindPhase").y, 4.096f / 4096.0f);
    QV::Shader::SetShaderEnvironment(nullptr);
    // Shaders are released before the device is detached.
    shader = nullptr;
    other = nullptr;
    QV::Shader::SetDevice(nullptr, nullptr);
}

// The engine's own Grass.fx carries every parameter the grass objects set.
TEST_F(GrassRendererTest, BuiltInGrassEffectTakesTheGrassParameters)
{
    QV::Shader::SetDevice(device.get());
    std::vector<uint8_t> effect;
    ASSERT_TRUE(QV::FindBuiltinEffect("shaders-qv-grass.fx+0+400000+0+0+", effect));
    YOK::RCPtr<QV::Shader> shader(new QV::Shader());
    ASSERT_TRUE(shader->LoadBinary("shaders/QV/Grass.fx", effect.data(), unsigned(effect.size()), 1, QV::TShaderDef()));
    auto* data = new QV::GrassShaderData();
    // Once the data is set on the shader, each of the three grass parameters is expected to have a
    // handle.
    shader->SetShaderData(data);
    for (int i : {QV::GrassShaderData::GrassCoef, QV::GrassShaderData::ShadowRangeSq, QV::GrassShaderData::WindPhase})
        EXPECT_NE((*data)[size_t(i)], nullptr) << i;
    for (const char* name : {"UnpackCoef", "ColorModifier", "DiffuseMap"})
        EXPECT_NE(shader->GetEffect()->GetParameterByName(nullptr, name), nullptr) << name;
    shader = nullptr;
    QV::Shader::SetDevice(nullptr, nullptr);
}

// A realm change makes the new terrain before the old one goes: the old renderer leaves the module state alone.
TEST_F(GrassRendererTest, ReplacedTerrainLeavesTheNewGrassItsScratchAndSceneGraph)
{
    // The first terrain builds a patch, so its renderer holds slots when it is destroyed.
    auto old = std::make_unique<QV::Terrain>(&game);
    old->GetGrass()->AddRenderData(&diffuseA, Triangle());
    Place(0, 0, {Descriptor(1, 1, 0)});
    old->GetGrass()->BuildSlot(0, 0, 1.0f);
    ZEK::Terrain other;
    other.Reset(65, 65);
    // The new terrain is created before the old one goes.
    QV::Terrain next(&other);
    old.reset();
    // The shared scratch survives the destruction of the old renderer.
    ASSERT_NE(QV::GrassSlot::s_pVertices, nullptr);
    QV::GrassRenderer* grass = next.GetGrass();
    grass->AddRenderData(&diffuseA, Triangle());
    other.GetGrassVector(1, 1) = {Descriptor(1, 1, 0)};
    grass->BuildSlot(1, 1, 1.0f);
    ASSERT_EQ(grass->GetSlots()[0]->renderObjects.size(), 1u);
    // The new renderer's object is registered with the new terrain's visibility.
    EXPECT_EQ(next.GetVis()->GetPatchRenderObjects(1, 1).size(), 1u);
}

} // namespace qvGrassRendererTests
