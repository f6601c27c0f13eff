/*
 * Places the sound system's listener in front of the camera on each update and keeps the channels
 * in step with the game. Update sets the listener position, reverb and hearing radius, updates the
 * script-attached sounds, and handles pause changes. It then collects the state and moment sound
 * candidates of audible map objects within the radius. UpdateChannels drops candidates that are
 * already playing, then StartSounds and StartMoments start the rest, sharing a set of refused
 * types. m_channels records which object, sound and type each channel plays. A mutex-guarded queue
 * holds tasks for the Lua thread until the shell registers its own hooks.
 */
#include "zekListener.h"

#include "Sound/sndSoundSystem.h"
#include "crMath.h"
#include "luaVars.h"
#include "zekGame.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekSceneParams.h"
#include "zekTerrain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>

namespace ZEK
{

// Every use in this file checks it for null, so the listener does nothing game-related until it is
// set.
IGame* g_pGame = nullptr;

namespace
{

// Until the post hook is registered, tasks wait in this queue. The hooks are atomics so one thread
// can set them while another reads them without the lock.
std::mutex g_tasksLock;
std::deque<std::function<void()>> g_tasks;
std::atomic<void (*)(std::function<void()>&&)> g_taskPost{nullptr};
std::atomic<void (*)()> g_taskRun{nullptr};
std::atomic<void (*)(bool)> g_taskRunning{nullptr};

// The function-local static builds the id on first use.
const YOK::StrID& MusicType()
{
    static const YOK::StrID id("Music");
    return id;
}

// A null string and an empty string both count as empty.
bool IsEmpty(const YOK::StrID& id)
{
    return !id.c_str() || !*id.c_str();
}

// The object's sound start moved into the current animation cycle for looping animations.
int AnchorStart(const GameObject* o, int start)
{
    // Sound-once objects keep their original start, so their sound is not restarted each cycle.
    if (o->GetGameFlags() & gofSoundOnce)
        return start;
    if (!o->IsAnimLooping(0))
        return start;
    const int d = o->GetAnimDuration(true);
    if (d == 0)
        return start;
    // Whole cycles elapsed are added to the start. For example, start 1000, time 3500 and duration
    // 1000 give (2500 / 1000) * 1000 = 2000, so the start becomes 3000. When the time is before
    // the start, the division truncates to 0 and the start is unchanged.
    return int(start + (int64_t(o->GetTime()) - start) / d * d);
}

struct SoundState
{
    YOK::StrID sound, type, momentSound, momentType;
    int start = 0, momentStart = 0, momentIndex = -1;
};

SoundState ReadSoundState(const GameObject* o)
{
    SoundState s;
    o->GetSoundState(s.sound, s.type, s.start, s.momentSound, s.momentType, s.momentStart, s.momentIndex);
    s.start = AnchorStart(o, s.start);
    return s;
}

// Game time since start as real time into the sound.
int Offset(const GameObject* o, int start, const YOK::StrID& sound)
{
    // Without a session the factor 1000 makes game time equal real time. A zero factor returns 0
    // rather than dividing by zero.
    const int factor = g_pGameSession ? g_pGameSession->GetTimeFactor() : 1000;
    if (factor == 0)
        return 0;
    // For example, time 5000, start 3000, sound offset 0 and factor 2000 give 2000 * 1000 / 2000 =
    // 1000 ms into the sound.
    const int64_t e = int64_t(o->GetTime()) - start - YOK::Sound::GetSoundOffset(sound);
    return int(e * 1000 / factor);
}

D3DXVECTOR3 Metres(const YOK::Point& p)
{
    // Point units are divided by 100, so x = 250 becomes 2.5.
    return D3DXVECTOR3(float(p.x * 0.01), float(p.y * 0.01), float(p.z * 0.01));
}

void Postpone(GameObject* o)
{
    // A refused sound is retried later. Objects with a particle system wait 1000 game time units,
    // and looping animations wait one cycle. Otherwise the start is unchanged and the sound is
    // retried on the next update.
    if (!IsEmpty(o->GetParSystem()))
        o->SetSoundStartTime(o->GetTime() + 1000);
    else if (o->IsAnimLooping(0))
        if (const int d = o->GetAnimDuration(true); d != 0)
            o->SetSoundStartTime(o->GetTime() + d);
}

// Float to int with out-of-range values (and NaN) held inside the int range.
int ToInt(float v)
{
    // NaN is the only value that compares unequal to itself.
    if (!(v == v))
        return 0;
    // Both bounds lie inside the int range, so the conversion from double is defined.
    return int(std::clamp(double(v), -2147483520.0, 2147483520.0));
}

int Now()
{
    // Returns 0 without a session.
    return g_pGameSession ? g_pGameSession->GetOSTime() : 0;
}

} // namespace

void SetLuaThreadTaskHooks(const LuaThreadTaskHooks& hooks)
{
    // Tasks already queued in g_tasks stay there until the next RunLuaThreadTasks, which runs them
    // before the hook.
    g_taskPost = hooks.post;
    g_taskRun = hooks.run;
    g_taskRunning = hooks.running;
}

void SetLuaThreadRunning(bool running)
{
    if (auto hook = g_taskRunning.load())
        hook(running);
}

void PostLuaThreadTask(std::function<void()> task)
{
    if (auto post = g_taskPost.load())
    {
        // Once the shell has a queue, every task goes there instead of the local deque.
        post(std::move(task));
        return;
    }
    std::lock_guard<std::mutex> guard(g_tasksLock);
    g_tasks.push_back(std::move(task));
}

void RunLuaThreadTasks()
{
    std::deque<std::function<void()>> run;
    {
        std::lock_guard<std::mutex> guard(g_tasksLock);
        // The queue is swapped out under the lock and run outside it. A task can then post further
        // tasks without deadlocking, and those tasks run on the next call.
        run.swap(g_tasks);
    }
    for (auto& t : run)
        t();
    // Tasks posted before the shell's queue was registered ran above; the rest are the shell's.
    if (auto hook = g_taskRun.load())
        hook();
}

void AddObjectAndAttaches(GameObject* o, std::set<ObjToPlay>& sounds, std::set<ObjToPlay>& moments)
{
    // The start is already moved into the current animation cycle by ReadSoundState.
    const SoundState s = ReadSoundState(o);
    const int t = o->GetTime();
    if (s.momentIndex != -1)
    {
        const int offset = Offset(o, s.momentStart, s.momentSound);
        // A moment is a candidate only once game time has reached its start, so the offset is not
        // negative.
        if (offset >= 0)
            moments.insert(ObjToPlay{o, offset, s.momentIndex});
    }
    // The state sound is skipped when it is silence or has not started yet.
    if (s.sound == YOK::Sound::SILENCE || t < s.start)
        return;
    // A non-looping sound that has played out is dropped. For example, start 1000, time 4000 and
    // length 2500 give 3000 >= 2500.
    if (!YOK::Sound::IsSoundLooping(s.sound) && int64_t(t) - s.start >= YOK::Sound::GetLengthMs(s.sound))
        return;
    YOK::StrID type = s.type;
    if (IsEmpty(type) && YOK::Sound::IsSoundValid(s.sound))
        type = YOK::Sound::GetSoundType(s.sound);
    int offset = 0;
    // Only typed sounds get a real-time offset. Untyped ones start from 0.
    if (!IsEmpty(type))
    {
        offset = Offset(o, s.start, s.sound);
        if (offset < 0)
            return;
    }
    // The set orders by object only, so a second insert for the same object is ignored.
    sounds.insert(ObjToPlay{o, offset, -1});
}

// A negative channel count from the sound system gives an empty vector.
Listener::Listener() : m_channels(size_t(std::max(0, YOK::Sound::GetMaxChannels()))) {}

Listener::ChannelState& Listener::Channel(int c)
{
    // The vector grows on demand for any channel index the sound system returns. Growing it
    // invalidates references taken earlier.
    if (size_t(c) >= m_channels.size())
        m_channels.resize(size_t(c) + 1);
    return m_channels[size_t(c)];
}

bool Listener::OwnedByAttached(int c) const
{
    for (const AttachedSound& s : m_attached)
        if (s.channel == c)
            return true;
    return false;
}

bool Listener::IsMuted(int c) const
{
    return std::find(m_mute.begin(), m_mute.end(), c) != m_mute.end();
}

void Listener::Reload()
{
    // The hearing radius is linear in the listener's height above the terrain, and these two
    // (height, radius) points define the line.
    const float dist = float(LuaEval(0, "return sound.config.camera_distance"));
    const float h1 = float(LuaEval(0, "return sound.config.height1"));
    const float r1 = float(LuaEval(0, "return sound.config.radius1"));
    const float h2 = float(LuaEval(0, "return sound.config.height2"));
    const float r2 = float(LuaEval(0, "return sound.config.radius2"));
    m_cameraDistance = dist;
    // Equal heights would divide by zero, so the radius is held flat at 50.
    if (h1 == h2)
    {
        m_slope = 0;
        m_intercept = 50;
        m_radius = 50;
    }
    else
    {
        // For example, h1 10, r1 20, h2 30 and r2 60 give slope 40 / 20 = 2 and intercept (600 -
        // 600) / 20 = 0, so height 10 gives radius 20.
        m_slope = (r2 - r1) / (h2 - h1);
        m_intercept = (r1 * h2 - h1 * r2) / (h2 - h1);
        // The next Update replaces this with the height-based value.
        m_radius = r1;
    }
    // The channel vector only grows here and never shrinks.
    const int channels = YOK::Sound::GetMaxChannels();
    if (channels > int(m_channels.size()))
        m_channels.resize(size_t(channels));
}

void Listener::Update()
{
    const int now = Now();
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!realm)
        return;
    // A zero m_lastUpdate marks the first update, which is never throttled.
    if (m_lastUpdate != 0 && now - m_lastUpdate < m_minUpdatePeriod)
        return;
    const CameraFrame frame = g_pGame ? g_pGame->GetCameraFrame() : CameraFrame();
    if (!frame.IsInited())
        return;

