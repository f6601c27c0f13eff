#pragma once

// The ear of the game: places the sound system's listener in front of the camera, hears the state and moment
// sounds of the objects within a radius that follows the camera height, and plays the ambient sounds the
// scripts attach to it.

#include "crPoint.h"
#include "crStrID.h"

#include <d3dx9math.h>

#include <map>
#include <set>
#include <string>
#include <vector>

struct lua_State;

namespace ZEK
{

class GameObject;

// One candidate sound of an object; sets hold one entry per object.
struct ObjToPlay
{
    GameObject* obj = nullptr;
    int offset = 0;
    int moment = -1;

    bool operator<(const ObjToPlay& o) const { return obj < o.obj; }
    struct CmpByOffset
    {
        bool operator()(const ObjToPlay& a, const ObjToPlay& b) const { return a.offset < b.offset; }
    };
};

// Adds the object's state sound and moment sound candidates.
void AddObjectAndAttaches(GameObject* o, std::set<ObjToPlay>& sounds, std::set<ObjToPlay>& moments);

class Listener
{
  public:
    struct ChannelState
    {
        GameObject* object = nullptr;
        YOK::StrID sound;
        YOK::StrID type;
        int start = 0, loopStart = -1, loopEnd = -1;
        int moment = -1;
        bool pausable = false, active = false, looping = false;
    };

    struct AttachedSound
    {
        YOK::StrID name;
        std::string sample;
        float centre = 0, range = 0;
        int repeatDelay = 0;
        int fadeTime = 5000;
        int channel = -1;
        int nextTime = 0;
        bool stopping = false;
        int volume = 100;
    };

    Listener();

    void Reload();
    void SetMinUpdatePeriod(int ms) { m_minUpdatePeriod = ms; }
    void Update();
    void Reset();
    void PauseSounds(bool pause, bool force);
    // The shell's pause and resume from its activation handlers, run on the Lua thread so that they never
    // overlap an update.
    static void PostPauseSounds(bool pause, bool force);
    void GameObjectDied(GameObject* o);
    void MuteGameObject(GameObject* o);

    void AttachSound(const YOK::StrID& name, float centre, float range, int repeatDelay);
    void PlayAttachedSound(const YOK::StrID& name);
    void PlaySoundSample(const YOK::StrID& name, const char* sample);
    bool IsSoundAttached(const YOK::StrID& name) const;
    void SetAttachedSoundVolume(YOK::StrID name, int volume);
    void StopAttachedSound(const YOK::StrID& name, int fadeTime);
    bool IsAttachedSoundPlaying(const YOK::StrID& name) const;
    bool PlaySampleType(const char* sample, const YOK::StrID& type, int& channel);
    void ShowListener();

    float GetRadius() const { return m_radius; }
    const D3DXVECTOR3& GetPosition() const { return m_position; }
    const std::vector<ChannelState>& GetChannels() const { return m_channels; }
    const std::vector<AttachedSound>& GetAttachedSounds() const { return m_attached; }
    bool HasLastMoment(const GameObject* o) const { return m_lastMoments.count(o) != 0; }

  private:
    AttachedSound* FindAttached(const YOK::StrID& name);
    const AttachedSound* FindAttached(const YOK::StrID& name) const;
    ChannelState& Channel(int c);
    bool OwnedByAttached(int c) const;
    bool IsMuted(int c) const;
    void UpdateAttached(int now, float radius);
    void StartAttached(AttachedSound& s, int volume);
    void UpdateChannels(std::set<ObjToPlay>& sounds);
    void StartSounds(const std::set<ObjToPlay>& sounds, const YOK::Point& listener, std::set<YOK::StrID>& used);
    void StartMoments(const std::set<ObjToPlay>& moments, std::set<YOK::StrID>& used);
    void Restart(AttachedSound& s);

    int m_lastUpdate = 0;
    bool m_paused = false;
    D3DXVECTOR3 m_position{0, 0, 0};
    D3DXVECTOR3 m_lookAt{0, 0, 0};
    float m_radius = 50;
    float m_cameraDistance = 0;
    float m_slope = 1.0f, m_intercept = 50;
    std::vector<ChannelState> m_channels;
    std::vector<AttachedSound> m_attached;
    std::vector<int> m_mute;
    std::map<const GameObject*, int> m_lastMoments;
    int m_minUpdatePeriod = 10;
};

// Routes the game objects' death and mute calls to the game's listener.
void InstallListenerLinks();
// Registers the sound script functions as globals.
void LuaRegisterListenerFunctions(lua_State* L);

int l_AttachSound(lua_State* L);
int l_PlayAttachedSound(lua_State* L);
int l_StopAttachedSound(lua_State* L);
int l_SetAttachedSoundVolume(lua_State* L);
int l_IsSoundAttached(lua_State* L);
int l_IsAttachedSoundPlaying(lua_State* L);
int l_PlaySample(lua_State* L);
int l_ReloadSounds(lua_State* L);
int l_ShowListener(lua_State* L);

} // namespace ZEK
