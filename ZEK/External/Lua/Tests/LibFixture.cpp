/*
 * Routes the standard libraries' host I/O into the shared g_host capture. Output and error text
 * are appended to strings, input lines are popped from a queue, and environment lookups and file
 * checks read a map and a list, with each checked path recorded. SetUp resets g_host and installs
 * the hooks before the base fixture builds the state and opens the libraries, so anything read
 * while opening comes from the test.
 */
#include "LibFixture.h"

#include <string.h>

#include <algorithm>

namespace vmtest
{

HostCapture g_host;

namespace
{

void WriteOut(const char* text)
{
    g_host.out += text;
}

void WriteErr(const char* text)
{
    g_host.err += text;
}

// Returns nullptr once the queue is empty, which marks end of input; a longer line is cut to size
// - 1 bytes.
char* ReadLine(char* buffer, int size)
{
    if (g_host.input.empty())
        return nullptr;
    std::string line = g_host.input.front();
    g_host.input.erase(g_host.input.begin());
    size_t n = std::min(line.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
    return buffer;
}

const char* GetEnv(const char* name)
{
    auto it = g_host.env.find(name);
    return it == g_host.env.end() ? nullptr : it->second.c_str();
}

int Readable(const char* path)
{
    g_host.probed.push_back(path);
    return std::find(g_host.files.begin(), g_host.files.end(), path) != g_host.files.end();
}

} // namespace

void LibTest::SetUp()
{
    g_host = HostCapture();
    static const luaL_HostIO io = {WriteOut, WriteErr, ReadLine, GetEnv, Readable, nullptr};
    luaL_sethostio(&io);
    VmTest::SetUp();
    luaL_openlibs(L);
    lua_settop(L, 0);
}

void LibTest::TearDown()
{
    VmTest::TearDown();
    luaL_sethostio(nullptr);
}

std::string LibTest::Run(const std::string& source)
{
    int base = lua_gettop(L);
    std::string result;
    if (luaL_loadbuffer(L, source.data(), source.size(), "=test") != 0)
        result = "error: " + ValueText(L, -1);
    else if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        result = "error: " + ValueText(L, -1);
    else
    {
        for (int i = base + 1; i <= lua_gettop(L); i++)
        {
            if (i > base + 1)
                result += "|";
            result += ValueText(L, i);
        }
    }
    lua_settop(L, base);
    return result;
}

} // namespace vmtest