    // The camera's right vector rotated a quarter turn in the horizontal plane. A zero length
    // leaves d zero, so the listener sits at the camera.
    D3DXVECTOR3 d(frame.right.y, -frame.right.x, 0);
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    if (len > 0)
        d = D3DXVECTOR3(d.x / len, d.y / len, 0);
    // The listener is moved m_cameraDistance along d and keeps the camera's height.
    m_position = D3DXVECTOR3(frame.pos.x + m_cameraDistance * d.x, frame.pos.y + m_cameraDistance * d.y,
                             frame.pos.z);
    m_lookAt = D3DXVECTOR3(m_position.x + frame.dir.x, m_position.y + frame.dir.y, m_position.z + frame.dir.z);
    YOK::Sound::SetListenerPos(m_position, m_lookAt);

    if (SceneParams* sp = realm->GetSceneParams())
    {
        YOK::Sound::ReverbParameters reverb{};
        // The session is non-null here because the realm came from it.
        sp->GetReverbParams(&reverb, g_pGameSession->GetGameTime());
        YOK::Sound::SetReverbParameters(&reverb);
    }

    // Metres go back to point units. The added 0.1 keeps a value such as 249.99997 from 2.5 m
    // truncating to 249 instead of 250.
    const YOK::Point p(ToInt(m_position.x * 100 + 0.1f), ToInt(m_position.y * 100 + 0.1f),
                       ToInt(m_position.z * 100 + 0.1f));
    const Terrain* terrain = realm->GetTerrain();
    const int h = terrain ? terrain->GetSurfaceHeight(p) : 0;
    // The height above the surface is in metres, matching the units of the Reload line.
    m_radius = m_intercept + m_slope * (m_position.z - float(h) / 100);

