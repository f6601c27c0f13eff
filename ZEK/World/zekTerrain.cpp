/*
 * Holds a realm's ground as grids at several resolutions. Real and visible heights are sampled
 * every 200 units, water heights every 800, types one byte per cell; there are bit grids for
 * passability, forced marks, water, gates, roads and ocean, and grass descriptor lists per
 * 3200-unit patch. Load builds all of these from map files after Reset has sized every array from
 * the sample counts, and helpers load, import or save single layers, LZIS-compressed or raw.
 * Persist writes every layer into a save; on reading it fills a scratch terrain first and takes it
 * over only when everything arrived. Changes are reported through invalidation boxes and a grass
 * patch list that consumers take under locks.
 */
#include "zekTerrain.h"
#include "zekBakedGrass.h"
#include "zekSaveGame.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "blkMemBlock.h"
#include "blkPageCompress.h"
#include "crDebug.h"
#include "crError.h"
#include "luaBase.h"
#include "psFactory.h"
#include "zekTerrainTextures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

namespace ZEK
{

// Each normally built or loaded terrain takes the next value as its serial, so a changed serial
// marks a replaced terrain.
int g_TerrainCounter = 0;
// When this is nonzero, type maps are not read and every cell's type is 0.
LuaInt g_nNoTerrainTypes("config.NoTerrainTypes", 0);
LuaFloat g_fVerticalTextureZThreshold("const.VerticalTextureZThreshold", 0.0f);
// Shared by every terrain; it guards m_grass and the grass invalidation list.
YOK::CCriticalSection Terrain::csGrass("Terrain grass");

namespace
{

// Page size of the LZIS blocks that grid maps are saved with.
constexpr uint32_t GridMapPageSize = 32768;
// Step in which LoadBitGrid copies a file into memory.
constexpr uint32_t CopyChunk = 1048576;
// Raw arrays are read in pieces so that a damaged size cannot allocate far beyond what the stream holds.
constexpr uint32_t ReadChunk = 1048576;

// The ocean grid's side: one bit per 800 units, rounded up to a multiple of 64. Example: 51200
// gives 64, 60000 gives 75 rounded up to 128, and 0 stays 0.
int OceanSide(int size)
{
    const int n = size / 800;
    return n % 64 == 0 ? n : (n / 64 + 1) * 64;
}

// Whole-realm box for the loads' invalidations.
YOK::Box Whole(int sizeX, int sizeY)
{
    return YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(sizeX, sizeY, YOK::kUnsetZ));
}

// Rounds up for either sign. Non-negative values add s - 1 in 64 bits, so the sum cannot overflow;
// negative ones rely on division truncating toward zero. Example: CeilDiv(401, 200) is 3 and
// CeilDiv(-401, 200) is -2.
int CeilDiv(int v, int s)
{
    return v >= 0 ? int((int64_t(v) + s - 1) / s) : -(-v / s);
}

// Fills out with count elements taken from raw stream bytes; out is cleared first, so a failed
// read leaves it empty, and a count of 0 reads nothing.
template <class T> const char* ReadArray(YOK::IPersistStream& stream, std::vector<T>& out, size_t count)
{
    out.clear();
    const size_t bytes = count * sizeof(T);
    std::vector<unsigned char> raw;
    while (raw.size() < bytes)
    {
        const size_t start = raw.size();
        const size_t n = std::min<size_t>(ReadChunk, bytes - start);
        raw.resize(start + n);
        if (const char* err = stream.Persist(raw.data() + start, unsigned(n)))
            return err;
    }
    // Elements are copied out only after every byte has arrived.
    out.resize(count);
    if (bytes != 0)
        std::memcpy(out.data(), raw.data(), bytes);
    return nullptr;
}

} // namespace

Terrain::Terrain() : m_serial(++g_TerrainCounter)
{
}

// Makes a scratch terrain without taking a serial; Persist reads into one of these.
Terrain::Terrain(PersistScratch)
{
}

Terrain::~Terrain()
{
    // The terrain owns its grids, and Free deletes them.
    Free();
}

// Every other size follows from the sample counts. Example: 257 x 257 samples give 256 x 256
// cells, 51200 units per side, 65 x 65 water samples ((51200 + 799) / 800 + 1), 1024 x 1024 pass
// bits and 16 x 16 grass patches.
void Terrain::DeriveSizes(int w, int h)
{
    m_w = w;
    m_h = h;
    m_cellsX = w - 1;
    m_cellsY = h - 1;
    m_sizeX = 200 * (w - 1);
    m_sizeY = 200 * (h - 1);
    m_waterW = (m_sizeX + 799) / 800 + 1;
    m_waterH = (m_sizeY + 799) / 800 + 1;
    m_passW = 4 * (w - 1);
    m_passH = 4 * (h - 1);
    m_grassW = (w - 1) / 16;
    m_grassH = (h - 1) / 16;
}

void Terrain::FreeGrids()
{
    // Slots are nulled, so a second call, or the destructor after Free, deletes nothing twice.
    for (HierarchicalBitGrid*& grid : m_grids)
    {
        delete grid;
        grid = nullptr;
    }
}

void Terrain::Free()
{
    m_heights = {};
    m_visHeights = {};
    m_water = {};
    m_types = {};
    m_visTypes = {};
    {
        // The grass list is cleared under csGrass because it is read under that lock.
        YOK::CCriticalSectionGuard guard(csGrass);
        m_grass = {};
    }
    FreeGrids();
}

