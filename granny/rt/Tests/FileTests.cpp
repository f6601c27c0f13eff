// Reading written model files: the tree they hold, both byte orders, old headers and layouts, and damaged files.
#include <string.h>

#include "GrannyTestCompressor.h"
#include "GrannyTestSupport.h"
#include "GrannyTestWriter.h"
#include "granny.h"
#include "granny_transform.h"

namespace file_tests
{
namespace
{

using granny::data_type_definition;

#pragma pack(push, 4)
// Matches g_VertexType member by member: three Real32 values then four one-byte weights, 16 bytes
// in all. The 4-byte packing keeps the C layout equal to the definition the writer walks.
// ExpectSceneTree reads loaded vertices through this struct, so the two must change together.
struct TestVertex
{
    float Position[3];
    unsigned char Weights[4];
};
#pragma pack(pop)

// Describes TestVertex to the writer. The file keeps these member names, which is why the loaded
// check looks for BoneWeights rather than the struct's field name.
data_type_definition g_VertexType[] = {
    {granny::Real32Member, "Position", nullptr, 3},
    {granny::NormalUInt8Member, "BoneWeights", nullptr, 4},
    {granny::EndMember},
};

// A small model with one skeleton, one skinned mesh and a one-track animation.
struct TestScene
{
    // Members point at one another (Skeletons at Skeleton, Skeleton at Bones and so on), so a copy
    // would still point into the original. The scene is used in place as a fixture member.
    granny::bone Bones[2] = {};
    granny::skeleton Skeleton = {};
    granny::skeleton* Skeletons[1] = {&Skeleton};
    TestVertex Vertices[3] = {{{0, 0, 0}, {255, 0, 0, 0}}, {{1, 0, 0}, {128, 127, 0, 0}}, {{0, 2, -3}, {0, 255, 0, 0}}};
    granny::vertex_data VertexData = {};
    granny::vertex_data* VertexDatas[1] = {&VertexData};
    granny::int32 Indices[3] = {0, 1, 2};
    granny::tri_material_group Group = {0, 0, 1};
    granny::tri_topology Topology = {};
    granny::material Material = {};
    granny::material* Materials[1] = {&Material};
    granny::material_binding MaterialBinding = {&Material};
    granny::bone_binding BoneBinding = {};
    granny::mesh Mesh = {};
    granny::mesh* Meshes[1] = {&Mesh};
    granny::model_mesh_binding MeshBinding = {&Mesh};
    granny::model Model = {};
    granny::model* Models[1] = {&Model};
    float Knots[2] = {0.0f, 1.0f};
    float Controls[8] = {0, 0, 0, 1, 0, 0.7071f, 0, 0.7071f};
    granny::curve_data_da_k32f_c32f Curve = {};
    granny::transform_track Track = {};
    granny::track_group TrackGroup = {};
    granny::track_group* TrackGroups[1] = {&TrackGroup};
    granny::animation Animation = {};
    granny::animation* Animations[1] = {&Animation};
    granny::file_info Info = {};

