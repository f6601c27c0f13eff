#pragma once

// Movies that interface scripts open as "ZEK.Bink" objects and draw among the interface items: decoded on the
// render thread into system-memory plane textures and copied to drawable ones that the interface shader samples.

#include "qvBinkPlayer.h"
#include "reDeviceLostRestorer.h"

#include "crPoint.h"

#include <set>
#include <vector>

struct lua_State;

namespace QV
{

class Shader;
class BinkWrapper;
int BinkGc(lua_State* L);

class BinkWrapper : public DeviceLostRestorer
{
  public:
    BinkWrapper();
    virtual ~BinkWrapper();

    void ClearDevResources() override;
    bool RestoreDevResources(unsigned pass) override;

    bool Open(const char* path);
    // Takes an open handle as Open does after opening (movies opened by other means, tests).
    bool OpenHandle(BinkMovieHandle* handle);
    void SetSoundTracks(const std::vector<unsigned>& tracks) { m_soundTracks = tracks; }
    bool Init();
    bool Done();
    bool SetTextures(Shader* shader);
    YOK::Point GetTextureSize() const;
    void Close() { m_closed = true; }
    void DoClose();

    // Script-facing state.
    BinkMovieHandle* GetHandle() const { return m_handle; }
    const BinkMovieSummary& GetSummary() const { return m_summary; }
    void SetLooping(bool looping) { m_looping = looping; }
    void SetLoopPoints(int start, int end)
    {
        m_loopStart = start;
        m_loopEnd = end;
    }
    int GetLoopStart() const { return m_loopStart; }
    int GetLoopEnd() const { return m_loopEnd; }
    void SetVolumePercent(int percent);
    int GetVolumePercent() const { return int(int64_t(m_volume) * 100 / 32768); }
    int32_t GetVolume() const { return m_volume; }
    bool TexturesReady() const { return m_texturesReady; }
    bool IsClosed() const { return m_closed; }
    BINKTEXTURESET& Textures() { return m_textures; }

    // Decodes the next due frame into the drawable textures (the render thread, through SetTextures).
    void DoFrame();

    static std::set<BinkWrapper*> s_Binks;
    static void ShutdownBinks();
    // Frees wrappers whose script object was collected, once no queued interface item uses them.
    static void FreeCollected();
    static size_t CountCollected();

    // The script side: "ZEK.Bink" userdata.
    static void CreateBink(lua_State* L, BinkWrapper* wrapper);
    static void lua_RegisterBink(lua_State* L);

  private:
    bool AllocBinkTextures();
    void ReleaseTextures();
    void Lock();
    void Unlock();
    void Advance();

    BinkMovieHandle* m_handle = nullptr;
    BinkMovieSummary m_summary{};
    BINKTEXTURESET m_textures{};
    bool m_texturesReady = false;
    bool m_locked = false;
    bool m_looping = false;
    bool m_closed = false;
    bool m_needsReseek = false;
    int m_loopStart = 0, m_loopEnd = 0;
    int32_t m_volume = 32768;
    std::vector<unsigned> m_soundTracks;

    friend int BinkGc(lua_State* L);
    static std::vector<BinkWrapper*> s_collected;
};

} // namespace QV
