// Writes the binary files of the sample world below a data folder: the realm's terrain (heights, visible
// heights, terrain types and water) and the images (terrain types, water bumps, the particle spark, the
// interface emblem). The terrain files are the engine's grid maps stored plainly: one little-endian sample per
// vertex, cell or water point, which the engine reads when the size matches the terrain's. Images are
// uncompressed 32-bit Targa files.
// The realm's passability grids are persisted bit grids. The drawn objects are static meshes with an XML
// material and a Targa image each, and one skinned model with its looping animation in a model-runtime file,
// all listed in the entity store Packs/Entities.dat. The short movie the scripts play once is a QuickTime file
// of uncompressed 4:2:2 frames, written with the system's media libraries; the movie player's two pixel shaders
// are compiled bytecode below macshaders/.
//
//     sampleworld_generator <data folder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GrannyTestWriter.h"
#include "Testing/AVTestMovie.h"
#include "granny_curve_types.h"
#include "granny_file_info.h"
#include "granny_transform.h"

namespace
{

// The realm's size: 129 x 129 vertices, 200 map units apart (mapdata.lua says the same).
constexpr int kVertices = 129;
constexpr int kCells = kVertices - 1;
constexpr int kSize = 200 * kCells;
constexpr int kWaterPoints = (kSize + 799) / 800 + 1;

constexpr uint16_t kGround = 2000;     // the plain
constexpr uint16_t kWaterLevel = 1600; // the lake's surface

struct Hill
{
    double x, y;   // centre, map units
    double radius; // where it has sunk to about a third
    double height; // above the plain; negative for a basin
};

const Hill kHills[] = {
    {7000, 8000, 3500, 3000},    // the big hill
    {17000, 6000, 2500, 1800},   // the small one
    {17500, 18500, 3800, -1400}, // the lake's basin
};

double HeightAt(double x, double y)
{
    double h = kGround;
    for (const Hill& hill : kHills)
    {
        const double dx = (x - hill.x) / hill.radius, dy = (y - hill.y) / hill.radius;
        h += hill.height * std::exp(-(dx * dx + dy * dy));
    }
    return h;
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out)
    {
        std::fprintf(stderr, "sampleworld_generator: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// Little-endian 16-bit samples.
std::vector<uint8_t> Samples16(const std::vector<uint16_t>& values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * 2);
    for (uint16_t v : values)
    {
        bytes.push_back(uint8_t(v & 0xFF));
        bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

void Put32(std::vector<uint8_t>& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(v >> (8 * i)));
}

// A passability grid file: one persisted bit grid of 50-unit cells in 64 x 64 tiles; a tile whose bits are all
// equal is stored as its kind alone (0 clear, 1 set), any other as 64 rows of 64 bits.
template <class Bit> std::vector<uint8_t> BitGrid(Bit bit)
{
    constexpr int kPass = kSize / 50, kTiles = kPass / 64;
    std::vector<uint8_t> bytes;
    Put32(bytes, 0x74726772); // the grid's class id
    for (uint32_t v : {uint32_t(kPass), uint32_t(kPass), uint32_t(kTiles), uint32_t(kTiles), 64u})
        Put32(bytes, v);
    for (int ty = 0; ty < kTiles; ++ty)
        for (int tx = 0; tx < kTiles; ++tx)
        {
            std::vector<uint64_t> rows(64, 0);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    if (bit(tx * 64 + x, ty * 64 + y))
                        rows[size_t(y)] |= uint64_t(1) << x;
            bool clear = true, set = true;
            for (uint64_t row : rows)
            {
                clear = clear && row == 0;
                set = set && row == ~uint64_t(0);
            }
            Put32(bytes, clear ? 0 : set ? 1 : 2);
            if (!clear && !set)
                for (uint64_t row : rows)
                    for (int i = 0; i < 8; ++i)
                        bytes.push_back(uint8_t(row >> (8 * i)));
        }
    return bytes;
}

bool WriteTerrain(const std::filesystem::path& realm)
{
    std::vector<uint16_t> heights(size_t(kVertices) * kVertices);
    for (int y = 0; y < kVertices; ++y)
        for (int x = 0; x < kVertices; ++x)
            heights[size_t(y) * kVertices + x] = uint16_t(std::lround(HeightAt(x * 200.0, y * 200.0)));

    // Types per cell: 0 grass, 1 rock on the steep and high ground, 2 sand at the water's edge.
    std::vector<uint8_t> types(size_t(kCells) * kCells);
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x)
        {
            const double h = HeightAt(x * 200.0 + 100, y * 200.0 + 100);
            const double slope = std::fabs(HeightAt(x * 200.0 + 200, y * 200.0 + 100) - HeightAt(x * 200.0, y * 200.0 + 100)) +
                                 std::fabs(HeightAt(x * 200.0 + 100, y * 200.0 + 200) - HeightAt(x * 200.0 + 100, y * 200.0));
            types[size_t(y) * kCells + x] = h > kGround + 2000 || slope > 250 ? 1 : h < kWaterLevel + 150 ? 2 : 0;
        }

    // Water: the lake's surface where the ground lies below it, nothing elsewhere.
    std::vector<uint16_t> water(size_t(kWaterPoints) * kWaterPoints, 0);
    for (int y = 0; y < kWaterPoints; ++y)
        for (int x = 0; x < kWaterPoints; ++x)
            if (HeightAt(x * 800.0, y * 800.0) < kWaterLevel + 200)
                water[size_t(y) * kWaterPoints + x] = kWaterLevel;

    const std::vector<uint8_t> heightBytes = Samples16(heights);
    const std::vector<uint8_t> waterBytes = Samples16(water);
    const auto inWater = [](int x, int y) { return HeightAt(x * 50.0 + 25, y * 50.0 + 25) < kWaterLevel; };
    const std::vector<uint8_t> land = BitGrid([](int, int) { return true; });
    const std::vector<uint8_t> waterPass = BitGrid(inWater);
    const std::vector<uint8_t> none = BitGrid([](int, int) { return false; });
    return WriteFile(realm / "hills.terrain", heightBytes.data(), heightBytes.size()) &&
           WriteFile(realm / "hills.visible.terrain", heightBytes.data(), heightBytes.size()) &&
           WriteFile(realm / "hills.type", types.data(), types.size()) &&
           WriteFile(realm / "hills.water", waterBytes.data(), waterBytes.size()) &&
           WriteFile(realm / "hills.grid.land", land.data(), land.size()) &&
           WriteFile(realm / "hills.grid.watr", waterPass.data(), waterPass.size()) &&
           WriteFile(realm / "hills.grid.gate", none.data(), none.size()) &&
           WriteFile(realm / "hills.grid.road", none.data(), none.size());
}

struct Pixel
{
    uint8_t r, g, b, a;
};

// An uncompressed 32-bit Targa image, rows from the top.
bool WriteTarga(const std::filesystem::path& path, int width, int height, const std::function<Pixel(int x, int y)>& shade)
{
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2; // true colour, uncompressed
    bytes[12] = uint8_t(width & 0xFF);
    bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height & 0xFF);
    bytes[15] = uint8_t(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // top-left origin, 8 bits of alpha
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const Pixel p = shade(x, y);
            bytes.insert(bytes.end(), {p.b, p.g, p.r, p.a});
        }
    return WriteFile(path, bytes.data(), bytes.size());
}

// A little noise that stays the same from run to run.
uint8_t Noise(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return uint8_t((h ^ (h >> 16)) & 0x1F);
}

bool WriteImages(const std::filesystem::path& root)
{
    // Each image has a size of its own, so that a draw's textures tell which content it shows.
    return WriteTarga(root / "textures" / "terrain" / "grass.tga", 64, 64,
                      [](int x, int y) { return Pixel{uint8_t(60 + Noise(x, y, 1)), uint8_t(120 + Noise(x, y, 2)), 40, 255}; }) &&
           WriteTarga(root / "textures" / "terrain" / "rock.tga", 64, 64,
                      [](int x, int y) { const uint8_t v = uint8_t(110 + Noise(x, y, 3)); return Pixel{v, v, uint8_t(v - 10), 255}; }) &&
           WriteTarga(root / "textures" / "terrain" / "sand.tga", 64, 64,
                      [](int x, int y) { return Pixel{uint8_t(200 + Noise(x, y, 4)), uint8_t(180 + Noise(x, y, 5)), 120, 255}; }) &&
           WriteTarga(root / "textures" / "water" / "global-bump.norm.tga", 32, 32,
                      [](int x, int y) { return Pixel{uint8_t(120 + Noise(x, y, 6) / 2), uint8_t(120 + Noise(x, y, 7) / 2), 255, 255}; }) &&
           WriteTarga(root / "textures" / "particles" / "spark.tga", 12, 12, [](int x, int y) {
               const int dx = 2 * x - 11, dy = 2 * y - 11;
               const int glow = std::max(0, 255 - (dx * dx + dy * dy) * 2);
               return Pixel{255, uint8_t(200 * glow / 255), uint8_t(80 * glow / 255), uint8_t(glow)};
           }) &&
           WriteTarga(root / "ui" / "emblem.tga", 48, 48, [](int x, int y) {
               const int dx = x - 24, dy = y - 24;
               const bool inside = dx * dx + dy * dy < 22 * 22;
               return inside ? Pixel{uint8_t(40 + y * 3), 90, uint8_t(200 - y * 2), 255} : Pixel{0, 0, 0, 0};
           });
}

// --- static meshes

// Little-endian writer of the binary files below.
struct Bytes
{
    std::vector<uint8_t> data;
    void U8(uint8_t v) { data.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v & 0xFF));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) { Put32(data, v); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U64(uint64_t v)
    {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Text(const std::string& text)
    {
        U32(uint32_t(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    void Ints(std::initializer_list<int32_t> values)
    {
        for (int32_t v : values)
            I32(v);
    }
};

struct Vertex
{
    float pos[3], normal[3], uv[2];
};

struct Mesh
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;

    // A flat quad (corners counter-clockwise seen from outside) with its own four vertices.
    void Quad(const float (&a)[3], const float (&b)[3], const float (&c)[3], const float (&d)[3])
    {
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& x : n)
            x /= len;
        const uint16_t first = uint16_t(vertices.size());
        const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        const float* corners[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            vertices.push_back({{corners[i][0], corners[i][1], corners[i][2]}, {n[0], n[1], n[2]}, {uvs[i][0], uvs[i][1]}});
        for (int i : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(first + i));
    }

    // A box standing on the origin: four walls and a top.
    void Box(float halfX, float halfY, float height)
    {
        const float x0 = -halfX, x1 = halfX, y0 = -halfY, y1 = halfY, z1 = height;
        Quad({x0, y0, 0}, {x1, y0, 0}, {x1, y0, z1}, {x0, y0, z1});
        Quad({x1, y0, 0}, {x1, y1, 0}, {x1, y1, z1}, {x1, y0, z1});
        Quad({x1, y1, 0}, {x0, y1, 0}, {x0, y1, z1}, {x1, y1, z1});
        Quad({x0, y1, 0}, {x0, y0, 0}, {x0, y0, z1}, {x0, y1, z1});
        Quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});
    }

    // Moves the vertices from `first` on up by dz.
    void Raise(size_t first, float dz)
    {
        for (size_t i = first; i < vertices.size(); ++i)
            vertices[i].pos[2] += dz;
    }

    // A four-sided pyramid from the height base to top, its sides as quads closing at the tip.
    void Pyramid(float half, float base, float top)
    {
        const float tip[3] = {0, 0, top};
        const float c[4][3] = {{-half, -half, base}, {half, -half, base}, {half, half, base}, {-half, half, base}};
        for (int i = 0; i < 4; ++i)
            Quad(c[i], c[(i + 1) % 4], tip, tip);
    }
};

// A static mesh file: the header (magic, version 3, counts, vertex format 1, sphere, box), then position,
// normal and uv per vertex and 16-bit triangle-list indices.
std::vector<uint8_t> StaticMeshFile(const Mesh& mesh)
{
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const Vertex& v : mesh.vertices)
        for (int i = 0; i < 3; ++i)
        {
            lo[i] = std::min(lo[i], v.pos[i]);
            hi[i] = std::max(hi[i], v.pos[i]);
        }
    const float centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    float radius = 0;
    for (const Vertex& v : mesh.vertices)
    {
        const float dx = v.pos[0] - centre[0], dy = v.pos[1] - centre[1], dz = v.pos[2] - centre[2];
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    Bytes out;
    for (uint64_t v : {uint64_t(0x1037DF8E), uint64_t(3), uint64_t(mesh.vertices.size()), uint64_t(mesh.indices.size()),
                       uint64_t(1), uint64_t(0)})
        out.U64(v);
    for (float f : {centre[0], centre[1], centre[2], radius, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]})
        out.F32(f);
    for (const Vertex& v : mesh.vertices)
        for (float f : {v.pos[0], v.pos[1], v.pos[2], v.normal[0], v.normal[1], v.normal[2], v.uv[0], v.uv[1]})
            out.F32(f);
    for (uint16_t i : mesh.indices)
        out.U16(i);
    return out.data;
}