    // Wires the records into one tree rooted at Info. ExpectSceneTree checks these same values
    // after a write and load, so a value changed here must be changed there too.
    TestScene()
    {
        // Static arrays because the name fields are non-const char pointers and the text must
        // outlive every scene. All scenes share them, and hand serves a bone, a bone binding and a
        // track.
        static char root[] = "root", hand[] = "hand", skel[] = "skel", body[] = "body", hero[] = "hero",
                    walk[] = "walk", mat[] = "stone", src[] = "hero.max";
        for (granny::bone& bone : Bones)
        {
            granny::MakeIdentity(bone.Transform);
            // Only entries 0 and 5 of the inverse world transform are set; ExpectSceneTree reads
            // entry 5 back.
            bone.InverseWorldTransform[0] = bone.InverseWorldTransform[5] = 1.0f;
        }
        Bones[0].Name = root;
        Bones[0].ParentIndex = -1;
        Bones[1].Name = hand;
        Bones[1].ParentIndex = 0;
        // The position flag marks the position as present, so the 2.5 along the second axis counts
        // as part of the transform.
        Bones[1].Transform.Flags = granny::HasPosition;
        Bones[1].Transform.Position[1] = 2.5f;
        Bones[1].LODError = 0.25f;
        Skeleton.Name = skel;
        Skeleton.BonesCount = 2;
        Skeleton.Bones = Bones;
        VertexData.VerticesType = g_VertexType;
        VertexData.VerticesCount = 3;
        VertexData.Vertices = Vertices;
        Topology.GroupsCount = 1;
        Topology.Groups = &Group;
        Topology.IndicesCount = 3;
        Topology.Indices = Indices;
        Material.Name = mat;
        BoneBinding.BoneName = hand;
        BoneBinding.OBBMax[2] = 4.0f;
        Mesh.Name = body;
        Mesh.PrimaryVertexData = &VertexData;
        Mesh.PrimaryTopology = &Topology;
        Mesh.MaterialBindingsCount = 1;
        Mesh.MaterialBindings = &MaterialBinding;
        Mesh.BoneBindingsCount = 1;
        Mesh.BoneBindings = &BoneBinding;
        Model.Name = hero;
        Model.Skeleton = &Skeleton;
        granny::MakeIdentity(Model.InitialPlacement);
        // Places the model at (1, 0, 3) with the position flag. The loaded check reads the third
        // component and the identity orientation's w.
        Model.InitialPlacement.Flags = granny::HasPosition;
        Model.InitialPlacement.Position[0] = 1;
        Model.InitialPlacement.Position[2] = 3;
        Model.MeshBindingsCount = 1;
        Model.MeshBindings = &MeshBinding;
        // Format 1 and degree 1, both checked after loading. The eight controls are two four-float
        // values, one per knot.
        Curve.CurveDataHeader = {1, 1};
        Curve.KnotCount = 2;
        Curve.Knots = Knots;
        Curve.ControlCount = 8;
        Curve.Controls = Controls;
        Track.Name = hand;
        // The curve is held as a definition and object pair, so the writer learns the curve's
        // layout from CurveDataDaK32fC32fType.
        Track.OrientationCurve.CurveData = {granny::CurveDataDaK32fC32fType, &Curve};
        TrackGroup.Name = hero;
        TrackGroup.TransformTracksCount = 1;
        TrackGroup.TransformTracks = &Track;
        granny::MakeIdentity(TrackGroup.InitialPlacement);
        Animation.Name = walk;
        Animation.Duration = 1.5f;
        Animation.TimeStep = 1.0f / 30.0f;
        Animation.TrackGroupsCount = 1;
        Animation.TrackGroups = TrackGroups;
        // Textures and the art-tool and exporter records stay unset; ExpectSceneTree checks that
        // they load as zero or null.
        Info.FromFileName = src;
        Info.Materials = Materials;
        Info.MaterialsCount = 1;
        Info.Skeletons = Skeletons;
        Info.SkeletonsCount = 1;
        Info.VertexDatas = VertexDatas;
        Info.VertexDatasCount = 1;
        Info.Meshes = Meshes;
        Info.MeshesCount = 1;
        Info.Models = Models;
        Info.ModelsCount = 1;
        Info.TrackGroups = TrackGroups;
        Info.TrackGroupsCount = 1;
        Info.Animations = Animations;
        Info.AnimationsCount = 1;
    }
};

// Walks a loaded tree and compares it with TestScene. Besides values, it checks that records
// reached along two paths are one record: the model's skeleton, mesh, material and track group
// each equal the file's own list entry. Loading must therefore keep shared records shared. ASSERT
// failures here return from this helper only, not from the calling test.
void ExpectSceneTree(const granny::file_info* info)
{
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->FromFileName, "hero.max");
    EXPECT_EQ(granny_test::Copy(info->ArtToolInfo), nullptr);
    EXPECT_EQ(granny_test::Copy(info->TexturesCount), 0);
    ASSERT_EQ(granny_test::Copy(info->ModelsCount), 1);
    const granny::model* model = info->Models[0];
    EXPECT_STREQ(model->Name, "hero");
    EXPECT_EQ(granny_test::Copy(model->InitialPlacement.Flags), unsigned(granny::HasPosition));
    EXPECT_EQ(granny_test::Copy(model->InitialPlacement.Position[2]), 3.0f);
    EXPECT_EQ(granny_test::Copy(model->InitialPlacement.Orientation[3]), 1.0f);
    ASSERT_EQ(granny_test::Copy(info->SkeletonsCount), 1);
    const granny::skeleton* skeleton = model->Skeleton;
    EXPECT_EQ(skeleton, granny_test::Copy(info->Skeletons[0]));
    ASSERT_EQ(granny_test::Copy(skeleton->BonesCount), 2);
    EXPECT_STREQ(skeleton->Bones[1].Name, "hand");
    EXPECT_EQ(granny_test::Copy(skeleton->Bones[1].ParentIndex), 0);
    EXPECT_EQ(granny_test::Copy(skeleton->Bones[0].ParentIndex), -1);
    EXPECT_EQ(granny_test::Copy(skeleton->Bones[1].Transform.Position[1]), 2.5f);
    EXPECT_EQ(granny_test::Copy(skeleton->Bones[1].InverseWorldTransform[5]), 1.0f);
    EXPECT_EQ(granny_test::Copy(skeleton->Bones[1].LODError), 0.25f);

