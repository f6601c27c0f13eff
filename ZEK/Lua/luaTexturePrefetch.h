#pragma once

// Texture prefetching for scripts, through the texture manager's run-time interface: the renderer installs its
// manager at start-up; without one every texture reads as not prefetched.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class ITextureManagerRT
{
  public:
    virtual ~ITextureManagerRT() = default;
    // The id of the named texture, registering it on first use; mode 2 starts its read at once.
    virtual int GetTextureID(const char* name, int mode) = 0;
    // The same, but -1 instead of registering a name that matches no file.
    virtual int SafeGetTextureID(const char* name, int mode) = 0;
    // Whether the texture's device texture exists (its load has finished).
    virtual bool IsTextureLoaded(int id) = 0;
};

// Installs the manager (null removes it); returns the previous one.
ITextureManagerRT* SetTextureManagerRT(ITextureManagerRT* manager);
ITextureManagerRT* GetTextureManagerRT();

int l_PrefetchTexture(lua_State* L);
int l_IsTexturePrefetched(lua_State* L);

} // namespace ZEK
