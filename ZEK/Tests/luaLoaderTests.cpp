/*
 * Tests how scripts are loaded from the engine's file system. This covers LuaDoFile, LuaDoString
 * and LuaLoadFile, the Lua loadfile, dofile and require built on them, and the VM's own
 * luaL_loadfile. Paths are matched regardless of case, and read failures from the underlying block
 * carry its error text into the message. BrokenReadFS swaps in a file system whose one file fails
 * every read.
 */
#include "zekFileFixture.h"

#include "luaLib.h"

extern "C"
{
#include "lauxlib.h"
#include "lualib.h"
}

namespace luaLoaderTests
{

using zektest::ScriptFileTest;

// A host file system whose "broken.lua" opens but fails every read.
class BrokenBlock : public YOK::IBlock, public virtual YOK::CFSRefCounted
{
  public:
    // Every read fails with ErrNotReady, while a size of 10 makes the file look non-empty so the
    // loader actually attempts a read.
    const char* Read(uint32_t, void*, uint32_t) const override { return YOK::ErrNotReady; }
    const char* Write(uint32_t, const void*, uint32_t) override { return YOK::ErrWriteProtect; }
    uint32_t GetSize() const override { return 10; }
    const char* SetSize(uint32_t) override { return YOK::ErrWriteProtect; }
    const char* Flush() override { return nullptr; }
};

class BrokenReadFS : public YOK::CWinFS
{
  public:
    const char* Open(YOK::RCPtr<YOK::IBlock>& block, const char* path, unsigned flags) override
    {
        // The loader hands over the path in lower case: "Broken.lua" below still reaches this
        // branch. Every other path goes to the normal host file system.
        if (std::string(path) != "broken.lua")
            return YOK::CWinFS::Open(block, path, flags);
        block = new BrokenBlock();
        return nullptr;
    }
};

TEST_F(ScriptFileTest, DoFileFindsMixedCaseNamesAndNamesErrorsAsPassed)
{
    Put("scripts/autorun.lua", "ran = 'yes' return 5, 6");
    // The file is stored in lower case but found under a mixed-case name, and both returned values
    // stay on the stack.
    ASSERT_TRUE(ZEK::LuaDoFile(L, "Scripts/AutoRun.lua", nullptr, true));
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 1), 5);
    lua_settop(L, 0);
    EXPECT_EQ(Run("return ran"), "yes");

    // With the last argument false, a missing file leaves nothing on the stack and logs nothing.
    // The syntax error below instead leaves one message naming the path as passed and logs one
    // error.
    EXPECT_FALSE(ZEK::LuaDoFile(L, "Scripts/None.lua", nullptr, false));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(zektest::g_console.errors.empty());

    Put("scripts/bad.lua", "x = = 1");
    EXPECT_FALSE(ZEK::LuaDoFile(L, "Scripts/Bad.lua", nullptr, false));
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_NE(std::string(lua_tostring(L, 1)).find("Scripts/Bad.lua"), std::string::npos);
    lua_settop(L, 0);
    ASSERT_EQ(zektest::g_console.errors.size(), 1u);

    Run("env = {}");
    // With "env" named, the chunk's global assignment lands in that table.
    EXPECT_TRUE(ZEK::LuaDoFile(L, "scripts/autorun.lua", "env", true));
    lua_settop(L, 0);
    EXPECT_EQ(Run("return env.ran"), "yes");
}

TEST_F(ScriptFileTest, ErrorsInLoadedFilesReachTheLogWithFileAndLine)
{
    Put("lib/bad.lua", "\nlocal t = nil\nreturn t.field\n");
    EXPECT_FALSE(ZEK::LuaDoString(L, "dofile('Lib/Bad.lua')", nullptr, true));
    EXPECT_NE(zektest::g_console.AllErrors().find("lib/bad.lua:3:"), std::string::npos)
        << zektest::g_console.AllErrors();

    Put("lib/f.lua", "function Fail()\n  error('deep')\nend\n");
    EXPECT_EQ(Run("dofile('lib/f.lua') return pcall(Fail)"), "false|lib/f.lua:2: deep");
}