    ASSERT_EQ(granny_test::Copy(model->MeshBindingsCount), 1);
    const granny::mesh* mesh = model->MeshBindings[0].Mesh;
    EXPECT_EQ(mesh, granny_test::Copy(info->Meshes[0]));
    EXPECT_STREQ(mesh->Name, "body");
    EXPECT_STREQ(mesh->MaterialBindings[0].Material->Name, "stone");
    EXPECT_EQ(granny_test::Copy(mesh->MaterialBindings[0].Material), granny_test::Copy(info->Materials[0]));
    EXPECT_STREQ(mesh->BoneBindings[0].BoneName, "hand");
    EXPECT_EQ(granny_test::Copy(mesh->BoneBindings[0].OBBMax[2]), 4.0f);
    const granny::vertex_data* vertices = mesh->PrimaryVertexData;
    ASSERT_EQ(granny_test::Copy(vertices->VerticesCount), 3);
    EXPECT_STREQ(vertices->VerticesType[1].Name, "BoneWeights");
    // Vertex bytes are read through TestVertex, relying on its layout matching g_VertexType. The
    // weights 128 and 127 must come back as the raw bytes written.
    const TestVertex* v = static_cast<const TestVertex*>(vertices->Vertices);
    EXPECT_EQ(v[2].Position[2], -3.0f);
    EXPECT_EQ(v[1].Weights[0], 128);
    EXPECT_EQ(v[1].Weights[1], 127);
    const granny::tri_topology* topology = mesh->PrimaryTopology;
    ASSERT_EQ(granny_test::Copy(topology->IndicesCount), 3);
    EXPECT_EQ(granny_test::Copy(topology->Indices[2]), 2);
    EXPECT_EQ(granny_test::Copy(topology->Groups[0].TriCount), 1);

    ASSERT_EQ(granny_test::Copy(info->AnimationsCount), 1);
    const granny::animation* animation = info->Animations[0];
    EXPECT_STREQ(animation->Name, "walk");
    EXPECT_EQ(granny_test::Copy(animation->Duration), 1.5f);
    ASSERT_EQ(granny_test::Copy(animation->TrackGroupsCount), 1);
    const granny::track_group* group = animation->TrackGroups[0];
    EXPECT_EQ(group, granny_test::Copy(info->TrackGroups[0]));
    ASSERT_EQ(granny_test::Copy(group->TransformTracksCount), 1);
    const granny::curve2& curve = group->TransformTracks[0].OrientationCurve;
    // The curve's definition comes from the file, and its first member name identifies the curve
    // format.
    EXPECT_STREQ(curve.CurveData.Type[0].Name, "CurveDataHeader_DaK32fC32f");
    const auto* data = static_cast<const granny::curve_data_da_k32f_c32f*>(curve.CurveData.Object);
    EXPECT_EQ(granny_test::Copy(data->CurveDataHeader.Format), 1);
    EXPECT_EQ(granny_test::Copy(data->CurveDataHeader.Degree), 1);
    ASSERT_EQ(granny_test::Copy(data->KnotCount), 2);
    EXPECT_EQ(granny_test::Copy(data->Knots[1]), 1.0f);
    ASSERT_EQ(granny_test::Copy(data->ControlCount), 8);
    EXPECT_EQ(granny_test::Copy(data->Controls[7]), 0.7071f);
}

// Gives each test a fresh TestScene plus a loader over byte vectors.
class FileTest : public granny_test::RuntimeFixture
{
public:
    TestScene scene;

    // The reader wraps bytes and lives only for this call, so GrannyReadEntireFileFromReader must
    // finish all reading before it returns.
    granny::file* Load(const std::vector<unsigned char>& bytes)
    {
        granny_test::MemoryReader reader(bytes);
        return GrannyReadEntireFileFromReader(&reader.Base);
    }
};

// Writes the scene once in each byte order, and both must give the same tree. The big-endian file
// is marked byte-reversed and logs an endian mismatch but no error. The little-endian file logs
// nothing at all.
TEST_F(FileTest, LittleAndBigEndianFilesGiveTheWrittenTree)
{
    for (bool big : {false, true})
    {
        // Cleared each round so Logged and CountOf see only this round's load.
        messages.clear();
        granny_test::WriterOptions options;
        options.BigEndian = big;
        granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, options);
        // Marshalling records tell the loader which bytes to swap, so the big-endian round tests
        // swapping only if some were written.
        EXPECT_GT(written.MarshallingCount, 0u);
        granny::file* file = Load(written.Bytes);
        ASSERT_NE(file, nullptr) << big;
        EXPECT_EQ(granny_test::Copy(file->IsByteReversed), big ? 1 : 0);
        ExpectSceneTree(GrannyGetFileInfo(file));
        EXPECT_EQ(Logged("Endian mismatch"), big);
        EXPECT_EQ(CountOf(granny::ErrorLogMessage), 0);
        if (!big)
        {
            EXPECT_TRUE(messages.empty());
        }
        GrannyFreeFile(file);
        EXPECT_EQ(s_Live, 0);
    }
}

