// Reads fuzz input as a file through the io library: lines in text and binary mode, numbers, byte counts and
// seeks, and loads it as a script file through loadfile.
#include "luaBase.h"
#include "luaConsole.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsWinFS.h"
#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace
{
// Serves "fuzz.txt" from memory; every other path is missing.
class FuzzFS : public YOK::CWinFS
{
  public:
    const char* Open(YOK::RCPtr<YOK::IBlock>& block, const char* path, unsigned) override
    {
        if (std::strcmp(path, "fuzz.txt") != 0)
            return YOK::ErrFileNotFound;
        block = YOK::CreateStaticMemBlock(m_data.data(), uint32_t(m_data.size()));
        return nullptr;
    }
    std::string m_data;
};

void FuzzConsole(ZEK::ConsoleLine, const char*) {}

const char* const kScript = R"(
for _, mode in ipairs({'rt', 'rb'}) do
  local f = io.open('fuzz.txt', mode)
  while f:read('*n') do end
  f:seek('set', 0)
  for l in f:lines() do end
  f:seek('set', 1)
  while f:read(7, '*l', 0, '*n') do end
  f:seek('end', -3)
  f:read('*a')
  f:close()
end
pcall(loadfile, 'fuzz.txt')
)";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFS* fs = nullptr;
    static lua_State* L = [] {
        ZEK::SetConsoleSink(FuzzConsole);
        fs = new FuzzFS();
        YOK::FS::Init(fs);
        return ZEK::LuaCreateEnvironment();
    }();
    fs->m_data.assign(reinterpret_cast<const char*>(data), size);
    lua_settop(L, 0);
    if (luaL_dostring(L, kScript) != 0)
        lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