void Terrain::Reset(int w, int h)
{
    // Sizes below 2 would leave no cells; any size out of range falls back to DefaultSize square,
    // with an error logged.
    if (w < 2 || h < 2 || w > MaxSize || h > MaxSize)
    {
        DbgCat_Debug.Error("Terrain size %d x %d out of range; using %d x %d", w, h, DefaultSize, DefaultSize);
        w = h = DefaultSize;
    }
    // The old arrays and grids are released before the new ones are allocated.
    Free();
    DeriveSizes(w, h);
    ClearClipRect();
    // Zero-filled, so that a map no file fills reads as flat ground without water.
    m_heights.assign(size_t(w) * h, 0);
    m_visHeights.assign(size_t(w) * h, 0);
    m_water.assign(size_t(m_waterW) * m_waterH, 0);
    m_types.assign(size_t(m_cellsX) * m_cellsY, 0);
    m_visTypes.assign(size_t(m_cellsX) * m_cellsY, 0);
    // Grids below GridOcean are pass-sized, with the fill listed for their index; the ocean grid
    // is sized by OceanSide and starts clear.
    static constexpr bool fills[GridCount] = {true, false, false, true, true, true, false, false, false};
    for (int i = 0; i < GridOcean; ++i)
        m_grids[i] = new HierarchicalBitGrid(unsigned(m_passW), unsigned(m_passH), fills[i]);
    m_grids[GridOcean] = new HierarchicalBitGrid(unsigned(OceanSide(m_sizeX)), unsigned(OceanSide(m_sizeY)), false);
    // Grass patches are sized last, under csGrass.
    YOK::CCriticalSectionGuard guard(csGrass);
    m_grass.assign(size_t(m_grassW) * m_grassH, {});
}

void Terrain::ResetGrids()
{
    // Clears every existing grid except GridLandPass, which is filled set; null slots are skipped.
    for (int i = 0; i < GridCount; ++i)
        if (m_grids[i] != nullptr)
            m_grids[i]->Fill(i == GridLandPass);
}

void Terrain::ReadTerrainParameters(const char* path, int& w, int& h, bool& xored)
{
    // The defaults are set first, so a missing script or Lua state leaves DefaultSize, xored false
    // and the base layer untouched.
    w = h = DefaultSize;
    xored = false;
    std::string folder, file;
    YOK::SplitPath(path != nullptr ? path : "", folder, file);
    // mapdata.lua is looked up in the folder of the given path, or in the current folder when the
    // path has none.
    const std::string script = folder.empty() ? std::string("mapdata.lua") : folder + "/mapdata.lua";
    if (g_pLua == nullptr || !LuaDoFile(g_pLua, script.c_str(), nullptr, true))
        return;
    const int width = LuaEval(DefaultSize, "return mapdata.Width");
    const int height = LuaEval(DefaultSize, "return mapdata.Height");
    // A script without XORed counts as xored.
    xored = LuaEval(1, "return mapdata.XORed") != 0;
    const std::string base = LuaEval("", "return mapdata.BaseLayer");
    m_baseLayer = 0;
    // Base layer names are compared ignoring case; with several matches the last one wins, and no
    // match leaves 0.
    if (!base.empty())
        for (int i = 0; i < TerrainTextures::GetTerrainsCount(); ++i)
            if (strcasecmp(base.c_str(), TerrainTextures::GetProps(i)->name.c_str()) == 0)
                m_baseLayer = i;
    // A non-positive width or height is ignored without a message; other out-of-range sizes are
    // logged and the defaults kept.
    if (width > 0 && height > 0)
    {
        if (width >= 2 && height >= 2 && width <= MaxSize && height <= MaxSize)
        {
            w = width;
            h = height;
        }
        else
            DbgCat_Debug.Error("%s: terrain size %d x %d out of range", script.c_str(), width, height);
    }
}

const char* Terrain::Load(const TTerrainFiles& files)
{
    int w = DefaultSize, h = DefaultSize;
    bool xored = false;
    // Null paths become empty, and the visible heights default to the real height file.
    const char* heights = files[TTerrainFiles::Heights] != nullptr ? files[TTerrainFiles::Heights] : "";
    const char* visible = files[TTerrainFiles::VisibleHeights] != nullptr ? files[TTerrainFiles::VisibleHeights] : heights;
    // The map's size comes from mapdata.lua beside the visible heights file.
    ReadTerrainParameters(visible, w, h, xored);
    Reset(w, h);
    // Real heights are loaded first, because the visible heights may be stored as an XOR delta
    // against them.
    LoadGridMap(heights, int(m_heights.size() * 2), m_heights.data(), 0, 0, 0);
    InvalidateBoxHeight(TerrainBox());
    // The delta applies only when the script says XORed and the two file names differ, ignoring
    // case; the same file loads as plain heights.
    const bool delta = xored && strcasecmp(heights, visible) != 0;
    LoadTerrainHeightMap(visible, delta, true);
    const char* water = files[TTerrainFiles::Water];
    // Without a water file the water is flat at 0; otherwise the file may be resampled to the
    // water grid's size.
    if (water == nullptr || *water == 0)
        std::fill(m_water.begin(), m_water.end(), 0);
    else
        LoadGridMap(water, int(m_water.size() * 2), m_water.data(), 1, unsigned(m_waterW), unsigned(m_waterH));
    InvalidateBoxHeight(TerrainBox());
    LoadTerrainTypeMap(files[TTerrainFiles::Types] != nullptr ? files[TTerrainFiles::Types] : "");
    // Grids return to their base content before the water and forced maps replace their slots;
    // only the last load's result is returned.
    ResetGrids();
    auto path = [&files](int i) { return files[i] != nullptr ? files[i] : ""; };
    LoadBitGrid(m_grids[GridWaterPass], path(TTerrainFiles::GridWater));
    LoadBitGrid(m_grids[GridForcedPassable], path(TTerrainFiles::ForcedPassable));
    return LoadBitGrid(m_grids[GridForcedImpassable], path(TTerrainFiles::ForcedImpassable));
}

void Terrain::LoadTerrainHeightMap(const char* path, bool xored, bool visible)
{
    // Each delta sample is XORed with the real height, so m_heights must already be loaded, and a
    // delta of 0 gives the real height. The delta starts at 0, so a file that cannot be opened or
    // has the wrong size makes visible equal real.
    if (xored)
    {
        std::vector<unsigned short> delta(m_heights.size(), 0);
        LoadGridMap(path, int(delta.size() * 2), delta.data(), 0, 0, 0);
        for (size_t i = 0; i < delta.size(); ++i)
            m_visHeights[i] = m_heights[i] ^ delta[i];
    }
    else
    {
        // Without xored, the visible flag picks which layer to fill.
        std::vector<unsigned short>& map = visible ? m_visHeights : m_heights;
        LoadGridMap(path, int(map.size() * 2), map.data(), 0, 0, 0);
    }
    InvalidateBoxHeight(TerrainBox());
}

