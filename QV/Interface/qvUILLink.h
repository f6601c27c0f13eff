#pragma once

// What the interface drawing layer asks of the layers above it (engine frame, clocks, scripts, minimap, game
// shell, texture manager). They register their link at start-up; until then the plain answers below hold.

#include <d3d9.h>

#include "crBox.h"
#include "crRefCounted.h"
#include "crStrID.h"
#include "crPoint.h"

#include <cstdint>
#include <string>

namespace QV
{

class Shader;

class UILLink
{
  public:
    virtual ~UILLink() = default;

    // The engine's frame number; Build runs once per value.
    virtual uint32_t GetNumFrames() { return 0; }
    // Game real time and the script clock "RealTime", milliseconds.
    virtual uint32_t GetGameRealTime();
    virtual uint32_t GetScriptRealTime();
    // The terminal tick count.
    virtual uint32_t GetTickCount();
    // Calls a script registry reference with no arguments; errors are the script host's.
    virtual void RunScriptCallback(int /*reference*/) {}
    // The world position of a game object; false when there is none.
    virtual bool GetObjectPosition(uint64_t /*object*/, YOK::Point& /*position*/) { return false; }

    // Minimap.
    // The renderer's minimap by default.
    virtual bool MinimapGetInvalidBox(YOK::Box& box, bool force);
    virtual void MinimapInvalidate(const YOK::Box& box);
    virtual void MinimapSetParams(const YOK::Box& dst, const YOK::Box& clip, int maskId, float angle);
    virtual void MinimapRenderTerrain();
    virtual void MinimapRenderObjects();

    // Game shell.
    virtual bool IsArchitectMode() { return false; }
    virtual bool IsDeveloper() { return false; }
    // The engine's safe mode ("StartInSafeMode"): movies are refused.
    virtual bool IsSafeMode() { return false; }
    virtual bool UseOptimizedRenderPath() { return false; }
    virtual bool UseLowResForGameplay() { return false; }

    // Texture manager (the renderer's, when it exists): -1 for an unknown name.
    virtual int FindTextureID(const char* name);
    virtual IDirect3DTexture9* GetTexturePtr(int id);
    virtual YOK::Point GetTextureSize(int id);
    // The file a texture name stands for (its extension may differ), lower-cased; "" when there is none.
    virtual std::string FindRealTextureName(const char* name);

    // The render engine's shader cache.
    virtual YOK::RCPtr<Shader> GetShader(YOK::StrID name);
};

// Null restores the plain link. The link must outlive its registration.
void SetUILLink(UILLink* link);
UILLink& GetUILLink();

} // namespace QV
