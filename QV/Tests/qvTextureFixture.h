#pragma once

// A render device over the Metal stand-in with the engine's file system on a scratch host folder, the texture
// manager, and helpers that write DDS and Targa files and read back what a texture level holds in the stand-in.
#include "qvDeviceFixture.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsWinFS.h"
#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "Metal/CMetalTexture.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "reTextureLowLevel.h"
#include "reTextureManager.h"

#include <NData.h>
#include <NFile.h>

#include <array>
#include <bitset>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qvTextureFixture
{

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    // Writes the value in host byte order into four bytes starting at `at`; the caller must have
    // sized `bytes` to hold at+4.
    std::memcpy(&bytes[at], &value, 4);
}

// Bytes of one level of a block format.
inline size_t BlockLevelSize(D3DFORMAT format, uint32_t width, uint32_t height)
{
    // Block formats store 4x4 texel blocks with at least one block per side, so a 5x3 DXT1 level
    // is 2 x 1 blocks of 8 bytes, 16 bytes in all; every other format counts 16 bytes a block.
    const size_t blocks = size_t(std::max(1u, (width + 3) / 4)) * std::max(1u, (height + 3) / 4);
    return blocks * (format == D3DFMT_DXT1 ? 8 : 16);
}

// A DDS file of a block format: the published head, then every level filled with bytes that differ by level and
// position. levels[i] holds level i's bytes.
struct DDSFile
{
    Bytes file;
    std::vector<Bytes> levels;
};
inline DDSFile MakeDDS(uint32_t fourCC, uint32_t width, uint32_t height, uint32_t levels, bool mipFlag = true,
                       uint32_t linearSize = 0)
{
    DDSFile dds;
    dds.file.assign(128, 0);
    Put32(dds.file, 0, 0x20534444);
    Put32(dds.file, 4, 124);
    // The mipmap-count flag is set only when mipFlag is true and the linear-size flag only when
    // linearSize is nonzero, so tests can build heads that omit either.
    Put32(dds.file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (mipFlag ? 0x20000 : 0) | (linearSize ? 0x80000 : 0));
    Put32(dds.file, 12, height);
    Put32(dds.file, 16, width);
    Put32(dds.file, 20, linearSize);
    // The mip count written here also drives how many levels the loop below appends.
    Put32(dds.file, 28, levels);
    Put32(dds.file, 76, 32);
    Put32(dds.file, 80, 0x4);
    Put32(dds.file, 84, fourCC);
    Put32(dds.file, 108, 0x1000);
    for (uint32_t level = 0; level < levels; ++level)
    {
        // Each level halves the previous one with a floor of 1, so an 8-wide image is 1 wide by
        // level 3.
        const uint32_t w = std::max(1u, width >> level);
        const uint32_t h = std::max(1u, height >> level);
        // The fourCC value is cast straight to D3DFORMAT, so only a DXT1 fourCC gets 8-byte blocks
        // here.
        Bytes bytes(BlockLevelSize(D3DFORMAT(fourCC), w, h));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(level * 31 + i * 7 + i / 251);
        dds.file.insert(dds.file.end(), bytes.begin(), bytes.end());
        dds.levels.push_back(std::move(bytes));
    }
    return dds;
}

// An uncompressed Targa image of width x height; pixel(x, y) gives blue, green, red (and alpha) of the image's
// top-down position.
template <class Pixel>
Bytes MakeTGA(int width, int height, int bpp, bool topDown, Pixel pixel, uint8_t idLength = 0)
{
    // The header is 18 bytes followed by an ID field of idLength zero bytes.
    Bytes file(18 + idLength, 0);
    file[0] = idLength;
    file[2] = 2;
    // Width and height are stored little-endian in two bytes each, so sizes above 65535 do not
    // fit.
    file[12] = uint8_t(width);
    file[13] = uint8_t(width >> 8);
    file[14] = uint8_t(height);
    file[15] = uint8_t(height >> 8);
    file[16] = uint8_t(bpp);
    file[17] = topDown ? 0x20 : 0;
    for (int row = 0; row < height; ++row)
    {
        // Bottom-up files store the image's last row first, so file row 0 asks pixel() for y =
        // height-1.
        const int y = topDown ? row : height - 1 - row;
        for (int x = 0; x < width; ++x)
        {
            const std::array<uint8_t, 4> p = pixel(x, y);
            // Only the first bpp/8 bytes of the four are written, so a 24-bit image drops the
            // alpha byte.
            file.insert(file.end(), p.begin(), p.begin() + bpp / 8);
        }
    }
    return file;
}

