// The texture manager over its table and atlases: name resolution, ids, the error texture, atlas members,
// queued uncaching and custom textures, judged by the bytes levels hold in the Metal stand-in.
#include "qvTextureFixture.h"

#include "lauxlib.h"
#include "luaBase.h"
#include "luaVars.h"
#include "reShaderEnv.h"
#include "reTexturePreload.h"
#include "reAtlasManager.h"
#include "txAsyncDDSReader.h"

#include <climits>
#include <thread>

namespace reTextureManagerTests
{
using qvTextureFixture::Bytes;
using qvTextureFixture::MakeDDS;
using qvTextureFixture::Put32;
using Mode = QV::TextureManager::Mode;

// Fixture whose setup adds the file the manager reads its error texture from. Tests compare
// against that file's bytes.
class TextureManagerTest : public qvTextureFixture::Fixture
{
  protected:
    void SetUp() override
    {
        // The base setup runs first. The error file is put afterwards through the fixture's Put.
        qvTextureFixture::Fixture::SetUp();
        // A 4 by 4, one-level DXT1 file. Its level bytes start after the 128-byte header, as the
        // error test checks.
        m_error = MakeDDS(D3DFMT_DXT1, 4, 4, 1).file;
        Put("common/ui/system/error.dds", m_error);
    }
    // GetTexturePtr gives the error texture for any id it cannot serve, so asking for ~0u returns
    // that texture.
    IDirect3DBaseTexture9* Error() { return Manager().GetTexturePtr(~0u); }
    Bytes m_error;
};

// An atlas index: records of (name, page, four floats).
struct Record
{
    std::string name;
    std::string page;
    float r[4];
};
// Builds an atlas index: an 8-byte header with a tag word and a version, then each record as a
// length-prefixed name, a length-prefixed page, and 16 raw float bytes. For example, name "a" on
// page "p" adds 4 + 1 + 4 + 1 + 16 = 26 bytes.
Bytes MakeIndex(const std::vector<Record>& records, uint32_t version = 1)
{
    Bytes file(8, 0);
    Put32(file, 0, 0x41544C53);
    // The version is a parameter so that a test can write version 2, which the loader refuses.
    Put32(file, 4, version);
    for (const Record& record : records)
        for (const std::string* text : {&record.name, &record.page})
        {
            // The 4-byte length slot is reserved at the current end, filled by Put32, and followed
            // by the characters with no terminator.
            const size_t at = file.size();
            file.resize(at + 4);
            Put32(file, at, uint32_t(text->size()));
            file.insert(file.end(), text->begin(), text->end());
            // The four floats come only after the page string, so a record reads name, page,
            // rectangle.
            if (text == &record.page)
            {
                // The floats are copied in the host's byte layout: four 4-byte floats, 16 bytes.
                const auto* floats = reinterpret_cast<const uint8_t*>(record.r);
                file.insert(file.end(), floats, floats + 16);
            }
        }
    return file;
}

TEST_F(TextureManagerTest, NamesResolveByListsThenDisk)
{
    // The list has CRLF and bare LF line ends, a blank line and upper-case names. The cases below
    // expect all of them to be read and matched without regard to case.
    Put("texlst/main.lst", std::string("textures/a.dds\r\n\r\nTEXTURES/Listed.TGA\n"));
    // An empty list must load without disturbing the other one.
    Put("texlst/empty.lst", std::string());
    // This exists only on disk, not in any list. Its contents are never read, only its presence.
    Put("textures/b.tga", std::string("not read"));
    // The folder is capitalised on disk. The expected result shows a .jpg name for this file
    // resolving to the .dds, unlike the b.dds case.
    Put("Textures/billboard_tree.dds", MakeDDS(D3DFMT_DXT1, 8, 8, 1).file);
    // LateInit runs after the Put calls, so the list files exist when it reads them.
    Manager().LateInit();

    struct Case
    {
        const char* name;
        // An empty string means the name resolves to nothing.
        const char* real;
    } cases[] = {
        {"Textures/A.tga", "textures/a.dds"}, // the listed .dds wins over the .tga asked for, no disk check
        {"textures/a.png", "textures/a.dds"},
        {"textures/listed.dds", "textures/listed.tga"},
        {"textures/b.dds", ""}, // only the name asked for is probed on disk
        {"textures/b.tga", "textures/b.tga"},
        {"textures/billboard_tree.jpg", "textures/billboard_tree.dds"},
        {"textures/none.dds", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(LowLevel().FindRealName(c.name).c_str(), c.real) << c.name;

    const uint32_t before = LowLevel().GetCount();
    // CheckID only looks up, and SafeGetTextureID refuses a missing file. Neither adds a table
    // entry, which the count check below confirms.
    EXPECT_EQ(Manager().CheckID("textures/never.dds"), ~0u);
    EXPECT_EQ(Manager().SafeGetTextureID("textures/never.dds", Mode::ModeLoad), ~0u);
    EXPECT_EQ(LowLevel().GetCount(), before);
    // The first GetTextureID adds one entry. Later calls that differ only in case return the same
    // id.
    const uint32_t a = Manager().GetTextureID("Textures/A.tga", Mode::ModeLoad);
    EXPECT_EQ(Manager().GetTextureID("textures/a.tga", Mode::ModeLoad), a);
    EXPECT_EQ(Manager().CheckID("TEXTURES/a.TGA"), a);
    EXPECT_EQ(LowLevel().GetCount(), before + 1);
    // The stored name is lower-cased and keeps the .tga that was asked for, not the .dds it
    // resolved to.
    EXPECT_STREQ(Manager().GetTextureName(a), "textures/a.tga");
    // An empty name and bare folder names ending in either slash are refused without adding an
    // entry.
    for (const char* bad : {"", "textures/", "textures\\"})
        EXPECT_EQ(Manager().GetTextureID(bad, Mode::ModeLoad), ~0u) << bad;
    EXPECT_EQ(Manager().GetTextureID(nullptr, Mode::ModeLoad), ~0u);
    EXPECT_EQ(LowLevel().GetCount(), before + 1);

    // Streaming is off: mode 1 is mode 0; mode 2 of a missing file is mode 0.
    const uint32_t streamed = Manager().GetTextureID("textures/billboard_tree.dds", Mode::ModeStream);
    // The fixture's manager was built without streaming, so ModeStream loads a plain texture.
    EXPECT_FALSE(LowLevel().TextureDesc(streamed).streamed);
    // A missing file still gets an id from GetTextureID, but it is not flagged async.
    const uint32_t missing = Manager().GetTextureID("textures/gone.tga", Mode::ModeAsync);
    EXPECT_FALSE(LowLevel().TextureDesc(missing).async);
}

TEST_F(TextureManagerTest, ShaderEnvironmentCubeMapComesFromTheManager)
{
    Put("textures/cubemaps/day.dds", MakeDDS(D3DFMT_DXT1, 16, 16, 1).file);
    QV::ShaderEnv env;
    // SetCubemap loads through the manager: the id and the pointer it keeps are the manager's own.
    const unsigned id = env.SetCubemap("textures/cubemaps/day.dds");
    EXPECT_EQ(id, Manager().CheckID("textures/cubemaps/day.dds"));
    ASSERT_NE(env.GetEnvMap(), nullptr);
    EXPECT_EQ(env.GetEnvMap(), Manager().GetTexturePtr(id));
}

TEST_F(TextureManagerTest, ErrorTextureStandsInForWhatCannotLoad)
{
    const qvTextureFixture::DDSFile real = MakeDDS(D3DFMT_DXT5, 16, 16, 3);
    Put("textures/real.dds", real.file);
    // Three hundred 'z' bytes have no valid header, so loading this file fails.
    Put("textures/broken.dds", std::string(300, 'z'));
    IDirect3DBaseTexture9* error = Error();
    ASSERT_NE(error, nullptr);
    // The error texture's level 0 equals the SetUp file past its 128-byte header, so it really
    // comes from that file.
    EXPECT_EQ(LevelBytes(error, 0), Bytes(m_error.begin() + 128, m_error.end()));

    const uint32_t id = Manager().GetTextureID("textures/real.dds", Mode::ModeLoad);
    IDirect3DBaseTexture9* texture = Manager().GetTexturePtr(id);
    ASSERT_NE(texture, error);
    for (unsigned level = 0; level < 3; ++level)
        EXPECT_EQ(LevelBytes(texture, level), real.levels[level]) << level;
    // Size and format come from the file's header: 16 wide and DXT5.
    EXPECT_EQ(Manager().GetTextureSize(id).x, 16);
    EXPECT_EQ(Manager().GetTextureFormat(id), D3DFMT_DXT5);

    const uint32_t count = LowLevel().GetCount();
    // A missing file, an unreadable file, an id five past the table, and ~0u - 1 all fall back to
    // the error texture.
    for (uint32_t bad : {Manager().GetTextureID("textures/missing.dds", Mode::ModeLoad),
                         Manager().GetTextureID("textures/broken.dds", Mode::ModeLoad), count + 5, ~0u - 1})
        EXPECT_EQ(Manager().GetTexturePtr(bad), error) << bad;
    // Ids past the table act as none everywhere.
    for (uint32_t none : {~0u, count + 5})
    {
        // The unsafe getter does not fall back, so unknown ids give null.
        EXPECT_EQ(Manager().GetTexturePtrUnsafe(none), nullptr);
        EXPECT_STREQ(Manager().GetTextureName(none), "");
        EXPECT_STREQ(Manager().GetTextureRealName(none), "");
        EXPECT_EQ(Manager().GetTextureFormat(none), D3DFMT_UNKNOWN);
        const YOK::Point size = Manager().GetTextureSize(none);
        EXPECT_EQ(size.x, 0);
        // The size of an unknown id is zero, with z left at INT_MAX.
        EXPECT_EQ(size.z, INT_MAX);
        const float* remap = Manager().GetRemapping(none);
        // The remap of an unknown id is the identity rectangle, so its third value is 1.
        EXPECT_EQ(remap[2], 1.0f);
        // Uncache of an unknown id must be a harmless no-op.
        Manager().Uncache(none);
    }
}

TEST_F(TextureManagerTest, AtlasMembersGiveTheirPageAndRemapping)
{
    // A 1024-square page in the pack folder and a 256-square page in the late folder. Index pages
    // are named relative to the index's own folder.
    Put("textures/pack/page0.dds", MakeDDS(D3DFMT_DXT1, 1024, 1024, 1).file);
    Put("textures/late/page1.dds", MakeDDS(D3DFMT_DXT1, 256, 256, 1).file);
    Put("textures/pack/index.bin", MakeIndex({{"textures/ui/icon.tga", "page0.dds", {0.25f, 0, 0.5f, 0.125f}},
                                              {"textures/ui/other.tga", "page0.dds", {0, 0, 0.5f, 0.5f}}}));
    // This index is read after pack's and gives other.tga a new rectangle on page1.
    Put("textures/late/index.bin", MakeIndex({{"textures/ui/other.tga", "page1.dds", {0, 0.5f, 1, 1}}}));
    // A version 2 index is refused entirely: it adds no atlas and registers no member name.
    Put("textures/v2/index.bin", MakeIndex({{"textures/ui/v2.tga", "page0.dds", {0, 0, 1, 1}}}, 2));
    Bytes cut = MakeIndex({{"textures/ui/kept.tga", "page0.dds", {0, 0, 1, 1}}, {"textures/ui/cut.tga", "page0.dds", {0, 0, 1, 1}}});
    // Cutting 3 bytes truncates the last record's floats. Reading stops there: kept.tga stays and
    // cut.tga is never registered.
    cut.erase(cut.end() - 3, cut.end());
    Put("textures/cut/index.bin", cut);

    QV::CAtlasManager& atlases = *Manager().GetAtlases();
    atlases.LoadAtlasIndex("textures/v2/", Mode::ModeLoad);
    EXPECT_EQ(atlases.GetCount(), 0u);
    EXPECT_EQ(Manager().CheckID("textures/ui/v2.tga"), ~0u);
    // The order matters: late is read after pack, so its entry for other.tga is the one kept.
    atlases.LoadAtlasIndex("textures/pack/", Mode::ModeLoad);
    atlases.LoadAtlasIndex("textures/late/", Mode::ModeLoad);
    atlases.LoadAtlasIndex("textures/cut/", Mode::ModeLoad);

    const uint32_t icon = Manager().GetTextureID("textures/ui/icon.tga", Mode::ModeLoad);
    // Loading an index registers each page under its folder plus its page name.
    const uint32_t page0 = Manager().CheckID("textures/pack/page0.dds");
    ASSERT_NE(page0, ~0u);
    const YOK::Point size = Manager().GetTextureSize(icon);
    // The expected 256 by 128 is a quarter and an eighth of the 1024 page. The member's size comes
    // from its rectangle, not from a file of its own.
    EXPECT_EQ(size.x, 256);
    EXPECT_EQ(size.y, 128);
    IDirect3DBaseTexture9* page = Manager().GetTexturePtr(page0);
    ASSERT_NE(page, Error());
    // A member has no texture of its own and returns its page's pointer.
    EXPECT_EQ(Manager().GetTexturePtr(icon), page);
    const float* remap = Manager().GetRemapping(icon);
    EXPECT_EQ(std::vector<float>(remap, remap + 4), (std::vector<float>{0.25f, 0, 0.5f, 0.125f}));

    // The index read last decides; a truncated record ends the reading, the ones before it stay.
    const uint32_t other = Manager().CheckID("textures/ui/other.tga");
    // GetAtlasTextureID gives the page id as a signed value, with -1 for a name that is not a
    // member.
    EXPECT_EQ(atlases.GetAtlasTextureID(other), int32_t(Manager().CheckID("textures/late/page1.dds")));
    // The height now comes from the 256 page, giving 128 rather than a size on the 1024 page.
    EXPECT_EQ(Manager().GetTextureSize(other).y, 128);
    EXPECT_NE(atlases.GetAtlasTextureID(Manager().CheckID("textures/ui/kept.tga")), -1);
    EXPECT_EQ(Manager().CheckID("textures/ui/cut.tga"), ~0u);
    // Beyond the table: identity and no page.
    EXPECT_EQ(atlases.GetTexturePtr(LowLevel().GetCount() + 10), nullptr);
    EXPECT_EQ(atlases.GetTextureRemapping(LowLevel().GetCount() + 10)[0], 0.0f);

    // The texture set's folder is the main atlas set.
    auto* set = static_cast<ZEK::LuaStr*>(ZEK::LuaVar::GetById("qv.TextureSet"));
    ASSERT_NE(set, nullptr);
    {
        // Set as a script sets it, so that the change is noted.
        lua_State* L = ZEK::LuaCreateEnvironment();
        // Setting it through a Lua state at index -1 marks the change the same way a script would.
        lua_pushstring(L, "late");
        set->Set(L, -1);
        ZEK::LuaDeleteEnvironment(L);
    }
    // The main set's index is read from Textures/<set>/. The late index is put again under that
    // path.
    Put("Textures/late/index.bin", MakeIndex({{"textures/ui/other.tga", "page1.dds", {0, 0.5f, 1, 1}}}));
    // The reload drops the atlases loaded above and reads only the set's index. As a result,
    // icon.tga is no longer a member and other.tga is.
    Manager().ReloadAtlasIndex();
    // The variable lives in a global registry, so it is emptied to keep later tests from seeing
    // "late".
    set->m_Value.clear();
    // The reload served the change: the render loop does not reload again.
    EXPECT_FALSE(QV::TakeTextureSetChanged());
    EXPECT_EQ(atlases.GetAtlasTextureID(icon), -1);
    EXPECT_NE(atlases.GetAtlasTextureID(other), -1);
}

TEST_F(TextureManagerTest, StreamedNamesAtOnePlaceOfAFallbackPageShareTheLowestId)
{
    for (const char* name : {"textures/a.dds", "textures/b.dds", "textures/c.dds", "textures/d.dds"})
        Put(name, MakeDDS(D3DFMT_DXT1, 64, 64, 1).file);
    // One page with four members: a and b at the same rectangle, c at another, and d covering the
    // whole page.
    Put("Textures/Fallback/page.dds", MakeDDS(D3DFMT_DXT1, 64, 64, 1).file);
    Put("Textures/Fallback/index.bin", MakeIndex({{"textures/a.dds", "page.dds", {0, 0, 0.5f, 0.5f}},
                                                  {"textures/b.dds", "page.dds", {0, 0, 0.5f, 0.5f}},
                                                  {"textures/c.dds", "page.dds", {0.5f, 0, 1, 0.5f}},
                                                  {"textures/d.dds", "page.dds", {0, 0, 1, 1}}}));
    // Streaming off: no fallback atlases, every name its own id.
    Manager().ReloadAtlasIndex();
    EXPECT_NE(Manager().GetTextureID("textures/b.dds", Mode::ModeStream),
              Manager().GetTextureID("textures/a.dds", Mode::ModeStream));

    // The manager is rebuilt with streaming on. The destroy must come first, and the new manager
    // needs the fixture's device before it loads anything.
    QV::DestroyTextureManager();
    QV::InitTextureManager(true);
    QV::g_pTextureManager->SetDevice(D3D());
    ASSERT_TRUE(Manager().IsDtmEnabled());
    // The reload runs after streaming is on, so this time the Fallback index is read.
    Manager().ReloadAtlasIndex();
    const uint32_t a = Manager().GetTextureID("textures/a.dds", Mode::ModeStream);
    ASSERT_TRUE(LowLevel().TextureDesc(a).streamed);
    // b sits at the same rectangle as a, so the streamed lookup returns the lowest id, which
    // belongs to a.
    EXPECT_EQ(Manager().GetTextureID("textures/b.dds", Mode::ModeStream), a);
    EXPECT_NE(Manager().GetTextureID("textures/c.dds", Mode::ModeStream), a); // another place of the page
    const uint32_t d = Manager().GetTextureID("textures/d.dds", Mode::ModeStream);
    EXPECT_NE(d, a); // a whole page is no packed place
    // Asking for d again returns the same id.
    EXPECT_EQ(Manager().GetTextureID("textures/d.dds", Mode::ModeStream), d);
    // Streaming is turned off again before the fixture tears the manager down.
    Manager().SetDtmEnable(false);
}

TEST_F(TextureManagerTest, UncacheFromAnotherThreadWaitsForProcess)
{
    Put("textures/real.dds", MakeDDS(D3DFMT_DXT1, 8, 8, 1).file);
    const uint32_t id = Manager().GetTextureID("textures/real.dds", Mode::ModeLoad);
    ASSERT_NE(Manager().GetTexturePtr(id), Error());
    // Called from a thread other than the render thread, Uncache only queues the request. The
    // texture stays until Process runs here.
    std::thread script([&] { Manager().Uncache(id); });
    script.join();
    EXPECT_NE(Manager().GetTexturePtrUnsafe(id), nullptr);
    // Process runs the queued uncache on the render thread.
    Manager().Process();
    EXPECT_EQ(Manager().GetTexturePtrUnsafe(id), nullptr);
    // The id stays valid after uncaching, and GetTexturePtr loads the file again.
    EXPECT_NE(Manager().GetTexturePtr(id), Error()); // reloads on next use
    uint32_t held = id;
    // On the render thread UncacheSafe frees at once and resets the caller's id to ~0u.
    Manager().UncacheSafe(held); // on the render thread: at once
    EXPECT_EQ(held, ~0u);
    EXPECT_EQ(Manager().GetTexturePtrUnsafe(id), nullptr);
}

TEST_F(TextureManagerTest, AsyncModeReadsTheWholeFileInTheBackground)
{
    const qvTextureFixture::DDSFile real = MakeDDS(D3DFMT_DXT1, 16, 16, 3);
    Put("textures/bg.dds", real.file);
    // An existing file asked for in ModeAsync is flagged async, unlike the missing file in the
    // first test.
    const uint32_t id = Manager().GetTextureID("textures/bg.dds", Mode::ModeAsync);
    EXPECT_TRUE(LowLevel().TextureDesc(id).async);
    // The loop waits up to about 2000 × 1 ms for the background read. Each pass calls BeginScene,
    // and the loop ends as soon as the texture exists.
    for (int i = 0; i < 2000 && Manager().GetTexturePtrUnsafe(id) == nullptr; ++i)
    {
        // While the read is pending, GetTexturePtr returns the error texture instead of loading
        // the file on this thread.
        EXPECT_EQ(Manager().GetTexturePtr(id), Error()); // nothing packs it meanwhile
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Manager().BeginScene();
    }
    IDirect3DBaseTexture9* texture = Manager().GetTexturePtr(id);
    ASSERT_NE(texture, Error());
    EXPECT_EQ(LevelBytes(texture, 0), real.levels[0]);
    // The size is known only once the whole file has been read.
    EXPECT_EQ(Manager().GetTextureSize(id).x, 16);
}

TEST(TextureFormatNames, Table)
{
    // Names match without regard to case. "argb32" maps to A8R8G8B8, while "dxt2" and the empty
    // string are unknown.
    for (auto [name, format] : {std::pair{"DXT5", D3DFMT_DXT5}, {"argb32", D3DFMT_A8R8G8B8}, {"Dxt1", D3DFMT_DXT1},
                                {"dxt3", D3DFMT_DXT3}, {"dxt2", D3DFMT_UNKNOWN}, {"", D3DFMT_UNKNOWN}})
        EXPECT_EQ(QV::D3DFormatFromStr(name), format) << name;
    EXPECT_EQ(QV::D3DFormatFromStr(nullptr), D3DFMT_UNKNOWN);
    EXPECT_STREQ(QV::StrFromD3DFormat(D3DFMT_DXT5), "dxt5");
    // Names are written in lower case, and a format without a name gives "unknown".
    EXPECT_STREQ(QV::StrFromD3DFormat(D3DFMT_DXT2), "unknown");
}

// Custom-texture fixture with files for each check: two 256 DXT5 files with the same header and
// different level bytes, one of a different size, one of a different format, and one with no valid
// header.
class CustomTextureTest : public TextureManagerTest
{
  protected:
    void SetUp() override
    {
        TextureManagerTest::SetUp();
        Put("textures/c256.dds", m_a.file);
        Put("textures/c256b.dds", m_b.file);
        Put("textures/c512.dds", MakeDDS(D3DFMT_DXT5, 512, 512, 10).file);
        Put("textures/d256.dds", MakeDDS(D3DFMT_DXT1, 256, 256, 9).file);
        Put("textures/nohead.dds", std::string(200, 'q'));
    }
    // Compares each level of the texture for id with the expected level bytes.
    void ExpectHolds(uint32_t id, const qvTextureFixture::DDSFile& dds)
    {
        IDirect3DBaseTexture9* texture = Manager().GetTexturePtr(id);
        for (unsigned level = 0; level < dds.levels.size(); ++level)
            EXPECT_EQ(LevelBytes(texture, level), dds.levels[level]) << level;
    }
    // 256 square with 9 levels, from 256 down to 1.
    qvTextureFixture::DDSFile m_a = MakeDDS(D3DFMT_DXT5, 256, 256, 9);
    // The same header as m_a, with every level byte inverted. The file is rebuilt as the 128-byte
    // header followed by the inverted levels, so only the contents differ from c256.dds.
    qvTextureFixture::DDSFile m_b = [] {
        qvTextureFixture::DDSFile dds = MakeDDS(D3DFMT_DXT5, 256, 256, 9);
        for (Bytes& level : dds.levels)
            for (uint8_t& byte : level)
                byte ^= 0xFF;
        dds.file.resize(128);
        for (const Bytes& level : dds.levels)
            dds.file.insert(dds.file.end(), level.begin(), level.end());
        return dds;
    }();
};

TEST_F(CustomTextureTest, LoadsCheckSizeFormatAndUse)
{
    const uint32_t count = LowLevel().GetCount();
    // A file with no readable header, or no file at all, creates no id and adds no entry.
    EXPECT_EQ(Manager().CreateCustomTexture("textures/nohead.dds"), ~0u);
    EXPECT_EQ(Manager().CreateCustomTexture("textures/absent.dds"), ~0u);
    EXPECT_EQ(LowLevel().GetCount(), count);

    // The file sets the size and format that later loads must match. The texture is not loaded by
    // this call.
    const uint32_t id = Manager().CreateCustomTexture("textures/c256.dds");
    ASSERT_NE(id, ~0u);
    EXPECT_FALSE(Manager().IsCustomTextureLoaded(id));
    // Each refusal gives its own message. The size check comes before the format check, and a
    // missing path before the header check.
    EXPECT_STREQ(Manager().LoadCustomTexture(id, "textures/c512.dds"), "Texture size differs");
    EXPECT_STREQ(Manager().LoadCustomTexture(id, "textures/d256.dds"), "Texture format differs");
    EXPECT_STREQ(Manager().LoadCustomTexture(id, "textures/absent.dds"), "Path Not Found");
    EXPECT_STREQ(Manager().LoadCustomTexture(id, "textures/nohead.dds"), "No texture header");
    // Success returns null.
    EXPECT_EQ(Manager().LoadCustomTexture(id, "textures/c256.dds"), nullptr);
    EXPECT_TRUE(Manager().IsCustomTextureLoaded(id));
    ExpectHolds(id, m_a);
    // Loading the file the texture already holds is also a success.
    EXPECT_EQ(Manager().LoadCustomTexture(id, "textures/c256.dds"), nullptr); // already loaded: nothing to do

    // Background loads: a second one before the first is collected is refused.
    EXPECT_EQ(Manager().LoadCustomTextureAsync(id, "textures/c256b.dds", false), nullptr);
    EXPECT_TRUE(Manager().IsCustomTextureLoading(id));
    // While the async load is pending, both another async load and a synchronous load are refused.
    EXPECT_STREQ(Manager().LoadCustomTextureAsync(id, "textures/c256.dds", false), "Texture in use");
    EXPECT_STREQ(Manager().LoadCustomTexture(id, "textures/c256.dds"), "Texture in use");
    // The loop polls for up to 5000 × 200 µs, about one second. Nothing else runs in it, so the
    // status query is what completes the load.
    int status = YOK::IAsyncReader::OpPending;
    for (int i = 0; i < 5000 && status == YOK::IAsyncReader::OpPending; ++i)
    {
        status = Manager().LoadCustomAsyncOpStatus(id);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(status, YOK::IAsyncReader::OpDone);
    EXPECT_FALSE(Manager().IsCustomTextureLoading(id));
    EXPECT_TRUE(Manager().IsCustomTextureLoaded(id));
    ExpectHolds(id, m_b);

    // An empty custom id takes its texture from the first file; ids that are not custom are refused.
    const uint32_t empty = Manager().CreateCustomTexture();
    EXPECT_EQ(Manager().GetTextureSize(empty).x, 0);
    EXPECT_EQ(Manager().LoadCustomTexture(empty, "textures/c512.dds"), nullptr);
    EXPECT_EQ(Manager().GetTextureSize(empty).x, 512);
    // An id past the table is refused.
    EXPECT_STREQ(Manager().LoadCustomTexture(LowLevel().GetCount() + 3, "textures/c256.dds"), "LoadTexture failed");
    // An ordinary loaded id is not custom, so it is refused with the same message.
    EXPECT_STREQ(Manager().LoadCustomTexture(Manager().GetTextureID("textures/c256.dds", Mode::ModeLoad),
                                             "textures/c256b.dds"),
                 "LoadTexture failed");
}

TEST_F(CustomTextureTest, ScriptThreadLoadsWaitForProcess)
{
    const uint32_t id = Manager().CreateCustomTexture("textures/c256.dds");
    // id holds m_a before the script thread runs.
    ASSERT_EQ(Manager().LoadCustomTexture(id, "textures/c256.dds"), nullptr);
    const char* missing = "unset";
    const char* present = "unset";
    const char* background = "unset";
    // A second custom id receives the background load, so it does not collide with the pending
    // load on id.
    const uint32_t second = Manager().CreateCustomTexture("textures/c256.dds");
    std::thread script([&] {
        // A missing path is reported at once even off the render thread. Existing files are queued
        // and return null.
        missing = Manager().LoadCustomTexture(id, "textures/absent.dds");
        present = Manager().LoadCustomTexture(id, "textures/c256b.dds");
        background = Manager().LoadCustomTextureAsync(second, "textures/c256b.dds", false);
    });
    script.join();
    EXPECT_STREQ(missing, "Path Not Found");
    EXPECT_EQ(present, nullptr);
    EXPECT_EQ(background, nullptr);
    // The queued load has not run yet, so id still holds m_a.
    ExpectHolds(id, m_a); // not yet
    Manager().Process();
    ExpectHolds(id, m_b);
    // The background load is polled by Process until it is done.
    for (int i = 0; i < 5000 && Manager().IsCustomTextureLoading(second); ++i)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        Manager().Process();
    }
    EXPECT_TRUE(Manager().IsCustomTextureLoaded(second));
    ExpectHolds(second, m_b);
}

TEST_F(TextureManagerTest, PreloaderLoadsTheListedFoldersOneFilePerStep)
{
    Put("textures/pre/a.dds", MakeDDS(D3DFMT_DXT1, 4, 4, 1).file);
    Put("textures/pre/sub/b.dds", MakeDDS(D3DFMT_DXT1, 8, 8, 1).file);
    Put("textures/pre/readme.txt", std::string("not a texture"));
    // The game lists its textures, so the ".tga" the loader asks for finds the listed ".dds".
    Put("texlst/pre.lst", std::string("textures/pre/a.dds\ntextures/pre/sub/b.dds\n"));
    // LateInit reads the list, which must already be in place.
    Manager().LateInit();

    QV::TexturesProgressiveLoad loader;
    loader.BeginLoad();
    // With no global Lua state there is no folder table to read, so the step fails.
    EXPECT_FALSE(loader.LoadQuant()) << "no script state, no folders";

    lua_State* L = ZEK::LuaCreateEnvironment();
    // The loader reads the state through this global, so the global is set before the script runs.
    ZEK::g_pLua = L;
    // The || skips lua_pcall when loading fails and yields 1, so the assertion fails on either
    // error.
    ASSERT_EQ(luaL_loadstring(L, "textures = { 'textures/pre' }") || lua_pcall(L, 0, 0, 0), 0);
    // The first step only builds the list: two .dds files are found and readme.txt is not counted.
    EXPECT_TRUE(loader.LoadQuant()); // builds the list
    EXPECT_EQ(loader.GetFileCount(), 2u);
    EXPECT_FALSE(loader.IsLoadComplete());
    int steps = 0;
    // The cap of 10 stops the loop if loading never completes. Two steps for two files means one
    // file per step.
    for (; !loader.IsLoadComplete() && steps < 10; ++steps)
        EXPECT_TRUE(loader.LoadQuant());
    EXPECT_EQ(steps, 2); // one file per step
    loader.EndLoad();
    // EndLoad clears the list.
    EXPECT_EQ(loader.GetFileCount(), 0u);
    // The global is cleared before the state is deleted, so nothing keeps a pointer to a freed
    // state.
    ZEK::g_pLua = nullptr;
    ZEK::LuaDeleteEnvironment(L);

    for (const char* name : {"textures/pre/a.tga", "textures/pre/sub/b.tga"})
    {
        const uint32_t id = Manager().CheckID(name);
        ASSERT_NE(id, ~0u) << name;
        // Each preloaded file is in the table under its .tga name and has a texture.
        EXPECT_NE(Manager().GetTexturePtrUnsafe(id), nullptr) << name;
    }
}

} // namespace reTextureManagerTests