void Terrain::LoadWaterHeightMap(const char* path)
{
    if (path == nullptr || *path == 0)
        std::fill(m_water.begin(), m_water.end(), 0);
    else
        LoadGridMap(path, int(m_water.size() * 2), m_water.data(), 1, unsigned(m_waterW), unsigned(m_waterH));
    InvalidateBoxHeight(TerrainBox());
}

void Terrain::LoadTerrainTypeMap(const char* path)
{
    if (g_nNoTerrainTypes != 0)
    {
        std::fill(m_types.begin(), m_types.end(), 0);
        std::fill(m_visTypes.begin(), m_visTypes.end(), 0);
    }
    else
    {
        // Types are one byte per cell; a failure is logged, and the visible types still copy
        // whatever m_types holds.
        if (const char* err = LoadGridMap(path, int(m_types.size()), m_types.data(), 0, 0, 0))
            DbgCat_Debug.Error("Loading terrain type map %s failed: %s", path, err);
        m_visTypes = m_types;
    }
    InvalidateBoxType(TerrainBox());
}

const char* Terrain::LoadGridMap(const char* path, int bytes, void* dest, int resample, unsigned long width,
                                 unsigned long height)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* err = YOK::FS::Open(block, path, YOK::FS::OpenRead | YOK::FS::OpenShareRead))
        return err;
    // A successful open that yields no block is still an error.
    if (!block)
        return ErrInvalidFormat;
    bool resampled = false;
    const char* err = LoadGridMapBlock(block, bytes, dest, resample, width, height, resampled);
    // m_resampled is only set here, never cleared, so it stays set once any load was resampled.
    if (err == nullptr && resampled)
        m_resampled = true;
    return err;
}

const char* Terrain::LoadGridMapBlock(YOK::RCPtr<YOK::IBlock> block, int bytes, void* dest, int resample,
                                      unsigned long width, unsigned long height, bool& resampled)
{
    resampled = false;
    uint32_t label = 0;
    // A leading LZIS label marks a compressed block, which is unpacked first; anything else is
    // read as raw bytes, so both saved forms load.
    if (block->GetSize() >= 4 && block->Read(0, &label, 4) == nullptr && label == YOK::LZIS::Label)
    {
        YOK::RCPtr<YOK::IBlock> unpacked;
        if (const char* err = YOK::LoadLZISBlock(unpacked, block))
            return err;
        block = unpacked;
    }
    const uint32_t size = block->GetSize();
    // A block of exactly the expected size is copied as it is.
    if (bytes >= 0 && size == uint32_t(bytes))
        return block->Read(0, dest, size);
    // Without resampling, a size mismatch returns null and leaves dest untouched.
    if (resample == 0)
        return nullptr;
    // A source needs at least one sample, a target two per side.
    if (size < 2 || width < 2 || height < 2)
        return ErrInvalidFormat;
    // Source samples are 16-bit, so an odd final byte is ignored.
    const size_t n = size / 2;
    std::vector<unsigned short> source(n);
    if (const char* err = block->Read(0, source.data(), uint32_t(n * 2)))
        return err;
    const double r = double(width - 1) / double(height - 1);
    // Finds the source width ws such that ws * hs = n and (ws - 1) / (hs - 1) equals the target's
    // ratio r. The quadratic's root plus one half is floored, rounding to the nearest width.
    // Example: a square target and n 4096 give r 1, ws floor(0.5 + 64) = 64 and hs 64.
    const int64_t ws = int64_t(std::floor((2.0 - r + std::sqrt((r - 1.0) * (r - 1.0) + 4.0 * r * double(n))) / 2.0));
    if (ws < 1 || uint64_t(ws) > n)
        return ErrInvalidFormat;
    // Samples beyond ws * hs are ignored.
    const int64_t hs = int64_t(n) / ws;
    unsigned short* out = static_cast<unsigned short*>(dest);
    const int64_t tw = int64_t(width), th = int64_t(height);
    for (int64_t i = 0; i < th; ++i)
    {
        // Each target sample takes the highest source sample in the window between its neighbours'
        // positions, so peaks are kept. Example: mapping 64 source rows onto 33 target rows puts
        // target row 1 over source rows 0 to 3.
        const int64_t r0 = std::max<int64_t>(0, (hs - 1) * (i - 1) / (th - 1));
        const int64_t r1 = std::min<int64_t>(hs - 1, (hs - 1) * (i + 1) / (th - 1));
        for (int64_t k = 0; k < tw; ++k)
        {
            const int64_t c0 = std::max<int64_t>(0, (ws - 1) * (k - 1) / (tw - 1));
            const int64_t c1 = std::min<int64_t>(ws - 1, (ws - 1) * (k + 1) / (tw - 1));
            unsigned short best = 0;
            for (int64_t y = r0; y <= r1; ++y)
                for (int64_t x = c0; x <= c1; ++x)
                    best = std::max(best, source[size_t(y * ws + x)]);
            out[i * tw + k] = best;
        }
    }
    resampled = true;
    return nullptr;
}

const char* Terrain::SaveGridMap(const char* path, int bytes, const void* data)
{
    // Negative sizes are refused before the file is opened and truncated.
    if (bytes < 0)
        return ErrInvalidFormat;
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* err = YOK::FS::Open(file, path,
                                        YOK::FS::OpenRead | YOK::FS::OpenWrite | YOK::FS::OpenCreate |
                                            YOK::FS::OpenTruncate | YOK::FS::OpenShareRead | YOK::FS::OpenShareWrite))
        return err;
    YOK::RCPtr<YOK::IBlock> packed;
    // The data passes through an LZIS layer with 32 KiB pages, whose label LoadGridMapBlock
    // recognises.
    if (const char* err = YOK::CreateLZISBlock(packed, file, GridMapPageSize, YOK::LZIS_NORMAL))
        return err;
    if (const char* err = packed->SetSize(uint32_t(bytes)))
        return err;
    if (const char* err = packed->Write(0, data, uint32_t(bytes)))
        return err;
    // Flush pushes the remaining pages to the file, and its error is the result.
    return packed->Flush();
}