// The drawn object types: the entity's name (the script class names it), its mesh, material and diffuse image.
// Each mesh has an index count of its own (house 54, tower 60, tree 48), by which its draws are recognised.
struct ObjectType
{
    const char* name;
    const char* folder; // below Meshes/
    Mesh mesh;
    int textureSize; // each type's image has a size of its own
};

std::vector<ObjectType> ObjectTypes()
{
    std::vector<ObjectType> types;
    Mesh house;
    house.Box(5, 4, 4);
    house.Pyramid(5.5f, 4, 7);
    types.push_back({"House", "house", house, 16});
    Mesh tower;
    tower.Box(2.5f, 2.5f, 14);
    tower.Box(1, 1, 17);
    types.push_back({"Tower", "tower", tower, 8});
    Mesh tree;
    tree.Pyramid(2.5f, 0, 6);
    tree.Pyramid(1.8f, 4, 9);
    types.push_back({"Tree", "tree", tree, 4});
    return types;
}

// --- the animated model

// The walker: a skinned model of 56 vertices and 84 indices (an index count of its own) on two bones, "root" and
// "body"; its legs follow the root, its body and hat the body bone, which sways to and fro in the looping
// animation "sway". The model, its mesh and the animation share one model-runtime file; the image is 24x24.
constexpr const char* kWalkerFolder = "walker";
constexpr int kWalkerTextureSize = 24;
constexpr float kWalkerHip = 3.0f; // the body bone's height above the root