TEST_F(FileTest, EmptySectionLoadsNullAndItsFixupsWriteNull)
{
    // The art-tool field points 4 bytes into the empty section: it must come out null, not as the offset.
    granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, {}, {{0, 1, 0}});
    granny::file* file = Load(written.Bytes);
    ASSERT_NE(file, nullptr);
    // The empty section 1 comes out as a null pointer rather than an allocation.
    EXPECT_EQ(granny_test::Copy(file->Sections[1]), nullptr);
    granny::file_info* info = GrannyGetFileInfo(file);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(granny_test::Copy(info->ArtToolInfo), nullptr);
    // Reading section 0 in place again is ignored with a log, and the section pointer stays as it
    // was.
    void* first = file->Sections[0];
    granny_test::MemoryReader reader(written.Bytes);
    EXPECT_TRUE(granny::ReadFileSectionInPlace(&reader.Base, *file, 0, nullptr));
    EXPECT_TRUE(Logged("Ignored request to read already populated file section 0"));
    EXPECT_EQ(granny_test::Copy(file->Sections[0]), first);
    GrannyFreeFile(file);
    // Freeing a null file is accepted.
    GrannyFreeFile(nullptr);
    EXPECT_EQ(s_Live, 0);
}

TEST_F(FileTest, OlderHeaderIsWidenedOnlyWithWholeTable)
{
    granny_test::WriterOptions options;
    // Puts the section table at 56, as an older, shorter header does. The loader rewrites the
    // header to the current form, with the table at 72 and the current type tag 0x80000039, and
    // the tree still loads.
    options.SectionTableOffset = 56;
    granny::file* file = Load(granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, options).Bytes);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(granny_test::Copy(file->Header->SectionTableOffset), 72u);
    EXPECT_EQ(granny_test::Copy(file->Header->TypeTag), 0x80000039u);
    ExpectSceneTree(GrannyGetFileInfo(file));
    GrannyFreeFile(file);

    // With TableSlack at 4, the older header is refused with a header-read error and nothing stays
    // allocated.
    options.TableSlack = 4;
    EXPECT_EQ(Load(granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, options).Bytes), nullptr);
    EXPECT_TRUE(Logged("Unable to read file header"));
    EXPECT_EQ(s_Live, 0);
}

// A revision-6 file loads with a logged note naming both revisions and gives the same tree.
TEST_F(FileTest, RevisionSixLoadsWithWarning)
{
    granny_test::WriterOptions options;
    options.Revision = 6;
    granny::file* file = Load(granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, options).Bytes);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(Logged("File is file format revision 6 (current version is 7)"));
    ExpectSceneTree(GrannyGetFileInfo(file));
    GrannyFreeFile(file);
    EXPECT_EQ(s_Live, 0);
}

// Overwrites four bytes at offset at with value in host byte order.
void PutU32(std::vector<unsigned char>& bytes, size_t at, granny::uint32 value)
{
    memcpy(&bytes[at], &value, 4);
}