const char* Terrain::SaveGridMapUncompressed(const char* path, int bytes, const void* data)
{
    // Written without compression, so LoadGridMapBlock's exact-size path reads it back.
    if (bytes < 0)
        return ErrInvalidFormat;
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* err = YOK::FS::Open(file, path,
                                        YOK::FS::OpenRead | YOK::FS::OpenWrite | YOK::FS::OpenCreate |
                                            YOK::FS::OpenTruncate))
        return err;
    if (const char* err = file->SetSize(uint32_t(bytes)))
        return err;
    if (const char* err = file->Write(0, data, uint32_t(bytes)))
        return err;
    return file->Flush();
}

void Terrain::SaveTerrainHeightMap(const char* path, bool xored)
{
    const char* err = nullptr;
    // Xored saves store real XOR visible for each sample, which LoadTerrainHeightMap XORs with the
    // real heights to rebuild the visible ones; otherwise only the real heights are saved.
    if (xored)
    {
        std::vector<unsigned short> delta(m_heights.size());
        for (size_t i = 0; i < delta.size(); ++i)
            delta[i] = m_heights[i] ^ m_visHeights[i];
        err = SaveGridMap(path, int(delta.size() * 2), delta.data());
    }
    else
        err = SaveGridMap(path, int(m_heights.size() * 2), m_heights.data());
    // Failures are logged, not returned.
    if (err != nullptr)
        DbgCat_Debug.Error("Saving terrain height map %s failed: %s", path, err);
}

const char* Terrain::SaveTerrainHeightMapUncompressed(const char* path, bool visible)
{
    const std::vector<unsigned short>& map = visible ? m_visHeights : m_heights;
    return SaveGridMapUncompressed(path, int(map.size() * 2), map.data());
}

const char* Terrain::SaveWaterHeightMap(const char* path)
{
    const char* err = SaveGridMap(path, int(m_water.size() * 2), m_water.data());
    if (err != nullptr)
        DbgCat_Debug.Error("Saving water height map %s failed: %s", path, err);
    return err;
}

const char* Terrain::SaveTerrainTypeMap(const char* path)
{
    const char* err = SaveGridMap(path, int(m_types.size()), m_types.data());
    if (err != nullptr)
        DbgCat_Debug.Error("Saving terrain type map %s failed: %s", path, err);
    return err;
}

// Scales raw 8-bit or 16-bit samples linearly into low..high and writes them to dest as a full w x
// h grid. Example: 8-bit samples with low 0 and high 5100 scale by 20, so 255 becomes 5100. A
// source of (w - 1) x (h - 1) samples fills the last column and row by copying their neighbours.
// Any other sample count, an empty block or a failed read leaves dest untouched.
template <class T>
void ImportTerrain(YOK::RCPtr<YOK::IBlock> block, int w, int h, unsigned short* dest, unsigned short low,
                   unsigned short high)
{
    const uint32_t size = block->GetSize();
    std::vector<T> samples(size / sizeof(T));
    if (samples.empty() || block->Read(0, samples.data(), uint32_t(samples.size() * sizeof(T))) != nullptr)
        return;
    const float scale = float(high - low) / float(sizeof(T) == 1 ? 255 : 65535);
    auto convert = [&](T v) { return static_cast<unsigned short>(low + YOK::TruncToInt(scale * float(v))); };
    const size_t full = size_t(w) * h, cells = size_t(w - 1) * (h - 1);
    if (samples.size() == full)
    {
        for (size_t i = 0; i < full; ++i)
            dest[i] = convert(samples[i]);
    }
    else if (samples.size() == cells)
    {
        for (int j = 0; j < h - 1; ++j)
        {
            for (int i = 0; i < w - 1; ++i)
                dest[size_t(j) * w + i] = convert(samples[size_t(j) * (w - 1) + i]);
            dest[size_t(j) * w + w - 1] = dest[size_t(j) * w + w - 2];
        }
        std::memcpy(dest + size_t(h - 1) * w, dest + size_t(h - 2) * w, size_t(w) * 2);
    }
}

// Instantiated for the two sample widths that ImportTerrainHeightMap uses.
template void ImportTerrain<unsigned char>(YOK::RCPtr<YOK::IBlock>, int, int, unsigned short*, unsigned short,
                                           unsigned short);
template void ImportTerrain<unsigned short>(YOK::RCPtr<YOK::IBlock>, int, int, unsigned short*, unsigned short,
                                            unsigned short);

const char* Terrain::ImportTerrainHeightMap(const char* path, unsigned short low, unsigned short high)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* err = YOK::FS::Open(block, path, YOK::FS::OpenRead | YOK::FS::OpenShareRead))
        return err;
    // Only a cell-sized source is accepted: one byte per cell means 8-bit, two bytes mean 16-bit.
    // Example: a 257 x 257 map takes 65536 or 131072 bytes.
    const uint64_t c = block->GetSize();
    const uint64_t d = uint64_t(m_w - 1) * uint64_t(m_h - 1);
    if (c == d)
    {
        // The visible and real heights receive the same import.
        ImportTerrain<unsigned char>(block, m_w, m_h, m_visHeights.data(), low, high);
        ImportTerrain<unsigned char>(block, m_w, m_h, m_heights.data(), low, high);
    }
    else if (c == 2 * d)
    {
        ImportTerrain<unsigned short>(block, m_w, m_h, m_visHeights.data(), low, high);
        ImportTerrain<unsigned short>(block, m_w, m_h, m_heights.data(), low, high);
    }
    else
        return ErrInvalidFormat;
    InvalidateBoxHeight(TerrainBox());
    return nullptr;
}

