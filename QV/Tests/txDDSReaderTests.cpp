// DDS heads, the header cache files and the background DDS reader, judged by the bytes each level holds in the
// Metal stand-in.
#include "qvTextureFixture.h"

#include "dtSuperFastHash.h"
#include "txAsyncDDSReader.h"
#include "txDDSHeaderManager.h"

#include <algorithm>
#include <thread>

namespace txDDSReaderTests
{
using qvTextureFixture::Bytes;
using qvTextureFixture::MakeDDS;
using qvTextureFixture::Put32;
using Status = YOK::IAsyncReader::ReadOpStatus;

// The case table below expects this fourCC to give format 0, while the other fourCCs there come
// back as the header's format unchanged.
constexpr uint32_t kATI2 = 0x32495441;

// An SSV name table: names with their values, hashes ascending.
Bytes MakeSSV(std::vector<std::pair<std::string, uint32_t>> entries)
{
    // Order of entries does not decide which head a name gets: the second member of each pair is
    // that name's index into the companion file's heads.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return YOK::SuperFastHash(a.first.c_str()) < YOK::SuperFastHash(b.first.c_str()); });
    const uint32_t n = uint32_t(entries.size());
    // The image is a 32-byte header, then three arrays of n 32-bit words (hashes, pool offsets,
    // values), then the name pool. For n = 3 the pool starts at 32 + 36 = 68.
    Bytes image(32 + 12 * size_t(n), 0);
    // Only the magic at 0 and the count at 8 are written; the other header bytes stay zero.
    Put32(image, 0, 0x53535620);
    Put32(image, 8, n);
    Bytes pool;
    for (uint32_t i = 0; i < n; ++i)
    {
        Put32(image, 32 + 4 * i, YOK::SuperFastHash(entries[i].first.c_str()));
        // Offsets are relative to the pool start. The first name in hash order gets 0, and each
        // later name's offset grows by the previous name's length plus its terminator.
        Put32(image, 32 + 4 * (n + i), uint32_t(pool.size()));
        Put32(image, 32 + 4 * (2 * n + i), entries[i].second);
        pool.insert(pool.end(), entries[i].first.begin(), entries[i].first.end());
        // Each name ends in a zero byte. That makes the last byte of the whole image a terminator,
        // which the "key without terminator" case removes.
        pool.push_back(0);
    }
    image.insert(image.end(), pool.begin(), pool.end());
    return image;
}

// The companion file is an 8-byte header (magic, version), then the first 128 bytes of each given
// DDS file in order, then `trailing` bytes of 0xEE. For 3 heads and 50 trailing bytes that is 8 +
// 384 + 50 = 442 bytes.
Bytes MakeCompanion(const std::vector<Bytes>& heads, uint32_t version = 0, size_t trailing = 0)
{
    Bytes file(8, 0);
    Put32(file, 0, 0x54484452);
    Put32(file, 4, version);
    for (const Bytes& head : heads)
        file.insert(file.end(), head.begin(), head.begin() + 128);
    file.insert(file.end(), trailing, 0xEE);
    return file;
}

TEST(DDSHead, FormatsAndMipCounts)
{
    struct Case
    {
        uint32_t fourCC;
        bool mipFlag;
        uint32_t format;
        uint32_t mipCount;
    } cases[] = {
        {D3DFMT_DXT5, true, D3DFMT_DXT5, 9},
        {D3DFMT_DXT1, true, D3DFMT_DXT1, 9},
        {kATI2, true, 0, 9},
        {0x34345341, true, 0x34345341, 9}, // AS44
        {D3DFMT_DXT5, false, D3DFMT_DXT5, 1},
    };
    for (const Case& c : cases)
    {
        // A 256x256 file declaring 9 levels. When the mip flag is false the parser is expected to
        // report 1 level despite the declared 9.
        const Bytes head = MakeDDS(c.fourCC, 256, 256, 9, c.mipFlag).file;
        QV::DDSHeader header;
        // 128 bytes is exactly the magic plus the header, so no level data is needed for parsing.
        ASSERT_TRUE(QV::CDDSHeaderManager::GetDDSHeaderFromFileInMemory(head.data(), 128, &header));
        EXPECT_EQ(header.format, c.format) << std::hex << c.fourCC;
        EXPECT_EQ(header.mipCount, c.mipCount);
        EXPECT_EQ(header.width, 256u);
    }
    // RGB heads by bit count.
    for (auto [bits, format] : {std::pair{16u, 26u}, {32u, 21u}, {24u, 20u}, {8u, 0u}})
    {
        Bytes head = MakeDDS(D3DFMT_DXT1, 4, 4, 1).file;
        // Offset 80 is the pixel-format flags word in the standard DDS layout, and 0x40 marks an
        // RGB format. Offset 88 is its RGB bit count; an 8-bit count is expected to give format 0.
        Put32(head, 80, 0x40);
        Put32(head, 88, bits);
        QV::DDSHeader header;
        ASSERT_TRUE(QV::CDDSHeaderManager::GetDDSHeaderFromFileInMemory(head.data(), 128, &header));
        EXPECT_EQ(header.format, format) << bits;
    }
    // Too short, wrong magic, wrong header size.
    Bytes head = MakeDDS(D3DFMT_DXT1, 4, 4, 1).file;
    // One byte short of the 128-byte head.
    EXPECT_FALSE(QV::CDDSHeaderManager::GetDDSHeaderFromFileInMemory(head.data(), 127, nullptr));
    // Offset 4 is the header-size field, which the parser must find at its standard value; 120 is
    // refused.
    Put32(head, 4, 120);
    EXPECT_FALSE(QV::CDDSHeaderManager::GetDDSHeaderFromFileInMemory(head.data(), 128, nullptr));
    Put32(head, 0, 0x20534443);
    EXPECT_FALSE(QV::CDDSHeaderManager::GetDDSHeaderFromFileInMemory(head.data(), 128, nullptr));
    // Block level sizes: a 4x4 or smaller level is one block.
    EXPECT_EQ(QV::DDS::LevelSize(D3DFMT_DXT1, 4, 4), 8u);
    EXPECT_EQ(QV::DDS::LevelSize(D3DFMT_DXT5, 4, 4), 16u);
    EXPECT_EQ(QV::DDS::LevelSize(D3DFMT_DXT5, 1, 2), 16u);
    // 256 wide and 4 high is 64 blocks in one row, and at 8 bytes per DXT1 block that is 512
    // bytes.
    EXPECT_EQ(QV::DDS::LevelSize(D3DFMT_DXT1, 256, 4), 512u);
    EXPECT_EQ(QV::DDS::LevelSize(0x63635341, 24, 13), 4u * 16);
}

class HeaderCache : public qvTextureFixture::Fixture
{
  protected:
    QV::CDDSHeaderManager& Headers() { return *LowLevel().GetHeaderManager(); }
    // Looks a head up by the hash of the already-resolved name. The out pointer is optional, so a
    // plain presence check passes nothing.
    bool Cached(const char* resolved, QV::DDSHeader** header = nullptr)
    {
        return Headers().FindHeader(YOK::StrID(resolved), header);
    }
};

TEST_F(HeaderCache, CompanionHeadsStoredUnderResolvedNames)
{
    // Only names registered as known files resolve. That is why "textures/foo.tga" resolves to
    // foo.dds, while gone.dds resolves to nothing and is dropped.
    LowLevel().AddKnownFile("textures/foo.dds");
    LowLevel().AddKnownFile("textures/bar.dds");
    const Bytes foo = MakeDDS(D3DFMT_DXT5, 512, 256, 10).file;
    const Bytes bar = MakeDDS(D3DFMT_DXT1, 64, 64, 7).file;
    const Bytes third = MakeDDS(D3DFMT_DXT1, 8, 8, 1).file;
    // The values index the companion's heads {bar, foo, third}: foo.tga takes head 1 and bar takes
    // head 0. gone would take head 2 but never gets stored.
    Put("Materials/a.hdrbin", MakeSSV({{"textures/foo.tga", 1}, {"textures/bar.dds", 0}, {"textures/gone.dds", 2}}));
    // Three heads and 50 trailing bytes.
    const Bytes companion = MakeCompanion({bar, foo, third}, 0, 50);
    ASSERT_EQ(companion.size(), 8u + 3 * 128 + 50);
    Put("Materials/a.hdrbin.headers", companion);
    // Scans the folder for an index file paired with a ".headers" file of the same name; the 50
    // trailing bytes do not stop the load.
    Headers().LoadHeaderCaches("Materials/");

    QV::DDSHeader* header = nullptr;
    ASSERT_TRUE(Cached("textures/foo.dds", &header)); // the .tga entry resolves to the listed .dds
    EXPECT_EQ(header->width, 512u);
    EXPECT_EQ(header->format, uint32_t(D3DFMT_DXT5));
    ASSERT_TRUE(Cached("textures/bar.dds", &header));
    EXPECT_EQ(header->mipCount, 7u);
    EXPECT_FALSE(Cached("textures/gone.dds")); // resolves to nothing
    // Two records: the dropped gone entry leaves the third head unused.
    EXPECT_EQ(Headers().GetCount(), 2u);

    // Properties then come from the cache without the file.
    const uint32_t id = Manager().GetTextureID("Textures/Foo.tga", QV::TextureManager::ModeLoad);
    EXPECT_STREQ(Manager().GetTextureRealName(id), "textures/foo.dds");
    EXPECT_EQ(Manager().GetTextureSize(id).x, 512);
    EXPECT_EQ(Manager().GetTextureFormat(id), D3DFMT_DXT5);
}

TEST_F(HeaderCache, BadPairsAddNothing)
{
    LowLevel().AddKnownFile("textures/foo.dds");
    const Bytes foo = MakeDDS(D3DFMT_DXT5, 512, 256, 10).file;
    const Bytes table = MakeSSV({{"textures/foo.dds", 0}});
    const Bytes companion = MakeCompanion({foo});
    struct Case
    {
        const char* what;
        Bytes table;
        Bytes companion;
    } cases[] = {
        {"version 1", table, MakeCompanion({foo}, 1)},
        {"companion magic", table, [&] {
             Bytes c = companion;
             c[0] = 'X';
             return c;
         }()},
        {"count past the table", [&] {
             Bytes t = table;
             // With one entry the table is 32 + 12 + 17 = 61 bytes, so a count of 1000 puts the
             // arrays far past the end.
             Put32(t, 8, 1000);
             return t;
         }(), {}},
        {"key offset past the pool", [&] {
             Bytes t = table;
             // With n = 1 the hash sits at 32, the pool offset at 36 and the value at 40, so this
             // writes the single entry's name offset.
             Put32(t, 36, 5000);
             return t;
         }(), {}},
        {"key without terminator", [&] {
             Bytes t = table;
             // Removes the last byte, which is the only name's terminator.
             t.pop_back();
             return t;
         }(), {}},
        {"short companion", table, Bytes{0x52, 0x44, 0x48}},
    };
    for (const Case& c : cases)
    {
        // Cases that leave the companion empty use the valid one, so only their table is at fault.
        const Bytes& pairCompanion = c.companion.empty() ? companion : c.companion;
        // On rejection the loader returns ErrInvalidFormat; success returns nullptr, as the next
        // test checks.
        EXPECT_EQ(Headers().LoadHeaderCache(c.table.data(), uint32_t(c.table.size()), pairCompanion.data(),
                                            pairCompanion.size(), "x.hdrbin"),
                  QV::CDDSHeaderManager::ErrInvalidFormat)
            << c.what;
        // A rejected pair must leave no partial records behind.
        EXPECT_EQ(Headers().GetCount(), 0u) << c.what;
    }
    // The same pair on disk with version 1 is skipped too.
    Put("Materials/v1.hdrbin", table);
    Put("Materials/v1.hdrbin.headers", MakeCompanion({foo}, 1));
    // The folder scan applies the same version check, so nothing is added here either.
    Headers().LoadHeaderCaches("Materials/");
    EXPECT_EQ(Headers().GetCount(), 0u);
}

TEST_F(HeaderCache, EntryPastTheHeadsIsSkippedAndTheOthersLoad)
{
    LowLevel().AddKnownFile("textures/foo.dds");
    LowLevel().AddKnownFile("textures/bar.dds");
    LowLevel().AddKnownFile("textures/far.dds");
    const Bytes foo = MakeDDS(D3DFMT_DXT5, 512, 256, 10).file;
    const Bytes bar = MakeDDS(D3DFMT_DXT1, 64, 64, 7).file;
    // Three heads; "far" names a fourth.
    const Bytes table = MakeSSV({{"textures/foo.dds", 1}, {"textures/far.dds", 3}, {"textures/bar.dds", 0}});
    const Bytes companion = MakeCompanion({bar, foo, foo});
    // An out-of-range entry does not fail the whole load: the call still succeeds with nullptr,
    // and only far is missing.
    EXPECT_EQ(Headers().LoadHeaderCache(table.data(), uint32_t(table.size()), companion.data(), companion.size(),
                                        "x.hdrbin"),
              nullptr);
    QV::DDSHeader* header = nullptr;
    ASSERT_TRUE(Cached("textures/foo.dds", &header));
    EXPECT_EQ(header->width, 512u);
    ASSERT_TRUE(Cached("textures/bar.dds", &header));
    EXPECT_EQ(header->width, 64u);
    EXPECT_FALSE(Cached("textures/far.dds"));
    EXPECT_EQ(Headers().GetCount(), 2u);
}

TEST_F(HeaderCache, HeadsReadOnDemandOnlyWhileDiskReadsAllowed)
{
    Put("textures/c.dds", MakeDDS(D3DFMT_DXT1, 32, 16, 1).file);
    QV::DDSHeader* header = nullptr;
    // The disk-read switch is static, shared by every manager, so it is turned back on right after
    // the refused read.
    QV::CDDSHeaderManager::SetDiskReadEnable(false);
    EXPECT_FALSE(Headers().GetDDSHeader("textures/c.dds", &header));
    QV::CDDSHeaderManager::SetDiskReadEnable(true);
    // The refused read left no record behind.
    EXPECT_FALSE(Cached("textures/c.dds"));
    ASSERT_TRUE(Headers().GetDDSHeader("textures/c.dds", &header));
    EXPECT_EQ(header->width, 32u);
    EXPECT_TRUE(Cached("textures/c.dds"));
    // A file that is no DDS leaves no record.
    Put("textures/d.dds", std::string(200, 'x'));
    EXPECT_FALSE(Headers().GetDDSHeader("textures/d.dds", &header));
    EXPECT_FALSE(Cached("textures/d.dds"));
}

class DDSReader : public qvTextureFixture::Fixture
{
  protected:
    // Each created texture is kept in m_textures so TearDown can release it; a failed creation
    // returns null and is not kept.
    IDirect3DTexture9* NewTexture(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format,
                                  D3DPOOL pool = D3DPOOL_MANAGED)
    {
        IDirect3DTexture9* texture = nullptr;
        // Success is a non-negative result code.
        EXPECT_GE(D3D()->CreateTexture(width, height, levels, 0, format, pool, &texture, nullptr), 0);
        if (texture != nullptr)
            m_textures.push_back(texture);
        return texture;
    }
    // Fills every level with one byte, through a lock.
    static void Fill(IDirect3DTexture9* texture, uint8_t byte)
    {
        for (UINT level = 0; level < texture->GetLevelCount(); ++level)
        {
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked{};
            ASSERT_GE(texture->LockRect(level, &locked, nullptr, 0), 0);
            // Rows are counted in block rows, (height + 3) / 4 with at least one. A 256-high DXT
            // level has 64 rows of Pitch bytes.
            std::memset(locked.pBits, byte, size_t(locked.Pitch) * std::max(1u, (desc.Height + 3) / 4));
            texture->UnlockRect(level);
        }
    }
    // Polls at most 5000 times, 1 ms apart, and returns the last status seen, which may still be
    // pending. With a non-async reader each poll is also what moves the read forward, as the tests
    // below show.
    static Status Wait(QV::CAsyncDDSReader& reader, unsigned long id)
    {
        Status status;
        for (int i = 0; (status = reader.GetOpStatus(id)) == YOK::IAsyncReader::OpPending && i < 5000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return status;
    }
    // The textures are released before the base fixture's own teardown runs.
    void TearDown() override
    {
        for (IDirect3DTexture9* texture : m_textures)
            texture->Release();
        qvTextureFixture::Fixture::TearDown();
    }
    std::vector<IDirect3DTexture9*> m_textures;
};

TEST_F(DDSReader, SkipsLevelsAboveTheTargetWidth)
{
    // 1024x1024 with 11 levels, from 1024 down to 1.
    const qvTextureFixture::DDSFile dds = MakeDDS(D3DFMT_DXT5, 1024, 1024, 11);
    Put("textures/big.dds", dds.file);
    // The same load is checked with a reader that works on the calling thread and with one that
    // works in the background.
    for (bool async : {false, true})
    {
        QV::CAsyncDDSReader reader(LowLevel().GetHeaderManager(), "", async);
        // A 256-wide target with 9 levels: the file's 1024 and 512 levels are skipped, so target
        // level k receives file level k + 2.
        IDirect3DTexture9* target = NewTexture(256, 256, 9, D3DFMT_DXT5);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->GetLevelCount(), 9u);
        const unsigned long id = reader.LoadTexture("textures/big.dds", target, true);
        // ~0ul is the value a refused request returns.
        ASSERT_NE(id, ~0ul);
        EXPECT_EQ(Wait(reader, id), YOK::IAsyncReader::OpDone) << async;
        for (unsigned level = 0; level < 9; ++level)
            EXPECT_EQ(LevelBytes(target, level), dds.levels[level + 2]) << "async " << async << " level " << level;
        EXPECT_EQ(reader.GetOpStatus(id), YOK::IAsyncReader::OpNone); // a finished id is forgotten
    }
    // The first loaded level starts past the two skipped ones.
    EXPECT_EQ(Bytes(dds.file.begin() + 128 + (1 << 20) + (1 << 18), dds.file.begin() + 128 + (1 << 20) + (1 << 18) + 16),
              Bytes(dds.levels[2].begin(), dds.levels[2].begin() + 16));