struct SkinnedVertex
{
    float pos[3];
    uint8_t weights[4];
    uint8_t bones[4];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(SkinnedVertex) == 40, "a skinned vertex is 40 bytes");

using granny::data_type_definition;
data_type_definition kSkinnedVertexType[] = {{granny::Real32Member, "Position", nullptr, 3},
                                             {granny::NormalUInt8Member, "BoneWeights", nullptr, 4},
                                             {granny::UInt8Member, "BoneIndices", nullptr, 4},
                                             {granny::Real32Member, "Normal", nullptr, 3},
                                             {granny::Real32Member, "TextureCoordinates0", nullptr, 2},
                                             {granny::EndMember}};
// The renderer's extended material record: the material's index in the entity's material, wind, bones a vertex.
data_type_definition kExtMaterialType[] = {{granny::Int32Member, "Material index"},
                                           {granny::Int32Member, "Wind"},
                                           {granny::Int32Member, "MaxBonesPerVertex"},
                                           {granny::EndMember}};

// The whole model tree in memory, as the writer lays it out.
struct Walker
{
    std::vector<SkinnedVertex> vertices;
    std::vector<int16_t> indices;
    granny::vertex_data vertexData{};
    granny::tri_topology topology{};
    int32_t ext[3] = {0, 0, 1};
    granny::material material{};
    granny::material* materials[1] = {&material};
    granny::material_binding materialBinding{&material};
    granny::bone_binding boneBindings[2]{};
    granny::mesh mesh{};
    granny::mesh* meshes[1] = {&mesh};
    granny::bone bones[2]{};
    granny::skeleton skeleton{};
    granny::skeleton* skeletons[1] = {&skeleton};
    granny::model_mesh_binding meshBinding{&mesh};
    granny::model model{};
    granny::model* models[1] = {&model};

