// Writes the binary files of the sample world below a data folder: the realm's terrain (heights, visible
// heights, terrain types and water) and the images (terrain types, water bumps, the interface emblem). The
// terrain files are the engine's grid maps stored plainly: one little-endian sample per vertex, cell or water
// point, which the engine reads when the size matches the terrain's. Images are uncompressed 32-bit Targa files.
//
//     sampleworld_generator <data folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
    return WriteFile(realm / "hills.terrain", heightBytes.data(), heightBytes.size()) &&
           WriteFile(realm / "hills.visible.terrain", heightBytes.data(), heightBytes.size()) &&
           WriteFile(realm / "hills.type", types.data(), types.size()) &&
           WriteFile(realm / "hills.water", waterBytes.data(), waterBytes.size());
}

struct Pixel
{
    uint8_t r, g, b, a;
};

// An uncompressed 32-bit Targa image, rows from the top.
bool WriteTarga(const std::filesystem::path& path, int width, int height, Pixel (*shade)(int x, int y))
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
           WriteTarga(root / "ui" / "emblem.tga", 48, 48, [](int x, int y) {
               const int dx = x - 24, dy = y - 24;
               const bool inside = dx * dx + dy * dy < 22 * 22;
               return inside ? Pixel{uint8_t(40 + y * 3), 90, uint8_t(200 - y * 2), 255} : Pixel{0, 0, 0, 0};
           });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: sampleworld_generator <data folder>\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    if (!WriteTerrain(root / "worlds" / "sample" / "hills") || !WriteImages(root))
        return 1;
    return 0;
}