    // Attached sounds are updated even while the game is paused.
    UpdateAttached(now, m_radius);

    // Pausing is edge-triggered through m_paused. While paused, no candidates are gathered and no
    // new sounds start.
    if (g_pGameSession->IsPaused())
    {
        if (!m_paused)
        {
            PauseSounds(true, false);
            m_paused = true;
        }
        m_lastUpdate = now;
        return;
    }
    if (m_paused)
    {
        PauseSounds(false, false);
        m_paused = false;
    }

    std::set<ObjToPlay> sounds, moments;
    if (IMap* map = realm->GetMap())
    {
        std::vector<GameObject*> objects;
        // The search radius is in point units, and a negative radius becomes 0.
        map->GetObjects(p, std::max(0, ToInt(m_radius * 100)), objects, efAudible | efVisible, 0xFFFFFFFFu);
        for (GameObject* o : objects)
            if (!(o->GetEnumFlags() & efTemplate) && !(o->GetGameFlags() & gofWaitingGC))
                AddObjectAndAttaches(o, sounds, moments);
    }
    // Types refused while starting state sounds are skipped for moments too.
    std::set<YOK::StrID> used;
    // Must run before StartSounds, because it removes candidates that are already playing.
    UpdateChannels(sounds);
    StartSounds(sounds, p, used);
    StartMoments(moments, used);
    m_lastUpdate = now;
}