const char* Terrain::ReadBitGridBlock(YOK::RCPtr<YOK::IBlock> block, HierarchicalBitGrid*& slot, int width,
                                      int height)
{
    // The bit grid class is registered so that the stream can create it.
    YOK::RegisterTerrainBitGrid();
    YOK::RCPtr<YOK::IPersistStream> stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    YOK::IPersistent* object = nullptr;
    const char* err = stream->Persist(object);
    // The stream is our own, so whatever it made belongs to us.
    std::unique_ptr<YOK::IPersistent> owned(object);
    if (err != nullptr)
        return err;
    auto* grid = dynamic_cast<HierarchicalBitGrid*>(object);
    // An object of another kind is freed by owned and yields no error, leaving slot unchanged.
    if (grid == nullptr)
        return nullptr;
    // A grid of the wrong size is freed too.
    if (grid->GetWidth() != unsigned(width) || grid->GetHeight() != unsigned(height))
        return ErrInvalidFormat;
    // Ownership moves to the slot, and the grid the slot held before is deleted.
    owned.release();
    delete slot;
    slot = grid;
    return nullptr;
}

const char* Terrain::LoadBitGrid(HierarchicalBitGrid*& slot, const char* path)
{
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* err = YOK::FS::Open(file, path, YOK::FS::OpenRead | YOK::FS::OpenShareRead))
        return err;
    // The file is copied into memory in 1 MiB steps before the grid is read from it.
    YOK::RCPtr<YOK::IBlock> memory = YOK::CreateDynamicMemBlock(262144);
    if (const char* err = YOK::CopyBlock(file, memory, CopyChunk))
        return err;
    // Grids read here must match the pass resolution.
    if (const char* err = ReadBitGridBlock(memory, slot, m_passW, m_passH))
        return err;
    InvalidateBoxPass(TerrainBox());
    return nullptr;
}

const char* Terrain::SaveBitGrid(HierarchicalBitGrid* grid, const char* path)
{
    YOK::RCPtr<YOK::IBlock> file;
    if (const char* err = YOK::FS::Open(file, path,
                                        YOK::FS::OpenRead | YOK::FS::OpenWrite | YOK::FS::OpenCreate |
                                            YOK::FS::OpenTruncate | YOK::FS::OpenShareRead | YOK::FS::OpenShareWrite))
        return err;
    YOK::RCPtr<YOK::IPersistStream> stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, file, false);
    // Writes the grid as a persistent object, which ReadBitGridBlock reads back.
    YOK::IPersistent* object = grid;
    return stream->Persist(object);
}

namespace
{

// Logs a failure with its action and path, and passes the result on.
const char* Traced(const char* err, const char* what, const char* path)
{
    if (err != nullptr)
        DbgCat_Debug.Error("%s %s failed: %s", what, path, err);
    return err;
}

} // namespace

const char* Terrain::SaveForcedImpassableMap(const char* path)
{
    return Traced(SaveBitGrid(m_grids[GridForcedImpassable], path), "Saving forced impassable map", path);
}

const char* Terrain::LoadForcedImpassableMap(const char* path)
{
    const char* err = Traced(LoadBitGrid(m_grids[GridForcedImpassable], path), "Loading forced impassable map", path);
    // The pass box is invalidated even when loading fails.
    InvalidateBoxPass(TerrainBox());
    return err;
}

const char* Terrain::SaveForcedPassableMap(const char* path)
{
    return Traced(SaveBitGrid(m_grids[GridForcedPassable], path), "Saving forced passable map", path);
}

const char* Terrain::LoadForcedPassableMap(const char* path)
{
    const char* err = Traced(LoadBitGrid(m_grids[GridForcedPassable], path), "Loading forced passable map", path);
    InvalidateBoxPass(TerrainBox());
    return err;
}

const char* Terrain::SaveDeepWaterMap(const char* path)
{
    return Traced(SaveBitGrid(m_grids[GridDeepWater], path), "Saving deep water map", path);
}

const char* Terrain::LoadDeepWaterMap(const char* path)
{
    const char* err = Traced(LoadBitGrid(m_grids[GridDeepWater], path), "Loading deep water map", path);
    // This load marks the height box rather than the pass box.
    InvalidateBoxHeight(TerrainBox());
    return err;
}

