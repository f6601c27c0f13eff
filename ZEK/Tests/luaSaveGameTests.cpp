// The script block of a saved game: engine objects as handles of the same stream, suspended iterators, the
// block head, and failing streams and script functions.
#include "luaSaveGame.h"
#include "pluto.h"
#include "psFactory.h"
#include "zekScriptFixture.h"

#include "blkMemBlock.h"

#include <cstring>
#include <string>
#include <vector>

namespace luaSaveGameTests
{

// Smallest persistent object: it writes and reads one int, and SetUp registers its persist ID with
// the factory so that reading a handle to one can build a fresh Thing through MakeThing.
struct Thing : YOK::IPersistent
{
    int value = 0;
    const char* Persist(YOK::IPersistStream& s) override { return s.Persist(value); }
    uint32_t GetPersistID() override { return 0x74686E67; } // 'thng'
};

// Every Thing the factory builds during a test is kept here so that TearDown can delete it; the
// factory hands out raw pointers and owns none of them.
std::vector<Thing*> g_made;

// Creator registered with the factory: it allocates a Thing, records it in g_made for cleanup and
// returns the new object.
YOK::IPersistent* MakeThing()
{
    g_made.push_back(new Thing);
    return g_made.back();
}

class LuaSaveGameTest : public zektest::ScriptTest
{
  protected:
    // Order matters. The creator must be registered before any stream reads a Thing. The pluto
    // hooks and library must be loaded before the scripts run. The stack is emptied so later
    // index-based checks start from zero. The three script hooks give the save a permanents table
    // that maps coroutine.yield to a name, and give the load the reverse table. The suspended
    // coroutines hold that C function, which pluto can only write as a permanent. LuaLoadGameData
    // keeps the loaded root in the global loaded.
    void SetUp() override
    {
        ScriptTest::SetUp();
        YOK::Persist::GetFactory()->RegisterCreatorFunc(0x74686E67, &MakeThing);
        ZEK::LuaInitPlutoPersist(L);
        pluto_open(L);
        lua_settop(L, 0);
        Run(R"(
            function GetLuaSaveGameData()
                return setmetatable({[coroutine.yield] = "yield"}, {__index = __indexSavePermanents}), saveRoot
            end
            function GetLuaLoadGamePermanents()
                return setmetatable({yield = coroutine.yield}, {__index = __indexLoadPermanents})
            end
            function LuaLoadGameData(root) loaded = root end
        )");
    }
    void TearDown() override
    {
        for (Thing* t : g_made)
            delete t;
        g_made.clear();
        ScriptTest::TearDown();
    }