    // The animation: the root stands still, the body turns about x by up to a fifth of a half turn and back.
    float knots[5] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    float bodyTurns[20] = {};
    float stillKnots[2] = {0.0f, 2.0f};
    float rootPositions[6] = {0, 0, 0, 0, 0, 0};
    float bodyPositions[6] = {0, 0, kWalkerHip, 0, 0, kWalkerHip};
    granny::curve_data_da_k32f_c32f bodyTurn{}, rootPosition{}, bodyPosition{};
    granny::curve_data_da_identity identity4{{0, 0}, 4}, identity9{{0, 0}, 9};
    granny::transform_track tracks[2]{};
    granny::track_group group{};
    granny::track_group* groups[1] = {&group};
    granny::animation animation{};
    granny::animation* animations[1] = {&animation};
    granny::file_info info{};

    Walker()
    {
        Mesh legs, upper;
        legs.Box(1.2f, 1.0f, kWalkerHip);
        upper.Box(1.6f, 1.2f, 3.0f);
        upper.Raise(0, kWalkerHip);
        const size_t hat = upper.vertices.size();
        upper.Pyramid(2.0f, 3.0f, 5.0f);
        upper.Raise(hat, kWalkerHip);
        Add(legs, 0);
        Add(upper, 1);

        vertexData.VerticesType = kSkinnedVertexType;
        vertexData.VerticesCount = int32_t(vertices.size());
        vertexData.Vertices = vertices.data();
        topology.Indices16Count = int32_t(indices.size());
        topology.Indices16 = indices.data();
        material.Name = const_cast<char*>("walker");
        material.ExtendedData = {kExtMaterialType, ext};
        boneBindings[0].BoneName = const_cast<char*>("root");
        boneBindings[1].BoneName = const_cast<char*>("body");
        mesh.Name = const_cast<char*>("walker");
        mesh.PrimaryVertexData = &vertexData;
        mesh.PrimaryTopology = &topology;
        mesh.MaterialBindingsCount = 1;
        mesh.MaterialBindings = &materialBinding;
        mesh.BoneBindingsCount = 2;
        mesh.BoneBindings = boneBindings;

        const char* names[2] = {"root", "body"};
        for (int i = 0; i < 2; ++i)
        {
            granny::bone& bone = bones[i];
            bone.Name = const_cast<char*>(names[i]);
            bone.ParentIndex = i - 1;
            granny::MakeIdentity(bone.Transform);
            bone.Transform.Position[2] = i == 0 ? 0.0f : kWalkerHip;
            bone.Transform.Flags = i == 0 ? 0 : granny::HasPosition;
            for (int k = 0; k < 16; ++k)
                bone.InverseWorldTransform[k] = k % 5 == 0 ? 1.0f : 0.0f;
            bone.InverseWorldTransform[14] = i == 0 ? 0.0f : -kWalkerHip;
        }
        skeleton.Name = const_cast<char*>("walker");
        skeleton.BonesCount = 2;
        skeleton.Bones = bones;
        model.Name = const_cast<char*>("walker");
        model.Skeleton = &skeleton;
        granny::MakeIdentity(model.InitialPlacement);
        model.MeshBindingsCount = 1;
        model.MeshBindings = &meshBinding;

        const float angles[5] = {0.0f, 0.3f, 0.0f, -0.3f, 0.0f};
        for (int k = 0; k < 5; ++k)
        {
            bodyTurns[k * 4 + 0] = std::sin(angles[k] / 2);
            bodyTurns[k * 4 + 3] = std::cos(angles[k] / 2);
        }
        granny::CurveMakeStaticDaK32fC32f(&tracks[0].PositionCurve, &rootPosition, 2, 1, 3, stillKnots, rootPositions);
        tracks[0].OrientationCurve = Identity(identity4);
        tracks[0].ScaleShearCurve = Identity(identity9);
        tracks[0].Name = const_cast<char*>("root");
        granny::CurveMakeStaticDaK32fC32f(&tracks[1].PositionCurve, &bodyPosition, 2, 1, 3, stillKnots, bodyPositions);
        granny::CurveMakeStaticDaK32fC32f(&tracks[1].OrientationCurve, &bodyTurn, 5, 1, 4, knots, bodyTurns);
        tracks[1].ScaleShearCurve = Identity(identity9);
        tracks[1].Name = const_cast<char*>("body");
        group.Name = const_cast<char*>("walker");
        group.TransformTracksCount = 2;
        group.TransformTracks = tracks;
        granny::MakeIdentity(group.InitialPlacement);
        animation.Name = const_cast<char*>("sway");
        animation.Duration = 2.0f;
        animation.TimeStep = 1.0f / 30.0f;
        animation.Oversampling = 1.0f;
        animation.TrackGroupsCount = 1;
        animation.TrackGroups = groups;

        info.FromFileName = const_cast<char*>("walker.gr2");
        info.MaterialsCount = 1;
        info.Materials = materials;
        info.SkeletonsCount = 1;
        info.Skeletons = skeletons;
        info.MeshesCount = 1;
        info.Meshes = meshes;
        info.ModelsCount = 1;
        info.Models = models;
        info.TrackGroupsCount = 1;
        info.TrackGroups = groups;
        info.AnimationsCount = 1;
        info.Animations = animations;
    }
    Walker(const Walker&) = delete;