const char* Terrain::Persist(YOK::IPersistStream& stream)
{
    // The checkpoint labels this section in the stream before any value.
    if (const char* err = stream.Checkpoint("Terrain"))
        return err;
    // Twelve sizes lead the section in a fixed order; when reading, they overwrite this local
    // array, not the members.
    int sizes[12] = {m_w, m_h, m_cellsX, m_cellsY, m_waterW, m_waterH, m_passW, m_passH, m_grassW, m_grassH,
                     m_sizeX, m_sizeY};
    for (int& v : sizes)
        if (const char* err = stream.Persist(v))
            return err;

    if (stream.GetDirection() == YOK::IPersistStream::PersistWrite)
    {
        // Arrays are written as raw bytes with no count; the reader takes their lengths from the
        // sizes.
        auto raw = [&stream](auto& map) {
            return stream.Persist(map.data(), unsigned(map.size() * sizeof(map[0])));
        };
        for (auto* map : {&m_heights, &m_visHeights, &m_water})
            if (const char* err = raw(*map))
                return err;
        for (auto* map : {&m_types, &m_visTypes})
            if (const char* err = raw(*map))
                return err;
        // Every grid slot is written as an object reference, and the reader turns a null one into
        // an empty grid of its kind.
        for (HierarchicalBitGrid* grid : m_grids)
        {
            YOK::IPersistent* object = grid;
            if (const char* err = stream.Persist(object))
                return err;
        }
        // The descriptors name their classes by index in the grass class list: that list goes with them (the
        // names kept from a save when no list was built).
        std::vector<std::string> names = m_grassClasses;
        if (!BakedGrass::GetClassList().empty())
        {
            names.clear();
            for (const YOK::StrID& id : BakedGrass::GetClassList())
                names.emplace_back(id.c_str() != nullptr ? id.c_str() : "");
        }
        // Class names come first, then, for each patch, a count followed by its 4-byte
        // descriptors.
        unsigned count = unsigned(names.size());
        if (const char* err = stream.Persist(count))
            return err;
        for (std::string& name : names)
            if (const char* err = YOK::PersistText(stream, name))
                return err;
        // Grass is written under csGrass, so it cannot change partway through.
        YOK::CCriticalSectionGuard guard(csGrass);
        for (std::vector<uint32_t>& list : m_grass)
        {
            unsigned n = unsigned(list.size());
            if (const char* err = stream.Persist(n))
                return err;
            if (n != 0)
                if (const char* err = stream.Persist(list.data(), n * 4u))
                    return err;
        }
        return nullptr;
    }

    // Reading: the sizes must be those a terrain of w x h has, and everything is read aside so that a damaged
    // stream leaves this terrain as it was.
    Terrain fresh(PersistScratch{});
    const int w = sizes[0], h = sizes[1];
    // A bad w or h is refused before any array is sized from it.
    if (w < 2 || h < 2 || w > MaxSize || h > MaxSize)
        return ErrInvalidFormat;
    fresh.DeriveSizes(w, h);
    const int derived[12] = {fresh.m_w, fresh.m_h, fresh.m_cellsX, fresh.m_cellsY, fresh.m_waterW, fresh.m_waterH,
                             fresh.m_passW, fresh.m_passH, fresh.m_grassW, fresh.m_grassH, fresh.m_sizeX,
                             fresh.m_sizeY};
    // Every stored size must equal what DeriveSizes gives for w x h. Example: w 257 must come with
    // a water width of 65.
    if (!std::equal(sizes, sizes + 12, derived))
        return ErrInvalidFormat;
    const size_t samples = size_t(w) * h, water = size_t(fresh.m_waterW) * fresh.m_waterH;
    const size_t cells = size_t(fresh.m_cellsX) * fresh.m_cellsY;
    // Each array's length comes from the checked sizes, not from the stream.
    if (const char* err = ReadArray(stream, fresh.m_heights, samples))
        return err;
    if (const char* err = ReadArray(stream, fresh.m_visHeights, samples))
        return err;
    if (const char* err = ReadArray(stream, fresh.m_water, water))
        return err;
    if (const char* err = ReadArray(stream, fresh.m_types, cells))
        return err;
    if (const char* err = ReadArray(stream, fresh.m_visTypes, cells))
        return err;

    // Must match the fills table in Reset, so that a missing grid loads as Reset would have made
    // it.
    static constexpr bool fills[GridCount] = {true, false, false, true, true, true, false, false, false};
    YOK::RegisterTerrainBitGrid();
    for (int i = 0; i < GridCount; ++i)
    {
        const unsigned gw = unsigned(i == GridOcean ? OceanSide(fresh.m_sizeX) : fresh.m_passW);
        const unsigned gh = unsigned(i == GridOcean ? OceanSide(fresh.m_sizeY) : fresh.m_passH);
        YOK::IPersistent* object = nullptr;
        // Counted before the reference is read, so that DiscardObjectRead can tell whether this
        // read made the object.
        const uint32_t before = CountObjectsRead(stream);
        if (const char* err = stream.Persist(object))
        {
            // A grid made by this read whose body failed is ours to free; a reference to an earlier object is not.
            if (auto* grid = dynamic_cast<HierarchicalBitGrid*>(object); grid != nullptr && !fresh.Owns(grid) &&
                                                                         !Owns(grid))
                delete grid;
            else if (grid == nullptr)
                DiscardObjectRead(stream, before, object);
            // Returning early lets fresh's destructor free the grids already placed in it, and
            // this terrain stays unchanged.
            return err;
        }
        if (object == nullptr)
        {
            // A missing grid takes the empty content of its kind.
            fresh.m_grids[i] = new HierarchicalBitGrid(gw, gh, fills[i]);
            continue;
        }
        auto* grid = dynamic_cast<HierarchicalBitGrid*>(object);
        // Each slot owns its grid: one read twice (a back-reference) or of the wrong size is refused.
        if (grid == nullptr || fresh.Owns(grid) || Owns(grid))
        {
            if (grid == nullptr)
                DiscardObjectRead(stream, before, object); // another kind of object this read made
            return ErrInvalidFormat;
        }
        // A wrong-sized grid is freed here, since no slot holds it yet.
        if (grid->GetWidth() != gw || grid->GetHeight() != gh)
        {
            delete grid;
            return ErrInvalidFormat;
        }
        fresh.m_grids[i] = grid;
    }

    // Class names come first, then one descriptor list per grass patch; the number of patches is
    // fixed by the checked sizes.
    unsigned classCount = 0;
    if (const char* err = stream.Persist(classCount))
        return err;
    for (unsigned i = 0; i < classCount; ++i)
    {
        std::string name;
        if (const char* err = YOK::PersistText(stream, name))
            return err;
        fresh.m_grassClasses.push_back(std::move(name));
    }
    fresh.m_grass.assign(size_t(fresh.m_grassW) * fresh.m_grassH, {});
    for (std::vector<uint32_t>& list : fresh.m_grass)
    {
        unsigned n = 0;
        if (const char* err = stream.Persist(n))
            return err;
        // Descriptors are 4 bytes each and are read in chunks, so a bogus count fails at the
        // stream's end.
        if (const char* err = ReadArray(stream, list, n))
            return err;
    }

    // Descriptors of a saved class list are translated to the current one; those whose class is gone drop.
    if (!BakedGrass::GetClassList().empty())
    {
        std::vector<YOK::StrID> saved;
        for (const std::string& name : fresh.m_grassClasses)
            saved.emplace_back(name.c_str());
        // The table maps each saved class index to the current one.
        const std::vector<uint8_t> table = BakedGrass::CreateClassRemapTable(saved);
        for (std::vector<uint32_t>& list : fresh.m_grass)
            BakedGrass::RemapClassesForVector(list, table);
        // Once remapped, the saved names are replaced by the current class list; without a list,
        // the saved names are kept for the next save.
        fresh.m_grassClasses.clear();
        for (const YOK::StrID& id : BakedGrass::GetClassList())
            fresh.m_grassClasses.emplace_back(id.c_str() != nullptr ? id.c_str() : "");
    }

    // Everything arrived: take it over.
    Free();
    DeriveSizes(w, h);
    m_heights.swap(fresh.m_heights);
    m_visHeights.swap(fresh.m_visHeights);
    m_water.swap(fresh.m_water);
    m_types.swap(fresh.m_types);
    m_visTypes.swap(fresh.m_visTypes);
    for (int i = 0; i < GridCount; ++i)
        std::swap(m_grids[i], fresh.m_grids[i]);
    m_grassClasses.swap(fresh.m_grassClasses);
    {
        YOK::CCriticalSectionGuard guard(csGrass);
        m_grass.swap(fresh.m_grass);
    }
    // The clip is reset, the base layer returns to 0, and a new serial marks the terrain as
    // replaced; the invalidation boxes are not touched.
    ClearClipRect();
    m_baseLayer = 0;
    m_serial = ++g_TerrainCounter;
    return nullptr;
}