// Each case copies a good file, changes one field and loads the copy. Every load must fail, log at
// least one error, leave s_Live at zero and keep s_Largest under 1 MiB. A damaged size or count
// therefore cannot lead to a huge allocation.
TEST_F(FileTest, DamagedFilesFailWithoutLeaks)
{
    granny_test::WrittenFile good = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, {});
    const size_t section0 = good.SectionTablePosition;
    // Section entries are 44 bytes apart. The cases write entry offset +0 as the compression type,
    // +8 as the stored size and +12 as the expanded size. They write +20 and +24 as the 16-bit and
    // 8-bit part fields, and +28 and +32 as the fixup array position and count.
    const size_t section1 = good.SectionTablePosition + 44;
    // Fixup records are 12 bytes; the cases write +0 as the source offset, +4 as the target
    // section and +8 as the target offset.
    const granny::uint32 fixups = good.FixupArrayPosition;
    struct Damage
    {
        const char* what;
        // Every case takes all three positions, even unused ones, so each capture-free lambda
        // converts to this single function-pointer type.
        void (*apply)(std::vector<unsigned char>&, size_t, size_t, granny::uint32);
    } cases[] = {
        {"fixup target past its section",
         [](auto& b, size_t, size_t, granny::uint32 f) { PutU32(b, f + 8, 0x100000); }},
        {"fixup source past its section", [](auto& b, size_t, size_t, granny::uint32 f) { PutU32(b, f, 0xFFFFFFF0); }},
        {"fixup into a section that does not exist",
         [](auto& b, size_t, size_t, granny::uint32 f) { PutU32(b, f + 4, 9); }},
        {"truncated file", [](auto& b, size_t, size_t, granny::uint32 f) { b.resize(f + 6); }},
        {"stored bytes past the end", [](auto& b, size_t s0, size_t, granny::uint32) { PutU32(b, s0 + 4, 0x7FFFFF00); }},
        {"16-bit part after the 8-bit part",
         [](auto& b, size_t s0, size_t, granny::uint32) { PutU32(b, s0 + 20, 0xFFFF); }},
        {"huge fixup count", [](auto& b, size_t s0, size_t, granny::uint32) { PutU32(b, s0 + 32, 0x10000000); }},
        {"compressed section", [](auto& b, size_t s0, size_t, granny::uint32) { PutU32(b, s0, 2); }},
        // Expanded sizes an uncompressed section cannot have: nothing that size may be allocated.
        {"expanded size of 1.5 GiB",
         [](auto& b, size_t s0, size_t, granny::uint32) { PutU32(b, s0 + 12, 0x60000283); }},
        {"expanded size of 3 GiB",
         [](auto& b, size_t s0, size_t, granny::uint32) { PutU32(b, s0 + 12, 0xC0000283); }},
        {"expanded size below the stored size",
         [](auto& b, size_t s0, size_t, granny::uint32) {
             granny::uint32 stored;
             memcpy(&stored, &b[s0 + 8], 4);
             // The expanded size becomes 4 less than the stored size. Both part fields are
             // cleared, leaving the size pair as the change under test.
             PutU32(b, s0 + 12, stored - 4);
             PutU32(b, s0 + 24, 0);
             PutU32(b, s0 + 20, 0);
         }},
        {"section count beyond the table",
         [](auto& b, size_t, size_t, granny::uint32) { PutU32(b, 32 + 16, 1000); }},
        {"header size beyond the file", [](auto& b, size_t, size_t, granny::uint32) { PutU32(b, 16, 1u << 20); }},
        {"unknown magic", [](auto& b, size_t, size_t, granny::uint32) { b[3] ^= 0x40; }},
        {"32-bit file",
         [](auto& b, size_t, size_t, granny::uint32) {
             const granny::uint32 magic[4] = {0xC06CDE29, 0x2B53A4BA, 0xA5B7F525, 0xEEE266F6};
             // Replaces the whole 16-byte magic with these four words, and the load must fail with
             // an error.
             memcpy(b.data(), magic, 16);
         }},
        {"empty section with a fixup",
         [](auto& b, size_t, size_t s1, granny::uint32 f) {
             // Points empty section 1 at section 0's fixup array with a count of one.
             PutU32(b, s1 + 28, f);
             PutU32(b, s1 + 32, 1);
         }},
    };
    for (const Damage& damage : cases)
    {
        messages.clear();
        std::vector<unsigned char> bytes = good.Bytes;
        damage.apply(bytes, section0, section1, fixups);
        // Reset just before the load so s_Largest measures only this load.
        s_Largest = 0;
        EXPECT_EQ(Load(bytes), nullptr) << damage.what;
        EXPECT_GT(CountOf(granny::ErrorLogMessage), 0) << damage.what;
        EXPECT_EQ(s_Live, 0) << damage.what;
        EXPECT_LT(s_Largest, 1u << 20) << damage.what;
    }
}

// Covers both byte orders and compression types 1 to 3. Section 0 is rewritten compressed and must
// load to the same tree with no error. Cutting 6 bytes off the end must then fail with nothing
// left allocated.
TEST_F(FileTest, CompressedSectionsLoadToTheTreeOfTheirUncompressedTwin)
{
    for (bool big : {false, true})
        for (granny::uint32 type : {1u, 2u, 3u})
        {
            messages.clear();
            granny_test::WriterOptions options;
            options.BigEndian = big;
            granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, options);
            granny_test::CompressSection(written, 0, type, big);
            granny::file* file = Load(written.Bytes);
            ASSERT_NE(file, nullptr) << type << " " << big;
            ExpectSceneTree(GrannyGetFileInfo(file));
            EXPECT_EQ(CountOf(granny::ErrorLogMessage), 0);
            GrannyFreeFile(file);
            EXPECT_EQ(s_Live, 0);

            // The same file cut inside the compressed bytes fails and frees everything.
            written.Bytes.erase(written.Bytes.end() - 6, written.Bytes.end());
            EXPECT_EQ(Load(written.Bytes), nullptr) << type << " " << big;
            EXPECT_EQ(s_Live, 0);
        }
    granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, {});
    // The first field of the section entry is its compression type, and 9 is unknown, so the load
    // fails naming it.
    PutU32(written.Bytes, written.SectionTablePosition, 9);
    EXPECT_EQ(Load(written.Bytes), nullptr);
    EXPECT_TRUE(Logged("Unrecognized compression type 9"));
    EXPECT_EQ(s_Live, 0);
}

