// Runtime meshes loaded from model trees in memory: limits, refusals, instancing, bones and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "qvGrannyMeshScene.h"
#include "reRenderConfig.h"

namespace qvGrannyMeshTests
{

using qvGrannyMeshScene::Scene;

// Sets the instancing method for the scope.
struct Method
{
    // Saves the current value on construction and restores it on destruction, so one test's method
    // never leaks into the next.
    explicit Method(int method) : old(QV::RenderConfig::InstancingMethod.m_Value)
    {
        QV::RenderConfig::InstancingMethod.m_Value = method;
    }
    ~Method() { QV::RenderConfig::InstancingMethod.m_Value = old; }
    int old;
};

// Every load uses the name m.gr2, which appears in the expected error texts, with flags 0 and one
// instance by default.
bool Load(Scene& scene, QV::GrannyMesh& mesh, int instances = 1)
{
    return mesh.Load(&scene.info, "m.gr2", 0, instances);
}

TEST(GrannyMesh, ModelAndMeshCounts)
{
    struct Case
    {
        int meshes;
        int models;
        const char* error;
    };
    // An empty error means success. 64 meshes is accepted and 65 is refused, while a ModelsCount
    // of 0 or 2 gives the same multiple-models message; Scene's models array holds two entries, so
    // a count of 2 stays readable.
    const Case cases[] = {
        {64, 1, ""},
        {65, 1, "GrannyMesh::Load(m.gr2) - too many (65>64) meshes in a model!"},
        {1, 2, "GrannyMesh::Load(m.gr2) - multiple models per file!"},
        {1, 0, "GrannyMesh::Load(m.gr2) - multiple models per file!"},
        {0, 1, "GrannyMesh::Load(m.gr2) - no mesh found inside the file!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        Scene scene;
        for (int i = 0; i < c.meshes; ++i)
            scene.AddMesh(3);
        scene.info.ModelsCount = c.models;
        QV::GrannyMesh mesh;
        EXPECT_EQ(Load(scene, mesh), *c.error == 0);
        EXPECT_EQ(mesh.GetLastError(), c.error);
        // A failed load keeps no sub-meshes.
        EXPECT_EQ(mesh.GetNumSubMeshes(), *c.error == 0 ? c.meshes : 0);
    }
}

TEST(GrannyMesh, CopiesUnderMethodZeroOnlyForSmallMeshes)
{
    Method method(0);
    // Under method 0 with four instances, a second mesh of 511 vertices still gets four copies
    // while 512 falls back to one. Vertex and triangle counts stay those of a single copy: 3 + n
    // vertices and one triangle per mesh.
    for (int vertices : {511, 512})
    {
        Scene scene;
        scene.AddMesh(3);
        scene.AddMesh(vertices);
        QV::GrannyMesh mesh;
        ASSERT_TRUE(Load(scene, mesh, 4)) << mesh.GetLastError();
        EXPECT_EQ(mesh.GetNumInstances(), vertices == 511 ? 4 : 1);
        EXPECT_EQ(mesh.GetNumVertices(), 3 + vertices);
        EXPECT_EQ(mesh.GetNumTris(), 2);
    }
}

TEST(GrannyMesh, RefusesWhatCannotBeDrawnSafely)
{
    struct Case
    {
        const char* what;
        void (*spoil)(Scene&);
        const char* error;
    };
    // Each case spoils one part of an otherwise loadable single-mesh scene and expects Load to
    // fail with that case's message.
    const Case cases[] = {
        {"index past the vertices", [](Scene& s) { s.indices[0][2] = 3; },
         "GrannyMesh::Load(m.gr2) - index past the 3 vertices of mesh 'mesh1'!"},
        {"two materials", [](Scene& s) { s.meshes[0].MaterialBindingsCount = 2; },
         "GrannyMesh::Load(m.gr2) - multiple materials (2) per mesh (mesh1)!"},
        {"material without extended data", [](Scene& s) { s.material.ExtendedData = {}; },
         "GrannyMesh::Load(m.gr2) - material for mesh (mesh1) don't contain extended data! Preprocess mesh first!"},
        {"long bone name", [](Scene& s) { s.AddBones({"root", std::string(128, 'b')}); },
         "GrannyMesh::Load(m.gr2) - bone name of 128 characters or more!"},
        {"skinned layout", [](Scene& s) { s.vertexData[0].VerticesType = const_cast<granny::data_type_definition*>(QV::GrannyVF_GetGrannyVertexType(7)); },
         "GrannyMesh::Load(m.gr2) - unable to find appropriate vertex format for mesh 'mesh1'!"},
    };
    Method method(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.AddMesh(3);
        c.spoil(scene);
        QV::GrannyMesh mesh;
        // The skinned case loads two instances, because the GrannyVF test below shows layout 7 has
        // no format once instancing is asked for, while with wind alone it maps to 7.
        EXPECT_FALSE(Load(scene, mesh, std::string(c.what) == "skinned layout" ? 2 : 1));
        EXPECT_EQ(mesh.GetLastError(), c.error);
        EXPECT_EQ(mesh.GetNumSubMeshes(), 0);
    }
}

TEST(GrannyMesh, BoneNamesBoundsAndMaterialRecord)
{
    Scene scene;
    scene.AddMesh(7);
    // This is set after AddMesh; the material already points at ext, so Load reads materialIndex 2
    // and wind 3.
    scene.ext = {2, 3, 0};
    scene.AddBones({"Pelvis", "Bip01 GrannyRootBone"});
    QV::GrannyMesh mesh;
    ASSERT_TRUE(Load(scene, mesh)) << mesh.GetLastError();
    ASSERT_EQ(mesh.GetBoneNames().size(), 2u);
    // The stored id is that of the lower-cased bone name.
    EXPECT_EQ(mesh.GetBoneNames()[1], YOK::StrID("bip01 grannyrootbone"));
    EXPECT_TRUE(mesh.HasRootBone());
    EXPECT_FALSE(mesh.IsStatic()); // rigid, yet the model has bones
    EXPECT_EQ(mesh.GetSubMesh(0).materialIndex, 2);
    EXPECT_EQ(mesh.GetSubMesh(0).wind, 3);
    EXPECT_EQ(mesh.GetSubMesh(0).vertexFormat, 1); // wind asks for NUVS
    // Vertices span x -3..3, y 0..2, z 1.
    EXPECT_EQ(mesh.GetBBox().min, D3DXVECTOR3(-3, 0, 1));
    EXPECT_EQ(mesh.GetBBox().max, D3DXVECTOR3(3, 2, 1));
    // The center is the box midpoint (0, 1, 1), and the radius is the half-diagonal sqrt(3² + 1² +
    // 0²) = sqrt(10).
    EXPECT_EQ(mesh.GetBSphere().center, D3DXVECTOR3(0, 1, 1));
    EXPECT_FLOAT_EQ(mesh.GetBSphere().radius, std::sqrt(10.0f));
    // 3 / 32767 matches the box's largest half-extent, 3 along x, over 32767.
    EXPECT_FLOAT_EQ(mesh.GetUnpackCoef()[3], 3.0f / 32767.0f);
}

TEST(GrannyVF, FormatByLayoutAndOptions)
{
    Scene scene;
    granny::mesh& mesh = scene.AddMesh(3);
    using QV::GrannyVFOptionInstancing;
    using QV::GrannyVFOptionWind;
    // The plain layout maps to format 0 with no options and to 1 when wind and instancing are both
    // asked for; the skinned layout 7 has no instanced format but keeps 7 with wind.
    EXPECT_EQ(QV::GrannyVF_FindVertexFormat(&mesh, 0), 0);
    EXPECT_EQ(QV::GrannyVF_FindVertexFormat(&mesh, GrannyVFOptionWind | GrannyVFOptionInstancing), 1);
    auto* skin = const_cast<granny::data_type_definition*>(QV::GrannyVF_GetGrannyVertexType(7));
    scene.vertexData[0].VerticesType = skin;
    EXPECT_EQ(QV::GrannyVF_FindVertexFormat(&mesh, GrannyVFOptionInstancing), -1);
    EXPECT_EQ(QV::GrannyVF_FindVertexFormat(&mesh, GrannyVFOptionWind), 7);
    // Only the first members of a row: no row.
    granny::data_type_definition prefix[] = {{granny::Real32Member, "position", nullptr, 3},
                                             {granny::Real32Member, "NORMAL", nullptr, 3},
                                             {granny::EndMember}};
    scene.vertexData[0].VerticesType = prefix;
    // A definition holding only position and normal matches no row, so the format lookup fails.
    EXPECT_EQ(QV::GrannyVF_FindVertexFormat(&mesh, 0), -1);
    float lo[3], hi[3];
    EXPECT_TRUE(QV::GrannyVF_FindBoxAroundMesh(&mesh, lo, hi)); // stride 24 here, still positions first
    scene.vertexData[0].VerticesCount = 0;
    // With zero vertices there is nothing to bound, so the box search reports failure.
    EXPECT_FALSE(QV::GrannyVF_FindBoxAroundMesh(&mesh, lo, hi));
}

} // namespace qvGrannyMeshTests

namespace qvGrannyMeshTests
{

TEST(GrannyMesh, PreprocessedModelsTakeFormatAndBoxFromTheirRecord)
{
    struct Case
    {
        const char* format;
        float box[6];
        const char* error;
    };
    // Each mesh carries a preprocessed record that names its format and packing box. The
    // lower-case name nuv still finds format 0, an unknown name is refused, and a box whose min
    // equals its max is refused.
    const Case cases[] = {
        {"nuv", {-1, -2, -3, 1, 2, 3}, ""},
        {"XYZ", {-1, -2, -3, 1, 2, 3},
         "GrannyMesh::Load(m.gr2) - can not locate the right vertex format by its name 'XYZ'!"},
        {"NUV", {1, 1, 1, 1, 1, 1}, "GrannyMesh::Load(m.gr2) - the packing box has no extent!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        Scene scene;
        scene.AddMesh(3);
        scene.AddMesh(3);
        std::string format = c.format;
        QV::GrannyExtMesh ext{}, second{};
        ext.vertexFormat = format.data();
        std::memcpy(ext.box, c.box, sizeof(c.box));
        // Static, so the writable char buffer outlives each pass of the loop.
        static char tsuvs[] = "TSUVS";
        second.vertexFormat = tsuvs;
        // The expectations below show that the second record's wider box is ignored.
        const float far[6] = {-9, -9, -9, 9, 9, 9};
        std::memcpy(second.box, far, sizeof(far));
        scene.meshes[0].ExtendedData = {QV::GrannyExtMeshType, &ext};
        scene.meshes[1].ExtendedData = {QV::GrannyExtMeshType, &second};
        QV::GrannyMesh mesh;
        EXPECT_EQ(Load(scene, mesh), *c.error == 0);
        EXPECT_EQ(mesh.GetLastError(), c.error);
        if (*c.error != 0)
            continue;
        // Formats by name; the box is the first record's alone.
        EXPECT_EQ(mesh.GetSubMesh(0).vertexFormat, 0);
        EXPECT_EQ(mesh.GetSubMesh(1).vertexFormat, 3);
        EXPECT_EQ(mesh.GetBBox().max, D3DXVECTOR3(1, 2, 3));
        EXPECT_FLOAT_EQ(mesh.GetUnpackCoef()[3], 3.0f / 32767.0f);
        QV::GrannyMesh ram;
        EXPECT_FALSE(ram.Load(&scene.info, "m.gr2", QV::GrannyMesh::LoadRAMCopies, 1)); // packed data has no RAM form
    }
}

} // namespace qvGrannyMeshTests