    // Appends a part bound wholly to one bone.
    void Add(const Mesh& part, uint8_t bone)
    {
        const int16_t first = int16_t(vertices.size());
        for (const Vertex& v : part.vertices)
            vertices.push_back({{v.pos[0], v.pos[1], v.pos[2]}, {255, 0, 0, 0}, {bone, 0, 0, 0},
                                {v.normal[0], v.normal[1], v.normal[2]}, {v.uv[0], v.uv[1]}});
        for (uint16_t i : part.indices)
            indices.push_back(int16_t(first + int16_t(i)));
    }

    static granny::curve2 Identity(granny::curve_data_da_identity& record)
    {
        granny::curve2 curve = {{granny::CurveDataDaIdentityType, &record}};
        granny::CurveInitializeFormat(&curve);
        return curve;
    }
};

bool WriteWalker(const std::filesystem::path& root)
{
    const Walker walker;
    const granny_test::WrittenFile file = granny_test::WriteTestFile(granny::FileInfoType, &walker.info, {});
    const std::filesystem::path folder = root / "meshes" / kWalkerFolder;
    const std::string material = "<Material>\n  <DiffuseMap Name=\"walker.tga\"/>\n"
                                 "  <Property DtmDisable=\"1\" CastShadow=\"1\" ReceiveShadow=\"1\"/>\n"
                                 "  <Shader Name=\"shaders/qv/MeshShader.fx\"/>\n</Material>\n";
    return WriteFile(folder / "walker.gr2", file.Bytes.data(), file.Bytes.size()) &&
           WriteFile(folder / "walker.mtl.xml", material.data(), material.size()) &&
           WriteTarga(folder / "walker.tga", kWalkerTextureSize, kWalkerTextureSize, [](int x, int y) {
               return Pixel{uint8_t(60 + Noise(x, y, 9)), uint8_t(90 + Noise(x, y, 10)), uint8_t(170 + y * 2), 255};
           });
}