bool Terrain::Owns(const HierarchicalBitGrid* grid) const
{
    // True when grid already sits in any slot, compared by pointer.
    return std::find(std::begin(m_grids), std::end(m_grids), grid) != std::end(m_grids);
}

YOK::Box Terrain::TerrainBox() const
{
    return Whole(m_sizeX, m_sizeY);
}

void Terrain::SetClipRect(const YOK::Box& box)
{
    // The box is widened by 600 units on every side, in z only where z is set, and then clipped to
    // the terrain.
    YOK::Box unit = box;
    unit.min.x = YOK::WrapSub(unit.min.x, 600);
    unit.min.y = YOK::WrapSub(unit.min.y, 600);
    unit.max.x = YOK::WrapAdd(unit.max.x, 600);
    unit.max.y = YOK::WrapAdd(unit.max.y, 600);
    if (unit.min.z != YOK::kUnsetZ)
        unit.min.z = YOK::WrapSub(unit.min.z, 600);
    if (unit.max.z != YOK::kUnsetZ)
        unit.max.z = YOK::WrapAdd(unit.max.z, 600);
    YOK::IntersectBox(unit, TerrainBox(), unit);
    m_clip[0] = unit;
    // Per resolution: heights and cells at 200 units, water at 800, pass bits at 50 and grass
    // patches at 3200. Each box runs from the floored min to the rounded-up max, capped at that
    // grid's size. Example: x 1000 to 2500 gives heights 5 to 13 and pass bits 20 to 50.
    const struct
    {
        int spacing, limitX, limitY;
    } res[5] = {{200, m_w, m_h},
                {200, m_cellsX, m_cellsY},
                {800, m_waterW, m_waterH},
                {50, m_passW, m_passH},
                {3200, m_grassW, m_grassH}};
    for (int i = 0; i < 5; ++i)
    {
        YOK::Box& b = m_clip[i + 1];
        b.min = YOK::Point(std::max(0, unit.min.x / res[i].spacing), std::max(0, unit.min.y / res[i].spacing),
                           unit.min.z);
        b.max = YOK::Point(std::min(res[i].limitX, CeilDiv(unit.max.x, res[i].spacing)),
                           std::min(res[i].limitY, CeilDiv(unit.max.y, res[i].spacing)), unit.max.z);
    }
    m_clipActive = true;
}

void Terrain::ClearClipRect()
{
    // Index 0 is the whole terrain in world units, and 1 to 5 are the same resolutions as in
    // SetClipRect. Example: a 51200-unit side gives 256 heights and cells, 64 water samples, 1024
    // pass bits and 16 grass patches.
    m_clip[0] = TerrainBox();
    const int spacing[5] = {200, 200, 800, 50, 3200};
    for (int i = 0; i < 5; ++i)
        m_clip[i + 1] = Whole(m_sizeX / spacing[i], m_sizeY / spacing[i]);
    m_clipActive = false;
}

uint64_t Terrain::HashGrids() const
{
    // Only the land pass grid is hashed; without it, the seed is returned.
    uint64_t h = 0x6F3E125D;
    const HierarchicalBitGrid* grid = m_grids[GridLandPass];
    if (grid == nullptr)
        return h;
    // Tiles are visited in order: each one shifts the hash, a uniform tile mixes in one constant,
    // and a mixed tile mixes in its 128 words. The result therefore depends on both the bits and
    // where they lie.
    auto fold = [](uint64_t v) { return (v << 31) | (v >> 1); };
    for (size_t i = 0; i < grid->GetTileCount(); ++i)
    {
        h = fold(h);
        switch (grid->GetTileKind(i))
        {
        case HierarchicalBitGrid::TileClear:
            h ^= 0x12345678;
            break;
        case HierarchicalBitGrid::TileSet:
            h ^= 0xFED0CBA9;
            break;
        default: {
            uint32_t words[128];
            std::memcpy(words, grid->GetTileBits(i), sizeof(words));
            for (uint32_t word : words)
                h = fold(h) ^ word;
        }
        }
    }
    return h;
}

bool Terrain::SetOceanWater(const float* values, int width, int height)
{
    HierarchicalBitGrid* grid = m_grids[GridOcean];
    // The values must give exactly one per 800 units; for example, 51200-unit sides need 64 x 64
    // values. Anything else, or a missing grid or array, returns false and leaves the grid
    // unchanged.
    if (grid == nullptr || values == nullptr || width != m_sizeX / 800 || height != m_sizeY / 800)
        return false;
    grid->Fill(false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint32_t bits = 0;
            // A cell is ocean when its float's bits are nonzero, so negative zero counts as ocean
            // and positive zero does not.
            std::memcpy(&bits, &values[size_t(y) * width + x], 4);
            if (bits != 0)
                grid->SetBit(true, unsigned(x), unsigned(y));
        }
    grid->Compact();
    return true;
}

bool Terrain::GetOceanWaterPoint(int x, int y) const
{
    const HierarchicalBitGrid* grid = m_grids[GridOcean];
    // World coordinates are divided by 800 to find the bit, and negative ones are never ocean.
    return grid != nullptr && x >= 0 && y >= 0 && grid->GetBit(unsigned(x / 800), unsigned(y / 800));
}