void Listener::UpdateChannels(std::set<ObjToPlay>& sounds)
{
    // The lookup matches on the object alone, because the set orders only by object.
    auto inSet = [&sounds](GameObject* o) { return sounds.count(ObjToPlay{o, 0, -1}) != 0; };
    for (int c : m_mute)
    {
        ChannelState& ch = Channel(c);
        // A muted channel whose object is still a candidate keeps playing. The mute is still
        // dropped when the list is cleared below.
        if (ch.object && inSet(ch.object))
            continue;
        YOK::Sound::StopChannel(c);
        ch.pausable = ch.active = false;
    }
    m_mute.clear();
    for (size_t c = 0; c < m_channels.size(); ++c)
    {
        ChannelState& ch = m_channels[c];
        // Channels without an object, such as those of attached or plain samples, are never
        // tracked here.
        if (!ch.object || !ch.active)
            continue;
        if (!YOK::Sound::IsChannelPlaying(int(c)))
        {
            ch.active = false;
            continue;
        }
        // Moment channels are left to play out unchanged.
        if (ch.moment != -1)
            continue;
        GameObject* o = ch.object;
        const SoundState s = ReadSoundState(o);
        if (!(o->GetPos() == ptInvalidPos))
            YOK::Sound::SetPos(int(c), Metres(o->GetVisualPos(o->GetTime(), false)));
        // When the object's sound changed or it left the radius, the loop points are cleared to -1
        // and the looping flag dropped.
        if (ch.looping && (s.sound != ch.sound || !inSet(o)))
        {
            YOK::Sound::SetLoopPoints(int(c), -1, -1);
            ch.looping = false;
        }
        // The same sound is still playing, so it is not started again.
        if (s.sound == ch.sound)
            sounds.erase(ObjToPlay{o, 0, -1});
    }
}