// --- the entity store

// One entity with one state, the idle one (no state table), drawn with one mesh and one material; a skinned
// model's state names its looping animation.
void WriteEntity(Bytes& w, const std::string& name, const std::string& mesh, const std::string& material,
                 const std::string& animation)
{
    w.Text(name);
    w.U32(0x656E7474); // a new entity record
    w.Text(name);
    w.Text("");
    w.U32(0x696E7661); // no spare state
    w.Ints({1, 0, 0}); // states, state table size, extra states
    // The state.
    w.I32(0); // occlusion surfaces
    w.Text("idle");
    w.Text("");
    w.U32(1); // one level of detail: mesh, switch distance, index, materials
    w.Text(mesh);
    w.U32(100000);
    w.U32(0);
    w.U32(1);
    w.Text("mesh");
    w.Text(material);
    w.U32(0); // fade near and far
    w.U32(0);
    w.Text(animation);
    w.U32(0);   // flags
    w.I32(-1);  // step length
    w.Ints({0, 0, 0});
    w.U16(0); // no attaches, no spot ranges
    w.U16(0);
    w.U8(0);
    w.Ints({-1, -1}); // single spot type and index
    for (int kind = 0; kind < 18; ++kind)
    {
        w.U32(0); // no surfaces of this kind
        w.U32(0);
    }
    w.Ints({-500, -500, 0, 500, 500, 900, 0, 0, 0, 0, 100}); // surfaces box, kinds, radius, duration, action, speed
    w.Text("");                                              // no sound
    w.Ints({0, 0, 450, 700, -500, -500, 0, 500, 500, 900, 1000, 1000, 0}); // sphere, box, width, height, spare
    w.U32(0);                                                             // no spheres
    w.U32(0);                                                             // no boxes
    w.I32(0);                                                             // no moments
    w.U8(0);                                                              // no terrain decal
    w.U8(1);                                                              // looping
    // The entity's tail.
    w.I32(0);  // channel switch
    w.U8(1);   // no state table
    w.I32(0);  // no attaches
    w.Ints({-500, -500, 0, 500, 500, 900, 700, -1}); // surfaces box, radius, no billboard
    w.U8(0);
    w.I32(0);
    w.U8(0);
    w.U8(1);
    w.I32(0);
    w.U32(0);
    w.Text("Meshes/" + name);
    w.I32(1000);
    w.U32(0); // no inherited sounds
    for (int slot = 0; slot < 3; ++slot)
    {
        w.U32(0x696E7661);
        w.U32(0x696E7661);
        w.Text("");
    }
}

std::vector<uint8_t> EntityStore(const std::vector<ObjectType>& types)
{
    Bytes w;
    w.U32(0x00010000);
    w.U32(1); // state names
    w.Text("idle");
    w.U32(uint32_t(types.size() + 1));
    for (const ObjectType& t : types)
        w.Text(t.name);
    w.Text("Walker");
    w.U32(0); // spot type map
    w.U32(1); // spot type names
    w.Text("Origin");
    w.I32(1);
    w.Ints({-500, -500, 0, 500, 500, 900, 700, 1000, 0}); // surfaces box and radius, largest radius, origin spot
    w.U32(uint32_t(types.size() + 1));
    for (const ObjectType& t : types)
        WriteEntity(w, t.name, std::string("Meshes/") + t.folder + "/" + t.folder + ".smsh",
                    std::string("Meshes/") + t.folder + "/" + t.folder + ".mtl.xml", "");
    // The walker's state plays the animation of its own file.
    const std::string walker = std::string("Meshes/") + kWalkerFolder + "/" + kWalkerFolder;
    WriteEntity(w, "Walker", walker + ".gr2", walker + ".mtl.xml", walker + ".gr2");
    return w.data;
}

bool WriteObjects(const std::filesystem::path& root)
{
    const std::vector<ObjectType> types = ObjectTypes();
    for (const ObjectType& t : types)
    {
        const std::filesystem::path folder = root / "meshes" / t.folder;
        const std::vector<uint8_t> mesh = StaticMeshFile(t.mesh);
        const std::string material = std::string("<Material>\n  <DiffuseMap Name=\"") + t.folder +
                                     ".tga\"/>\n  <Property DtmDisable=\"1\" CastShadow=\"1\" ReceiveShadow=\"1\"/>\n"
                                     "  <Shader Name=\"shaders/qv/MeshShader.fx\"/>\n</Material>\n";
        const int size = t.textureSize;
        const int seed = int(t.folder[0]);
        if (!WriteFile(folder / (std::string(t.folder) + ".smsh"), mesh.data(), mesh.size()) ||
            !WriteFile(folder / (std::string(t.folder) + ".mtl.xml"), material.data(), material.size()) ||
            !WriteTarga(folder / (std::string(t.folder) + ".tga"), size, size,
                        [seed](int x, int y) { return Pixel{uint8_t(150 + Noise(x, y, seed)), uint8_t(100 + seed % 50), 80, 255}; }))
            return false;
    }
    if (!WriteWalker(root))
        return false;
    const std::vector<uint8_t> store = EntityStore(types);
    // The start-up reads the packed animations: the sample world packs none.
    return WriteFile(root / "packs" / "entities.dat", store.data(), store.size()) &&
           WriteFile(root / "animations.bin", "", 0);
}

} // namespace