// Files written for 32-bit pointers are converted to 64-bit pointers on load, in both byte orders
// and with or without type-2 compression. The converted file is in native order, so IsByteReversed
// stays 0 even for the big-endian file.
TEST_F(FileTest, FilesFor32BitPointersGiveTheTreeOfA64BitFile)
{
    for (bool big : {false, true})
        for (granny::uint32 compression : {0u, 2u})
        {
            messages.clear();
            granny_test::WriterOptions options;
            options.BigEndian = big;
            options.PointerBits = 32;
            granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, options);
            if (compression)
                granny_test::CompressSection(written, 0, compression, big);
            granny::file* file = Load(written.Bytes);
            ASSERT_NE(file, nullptr) << big << " " << compression;
            EXPECT_TRUE(Logged("Converting pointer size from 32 to 64"));
            EXPECT_FALSE(Logged("Endian mismatch")); // the conversion takes care of the byte order
            EXPECT_EQ(granny_test::Copy(file->IsByteReversed), 0);
            ExpectSceneTree(GrannyGetFileInfo(file));
            EXPECT_EQ(CountOf(granny::ErrorLogMessage), 0);
            GrannyFreeFile(file);
            EXPECT_EQ(s_Live, 0);
        }
}

TEST_F(FileTest, MarshallingThroughAnOddDefinitionIsRefused)
{
    granny_test::WriterOptions options;
    options.BigEndian = true;
    granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, options);
    ASSERT_GT(written.MarshallingCount, 0u);
    // The first marshalling record's definition offset (big-endian), moved one byte on.
    const size_t at = written.FixupArrayPosition + written.FixupCount * 12 + 12;
    // The file is big-endian, so the offset is assembled most significant byte first and written
    // back the same way. An offset of 0x100 becomes 0x101, stored as 00 00 01 01.
    granny::uint32 offset = granny::uint32(written.Bytes[at]) << 24 | granny::uint32(written.Bytes[at + 1]) << 16 |
                            granny::uint32(written.Bytes[at + 2]) << 8 | written.Bytes[at + 3];
    ++offset;
    for (int i = 0; i < 4; ++i)
        written.Bytes[at + i] = (unsigned char)(offset >> (24 - 8 * i));
    // An offset one byte off must make the load fail, log an error and free everything.
    EXPECT_EQ(Load(written.Bytes), nullptr);
    EXPECT_GT(CountOf(granny::ErrorLogMessage), 0);
    EXPECT_EQ(s_Live, 0);
}

TEST_F(FileTest, RootOutsideItsFileIsRefusedByGetFileInfo)
{
    // A model name pointer aimed at the last byte of the section: no terminator inside the file.
    granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, {});
    granny::file* file = Load(written.Bytes);
    ASSERT_NE(file, nullptr);
    // The root is reached at RootOffset inside the loaded section and changed after loading, so
    // only GrannyGetFileInfo's own checks can catch the change.
    auto* info = reinterpret_cast<granny::file_info*>(static_cast<char*>(file->Sections[0]) + written.RootOffset);
    // ExpandedSize is the loaded section's size, so this is its last byte. Writing 'x' there
    // removes any terminator it held.
    char* last = static_cast<char*>(file->Sections[0]) + granny::GetGRNSectionArray(*file->Header)[0].ExpandedSize - 1;
    *last = 'x';
    info->FromFileName = last;
    // The string would have to run past the section, so the whole root is refused.
    EXPECT_EQ(GrannyGetFileInfo(file), nullptr);
    EXPECT_TRUE(Logged("does not fit"));
    GrannyFreeFile(file);
    EXPECT_EQ(s_Live, 0);
}

// Extended data whose definition names no target for its reference and its array of references.
#pragma pack(push, 4)
struct RawRecord
{
    // With 4-byte packing, Raw sits at 0, ElementsCount at 8 and Elements at 12, with no padding:
    // 20 bytes.
    void* Raw;
    granny::int32 ElementsCount;
    void** Elements;
};
#pragma pack(pop)

// No member names a target type, so the loader can only check where these pointers lead.
data_type_definition g_RawType[] = {
    {granny::ReferenceMember, "Raw"},
    {granny::ArrayOfReferencesMember, "Elements"},
    {granny::EndMember},
};

