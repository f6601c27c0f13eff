// Package library: require, module, the searchers and native loading.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LibFixture.h"

namespace vmtest
{
namespace
{

using PackageLibTest = LibTest;

// package.config lists, one per line, the directory separator, the path separator, the template
// mark, the executable-directory mark and the ignore mark. The default templates use '!' for the
// executable directory.
TEST_F(PackageLibTest, PackageTableDefaults)
{
    EXPECT_EQ(
        Run("return package.path, package.cpath, package.config"),
        ".\\?.lua;!\\lua\\?.lua;!\\lua\\?\\init.lua;!\\?.lua;!\\?\\init.lua|.\\?.dll;!\\?.dll;!\\loadall.dll|"
        "/\n;\n?\n!\n-");
    // Four searchers are installed, and package.loaded is the registry's _LOADED table, which
    // already holds the opened libraries.
    EXPECT_EQ(
        Run("return #package.loaders, type(package.preload), package.loaded == debug.getregistry()._LOADED, "
            "package.loaded.string == string, type(require), type(module), type(package.seeall)"),
        "4|table|true|true|function|function|function");
}

TEST_F(PackageLibTest, PathsFromEnvironmentExpandDoubleSemicolon)
{
    // The state is rebuilt because the package library reads LUA_PATH and LUA_CPATH only when it
    // is opened. The ";;" in the variable is replaced by the default path.
    lua_close(L);
    L = nullptr;
    g_host.env["LUA_PATH"] = "a/?.lua;;b/?.lua";
    g_host.env["LUA_CPATH"] = "c/?.so";
    L = lua_newstate(&CountingAllocator::Alloc, &alloc);
    luaL_openlibs(L);
    EXPECT_EQ(Run("return package.path, package.cpath"),
              "a/?.lua;.\\?.lua;!\\lua\\?.lua;!\\lua\\?\\init.lua;!\\?.lua;!\\?\\init.lua;b/?.lua|c/?.so");
}

TEST_F(PackageLibTest, RequireFromPreloadCachesResult)
{
    EXPECT_EQ(Run("local calls = 0\n"
                  "package.preload['socket.core'] = function(name) calls = calls + 1 return {n = name} end\n"
                  "local a = require('socket.core') local b = require('socket.core')\n"
                  "return a == b, a.n, calls, package.loaded['socket.core'] == a"),
              "true|socket.core|1|true");
    EXPECT_EQ(Run("package.preload.nothing = function() end\n"
                  "return require('nothing'), package.loaded.nothing"),
              "true|true");
    EXPECT_EQ(Run("package.preload.setsitself = function(n) package.loaded[n] = 'own' end\n"
                  "return require('setsitself')"),
              "own");
}

TEST_F(PackageLibTest, MissingModuleListsEveryPlaceTried)
{
    std::string msg = Run("require('missing')");
    // The message lists each searcher's attempts in order: the preload field, every path template
    // with '?' filled in, every cpath template, then the all-in-one library.
    EXPECT_EQ(msg, "error: test:1: module 'missing' not found:\n"
                   "\tno field package.preload['missing']\n"
                   "\tno file '.\\missing.lua'\n"
                   "\tno file '!\\lua\\missing.lua'\n"
                   "\tno file '!\\lua\\missing\\init.lua'\n"
                   "\tno file '!\\missing.lua'\n"
                   "\tno file '!\\missing\\init.lua'\n"
                   "\tno file '.\\missing.dll'\n"
                   "\tno file '!\\missing.dll'\n"
                   "\tno file '!\\loadall.dll'");
}

// Dots in the module name become directory separators. Only the two non-empty templates are
// probed, so the extra semicolons add nothing when the path is set from a script.
TEST_F(PackageLibTest, DottedNamesBecomeDirectories)
{
    Run("package.path = 'x/?.lua;;;y/?/init.lua' package.cpath = '' pcall(require, 'a.b')");
    std::vector<std::string> expected = {"x/a/b.lua", "y/a/b/init.lua"};
    EXPECT_EQ(g_host.probed, expected);
}

// Writes a few module files into a fresh temporary folder and names them as files that exist.
class PackageFilesTest : public LibTest
{
  protected:
    // The unique folder from mkdtemp keeps runs apart. Each written file is also listed in
    // g_host.files, because the Readable hook answers from that list, not from the disk.
    void SetUp() override
    {
        LibTest::SetUp();
        char tmpl[] = "/tmp/vodir-lua-pkg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(mkdir((dir + "/pkg").c_str(), 0700), 0);
        Write("pkg/mod.lua", "local name = ...\nreturn {name = name, answer = 42}\n");
        Write("broken.lua", "return +\n");
    }
    // Files are removed first because rmdir only removes empty directories; the base teardown
    // closes the state last.
    void TearDown() override
    {
        for (const std::string& f : written)
            remove(f.c_str());
        rmdir((dir + "/pkg").c_str());
        rmdir(dir.c_str());
        LibTest::TearDown();
    }
    // An ASSERT failure here returns from Write only, so SetUp goes on after a file that could not
    // be written.
    void Write(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
        written.push_back(path);
        g_host.files.push_back(path);
    }
    std::string dir;
    std::vector<std::string> written;
};

// The module receives its name as "...", and a second require returns the cached table. A load
// error names the module, the file and the parser's message.
TEST_F(PackageFilesTest, RequireLoadsLuaFilesFromPath)
{
    EXPECT_EQ(Run("package.path = '" + dir +
                  "/?.lua'\n"
                  "local m = require('pkg.mod') return m.name, m.answer, require('pkg.mod') == m"),
              "pkg.mod|42|true");
    EXPECT_EQ(Run("package.path = '" + dir + "/?.lua' require('broken')"),
              "error: error loading module 'broken' from file '" + dir + "/broken.lua':\n\t" + dir +
                  "/broken.lua:1: unexpected symbol near '+'");
}

TEST_F(PackageFilesTest, NativeSearcherFailsOnUnloadableFile)
{
    // The Lua file is readable, so the native searcher tries to load it as a library and fails.
    // Only the head is compared because the tail comes from the system loader.
    std::string msg = Run("package.path = '' package.cpath = '" + dir + "/pkg/?.lua' require('mod')");
    std::string head = "error: error loading module 'mod' from file '" + dir + "/pkg/mod.lua':\n\t";
    EXPECT_EQ(msg.substr(0, head.size()), head);
    // The all-in-one searcher tries the part before the first dot.
    g_host.probed.clear();
    // The native searcher probes the full name as "top/sub" first, then the all-in-one searcher
    // probes the root name "top".
    Run("package.path = '' package.cpath = 'z/?.so' pcall(require, 'top.sub')");
    std::vector<std::string> expected = {"z/top/sub.so", "z/top.so"};
    EXPECT_EQ(g_host.probed, expected);
}

// A loader that raises leaves a marker in package.loaded, so a second require reports a loop or
// previous error instead of rerunning it. A loader that requires its own module hits the same
// marker.
TEST_F(PackageLibTest, FailedLoaderLeavesSentinel)
{
    EXPECT_EQ(Run("package.preload.bad = function() error('no') end\n"
                  "local ok, m1 = pcall(require, 'bad') local ok2, m2 = pcall(require, 'bad')\n"
                  "return m1, m2"),
              "test:1: no|loop or previous error loading module 'bad'");
    EXPECT_EQ(
        Run("package.preload.loop = function() return require('loop') end return pcall(require, 'loop')"),
        "false|test:1: loop or previous error loading module 'loop'");
}

TEST_F(PackageLibTest, RequireChecksItsTables)
{
    EXPECT_EQ(Run("package.loaders = nil require('x')"), "error: test:1: 'package.loaders' must be a table");
    // With an empty searcher list, or with preload not a table, the message is only its heading.
    EXPECT_EQ(Run("package.loaders = {} package.preload = 1 require('x')"),
              "error: test:1: module 'x' not found:");
    // Only strings add to the message.
    EXPECT_EQ(Run("package.loaders = {function() return 5 end} require('x')"),
              "error: test:1: module 'x' not found:");
    EXPECT_EQ(Run("require({})"), "error: test:1: bad argument #1 to 'require' (string expected, got table)");
}

// module('a.b') creates the nested tables a and a.b and registers a.b in package.loaded. It sets
// _NAME, _M and _PACKAGE (the name up to and including its last dot) and makes the table the
// calling function's environment, so hello lands in a.b rather than in the globals.
TEST_F(PackageLibTest, ModuleCreatesTablesAndSetsEnvironment)
{
    EXPECT_EQ(Run("local f = loadstring(\"module('a.b') function hello() return _NAME end\")\n"
                  "f()\n"
                  "return type(a), a.b == package.loaded['a.b'], a.b._NAME, a.b._PACKAGE, a.b._M == a.b, "
                  "a.b.hello(), hello"),
              "table|true|a.b|a.|true|a.b|nil");
    // A name without a dot gets an empty _PACKAGE, and package.seeall lets the module still reach
    // globals such as print.
    EXPECT_EQ(Run("local f = loadstring(\"module('plain', package.seeall) return _PACKAGE, type(print)\")\n"
                  "return f()"),
              "|function");
    // An existing non-table global under the first part of the name is a conflict. Called straight
    // from the host, module has no Lua function whose environment it could set.
    EXPECT_EQ(Run("conflict = 1 return pcall(loadstring(\"module('conflict.x')\"))"),
              "false|[string \"module('conflict.x')\"]:1: name conflict for module 'conflict.x'");
    EXPECT_EQ(Run("return pcall(module, 'fromhost')"), "false|'module' not called from a Lua function");
}

// seeall points __index at _G, reusing a metatable the table already has, and rejects anything but
// a table.
TEST_F(PackageLibTest, SeeAll)
{
    EXPECT_EQ(Run("local m = {} package.seeall(m) return m.print == print"), "true");
    EXPECT_EQ(Run("local mt = {} local m = setmetatable({}, mt) package.seeall(m) return mt.__index == _G"),
              "true");
    EXPECT_EQ(Run("package.seeall(1)"),
              "error: test:1: bad argument #1 to 'seeall' (table expected, got number)");
}

// loadlib reports failure as nil, a message and where it failed: "open" when the library cannot be
// loaded, "init" when the symbol is missing. An opened handle stays in the registry under
// "LOADLIB: " plus the path.
TEST_F(PackageLibTest, LoadlibReportsOpenAndInit)
{
    EXPECT_EQ(Run("local f, msg, where = package.loadlib('./no/such/lib.so', 'x')\n"
                  "return f, type(msg), msg:find('no/such/lib.so', 1, true) ~= nil, where"),
              "nil|string|true|open");
    // The C library opens; a missing symbol reports "init" and the handle stays registered.
    EXPECT_EQ(Run("local f, msg, where = package.loadlib('libc.so.6', 'no_such_symbol_here')\n"
                  "return f, where, type(debug.getregistry()['LOADLIB: libc.so.6'])"),
              "nil|init|userdata");
}

// The number is replaced by a real handle, and the table entry is ignored, so the missing file is
// reported as failing to open.
TEST_F(PackageLibTest, LoadlibIgnoresForeignRegistryEntries)
{
    // A registry entry under a library's key that is not one of our handles must not be read as one.
    EXPECT_EQ(Run("local reg = debug.getregistry()\n"
                  "reg['LOADLIB: libc.so.6'] = 5 reg['LOADLIB: ./none.so'] = {}\n"
                  "local f1, m1, w1 = package.loadlib('libc.so.6', 'no_such_symbol_here')\n"
                  "local f2, m2, w2 = package.loadlib('./none.so', 'x')\n"
                  "return w1, type(reg['LOADLIB: libc.so.6']), w2"),
              "init|userdata|open");
}

} // namespace
} // namespace vmtest