TEST_F(ScriptFileTest, LoadFileAndDoFileResults)
{
    Put("m/ok.lua", "\xEF\xBB\xBFreturn ...");
    Put("m/two.lua", "return 1, 2");
    EXPECT_EQ(Run("return loadfile('M/OK.lua')(7)"), "7");
    EXPECT_EQ(Run("return dofile('m/two.lua')"), "1|2");
    EXPECT_EQ(Run("return pc_dofile('m/two.lua')"), "1|2");
    EXPECT_EQ(Run("return loadfile('M/None.lua')"), "nil|cannot read m/none.lua: File Not Found");
    EXPECT_EQ(Run("return pcall(dofile, 'M/None.lua')"), "false|cannot read m/none.lua: File Not Found");
}

TEST_F(ScriptFileTest, ReadErrorsNameTheRecordedReason)
{
    // Replaces the engine file system for this test so that Broken.lua opens to the failing block.
    YOK::FS::Init(new BrokenReadFS());
    lua_settop(L, 0);
    EXPECT_EQ(ZEK::LuaLoadFile(L, "Broken.lua"), LUA_ERRFILE);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), (std::string("cannot read broken.lua: ") + YOK::ErrNotReady).c_str());
    lua_settop(L, 0);
}

TEST_F(ScriptFileTest, RequireSearchesTheEngineFileSystem)
{
    Put("mods/a/b.lua", "return {name = ...}");
    // The module name reaches the chunk as its argument, and its dots become folder separators.
    EXPECT_EQ(Run("package.path = 'x/?.lua;;mods/?.lua' return require('a.b').name"), "a.b");
    const std::string missing = Run("package.path = 'x/?.lua;mods/?.lua' return pcall(require, 'c.d')");
    EXPECT_NE(missing.find("\n\tno file 'x/c/d.lua'\n\tno file 'mods/c/d.lua'"), std::string::npos) << missing;

    Put("mods/broken.lua", "return = 1");
    const std::string broken = Run("package.path = 'mods/?.lua' return pcall(require, 'broken')");
    EXPECT_NE(broken.find("error loading module 'broken' from file 'mods/broken.lua':\n\t"), std::string::npos)
        << broken;
    EXPECT_EQ(Run("package.path = {} return pcall(require, 'zz')"), "false|'package.path' must be a string");
}

// Acts as the lua_dump writer: appends each block to the std::string passed as ud and returns 0 so
// dumping continues.
int AppendChunk(lua_State*, const void* p, size_t size, void* ud)
{
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
    return 0;
}

// The VM's own loader and file probe open through the emulation's streams, so Windows paths of the game
// reach the files.
TEST_F(ScriptFileTest, VmFilesOpenThroughTheEmulationsStreams)
{
    Put("vm/chunk.lua", "#!first line\nreturn ..., debug.getinfo(1, 'l').currentline\n");
    ASSERT_EQ(luaL_loadfile(L, "C:\\Vodir\\Temp\\vm\\chunk.lua"), 0) << lua_tostring(L, -1);
    lua_pushinteger(L, 7);
    lua_call(L, 1, 2);
    EXPECT_EQ(lua_tointeger(L, -2), 7);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_settop(L, 0);

    ASSERT_EQ(luaL_loadstring(L, "return 'binary'"), 0);
    std::string chunk;
    ASSERT_EQ(lua_dump(L, AppendChunk, &chunk), 0);
    lua_settop(L, 0);
    Put("vm/chunk.luc", chunk);
    // The dumped binary chunk loads the same way, here from a relative path with a backslash.
    ASSERT_EQ(luaL_loadfile(L, "vm\\chunk.luc"), 0) << lua_tostring(L, -1);
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "binary");
    lua_settop(L, 0);

    EXPECT_EQ(luaL_loadfile(L, "C:\\Vodir\\Temp\\vm\\none.lua"), LUA_ERRFILE);
    // The open error repeats the path exactly as it was given.
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("cannot open C:\\Vodir\\Temp\\vm\\none.lua: ", 0), 0u)
        << lua_tostring(L, -1);
    lua_settop(L, 0);

    EXPECT_EQ(luaL_gethostio()->readable("C:\\Vodir\\Temp\\vm\\chunk.lua"), 1);
    EXPECT_EQ(luaL_gethostio()->readable("vm\\none.lua"), 0);
}

} // namespace luaLoaderTests