void Listener::StartSounds(const std::set<ObjToPlay>& sounds, const YOK::Point& listener,
                           std::set<YOK::StrID>& used)
{
    std::vector<ObjToPlay> order(sounds.begin(), sounds.end());
    // Candidates with the smallest offset come first. stable_sort keeps the object order on ties.
    std::stable_sort(order.begin(), order.end(), ObjToPlay::CmpByOffset());
    for (const ObjToPlay& c : order)
    {
        GameObject* o = c.obj;
        const SoundState s = ReadSoundState(o);
        if (s.sound == YOK::Sound::SILENCE)
            continue;
        YOK::StrID type = s.type;
        // Untyped valid sounds are played by name. Typed or invalid ones are played as a sample
        // file under their type.
        const bool named = IsEmpty(type) && YOK::Sound::IsSoundValid(s.sound);
        if (named)
            type = YOK::Sound::GetSoundType(s.sound);
        // A type refused earlier in this update is not tried again.
        if (used.count(type))
            continue;
        int loopStart = -1, loopEnd = -1;
        o->GetSoundLoopPoints(loopStart, loopEnd);
        const YOK::Point vp = o->GetVisualPos(o->GetTime(), false);
        const D3DXVECTOR3 pos = Metres(vp);
        int channel = -1, result;
        bool looping;
        if (!named)
        {
            result = YOK::Sound::PlaySample(s.sound.c_str(), type, c.offset, channel, loopStart, loopEnd, -1, &pos);
            // A sample loops only when both loop points are given.
            looping = loopStart != -1 && loopEnd != -1;
        }
        else
        {
            // The horizontal distance in point units is compared with 20 times the sound's minimum
            // distance. For example, minimum distance 100 gives a cutoff of 2000; beyond it the
            // object is postponed.
            const int64_t dx = int64_t(vp.x) - listener.x, dy = int64_t(vp.y) - listener.y;
            const uint32_t dist = YOK::Sqrt64(uint64_t(dx * dx + dy * dy));
            if (int64_t(dist) > 20 * int64_t(YOK::Sound::GetSoundMinDistance(s.sound)))
            {
                Postpone(o);
                continue;
            }
            result = YOK::Sound::Play(s.sound, c.offset, channel, loopStart, loopEnd, -1, &pos);
            looping = YOK::Sound::IsSoundLooping(s.sound);
        }
        switch (result)
        {
        case 0:
            // A success without a channel is postponed like a refusal.
            if (channel >= 0)
            {
                ChannelState& ch = Channel(channel);
                ch.object = o;
                ch.sound = s.sound;
                ch.type = type;
                ch.start = s.start;
                ch.loopStart = loopStart;
                ch.loopEnd = loopEnd;
                // -1 marks a state sound, so UpdateChannels tracks its position and looping.
                ch.moment = -1;
                ch.pausable = YOK::Sound::IsTypePausable(type);
                ch.active = true;
                ch.looping = looping;
            }
            else
                Postpone(o);
            break;
        // Results 1 and 3 block the type for the rest of this update.
        case 1:
        case 3:
            used.insert(type);
            break;
        case 2:
            // On result 2, objects waiting for collection are left alone. A sound-once object
            // loses its flag and its sound. Other objects lose their sound only if neither a
            // particle system nor a looping animation drives it.
            if (o->GetGameFlags() & gofWaitingGC)
                break;
            if (o->GetGameFlags() & gofSoundOnce)
            {
                o->ClearGameFlags(gofSoundOnce);
                o->StopSound();
            }
            else if (IsEmpty(o->GetParSystem()) && !o->IsAnimLooping(0))
                o->StopSound();
            break;
        default:
            break;
        }
    }
}

