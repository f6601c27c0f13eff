#pragma once

// The engine's script state: creation with the engine allocator and libraries, running script text and files,
// integer constants for scripts, and the memory statistics of the VM.

#include "crStatsSender.h"
#include "crSync.h"

#include <cstddef>
#include <cstdint>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// The one state of the game (set by the engine boot) and the lock of the script and game state.
extern lua_State* g_pLua;
extern YOK::CCriticalSection s_LuaAndGameStateCS;

class CLuaStatsSender : public YOK::StatsSender
{
  public:
    CLuaStatsSender() : YOK::StatsSender(1200) {}
    void OnGetStatistics(float seconds, int, int lines, char* buffer, unsigned long size) override;
    // The statistics line; the characters written (size when it did not fit), 0 when lines is 0 or less.
    int FormatStatistics(float seconds, int lines, char* buffer, size_t size);

    int32_t m_nAllocations = 0; // growing allocator calls since the last report
    int32_t m_nCurrent = 0;     // bytes in use by the VM
    int32_t m_nPeak = 0;
};

// The statistics record shared by all states; null while no environment exists.
CLuaStatsSender* GetLuaStatsSender();

// hostModules false keeps the host file system and network out of reach: "lfs" and "socket.core" open as
// empty tables (for states that run untrusted scripts, such as the fuzzer's).
lua_State* LuaCreateEnvironment(bool hostModules = true);
void LuaDeleteEnvironment(lua_State*& L);
void* LuaAllocator(void* ud, void* ptr, size_t oldSize, size_t newSize);
int ZEKLuaPanic(lua_State* L);

// Runs a script file of the engine file system (looked up in lower case, named as passed); false, silently, when
// it cannot be read.
bool LuaDoFile(lua_State* L, const char* path, const char* envTable, bool popError);
bool LuaDoString(lua_State* L, const char* text, const char* envTable, bool popError);
void LuaRegConst(lua_State* L, const char* name, int value);

void InitProfiler();
void DeleteProfiler();

// Connects the VM libraries' console, environment and file probes to the engine.
void LuaInstallHostIO();

} // namespace ZEK

// The terrain lock and the particle-update lock; a device reset takes them with the script-and-game-state lock,
// terrain first, then scripts, then particles.
extern YOK::CCriticalSection g_csTerrain;
extern YOK::CCriticalSection g_csParticlesUpdate;