// The realm's ambient occlusion map as the engine keeps it: 2048x2048 DXT1 with its whole mip chain, all white
// (nothing occluded), written so that the realm has every file the engine reads.
bool WriteAmbientOcclusion(const std::filesystem::path& realm)
{
    constexpr uint32_t kAOSize = 2048, kLevels = 12;
    std::vector<uint8_t> bytes = {'D', 'D', 'S', ' '};
    const uint32_t header[31] = {124,                                          // size
                                 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000, // caps, height, width, format, mips, linear size
                                 kAOSize, kAOSize, (kAOSize / 4) * (kAOSize / 4) * 8, 0, kLevels,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // reserved
                                 32, 0x4, 0x31545844, 0, 0, 0, 0, 0,          // pixel format: "DXT1"
                                 0x1000 | 0x400000 | 0x8, 0, 0, 0, 0};        // texture, mip map, complex
    for (const uint32_t v : header)
        Put32(bytes, v);
    for (uint32_t level = 0, size = kAOSize; level < kLevels; ++level, size = std::max(1u, size / 2))
    {
        const uint32_t blocks = std::max(1u, size / 4) * std::max(1u, size / 4);
        for (uint32_t b = 0; b < blocks; ++b)
        {
            Put32(bytes, 0xFFFFFFFF); // both end colours white
            Put32(bytes, 0);          // every texel the first colour
        }
    }
    return WriteFile(realm / "ao.dds", bytes.data(), bytes.size());
}

// The movie: 40x24 pixels (its planes' sizes, 40x24 and 20x12, are the sample world's own), 16 frames at 15 frames
// per second: a light bar sweeping across a blue ground. The movie reader counts one frame fewer than the file holds.
constexpr int kMovieWidth = 40, kMovieHeight = 24, kMovieFrames = 16;

bool WriteMovie(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    av_test_movie::MovieSpec spec;
    spec.width = kMovieWidth;
    spec.height = kMovieHeight;
    spec.framesPerSecond = 15;
    spec.frames = kMovieFrames;
    spec.picture = [](int index) {
        std::vector<uint8_t> bytes(size_t(kMovieWidth) * 2 * kMovieHeight);
        const int bar = index * kMovieWidth / kMovieFrames;
        for (int row = 0; row < kMovieHeight; ++row)
            for (int x = 0; x < kMovieWidth; ++x)
            {
                uint8_t* pixel = bytes.data() + (size_t(row) * kMovieWidth + x) * 2;
                const bool lit = std::abs(x - bar) < 3;
                pixel[0] = uint8_t(x % 2 == 0 ? (lit ? 128 : 170) : (lit ? 128 : 110)); // U, then V
                pixel[1] = uint8_t(lit ? 220 : 60 + row * 2);                             // Y
            }
        return bytes;
    };
    const std::filesystem::path path = folder / "sample.mov";
    if (!av_test_movie::WriteMovie(path.string(), spec))
    {
        std::fprintf(stderr, "sampleworld_generator: %s could not be written\n", path.string().c_str());
        return false;
    }
    return true;
}