// A fresh file is loaded for each case, and the case writes pointers straight into the loaded
// record before GrannyGetFileInfo checks the tree. A pointer is accepted only when it lands inside
// the section.
TEST_F(FileTest, UntypedReferencesMustLeadIntoTheFile)
{
    RawRecord raw = {};
    scene.Info.ExtendedData = {g_RawType, &raw};
    granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &scene.Info, {});
    // Each case writes raw pointers into the loaded record (the writer keeps untyped ones null).
    struct
    {
        const char* what;
        bool accepted;
        void (*apply)(RawRecord& record, char* section, size_t size);
    } cases[] = {
        {"both inside the section", true,
         [](RawRecord& r, char* section, size_t size) {
             // The section's last byte is the highest address accepted. Elements points at the Raw
             // member itself, which lies in the loaded section.
             r.Raw = section + size - 1;
             r.ElementsCount = 1;
             r.Elements = reinterpret_cast<void**>(&r.Raw);
         }},
        {"reference to 0x6150", false, [](RawRecord& r, char*, size_t) { r.Raw = reinterpret_cast<void*>(0x6150); }},
        {"reference just past the section", false,
         [](RawRecord& r, char* section, size_t size) { r.Raw = section + size; }},
        {"element made of text", false,
         [](RawRecord& r, char* section, size_t size) {
             r.ElementsCount = 1;
             // Points Elements at the file's copy of the text, so the single element is those
             // eight characters read as an address, which the check refuses.
             r.Elements = static_cast<void**>(memmem(section, size, "hero.max", 8));
         }},
    };
    for (const auto& c : cases)
    {
        messages.clear();
        granny::file* file = Load(written.Bytes);
        ASSERT_NE(file, nullptr);
        char* section = static_cast<char*>(file->Sections[0]);
        size_t size = granny::GetGRNSectionArray(*file->Header)[0].ExpandedSize;
        auto* info = reinterpret_cast<granny::file_info*>(section + written.RootOffset);
        auto* record = static_cast<RawRecord*>(granny_test::Copy(info->ExtendedData.Object));
        ASSERT_NE(record, nullptr);
        c.apply(*record, section, size);
        granny::file_info* result = GrannyGetFileInfo(file);
        if (c.accepted)
            ExpectSceneTree(result);
        else
        {
            EXPECT_EQ(result, nullptr) << c.what;
            EXPECT_TRUE(Logged("does not fit")) << c.what;
        }
        GrannyFreeFile(file);
    }
    EXPECT_EQ(s_Live, 0);
}

// An old layout whose skeletons hold bones of a one-byte record (or of an empty one): the converted bones are
// 164 bytes each.
#pragma pack(push, 4)
struct CountedSkeleton
{
    // With 4-byte packing: Name at 0, BonesCount at 8, Bones at 12. The count comes before the
    // pointer, matching how the writer reads the reference-to-array member.
    char* Name;
    granny::int32 BonesCount;
    void* Bones;
};
struct CountedRoot
{
    granny::int32 SkeletonsCount;
    CountedSkeleton** Skeletons;
};
#pragma pack(pop)

// Each written bone takes one byte of the flags data.
data_type_definition g_ByteBoneType[] = {{granny::UInt8Member, "Flag"}, {granny::EndMember}};
// A bone with no members, so any number of bones take no bytes in the file.
data_type_definition g_EmptyBoneType[] = {{granny::EndMember}};
data_type_definition g_ByteSkeletonType[] = {
    {granny::StringMember, "Name"},
    {granny::ReferenceToArrayMember, "Bones", g_ByteBoneType},
    {granny::EndMember},
};
data_type_definition g_EmptySkeletonType[] = {
    {granny::StringMember, "Name"},
    {granny::ReferenceToArrayMember, "Bones", g_EmptyBoneType},
    {granny::EndMember},
};
data_type_definition g_ByteRootType[] = {
    {granny::ArrayOfReferencesMember, "Skeletons", g_ByteSkeletonType},
    {granny::EndMember},
};
data_type_definition g_EmptyRootType[] = {
    {granny::ArrayOfReferencesMember, "Skeletons", g_EmptySkeletonType},
    {granny::EndMember},
};

// Each case writes a root in this older layout. The root's type tag makes GrannyGetFileInfo
// convert it to the current bone record of 164 bytes. Three bones convert. The other two cases
// must be refused with an error and without an allocation of 1 MiB or more.
TEST_F(FileTest, ConversionIsHeldToASaneSize)
{
    static char name[] = "skel";
    // 1.7 million one-byte bones of value 1 supply the stored data for the byte-bone cases; empty
    // bones read none of it.
    std::vector<unsigned char> flags(1700000, 1);
    struct
    {
        const char* what;
        const data_type_definition* rootType;
        granny::int32 bones;
        bool accepted;
    } cases[] = {
        {"three bones", g_ByteRootType, 3, true},
        // 1.7 million bones of 164 bytes from 1.7 MB: past the cap, refused before anything is allocated.
        {"bones past the cap", g_ByteRootType, 1700000, false},
        // Bones of no size take no bytes: nothing bounds their count.
        {"13 million empty bones", g_EmptyRootType, 13000000, false},
    };
    for (const auto& c : cases)
    {
        messages.clear();
        // Once converted, 1,700,000 bones need 1,700,000 × 164 = 278,800,000 bytes, and 13,000,000
        // bones need 2,132,000,000 bytes.
        CountedSkeleton skeleton = {name, c.bones, flags.data()};
        CountedSkeleton* skeletons[1] = {&skeleton};
        CountedRoot root = {1, skeletons};
        granny_test::WriterOptions options;
        // A tag other than the current 0x80000039 marks the root as another layout, which sends
        // GrannyGetFileInfo into conversion.
        options.TypeTag = 0x80000038u;
        // Loading itself succeeds in every case; the size limit is met only at conversion.
        granny::file* file = Load(granny_test::WriteTestFile(c.rootType, &root, options).Bytes);
        ASSERT_NE(file, nullptr) << c.what;
        // Reset here so s_Largest covers only the conversion.
        s_Largest = 0;
        granny::file_info* info = GrannyGetFileInfo(file);
        if (c.accepted)
        {
            ASSERT_NE(info, nullptr) << c.what;
            ASSERT_EQ(granny_test::Copy(info->SkeletonsCount), 1);
            EXPECT_STREQ(info->Skeletons[0]->Name, "skel");
            EXPECT_EQ(granny_test::Copy(info->Skeletons[0]->BonesCount), c.bones);
        }
        else
        {
            EXPECT_EQ(info, nullptr) << c.what;
            EXPECT_GT(CountOf(granny::ErrorLogMessage), 0) << c.what;
            EXPECT_LT(s_Largest, 1u << 20) << c.what;
        }
        GrannyFreeFile(file);
    }
    EXPECT_EQ(s_Live, 0);
}