class Fixture : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        qvDeviceFixture::Fixture::SetUp();
        ASSERT_TRUE(Open());
        // Block-compressed textures stay compressed in the stand-in, so levels compare byte for byte.
        std::bitset<64> bits = Metal().GetCapBits();
        bits.set(7);
        Metal().SetCaps(bits, Metal().GetCapLimits(), Metal().GetCapFloats());
        std::string pattern = "/tmp/qvtex-XXXXXX";
        // mkdtemp replaces the X characters in place, so m_root below is the unique folder it
        // created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/Temp");
        // The VFS maps the engine folder C:\Vodir\Temp onto ${Root}/Temp, which is why Put writes
        // under m_root + "/Temp/".
        const std::string config = "<vfs version=\"1.0\">"
                                   "<file src=\"C:\\Vodir\\Temp\" dst=\"${Root}/Temp\"/>"
                                   "</vfs>";
        WriteHost(m_root + "/vfs-config.xml", Bytes(config.begin(), config.end()));
        NFile root(m_root.c_str());
        // Both values must be set before Load so the config's ${Root} is expanded when it is read.
        m_builder.SetValue("${Root}", m_root.c_str());
        m_builder.SetValue("${BrixTemp}", "C:\\Vodir\\Temp");
        ASSERT_EQ(m_builder.Load(root.GetChild("vfs-config.xml")), kNoErr);
        m_vfs = CVodirVFS::Create(m_builder);
        ASSERT_NE(m_vfs, nullptr);
        CBrixDriveLocations::InitLocationsFromVFS(m_builder.GetBuiltValues(), *m_vfs);
        // Relative engine paths given to the texture manager resolve inside the mapped Temp
        // folder.
        CBrixDrive::ChangeDirectory("C:\\Vodir\\Temp\\");
        YOK::RCPtr<YOK::IFileSystem> host;
        // The test treats a null result from CreateWinFS as success.
        ASSERT_EQ(YOK::CreateWinFS(host), nullptr);
        YOK::FS::Init(host);
        QV::InitTextureManager(false);
        QV::g_pTextureManager->SetDevice(D3D());
    }
    void TearDown() override
    {
        QV::DestroyTextureManager();
        // Restores the async DDS reader setting in case a test switched it, so the next test
        // starts from the default.
        QV::g_bUseAsyncDdsReader = true;
        YOK::FS::Done();
        CBrixDrive::ChangeDirectory("C:\\");
        // A failed ASSERT in SetUp can return before the VFS exists, so it is terminated only when
        // created.
        if (m_vfs != nullptr)
            CVodirVFS::Terminate(m_vfs);
        std::filesystem::remove_all(m_root);
        qvDeviceFixture::Fixture::TearDown();
    }

    static void WriteHost(const std::string& path, const Bytes& bytes)
    {
        // Missing parent folders are created first; the stream is binary so the bytes land
        // unchanged.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // An engine path such as "textures/a.dds".
    void Put(const std::string& path, const Bytes& bytes) const { WriteHost(m_root + "/Temp/" + path, bytes); }
    void Put(const std::string& path, const std::string& text) const { Put(path, Bytes(text.begin(), text.end())); }

    static QV::TextureManager& Manager() { return *QV::g_pTextureManager; }
    static QV::CTextureLowLevel& LowLevel() { return *QV::g_pLowLvl; }

    // What a level of a block-compressed (or 32-bit) texture holds in the Metal stand-in.
    static Bytes LevelBytes(IDirect3DBaseTexture9* texture, unsigned level)
    {
        MTLTestControls::WaitUntilGPUIdle();
        auto* tvn = dynamic_cast<TvnDirect3DTexture*>(static_cast<IUnknown*>(texture));
        // Returns an empty vector for a texture that is not a TvnDirect3DTexture or a level past
        // its count.
        if (tvn == nullptr || level >= tvn->GetLevelCount())
            return {};
        auto* metal = static_cast<CMetalTexture*>(tvn->GetK3DTexture());
        MTLTexture mtl = metal->GetActiveTexture();
        const uint32_t w = std::max(1u, tvn->GetWidth() >> level);
        const uint32_t h = std::max(1u, tvn->GetHeight() >> level);
        const D3DFORMAT format = D3DFORMAT(tvn->GetFormat());
        const bool blocks = format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
        // Row pitch is blocks across times block size for DXT formats, otherwise 4 bytes per
        // texel: a 10x6 DXT5 level is 3 x 16 = 48 bytes a row over 2 block rows, 96 bytes.
        const size_t rowBytes = blocks ? size_t(std::max(1u, (w + 3) / 4)) * (format == D3DFMT_DXT1 ? 8 : 16)
                                       : size_t(w) * 4;
        const size_t rows = blocks ? std::max(1u, (h + 3) / 4) : h;
        const Vodir3D::Format held = metal->GetDesc().GetFormat();
        if (Vodir3DPixelFormat::GetBytesPerBlock(held) != (blocks ? (format == D3DFMT_DXT1 ? 8u : 16u) : 4u) ||
            Vodir3DPixelFormat::IsCompressedFormat(held) != blocks)
        {
            ADD_FAILURE() << "the stand-in holds another format";
            return {};
        }
        Bytes bytes(rowBytes * rows);
        mtl.getBytes(bytes.data(), rowBytes, MTLRegionMake2D(0, 0, w, h), level);
        return bytes;
    }

    // The scratch folder; TearDown deletes it whole.
    std::string m_root;
    CVodirVFSXMLBuilder m_builder;
    CVodirVFS* m_vfs = nullptr;
};

} // namespace qvTextureFixture