void Terrain::DumpMemoryUsed() const
{
    // Does nothing unless the debug category is enabled.
    if (!DbgCat_Debug.IsEnabled())
        return;
    // The figures are estimates from sizes, in whole KiB rounded down; a bit grid counts 512 bytes
    // per stored tile plus 8 per tile.
    auto kb = [](uint64_t bytes) { return int(bytes / 1024); };
    int total = 0;
    auto line = [&total](const char* format, int value) {
        DbgCat_Debug.Print(format, value);
        total += value;
    };
    DbgCat_Debug.Print("Terrain memory usage %d x %d:\n", 200 * m_w, 200 * m_h);
    line("  height map:         %5d Kb\n", kb(2ull * m_w * m_h));
    line("  vis height map:     %5d Kb\n", kb(2ull * m_w * m_h));
    line("  water map:          %5d Kb\n", kb(2ull * m_waterW * m_waterH));
    line("  type map:           %5d Kb\n", kb(uint64_t(m_cellsX) * m_cellsY));
    line("  vis type map:       %5d Kb\n", kb(uint64_t(m_cellsX) * m_cellsY));
    const std::pair<int, const char*> grids[] = {
        {GridLandPass, "   land pass grid:    %5d Kb\n"},  {GridForcedImpassable, "   force impass grid: %5d Kb\n"},
        {GridForcedPassable, "   force pass grid:   %5d Kb\n"}, {GridWaterPass, "   water pass grid:   %5d Kb\n"},
        {GridDeepWater, "   deep water grid:   %5d Kb\n"},     {GridGate, "   gate grid:         %5d Kb\n"},
        {GridRoad, "   road grid:         %5d Kb\n"},          {GridOcean, "   ocean water grid:  %5d Kb\n"}};
    for (const auto& [index, format] : grids)
        if (const HierarchicalBitGrid* g = m_grids[index])
            line(format, kb(512ull * g->GetStoredTileCount() + 8ull * g->GetTileCount()));
    uint64_t grass = 0;
    for (const std::vector<uint32_t>& list : m_grass)
        grass += list.size() * 4;
    line("   grass list:        %5d Kb\n", kb(grass));
    DbgCat_Debug.Print("   total:           %5d Kb\n", total);
}

// Invalidation records.

void Terrain::Extend(YOK::Box& stored, const YOK::Box& box)
{
    // Boxes are clipped to the terrain, and one that is empty in x or y leaves the record
    // unchanged.
    YOK::Box clipped;
    YOK::IntersectBox(box, TerrainBox(), clipped);
    if (clipped.min.x >= clipped.max.x || clipped.min.y >= clipped.max.y)
        return;
    // m_invLock guards all three invalidation boxes.
    std::lock_guard<std::mutex> lock(m_invLock);
    stored.Extend(clipped);
}

// Hands the accumulated box to the caller and leaves an empty one behind, so each change is taken
// once.
void Terrain::Take(YOK::Box& stored, YOK::Box& out)
{
    std::lock_guard<std::mutex> lock(m_invLock);
    out = stored;
    stored = YOK::Box();
}

// Copies the box without resetting it.
void Terrain::GetInvBoxHeight(YOK::Box& box) const
{
    std::lock_guard<std::mutex> lock(m_invLock);
    box = m_invHeight;
}

void Terrain::GetInvBoxType(YOK::Box& box) const
{
    std::lock_guard<std::mutex> lock(m_invLock);
    box = m_invType;
}

void Terrain::GetInvBoxPass(YOK::Box& box) const
{
    std::lock_guard<std::mutex> lock(m_invLock);
    box = m_invPass;
}

void Terrain::InvalidateBoxHeight(const YOK::Box& box)
{
    Extend(m_invHeight, box);
}

void Terrain::InvalidateBoxType(const YOK::Box& box)
{
    Extend(m_invType, box);
}

void Terrain::InvalidateBoxPass(const YOK::Box& box)
{
    Extend(m_invPass, box);
}

// Discards the accumulated box.
void Terrain::ClearInvBoxHeight()
{
    YOK::Box ignored;
    Take(m_invHeight, ignored);
}

void Terrain::ClearInvBoxType()
{
    YOK::Box ignored;
    Take(m_invType, ignored);
}

void Terrain::ClearInvBoxPass()
{
    YOK::Box ignored;
    Take(m_invPass, ignored);
}

void Terrain::TakeInvBoxHeight(YOK::Box& box)
{
    Take(m_invHeight, box);
}

void Terrain::TakeInvBoxType(YOK::Box& box)
{
    Take(m_invType, box);
}

void Terrain::TakeInvBoxPass(YOK::Box& box)
{
    Take(m_invPass, box);
}

// A linear search keeps each patch only once; the caller holds csGrass.
void Terrain::AddGrassPatch(int px, int py)
{
    const std::pair<int, int> patch(px, py);
    if (std::find(m_invGrass.begin(), m_invGrass.end(), patch) == m_invGrass.end())
        m_invGrass.push_back(patch);
}

void Terrain::InvalidateGrassPatch(int px, int py)
{
    YOK::CCriticalSectionGuard guard(csGrass);
    AddGrassPatch(px, py);
}

void Terrain::InvalidateGrassPatch(const YOK::Box& box)
{
    YOK::CCriticalSectionGuard guard(csGrass);
    // Patches are 3200 units wide, and the upper bound is rounded down and exclusive, with indices
    // stored modulo 256. Example: x 0 to 6400 marks patches 0 and 1.
    const int x1 = std::min(m_grassW, box.max.x / 3200), y1 = std::min(m_grassH, box.max.y / 3200);
    for (int y = std::max(0, box.min.y / 3200); y < y1; ++y)
        for (int x = std::max(0, box.min.x / 3200); x < x1; ++x)
            AddGrassPatch(x % 256, y % 256);
}

// Copies the list without clearing it.
void Terrain::GetInvVectorGrass(std::vector<std::pair<int, int>>& out) const
{
    YOK::CCriticalSectionGuard guard(csGrass);
    out = m_invGrass;
}

void Terrain::ClearInvVectorGrass()
{
    YOK::CCriticalSectionGuard guard(csGrass);
    m_invGrass.clear();
}

// The swap hands the list over and leaves it empty in one locked step.
void Terrain::TakeInvVectorGrass(std::vector<std::pair<int, int>>& out)
{
    YOK::CCriticalSectionGuard guard(csGrass);
    out.clear();
    out.swap(m_invGrass);
}

} // namespace ZEK
