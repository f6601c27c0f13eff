#pragma once

// The sky: a textured cylinder with a top and a bottom cap drawn around the viewer, loaded in the background
// (prefetch) and switched to at once or by cross-fading over game time, plus script-placed sky sprites on the
// cylinder wall.

#include "crBox.h"
#include "crSync.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace QV
{

class ShaderEnv;

// The texture operations the sky needs; the texture manager's by default.
class ISkyTextures
{
  public:
    virtual ~ISkyTextures() = default;
    virtual int CreateCustomTexture(const char* name) = 0;
    virtual void LoadCustomTextureAsync(int id, const char* name) = 0;
    // 1 while pending.
    virtual int LoadCustomAsyncOpStatus(int id) = 0;
    virtual bool IsCustomTextureLoaded(int id) = 0;
    virtual bool IsCustomTextureLoading(int id) = 0;
    virtual int GetTextureID(const char* name) = 0;
    virtual IDirect3DBaseTexture9* GetTexture(int id) = 0;
    virtual YOK::Point GetTextureSize(int id) = 0;
};

class ISky
{
  public:
    ISky() = default;
    ISky(const ISky&) = delete;
    ISky& operator=(const ISky&) = delete;
    virtual ~ISky() = default;

    virtual bool SetName(const char* name, int fadeTime, int alpha, bool);
    virtual void Render(ShaderEnv* env) = 0;
    virtual void Prefetch(const char* name) = 0;
    virtual bool PrefetchDone() = 0;
    virtual std::string GetPrefetchedName() = 0;
    virtual void Reset() = 0;
    virtual void Process() = 0;

    const std::string& GetName() const { return m_name; }

    // The shared effect, declaration and buffers; false when one of them cannot be made.
    static bool Init();
    static void Done();
    // The texture source (null restores the texture manager) and the game clock in ms (null: the session's).
    static void SetTextures(ISkyTextures* textures);
    static void SetClock(int (*now)());

  protected:
    std::string m_name;
};

enum SkyItemBlendMode : int
{
    SkyBlendAlpha = 0,
    SkyBlendAdditive = 1,
    SkyBlendPremultiplied = 2,
};

class SkyCylinder : public ISky
{
  public:
    struct TSkyTextures
    {
        int periphery = -1;
        int top = -1;
    };

    SkyCylinder();

    bool SetName(const char* name, int fadeTime, int alpha, bool) override;
    void Render(ShaderEnv* env) override;
    void Prefetch(const char* name) override;
    bool PrefetchDone() override { return m_pending.load() == 0; }
    // A copy: the name may change on another thread.
    std::string GetPrefetchedName() override;
    void Reset() override;
    void Process() override;

    // The next sky's alpha at game time now (integer arithmetic), without ending the fade.
    int FadeAlpha(int now) const;
    // Ends a fade whose time is over (the skies swap) and returns the next sky's alpha; Render's first step.
    int UpdateFade(int now);
    const TSkyTextures& GetCurrent() const { return m_current; }
    const TSkyTextures& GetNext() const { return m_next; }
    std::string GetShownName();

  private:
    void Begin(ShaderEnv* env);
    void DrawCaps(const TSkyTextures& textures, int alpha);
    void DrawWall(const TSkyTextures& textures, int alpha);
    void DrawSprites(int now);
    bool SetLayerAlpha(int alpha);

    bool m_texturesReady = false;
    int m_fadeStart = 0;
    int m_fadeEnd = 0;
    int m_fadeAlpha = 0;
    int m_fadeTarget = 0;
    D3DXMATRIX m_view;
    D3DXMATRIX m_proj;
    D3DXMATRIX m_rotPlus90;
    D3DXMATRIX m_rotMinus90;
    D3DVIEWPORT9 m_savedViewport{};
    TSkyTextures m_current;
    TSkyTextures m_next;
    std::string m_requested;
    std::string m_prefetched;
    std::string m_shown;
    std::string m_loading;
    std::atomic<int> m_pending{0};
    std::atomic<int> m_loadsInFlight{0};
    std::atomic<int> m_ready{0};
};

ISky* CreateSkyCylinder();

// Segments of a sprite of the azimuth width (4096 a full turn): 40 per full turn, rounded up.
int SkySpriteSegments(int width);
int AddSkySprite(const char* texture, const YOK::Box& box1, const YOK::Box& box2, int time1, int time2,
                 unsigned int colour1, unsigned int colour2, SkyItemBlendMode mode);
void RemoveSkySprite(int id);
void ClearSkySprites();
// Sprite ids in list order (tests).
std::vector<int> GetSkySpriteIds();

} // namespace QV