    // One growable block, starting at 4096 bytes, serves as both the write target and the read
    // source within a test; FailuresAreReported replaces it between its cases.
    YOK::RCPtr<YOK::IBlock> m_block = YOK::CreateDynamicMemBlock(4096);
};

TEST_F(LuaSaveGameTest, SuspendedLoopsComeBackAndOtherObjectsReadAsNull)
{
    Thing written, unwritten;
    written.value = 17;
    {
        // The Thing is written first so that the stream gives it a handle before the script image
        // refers to it; the read side below must take the object back in the same order.
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, m_block, false);
        YOK::IPersistent* object = &written;
        ASSERT_EQ(out->Persist(object), nullptr);
        lua_pushlightuserdata(L, &written);
        lua_setglobal(L, "objA");
        lua_pushlightuserdata(L, &unwritten);
        lua_setglobal(L, "objB");
        EXPECT_EQ(Run(R"(
            local p = coroutine.create(function(t)
                local s = 0
                for k, v in pairs(t) do s = s + v coroutine.yield(s) end
                return s
            end)
            local ip = coroutine.create(function(t)
                local s = 0
                for k, v in ipairs(t) do s = s + v coroutine.yield(s) end
                return s
            end)
            coroutine.resume(p, {a = 1, b = 2, c = 3}) coroutine.resume(ip, {10, 20, 30})
            saveRoot = {a = objA, b = objB, p = p, ip = ip}
        )"),
                  "");
        const char* error = ZEK::SaveGameLuaState(*out);
        EXPECT_EQ(error, nullptr) << error;
    }
    // The live globals are cleared so that anything found afterwards can only come from the loaded
    // image.
    Run("saveRoot = nil objA = nil objB = nil");
    auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, m_block, false);
    YOK::IPersistent* object = nullptr;
    // Reads the Thing ahead of the Lua block, mirroring the write order; the factory builds a new
    // Thing, which is why value is checked through the returned pointer.
    ASSERT_EQ(in->Persist(object), nullptr);
    ASSERT_EQ(ZEK::LoadGameLuaState(*in), nullptr) << zektest::g_console.AllErrors();
    EXPECT_EQ(static_cast<Thing*>(object)->value, 17);
    // Scripts hold game objects only (a save round trip of those is in the save container's tests): another
    // engine object, even one the stream wrote, reads back as null.
    lua_getglobal(L, "loaded");
    lua_getfield(L, -1, "a");
    EXPECT_TRUE(lua_islightuserdata(L, -1));
    EXPECT_EQ(lua_touserdata(L, -1), nullptr);
    lua_getfield(L, -2, "b");
    EXPECT_TRUE(lua_islightuserdata(L, -1));
    EXPECT_EQ(lua_touserdata(L, -1), nullptr);
    lua_settop(L, 0);
    // Resumes each reloaded coroutine until it is dead and returns its final result. Each was
    // resumed once before the save, so it continues mid-loop: the pairs sum is 1+2+3 = 6 whatever
    // the visiting order, and the ipairs sum is 10+20+30 = 60.
    EXPECT_EQ(Run(R"(
        local function finish(co)
            local last
            while true do
                local ok, v = coroutine.resume(co)
                assert(ok, v)
                if coroutine.status(co) == "dead" then return v end
            end
        end
        return finish(loaded.p), finish(loaded.ip)
    )"),
              "6|60");
}

TEST_F(LuaSaveGameTest, LargeConstructorsComeBackWhole)
{
    // Past 25,550 items a constructor's block number is a word of its own after SETLIST.
    std::string source = "saveRoot = function() return {";
    // 30000 items takes the constructor past the limit described above, so the extra block-number
    // word after SETLIST must survive the round trip.
    for (int i = 1; i <= 30000; ++i)
        source += std::to_string(i) + ",";
    ASSERT_EQ(Run(source + "} end"), "");
    {
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, m_block, false);
        ASSERT_EQ(ZEK::SaveGameLuaState(*out), nullptr);
    }
    Run("saveRoot = nil");
    auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, m_block, false);
    ASSERT_EQ(ZEK::LoadGameLuaState(*in), nullptr) << zektest::g_console.AllErrors();
    // Every item is compared to its index, and the first mismatch is returned, so a failure names
    // the item that broke.
    EXPECT_EQ(Run("local t = loaded() for i = 1, 30000 do if t[i] ~= i then return 'item ' .. i, t[i] end end "
                  "return #t"),
              "30000");
}

TEST_F(LuaSaveGameTest, LoadDataRunsAfterTheReadStreamIsCleared)
{
    // The permanents no longer answer for the save's objects once the image is read.
    Run("GetLuaLoadGamePermanents = function() perms = setmetatable({}, {__index = __indexLoadPermanents}) "
        "return perms end "
        "LuaLoadGameData = function(root) loaded = root during = type(perms[0]) end "
        "saveRoot = 1");
    {
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, m_block, false);
        ASSERT_EQ(ZEK::SaveGameLuaState(*out), nullptr);
    }
    auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, m_block, false);
    ASSERT_EQ(ZEK::LoadGameLuaState(*in), nullptr) << zektest::g_console.AllErrors();
    EXPECT_EQ(Run("return loaded, during"), "1|nil");
}