// The movie player's two pixel shaders, compiled shader-model 2 bytecode as the game shell hands it over by name
// from the data folder's "macshaders": the Y, Cr and Cb planes (8-bit alpha textures on stages 0-2, the A plane on
// stage 3) to RGB, greyed by the desaturation in c4, scaled by c0.
namespace shader_tokens
{
enum : uint32_t
{
    kTemp = 0,
    kConst = 2,
    kTexture = 3,
    kColorOut = 8,
    kSampler = 10,
};
constexpr uint32_t Op(uint32_t opcode, uint32_t length)
{
    return opcode | (length << 24);
}
constexpr uint32_t Reg(uint32_t type, uint32_t number)
{
    return 0x80000000u | ((type & 7) << 28) | ((type & 0x18) << 8) | number;
}
constexpr uint32_t Dst(uint32_t type, uint32_t number, uint32_t mask = 0xF)
{
    return Reg(type, number) | (mask << 16);
}
constexpr uint32_t Src(uint32_t type, uint32_t number, uint32_t swizzle = 0xE4)
{
    return Reg(type, number) | (swizzle << 16);
}
uint32_t F(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}
constexpr uint32_t kXXXX = 0x00, kYYYY = 0x55, kWWWW = 0xFF;
constexpr uint32_t kMov = 1, kAdd = 2, kMad = 4, kMul = 5, kDp3 = 8, kLrp = 18, kDcl = 31, kTexld = 66, kDef = 81;

std::vector<uint32_t> MovieShader(bool alphaPlane)
{
    std::vector<uint32_t> t = {0xFFFF0200u}; // ps_2_0
    auto add = [&t](std::initializer_list<uint32_t> tokens) { t.insert(t.end(), tokens); };
    add({Op(kDcl, 2), 0x80000000u, Dst(kTexture, 0, 0x3)});
    for (uint32_t s = 0; s < (alphaPlane ? 4u : 3u); ++s)
        add({Op(kDcl, 2), 0x80000000u | (2u << 27), Dst(kSampler, s)});
    add({Op(kDef, 5), Dst(kConst, 1), F(-16.0f / 255.0f), F(-0.5f), F(-0.5f), F(1.164f)}); // offsets, Y scale
    add({Op(kDef, 5), Dst(kConst, 2), F(1.596f), F(-0.813f), F(0.0f), F(0.0f)});         // Cr to R, G, B
    add({Op(kDef, 5), Dst(kConst, 3), F(0.0f), F(-0.391f), F(2.018f), F(0.0f)});         // Cb to R, G, B
    add({Op(kDef, 5), Dst(kConst, 5), F(0.299f), F(0.587f), F(0.114f), F(0.0f)});        // luminance
    for (uint32_t s = 0; s < (alphaPlane ? 4u : 3u); ++s)
        add({Op(kTexld, 3), Dst(kTemp, s), Src(kTexture, 0), Src(kSampler, s)});
    add({Op(kAdd, 3), Dst(kTemp, 4, 0x1), Src(kTemp, 0, kWWWW), Src(kConst, 1, kXXXX)}); // Y - 16/255
    add({Op(kMul, 3), Dst(kTemp, 4, 0x1), Src(kTemp, 4, kXXXX), Src(kConst, 1, kWWWW)});
    add({Op(kAdd, 3), Dst(kTemp, 4, 0x2), Src(kTemp, 1, kWWWW), Src(kConst, 1, kYYYY)}); // Cr - 0.5
    add({Op(kAdd, 3), Dst(kTemp, 4, 0x4), Src(kTemp, 2, kWWWW), Src(kConst, 1, 0xAA)});  // Cb - 0.5
    add({Op(kMad, 4), Dst(kTemp, 5, 0x7), Src(kTemp, 4, kYYYY), Src(kConst, 2), Src(kTemp, 4, kXXXX)});
    add({Op(kMad, 4), Dst(kTemp, 5, 0x7), Src(kTemp, 4, 0xAA), Src(kConst, 3), Src(kTemp, 5)});
    add({Op(kDp3, 3), Dst(kTemp, 6, 0x1), Src(kTemp, 5), Src(kConst, 5)});
    add({Op(kLrp, 4), Dst(kTemp, 5, 0x7), Src(kConst, 4), Src(kTemp, 6, kXXXX), Src(kTemp, 5)});
    add({Op(kMul, 3), Dst(kTemp, 5, 0x7), Src(kTemp, 5), Src(kConst, 0)});
    if (alphaPlane)
        add({Op(kMul, 3), Dst(kTemp, 5, 0x8), Src(kTemp, 3, kWWWW), Src(kConst, 0, kWWWW)});
    else
        add({Op(kMov, 2), Dst(kTemp, 5, 0x8), Src(kConst, 0, kWWWW)});
    add({Op(kMov, 2), Dst(kColorOut, 0), Src(kTemp, 5)});
    t.push_back(0x0000FFFFu);
    return t;
}
} // namespace shader_tokens

bool WriteMovieShaders(const std::filesystem::path& folder)
{
    const std::vector<uint32_t> plain = shader_tokens::MovieShader(false), alpha = shader_tokens::MovieShader(true);
    return WriteFile(folder / "strycrcbtorgbnopixelalpha.fxo", plain.data(), plain.size() * 4) &&
           WriteFile(folder / "strycrcbatorgba.fxo", alpha.data(), alpha.size() * 4);
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: sampleworld_generator <data folder>\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    if (!WriteTerrain(root / "worlds" / "sample" / "hills") || !WriteAmbientOcclusion(root / "worlds" / "sample" / "hills") || !WriteImages(root) || !WriteObjects(root) ||
        !WriteMovie(root / "movies") || !WriteMovieShaders(root / "macshaders"))
        return 1;
    return 0;
}