void Listener::StartMoments(const std::set<ObjToPlay>& moments, std::set<YOK::StrID>& used)
{
    std::vector<ObjToPlay> order(moments.begin(), moments.end());
    std::stable_sort(order.begin(), order.end(), ObjToPlay::CmpByOffset());
    for (const ObjToPlay& c : order)
    {
        GameObject* o = c.obj;
        const SoundState s = ReadSoundState(o);
        // m_lastMoments keeps an object's moment index from replaying. It changes only on a
        // successful start or on silence.
        auto last = m_lastMoments.find(o);
        if (last != m_lastMoments.end() && last->second == c.moment)
            continue;
        if (s.momentSound == YOK::Sound::SILENCE)
        {
            // Silence counts as played, so the moment is not retried.
            m_lastMoments[o] = c.moment;
            continue;
        }
        if (used.count(s.momentType))
            continue;
        const D3DXVECTOR3 pos = Metres(o->GetVisualPos(o->GetTime(), false));
        int channel = -1;
        const int result = YOK::Sound::Play(s.momentSound, c.offset, channel, -1, -1, 500, &pos);
        if (result == 0 && channel >= 0)
        {
            ChannelState& ch = Channel(channel);
            ch.object = o;
            ch.sound = s.momentSound;
            ch.type = s.momentType;
            ch.start = s.momentStart;
            ch.loopStart = ch.loopEnd = -1;
            // A moment index other than -1 makes UpdateChannels leave the channel alone.
            ch.moment = c.moment;
            ch.pausable = YOK::Sound::IsTypePausable(s.momentType);
            ch.active = true;
            ch.looping = false;
            m_lastMoments[o] = c.moment;
        }
        else if (result == 1 || result == 3)
            used.insert(s.momentType);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Attached sounds

void Listener::StartAttached(AttachedSound& s, int volume)
{
    // The type comes from the attached name even when a sample is played.
    const YOK::StrID type = YOK::Sound::GetSoundType(s.name);
    int channel = -1, result;
    if (s.sample.empty())
        result = YOK::Sound::Play(s.name, 0, channel, -1, -1, -1, nullptr);
    else
    {
        result = YOK::Sound::PlaySample(s.sample.c_str(), type, 0, channel, -1, -1, -1, nullptr);
        // The sample is used once, so later repeats play the named sound.
        s.sample.clear();
    }
    // Unlike object sounds, result 2 is also accepted here. The channel gets no object, so
    // UpdateChannels ignores it.
    if ((result == 0 || result == 2) && channel >= 0)
    {
        YOK::Sound::SetVolume(channel, volume);
        ChannelState& ch = Channel(channel);
        ch.type = type;
        ch.pausable = YOK::Sound::IsTypePausable(type);
        s.channel = channel;
    }
}

void Listener::UpdateAttached(int now, float radius)
{
    for (AttachedSound& s : m_attached)
    {
        const YOK::StrID type = YOK::Sound::GetSoundType(s.name);
        const float typeVolume = float(YOK::Sound::GetTypeVolume(type));
        if (!s.stopping)
        {
            if (s.nextTime > now)
                continue;
            float f = 1;
            // The volume falls linearly with the distance between the radius and the centre. For
            // example, centre 50, range 20 and radius 60 give f = 1 - 10 / 20 = 0.5; with type
            // volume 80 and volume 100 that is 40. A range of 0 or less means full volume.
            if (s.range > 0)
                f = 1 - std::min(std::fabs(radius - s.centre), s.range) / s.range;
            const int volume = ToInt(f * typeVolume * float(s.volume) / 100);
            if (s.channel == -1)
                StartAttached(s, volume);
            else if (!YOK::Sound::IsChannelPlaying(s.channel))
            {
                // A finished sound waits repeatDelay before the next start at the top of the loop.
                // A zero delay restarts it at once and unpauses the channel.
                s.channel = -1;
                s.nextTime = now + s.repeatDelay;
                if (s.repeatDelay == 0)
                {
                    StartAttached(s, volume);
                    if (s.channel != -1)
                        YOK::Sound::PauseChannel(s.channel, false);
                }
            }
            else
                YOK::Sound::SetVolume(s.channel, volume);
        }
        else if (s.channel != -1)
        {
            // The fade ends early once the channel stops playing or its volume drops below 1.
            if (!YOK::Sound::IsChannelPlaying(s.channel) || YOK::Sound::GetVolume(s.channel) < 1)
            {
                YOK::Sound::StopChannel(s.channel);
                s.channel = -1;
                continue;
            }
            // The remaining fade time is clamped to [0, fadeTime]. For example, fadeTime 5000 with
            // 2000 left gives volume factor 0.4, and a zero fade time gives 0.
            const int remaining = std::clamp(s.nextTime - now, 0, std::max(s.fadeTime, 0));
            const float part = s.fadeTime > 0 ? float(remaining) / float(s.fadeTime) : 0.0f;
            YOK::Sound::SetVolume(s.channel, ToInt(part * typeVolume * float(s.volume) / 100));
        }
    }
}

Listener::AttachedSound* Listener::FindAttached(const YOK::StrID& name)
{
    for (AttachedSound& s : m_attached)
        if (s.name == name)
            return &s;
    return nullptr;
}

const Listener::AttachedSound* Listener::FindAttached(const YOK::StrID& name) const
{
    for (const AttachedSound& s : m_attached)
        if (s.name == name)
            return &s;
    return nullptr;
}

// A channel still fading out from a stop is ended before the sound starts again.
void Listener::Restart(AttachedSound& s)
{
    // A stopping entry is never removed from m_attached, so it can be restarted by name.
    if (s.channel != -1)
    {
        YOK::Sound::StopChannel(s.channel);
        ChannelState& ch = Channel(s.channel);
        ch.pausable = ch.active = false;
    }
    s.stopping = false;
    s.channel = -1;
    // nextTime equal to now lets the next UpdateAttached start the sound.
    s.nextTime = g_pGameSession ? Now() : 0;
}

void Listener::AttachSound(const YOK::StrID& name, float centre, float range, int repeatDelay)
{
    // An existing entry takes the new settings and restarts only if it is stopping. A playing
    // entry carries on.
    if (AttachedSound* s = FindAttached(name))
    {
        s->centre = centre;
        s->range = range;
        s->repeatDelay = repeatDelay;
        if (s->stopping)
            Restart(*s);
        return;
    }
    AttachedSound s;
    s.name = name;
    s.centre = centre;
    s.range = range;
    s.repeatDelay = repeatDelay;
    // A new entry has channel -1 and nextTime 0, so the next UpdateAttached starts it.
    m_attached.push_back(s);
}

void Listener::PlayAttachedSound(const YOK::StrID& name)
{
    // Only a stopping entry is restarted. Playing or unknown names are ignored.
    if (AttachedSound* s = FindAttached(name); s && s->stopping)
        Restart(*s);
}

void Listener::PlaySoundSample(const YOK::StrID& name, const char* sample)
{
    if (AttachedSound* s = FindAttached(name); s && s->stopping)
    {
        Restart(*s);
        // A null sample becomes empty, so the named sound plays instead.
        s->sample = sample ? sample : "";
    }
}

bool Listener::IsSoundAttached(const YOK::StrID& name) const
{
    return FindAttached(name) != nullptr;
}

void Listener::SetAttachedSoundVolume(YOK::StrID name, int volume)
{
    // The new volume takes effect at the next UpdateAttached.
    if (AttachedSound* s = FindAttached(name))
        s->volume = volume;
}

void Listener::StopAttachedSound(const YOK::StrID& name, int fadeTime)
{
    AttachedSound* s = FindAttached(name);
    // A second stop neither shortens nor resets a running fade.
    if (!s || s->stopping)
        return;
    s->stopping = true;
    s->fadeTime = fadeTime;
    if (!g_pGameSession)
        s->nextTime = 0;
    else
        s->nextTime = Now() + fadeTime;
    // With a fade time the update fades the channel out; without one (or without a clock) it ends now.
    if ((fadeTime <= 0 || !g_pGameSession) && s->channel != -1)
    {
        YOK::Sound::StopChannel(s->channel);
        ChannelState& ch = Channel(s->channel);
        ch.pausable = ch.active = false;
        s->channel = -1;
    }
}

bool Listener::IsAttachedSoundPlaying(const YOK::StrID& name) const
{
    const AttachedSound* s = FindAttached(name);
    // Also true between repeats or before the first start, as long as the entry is not stopping.
    return s && !s->stopping;
}

bool Listener::PlaySampleType(const char* sample, const YOK::StrID& type, int& channel)
{
    // The channel is given no object or active flag, so UpdateChannels never tracks it. The result
    // is true only for result 0.
    channel = -1;
    const int result = YOK::Sound::PlaySample(sample, type, 0, channel, -1, -1, -1, nullptr);
    if (result == 0 && channel >= 0)
    {
        ChannelState& ch = Channel(channel);
        ch.type = type;
        ch.pausable = YOK::Sound::IsTypePausable(type);
    }
    return result == 0;
}

void Listener::ShowListener()
{
    GameObject* o = CreateParticleObject(YOK::StrID("particles/prestige"), nullptr);
    if (!o)
        return;
    // The marker is placed at the listener in point units, scaled by the hearing radius.
    o->SetPos(YOK::Point(ToInt(m_position.x * 100), ToInt(m_position.y * 100), ToInt(m_position.z * 100)));
    o->SetScale(ToInt(m_radius));
    o->DestroyObject(true);
}

// ---------------------------------------------------------------------------------------------------------------
// Pausing, resetting, objects

void Listener::PauseSounds(bool pause, bool force)
{
    // While the application is inactive, every channel is paused, not only pausable ones.
    const bool inactive = g_pGame && g_pGame->GetApplicationState() == kAppStateInactive;
    for (size_t c = 0; c < m_channels.size(); ++c)
    {
        const int channel = int(c);
        // Attached-sound channels are never paused here, so they keep their own state.
        if (OwnedByAttached(channel))
            continue;
        ChannelState& ch = m_channels[c];
        auto muted = std::find(m_mute.begin(), m_mute.end(), channel);
        // A muted channel is stopped rather than paused, and its mute entry is removed.
        if (muted != m_mute.end())
        {
            YOK::Sound::StopChannel(channel);
            ch.pausable = ch.active = false;
            m_mute.erase(muted);
            continue;
        }
        if (!pause)
            YOK::Sound::PauseChannel(channel, false);
        else if (ch.pausable || inactive || force)
            YOK::Sound::PauseChannel(channel, true);
    }
}

void Listener::PostPauseSounds(bool pause, bool force)
{
    PostLuaThreadTask(
        [pause, force]
        {
            // The listener is looked up when the task runs, so nothing happens if none exists by
            // then.
            if (Listener* l = g_pGame ? g_pGame->GetListener() : nullptr)
                l->PauseSounds(pause, force);
        });
}

void Listener::Reset()
{
    for (size_t c = 0; c < m_channels.size(); ++c)
    {
        ChannelState& ch = m_channels[c];
        // Music keeps playing across a reset unless its channel was muted.
        if (ch.type == MusicType() && !IsMuted(int(c)))
            continue;
        YOK::Sound::StopChannel(int(c));
        ch.pausable = ch.active = false;
    }
    // Attached sounds and m_lastMoments are left as they are.
    m_mute.clear();
}

void Listener::GameObjectDied(GameObject* o)
{
    // Channels keep playing, but they lose the object pointer, so UpdateChannels stops touching
    // them.
    for (ChannelState& ch : m_channels)
        if (ch.object == o)
            ch.object = nullptr;
    // A later object at the same address must not inherit the moment.
    m_lastMoments.erase(o);
}

// Only the first channel playing the object is muted. The actual stop happens in the next
// UpdateChannels or PauseSounds.
void Listener::MuteGameObject(GameObject* o)
{
    for (size_t c = 0; c < m_channels.size(); ++c)
        if (m_channels[c].object == o)
        {
            if (!IsMuted(int(c)))
                m_mute.push_back(int(c));
            return;
        }
}

void InstallListenerLinks()
{
    GameObjectLinks& links = GetGameObjectLinks();
    // The lambdas capture nothing and look up the listener at each call, so a listener created
    // later is still reached.
    links.gameObjectDied = [](GameObject* o)
    {
        if (Listener* l = g_pGame ? g_pGame->GetListener() : nullptr)
            l->GameObjectDied(o);
    };
    links.muteGameObject = [](GameObject* o)
    {
        if (Listener* l = g_pGame ? g_pGame->GetListener() : nullptr)
            l->MuteGameObject(o);
    };
}

} // namespace ZEK
