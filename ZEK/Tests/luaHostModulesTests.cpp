// LuaFileSystem and LuaSocket, when the build found their sources; skipped otherwise (the openers are empty).
#include "zekScriptFixture.h"

#include <filesystem>

namespace luaHostModulesTests
{
// A folder below the system's temporary folder, removed with the object.
struct ScratchFolder
{
    // mkdtemp replaces the trailing XXXXXX in the buffer with a unique name and creates the
    // folder. If it fails, path stays empty, and the test turns that into an assertion failure
    // instead of writing anywhere else.
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zeklfs-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchFolder()
    {
        // The error_code overload keeps remove_all from throwing out of a destructor; a failed
        // removal is simply ignored.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
} // namespace luaHostModulesTests

using zektest::ScriptTest;

TEST_F(ScriptTest, FileSystemLibraryMakesFolders)
{
    // Anything but "function" skips the test, including the error text Run returns when lfs itself
    // is missing.
    if (Run("return type(lfs.mkdir)") != "function")
        GTEST_SKIP() << "built without LuaFileSystem";
    luaHostModulesTests::ScratchFolder scratch;
    ASSERT_FALSE(scratch.path.empty());
    // The folder's path becomes the Lua global scratch, which every chunk below builds on.
    lua_pushstring(L, scratch.path.c_str());
    lua_setglobal(L, "scratch");
    EXPECT_EQ(Run("return lfs.mkdir(scratch .. '/d')"), "true");
    EXPECT_EQ(Run("return lfs.attributes(scratch .. '/d', 'mode')"), "directory");
    EXPECT_EQ(Run("return lfs.attributes(scratch .. '/d').mode"), "directory");
    // Creating the same folder a second time fails with nil and the system's message rather than
    // raising.
    EXPECT_EQ(Run("local ok, message = lfs.mkdir(scratch .. '/d') return ok, message"), "nil|File exists");
    EXPECT_EQ(Run("local n = 0 for name in lfs.dir(scratch) do n = n + 1 end return n"), "3"); // ., .., d
}

// Binding to port 0 lets the system pick a free loopback port, which getsockname reads back. The
// first accept runs before any client connects, so with its one-second timeout it yields nil and
// 'timeout'; the expected text checks these next to the echoed line.
TEST_F(ScriptTest, SocketLibraryEchoesOnLoopback)
{
    if (Run("return type(require('socket.core').tcp)") != "function")
        GTEST_SKIP() << "built without LuaSocket";
    // The engine's assert returns nothing: results are checked by hand.
    EXPECT_EQ(Run("local socket = require('socket.core')\n"
                  "local function check(v, e) if not v then error(e, 2) end return v end\n"
                  "local server = check(socket.tcp())\n"
                  "check(server:bind('127.0.0.1', 0)) check(server:listen(1))\n"
                  "local ip, port = server:getsockname()\n"
                  "server:settimeout(1)\n"
                  "local none, why = server:accept()\n"
                  "local client = check(socket.tcp()) client:settimeout(1)\n"
                  "check(client:connect('127.0.0.1', port))\n"
                  "local peer = check(server:accept()) peer:settimeout(1)\n"
                  "check(client:send('ping\\n'))\n"
                  "check(peer:send(check(peer:receive('*l')) .. '\\n'))\n"
                  "local back = client:receive('*l')\n"
                  "client:close() peer:close() server:close()\n"
                  "return back, none, why, socket.gettime() > 1700000000"),
              "ping|nil|timeout|true");
}