// An earlier root layout: no art-tool or exporter records, members in another order and case.
#pragma pack(push, 4)
struct OldFileInfo
{
    // With 4-byte packing: ModelCount at 0, Models at 4, FromFileName at 12, AnimationCount at 20,
    // Animations at 24.
    granny::int32 ModelCount;
    granny::model** Models;
    char* FromFileName;
    granny::int32 AnimationCount;
    granny::animation** Animations;
};
#pragma pack(pop)

// Conversion still fills the root's Models from the lowercase models member.
data_type_definition g_OldFileInfoType[] = {
    {granny::ArrayOfReferencesMember, "models", granny::ModelType},
    {granny::StringMember, "FromFileName"},
    {granny::ArrayOfReferencesMember, "Animations", granny::AnimationType},
    {granny::EndMember},
};

// The converted root is built once: a second GrannyGetFileInfo returns the same pointer, the file
// keeps it as ConvertedFileInfo, and the layout warning appears once. Records whose layout is
// unchanged stay in the loaded section, while those leading to curves are copied out.
TEST_F(FileTest, OtherLayoutConvertsOnceAndSharesUnchangedRecords)
{
    scene.Curve.CurveDataHeader.Format = 0; // conversion recomputes it
    OldFileInfo old = {1, scene.Models, scene.Info.FromFileName, 1, scene.Animations};
    granny_test::WriterOptions options;
    options.TypeTag = 0x80000038u;
    granny::file* file = Load(granny_test::WriteTestFile(g_OldFileInfoType, &old, options).Bytes);
    ASSERT_NE(file, nullptr);
    granny::file_info* info = GrannyGetFileInfo(file);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(Logged("doesn't match this version of Granny (0x80000039)"));
    EXPECT_EQ(GrannyGetFileInfo(file), info);
    EXPECT_EQ(CountOf(granny::WarningLogMessage), 1);
    EXPECT_EQ(granny_test::Copy(file->ConvertedFileInfo), info);

    const char* section = static_cast<const char*>(file->Sections[0]);
    size_t sectionSize = granny::GetGRNSectionArray(*file->Header)[0].ExpandedSize;
    // Half-open test for an address within loaded section 0.
    auto inSection = [&](const void* p) {
        return static_cast<const char*>(p) >= section && static_cast<const char*>(p) < section + sectionSize;
    };
    // The converted root is new memory, and members the old layout lacked come out null or zero.
    EXPECT_FALSE(inSection(info));
    EXPECT_EQ(granny_test::Copy(info->ArtToolInfo), nullptr);
    EXPECT_EQ(granny_test::Copy(info->ExtendedData.Type), nullptr);
    EXPECT_EQ(granny_test::Copy(info->MeshesCount), 0);
    EXPECT_STREQ(info->FromFileName, "hero.max");
    ASSERT_EQ(granny_test::Copy(info->ModelsCount), 1);
    // Models keep their layout: the pointer array is the file's own.
    EXPECT_TRUE(inSection(info->Models));
    EXPECT_STREQ(info->Models[0]->Skeleton->Bones[1].Name, "hand");
    // Animations lead to curves and are copied.
    ASSERT_EQ(granny_test::Copy(info->AnimationsCount), 1);
    EXPECT_FALSE(inSection(info->Animations));
    const granny::animation* animation = info->Animations[0];
    EXPECT_STREQ(animation->Name, "walk");
    const granny::curve2& curve = animation->TrackGroups[0]->TransformTracks[0].OrientationCurve;
    EXPECT_EQ(static_cast<const granny::curve_data_da_k32f_c32f*>(curve.CurveData.Object)->CurveDataHeader.Format, 1);
    GrannyFreeFile(file);
    EXPECT_EQ(s_Live, 0);
}

} // namespace
} // namespace file_tests