TEST_F(LuaSaveGameTest, StreamWithoutTheTagLoadsNothing)
{
    // No tag at the front. The loader must consume only the first four-byte word, so the next int
    // read gets bytes 1,2,3,4 as 0x04030201, and LuaLoadGameData never runs.
    const char bytes[8] = {'X', 'Y', 'Z', 'W', 1, 2, 3, 4};
    auto block = YOK::CreateStaticMemBlock(bytes, sizeof(bytes));
    auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    Run("loaded = 'unchanged'");
    EXPECT_EQ(ZEK::LoadGameLuaState(*in), nullptr);
    int next = 0;
    EXPECT_EQ(in->Persist(next), nullptr);
    EXPECT_EQ(next, 0x04030201);
    EXPECT_EQ(Run("return loaded"), "unchanged");
}

TEST_F(LuaSaveGameTest, FailuresAreReported)
{
    // A stream that fills up while the image is written.
    std::vector<char> small(64);
    {
        // A 64-byte buffer cannot hold the image of a 100-item table, so the write runs out of
        // room and the save reports an error.
        auto block = YOK::CreateStaticMemBlockSizeable(small.data(), uint32_t(small.size()));
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        Run("saveRoot = {} for i = 1, 100 do saveRoot[i] = i end");
        EXPECT_NE(ZEK::SaveGameLuaState(*out), nullptr);
    }
    // A failing GetLuaSaveGameData fails the save.
    {
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, m_block, false);
        // The real hook is parked in the global saved because the local keep ends with this chunk;
        // the next Run restores it and sets a small root for the saves below.
        Run("local keep = GetLuaSaveGameData GetLuaSaveGameData = function() error('no') end saved = keep");
        EXPECT_NE(ZEK::SaveGameLuaState(*out), nullptr);
        Run("GetLuaSaveGameData = saved saveRoot = {1, 2, 3}");
    }
    auto write = [&]()
    {
        // A fresh block is used on each call so that bytes left by the failed writes above cannot
        // be read back.
        m_block = YOK::CreateDynamicMemBlock(4096);
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, m_block, false);
        EXPECT_EQ(ZEK::SaveGameLuaState(*out), nullptr);
    };
    write();
    // A missing GetLuaLoadGamePermanents fails the load.
    Run("local keep = GetLuaLoadGamePermanents GetLuaLoadGamePermanents = nil perms = keep");
    {
        auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, m_block, false);
        EXPECT_NE(ZEK::LoadGameLuaState(*in), nullptr);
    }
    // The hook is restored and loaded is reset, so the check after the cut-stream load shows that
    // nothing reached LuaLoadGameData.
    Run("GetLuaLoadGamePermanents = perms loaded = nil");
    // A short stream fails the load with the stream's error.
    std::vector<uint8_t> bytes(m_block->GetSize());
    ASSERT_EQ(m_block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    // The same image with its last 3 bytes removed, so the reader hits the end of the stream
    // partway through.
    auto cut = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size() - 3));
    auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, cut, false);
    EXPECT_NE(ZEK::LoadGameLuaState(*in), nullptr);
    EXPECT_EQ(Run("return loaded"), "nil");
    // After a failed load the state still runs scripts.
    EXPECT_EQ(Run("return 1 + 1"), "2");
}

// Turns each pair of hex digits into one byte; a trailing odd digit is dropped because p[1] is
// then the terminator.
std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        bytes.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    return bytes;
}