    // minWidth 64 stops after the 64-wide level: target levels 3 and below keep what they had.
    QV::CAsyncDDSReader reader(LowLevel().GetHeaderManager(), "", false);
    IDirect3DTexture9* target = NewTexture(256, 256, 9, D3DFMT_DXT5);
    // The 0xAB fill shows which levels the reader leaves untouched.
    Fill(target, 0xAB);
    // Reads levels from 256 wide down to 64 wide. Target level 2 is 64 wide (file level 4), and
    // the 32-wide target level 3 keeps its fill.
    const unsigned long id = reader.LoadTextureLevels("textures/big.dds", target, 256, 64, true);
    EXPECT_EQ(Wait(reader, id), YOK::IAsyncReader::OpDone);
    EXPECT_EQ(LevelBytes(target, 2), dds.levels[4]);
    EXPECT_EQ(LevelBytes(target, 3), Bytes(dds.levels[5].size(), 0xAB));
}

TEST_F(DDSReader, RefusesFilesThatDoNotFitTheTarget)
{
    Put("textures/tall.dds", MakeDDS(D3DFMT_DXT5, 256, 512, 10).file);
    Put("textures/dxt1.dds", MakeDDS(D3DFMT_DXT1, 256, 256, 9).file);
    qvTextureFixture::DDSFile cut = MakeDDS(D3DFMT_DXT5, 256, 256, 9);
    cut.file.erase(cut.file.end() - 100, cut.file.end());
    Put("textures/cut.dds", cut.file);
    Put("textures/overstated.dds", MakeDDS(D3DFMT_DXT5, 256, 256, 9, true, 256 * 256 * 2).file);
    QV::CAsyncDDSReader reader(LowLevel().GetHeaderManager(), "", false);
    for (const char* name : {"textures/tall.dds", "textures/dxt1.dds", "textures/cut.dds", "textures/overstated.dds"})
    {
        IDirect3DTexture9* target = NewTexture(256, 256, 9, D3DFMT_DXT5);
        // The 0x5A fill shows that a refused request writes no level.
        Fill(target, 0x5A);
        // The head is read first; the levels are refused on the poll that has it.
        const unsigned long id = reader.LoadTexture(name, target, true);
        ASSERT_NE(id, ~0ul) << name;
        // The first poll reads the head and refuses the levels. The second poll still reports the
        // failure, and only the third reports the id as forgotten.
        EXPECT_EQ(reader.GetOpStatus(id), YOK::IAsyncReader::OpFailed) << name;
        EXPECT_EQ(reader.GetOpStatus(id), YOK::IAsyncReader::OpFailed) << name;
        EXPECT_EQ(reader.GetOpStatus(id), YOK::IAsyncReader::OpNone) << name;
        // With the head cached the request is refused at once.
        EXPECT_EQ(reader.LoadTexture(name, target, true), ~0ul) << name;
        for (unsigned level = 0; level < 9; ++level)
            EXPECT_EQ(LevelBytes(target, level),
                      Bytes(qvTextureFixture::BlockLevelSize(D3DFMT_DXT5, 256 >> level, 256 >> level), 0x5A))
                << name << " level " << level;
    }
    // A missing file fails on the first poll.
    const unsigned long missing = reader.LoadTexture("textures/none.dds", NewTexture(4, 4, 1, D3DFMT_DXT5), true);
    ASSERT_NE(missing, ~0ul);
    EXPECT_EQ(reader.GetOpStatus(missing), YOK::IAsyncReader::OpFailed);
    EXPECT_EQ(reader.GetOpStatus(missing), YOK::IAsyncReader::OpNone);
}

TEST_F(DDSReader, HeadFirstThenLevels)
{
    const qvTextureFixture::DDSFile dds = MakeDDS(D3DFMT_DXT1, 64, 64, 7);
    Put("textures/small.dds", dds.file);
    QV::CAsyncDDSReader reader(LowLevel().GetHeaderManager(), "", false);
    IDirect3DTexture9* target = NewTexture(64, 64, 7, D3DFMT_DXT1);
    const unsigned long id = reader.LoadTexture("textures/small.dds", target, true);
    // On a non-async reader each poll advances one stage: the head on the first poll, the levels
    // on the second.
    EXPECT_EQ(reader.GetOpStatus(id), YOK::IAsyncReader::OpPending); // head arrived, levels started
    EXPECT_EQ(reader.GetOpStatus(id), YOK::IAsyncReader::OpDone);
    for (unsigned level = 0; level < 7; ++level)
        EXPECT_EQ(LevelBytes(target, level), dds.levels[level]) << level;
}

TEST_F(DDSReader, StagingTexturesAreCappedAndCopied)
{
    const qvTextureFixture::DDSFile dds = MakeDDS(D3DFMT_DXT5, 512, 512, 10);
    Put("textures/mid.dds", dds.file);
    QV::CAsyncDDSReader reader(LowLevel().GetHeaderManager(), "", false);
    QV::DDSHeader* header = nullptr;
    // Caching the head beforehand means each request below skips the head stage and finishes on
    // its first poll. It also lets a busy-staging request be refused at once.
    ASSERT_TRUE(LowLevel().GetHeaderManager()->GetDDSHeader("textures/mid.dds", &header));
    // Managed targets (copied on the processor) can be read back; the device copy into the default pool is
    // checked by its status only.
    QV::g_dtmUseManagedPool = true;
    IDirect3DTexture9* a = NewTexture(512, 512, 10, D3DFMT_DXT5);
    IDirect3DTexture9* b = NewTexture(512, 512, 10, D3DFMT_DXT5);
    IDirect3DTexture9* c = NewTexture(512, 512, 10, D3DFMT_DXT5);
    const unsigned long first = reader.LoadTexture("textures/mid.dds", a, false);
    const unsigned long second = reader.LoadTexture("textures/mid.dds", b, false);
    ASSERT_NE(first, ~0ul);
    ASSERT_NE(second, ~0ul);
    EXPECT_EQ(reader.LoadTexture("textures/mid.dds", c, false), ~0ul); // both 512-wide staging textures busy
    // Two 512-wide staging textures exist, one held by each pending request.
    EXPECT_EQ(reader.GetStagingCount(), 2u);
    // Finishing and forgetting the first request frees its staging texture for the next request.
    EXPECT_EQ(reader.GetOpStatus(first), YOK::IAsyncReader::OpDone);
    EXPECT_EQ(reader.GetOpStatus(first), YOK::IAsyncReader::OpNone);
    for (unsigned level = 0; level < 10; ++level)
        EXPECT_EQ(LevelBytes(a, level), dds.levels[level]) << level;
    // The freed staging texture serves the next request.
    const unsigned long third = reader.LoadTexture("textures/mid.dds", c, false);
    ASSERT_NE(third, ~0ul);
    EXPECT_EQ(reader.GetStagingCount(), 2u);
    EXPECT_EQ(reader.GetOpStatus(third), YOK::IAsyncReader::OpDone);
    EXPECT_EQ(LevelBytes(c, 0), dds.levels[0]);
    // The cancelled id is forgotten immediately.
    reader.CancelOp(second);
    EXPECT_EQ(reader.GetOpStatus(second), YOK::IAsyncReader::OpNone);
    QV::g_dtmUseManagedPool = false;

    // A default-pool target takes the device copy path, so only its status can be checked.
    IDirect3DTexture9* device = NewTexture(512, 512, 10, D3DFMT_DXT5, D3DPOOL_DEFAULT);
    const unsigned long copied = reader.LoadTexture("textures/mid.dds", device, false);
    ASSERT_NE(copied, ~0ul);
    EXPECT_EQ(reader.GetOpStatus(copied), YOK::IAsyncReader::OpDone);
    // A 1024-wide request may have one staging texture only.
    Put("textures/wide.dds", MakeDDS(D3DFMT_DXT1, 1024, 8, 1).file);
    // This head is not cached, so the first poll only reads the head.
    const unsigned long wide = reader.LoadTexture("textures/wide.dds", NewTexture(1024, 8, 1, D3DFMT_DXT1), false);
    EXPECT_EQ(reader.GetOpStatus(wide), YOK::IAsyncReader::OpPending); // head read, levels started
    // While the first wide request holds the only staging texture allowed at 1024 wide, a second
    // one is refused.
    EXPECT_EQ(reader.LoadTexture("textures/wide.dds", NewTexture(1024, 8, 1, D3DFMT_DXT1), false), ~0ul);
    EXPECT_EQ(reader.GetOpStatus(wide), YOK::IAsyncReader::OpDone);
}

} // namespace txDDSReaderTests