// Saves come from outside. An image that makes a raw pointer or a userdata block from its bytes (the save writer
// never writes either) is refused before the scripts see anything; a handle that names an object of another
// class than a game object reads as null.
TEST_F(LuaSaveGameTest, ImagesThatChooseObjectsAreRefused)
{
    // {__cobject = <pointer 0x414141414140>} and {__cobject = <8-byte userdata of 0x41>}.
    const char* const refused[][2] = {
        {"0100000001000000050000000000000000000000000000000000000001000000020000000400000009000000000000005f5f636f"
         "626a6563740100000003000000020000004041414141410000000000000000000000000000",
         "Image holds a raw pointer"},
        {"0100000001000000050000000000000000000000000000000000000001000000020000000400000009000000000000005f5f636f"
         "626a6563740100000003000000070000000000000008000000000000004141414141414141000000000000000000000000000000"
         "000000000000000000",
         "Image holds a literal userdata"},
    };
    for (const auto& c : refused)
    {
        // Each image is preceded by the eight-byte head the loader looks for, so parsing actually
        // reaches the crafted bytes.
        std::vector<uint8_t> bytes = {'L', 'U', 'A', 0, 0, 0, 0, 0};
        const std::vector<uint8_t> image = FromHex(c[0]);
        bytes.insert(bytes.end(), image.begin(), image.end());
        auto block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
        auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
        Run("loaded = 'unchanged'");
        const char* error = ZEK::LoadGameLuaState(*in);
        ASSERT_NE(error, nullptr) << c[1];
        EXPECT_STREQ(error, c[1]);
        // A refused image must not call LuaLoadGameData, so loaded keeps its earlier value.
        EXPECT_EQ(Run("return loaded"), "unchanged");
    }

    // The stream wrote a Thing under handle 0; an image names that handle as a permanent.
    Thing thing;
    {
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, m_block, false);
        YOK::IPersistent* object = &thing;
        ASSERT_EQ(out->Persist(object), nullptr);
        const char head[8] = {'L', 'U', 'A', 0, 0, 0, 0, 0};
        // The Lua block is built here by hand: the head, then pluto_persist of a permanents table
        // and a root. This lets the table named stand for permanent 0, which is the handle the
        // stream gave the Thing.
        ASSERT_EQ(out->Persist(const_cast<char*>(head), 8), nullptr);
        lua_settop(L, 0);
        ASSERT_EQ(Run("named = {} perms = {[named] = 0} root = {a = named}"), "");
        lua_getglobal(L, "perms");
        lua_getglobal(L, "root");
        pluto_persist(L, ZEK::LuaWriter, out.Get());
        lua_settop(L, 0);
    }
    auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, m_block, false);
    YOK::IPersistent* object = nullptr;
    // The Thing is read back first so the read stream knows handle 0 before the image names it.
    ASSERT_EQ(in->Persist(object), nullptr);
    ASSERT_EQ(ZEK::LoadGameLuaState(*in), nullptr) << zektest::g_console.AllErrors();
    lua_getglobal(L, "loaded");
    lua_getfield(L, -1, "a");
    EXPECT_TRUE(lua_islightuserdata(L, -1));
    EXPECT_EQ(lua_touserdata(L, -1), nullptr);
    lua_settop(L, 0);
}

// Sizes reported by each reader call, in order, for the chunking test.
std::vector<size_t> g_asked;

// Wraps the engine reader and records how many bytes each call handed to pluto.
const char* CountingReader(lua_State* L, void* ud, size_t* size)
{
    const char* p = ZEK::LuaReader(L, ud, size);
    g_asked.push_back(*size);
    return p;
}

TEST_F(LuaSaveGameTest, ReaderTakesAtMost4096BytesAtOnce)
{
    // A hand-made pluto image followed by 10000 'z' bytes, large enough to need several reads.
    std::vector<unsigned char> image = {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x10, 0x27, 0, 0, 0, 0, 0, 0};
    image.resize(image.size() + 10000, 'z');
    auto block = YOK::CreateStaticMemBlock(image.data(), uint32_t(image.size()));
    auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    ZEK::LuaReaderState state;
    state.stream = in.Get();
    g_asked.clear();
    lua_settop(L, 0);
    // An empty permanents table, which pluto_unpersist_protected takes from the stack top; a
    // return of 0 means the image was read.
    lua_newtable(L);
    ASSERT_EQ(pluto_unpersist_protected(L, CountingReader, &state), 0);
    EXPECT_EQ(lua_objlen(L, -1), 10000u);
    // Only the last three requests are checked: the 10000-byte body arrives as 4096 + 4096 + 1808.
    const std::vector<size_t> pieces(g_asked.end() - 3, g_asked.end());
    EXPECT_EQ(pieces, (std::vector<size_t>{4096, 4096, 1808}));
    lua_settop(L, 0);
}

} // namespace luaSaveGameTests
