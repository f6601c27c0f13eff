/*
 * Runs the animation channels, the sound record and the animation timing of a game object. Channel
 * 0 is the base: its state is m_state, and its timing lives in the extension record's
 * m_BaseChannel. Channels 1 to 7 live in an array of seven that is allocated on first use. Every
 * setter first makes the object's own extension record (CreateEx or CreateExChannel) and returns
 * if the record is still the shared default, so the default is never written. State changes set a
 * bit in m_ChannelMajorMask; weight, speed and phase changes set one in m_ChannelMinorMask. With
 * gofSyncState set, each setter repeats itself on every attached child that also has gofSyncState,
 * holding HierarchyLock while it walks the list.
 */
#include "crDebug.h"
#include "Sound/sndSoundSystem.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekRealm.h"
#include "zekWorldInternal.h"

#include <algorithm>

extern YOK::Debug::Category DbgCat_GO;

namespace ZEK
{

namespace
{

// Prints only when the category is enabled. The file and line are recorded first, and a true
// result from SetFileLine suppresses the print.
#define GO_LOG(cat, ...)                                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if ((cat).IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))                               \
            (cat).Print(__VA_ARGS__);                                                                        \
    } while (0)

// Limits the elapsed time e to [0, d], so an interpolation holds its start value before t0 and its
// end value after t0 + d.
int64_t Clamp(int64_t e, int d)
{
    if (e < 0)
        return 0;
    if (e > d)
        return d;
    return e;
}

// Linear ramp from v to v + dv over d milliseconds starting at t0. For example, v 100, dv -50, t0
// 1000, d 500 and now 1250 give 100 + 250 * -50 / 500 = 75. With d 0 the ramp is over, so dv is
// ignored and v is returned.
int Interpolated(int v, int dv, int t0, int d, int now)
{
    if (d == 0)
        return v;
    return int(v + Clamp(int64_t(now) - t0, d) * dv / d);
}

// Position in [0, d) after p; the remainder keeps p's sign.
int64_t WrapRemainder(int64_t p, int d)
{
    return p % d;
}

} // namespace

int AnimChannel::GetWeight(int now) const
{
    return Interpolated(weight[0], weight[1], tWeight[0], tWeight[1], now);
}

int AnimChannel::GetSpeed(int now) const
{
    return Interpolated(speed[0], speed[1], tSpeed[0], tSpeed[1], now);
}

int64_t AnimChannel::Progress(int now, int modifier) const
{
    // 64-bit throughout: hours of game time at high speeds overflow 32-bit products.
    const int64_t e = int64_t(now) - tSpeed[0];
    const int64_t d = tSpeed[1];
    const int64_t s = speed[0], ds = speed[1];
    int64_t distance;
    // While the speed ramp runs (e < d), the distance is the elapsed time at the average of the
    // start speed and the current speed. Once it has ended, the ramp's d milliseconds count at the
    // mean speed s + ds / 2, and the rest counts at the final speed. For example, s 100, ds 100, d
    // 1000 and e 1500 give (500 * 200 + 1000 * 150) / 100 = 2500 ms; e 500 gives 500 * (100 + 150)
    // / 200 = 625.
    if (e - d < 0)
        distance = e * (s + GetSpeed(now)) / 200;
    else
        distance = ((e - d) * (s + ds) + d * (s + ds / 2)) / 100;
    return int64_t(modifier) * distance / 100;
}

// With no own extension record, channel 0 points into the shared default record, which is why the
// setters check IsDefaultEx before writing. Null means the channel is out of range, or channels 1
// to 7 have not been allocated.
AnimChannel* GameObject::Channel(int channel) const
{
    if (channel == 0)
        return &m_pEx->m_BaseChannel;
    if (channel < 0 || channel > 7 || !m_pEx->m_pChannels)
        return nullptr;
    return &m_pEx->m_pChannels[channel - 1];
}

// The base state is read from m_state; the other channels report -1 when absent.
int GameObject::ChannelState(int channel) const
{
    if (channel == 0)
        return m_state;
    const AnimChannel* c = Channel(channel);
    return c ? c->state : -1;
}

// Entities whose channel switch is 0 get no record at all, so the setters called after this see
// the default record and change nothing.
void GameObject::CreateExChannel(int channel)
{
    Entity* e = GetEntity();
    if (!e || e->GetChannelSwitch() == 0)
        return;
    CreateEx();
    // All seven extra channels are allocated together, once; each starts with state -1.
    if (channel > 0 && !m_pEx->m_pChannels)
        m_pEx->m_pChannels = new AnimChannel[7];
}

int GameObject::GetAnim(int channel) const
{
    if (channel < 0 || channel > 7)
        return -1;
    return ChannelState(channel);
}

int GameObject::GetAnimFlags(int channel) const
{
    const AnimChannel* c = Channel(channel);
    return c ? c->flags : -1;
}

// Asks the entity whether the state now on the channel loops; false without an entity or an
// allocated channel.
bool GameObject::IsAnimLooping(int channel) const
{
    Entity* e = GetEntity();
    if (!e || (channel != 0 && !Channel(channel)))
        return false;
    return e->IsStateAnimLooping(ChannelState(channel));
}

int GameObject::GetAnimWeight(int channel) const
{
    const AnimChannel* c = Channel(channel);
    return c ? c->GetWeight(GetTime()) : 0;
}

int GameObject::GetAnimSpeed(int channel) const
{
    const AnimChannel* c = Channel(channel);
    return c ? c->GetSpeed(GetTime()) : 0;
}

int GameObject::GetAnimStartTime(int channel) const
{
    if (channel > 7)
    {
        GO_LOG(DbgCat_GO, "object::GetAnimStartTime: channel out of range");
        return 0;
    }
    const AnimChannel* c = Channel(channel);
    return c ? c->start : 0;
}

int GameObject::GetAnimPhase(int channel) const
{
    if (channel > 7)
    {
        GO_LOG(DbgCat_GO, "object::GetAnimPhase: channel out of range");
        return 0;
    }
    Entity* e = GetEntity();
    const AnimChannel* c = Channel(channel);
    if (!e || !c)
        return 0;
    // A state without animation length has no phase.
    const int D = e->GetStateAnimDuration(c->state);
    if (D == 0)
        return 0;
    const int64_t p = c->phase + c->Progress(GetTime(), m_pEx->m_animSpeedModifier);
    const bool reverse = (c->flags & eReverse) != 0;
    // A non-looping animation that has run past a multiple of D beyond where its phase began is
    // held at its last frame: D - 1 forward, 0 reversed. For example, D 1000 with phase 200 and
    // progress 900 gives p 1100; 0 < 1, so the result is 999 forward. If the state looped instead,
    // it would be 100 forward and 900 reversed.
    if ((c->flags & eNotLooping) && c->phase / D < p / D)
        return reverse ? 0 : D - 1;
    const int g = int(WrapRemainder(p, D));
    if (!reverse)
        return g;
    return (c->flags & eNotLooping) ? D - 1 - g : D - g;
}

// Unused channels hold state -1, hence the early refusal of -1. The base channel is checked first,
// then 1 to 7, so the lowest channel playing the state wins.
int GameObject::FindAnimChannel(int state) const
{
    if (state == -1)
        return -1;
    if (m_pEx->m_BaseChannel.state == state)
        return 0;
    for (int c = 1; c <= 7 && m_pEx->m_pChannels; ++c)
        if (m_pEx->m_pChannels[c - 1].state == state)
            return c;
    return -1;
}

void GameObject::StopSoundRecord()
{
    // The sound record is freed only when it belongs to this object. The sound listener is muted
    // and the audible flag cleared in every case.
    if (!IsDefaultEx())
    {
        delete m_pEx->m_pSoundState;
        m_pEx->m_pSoundState = nullptr;
    }
    if (GetGameObjectLinks().muteGameObject)
        GetGameObjectLinks().muteGameObject(this);
    ClearEnumFlags(efAudible);
}

// Sets a channel's state and restarts its timing from now. For the base channel it also chooses
// the state sound and rebuilds the list of sound moments.
void GameObject::SetAnim(int channel, int state, unsigned flags, int speed, int weight, const char* sound)
{
    if (channel > 7 || channel < 0)
    {
        GO_LOG(DbgCat_GO, "object::SetAnim: channel out of range");
        return;
    }
    if (speed < 0)
    {
        GO_LOG(DbgCat_GO, "object::SetAnim: speed < 0, setting to default");
        speed = 100;
    }
    if (weight < 0)
    {
        GO_LOG(DbgCat_GO, "object::SetAnim: weight < 0, setting to default");
        weight = 100;
    }
    Entity* e = GetEntity();
    // An invalid state is only logged; the call changes nothing.
    if (e && !e->IsStateValid(state))
    {
        LogInvalidState(state, this);
        return;
    }
    bool changed = false;
    // m_state is updated before the base channel record, so c->state still names the old state
    // further down, where eKeepPhase needs its duration.
    if (channel == 0 && state != m_state)
    {
        m_state = int16_t(state);
        DelRelSurf(this);
        changed = true;
    }
    // Children are synchronised before the entity check, so they follow even when this object has
    // no entity. They get a null sound and therefore use their own entity's state sound.
    if (!(flags & eIgnoreSyncState) && (m_gameFlags & gofSyncState))
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
        {
            GameObject* child = m_pEx->m_attaches[i];
            if (child->m_gameFlags & gofSyncState)
                child->SetAnim(channel, state, flags, speed, weight, nullptr);
        }
    }
    if (!e)
        return;
    const int now = GetTime();
    if (channel == 0)
    {
        // A null sound means the entity's sound for the state, and an empty string means none.
        YOK::StrID snd = sound ? (*sound ? YOK::StrID(sound) : YOK::StrID()) : e->GetStateSound(state);
        // With no sound, or with silence, the current sound stops unless gofSoundOnce was set by a
        // play-once call, which lets that sound outlive the state change.
        if (!(snd == YOK::StrID()) && !(snd == YOK::Sound::SILENCE))
            SetSound(snd, YOK::StrID(), now);
        else if (!(m_gameFlags & gofSoundOnce))
            StopSoundRecord();
        // The old list of moments is dropped for every new base state, even one without moments.
        if (!IsDefaultEx())
            m_pEx->m_nSoundMoments = 0;
        const EntityMoment* moments = nullptr;
        const int count = e->GetStateMoments(state, moments);
        // At most 12 moments with a non-empty sound are kept. Each keeps its index in the entity's
        // list, which GetSoundState later matches against GetMoment.
        if (count > 0 && moments)
        {
            GameObjectEx& ex = Exw();
            ex.m_nSoundMoments = 0;
            if (!ex.m_pSoundMoments)
            {
                ex.m_pSoundMoments = new SoundMoment[12];
                for (int i = 0; i < 12; ++i)
                    ex.m_pSoundMoments[i].sound = YOK::Sound::SILENCE;
            }
            for (int i = 0; i < count && ex.m_nSoundMoments < 12; ++i)
            {
                if (moments[i].sound == YOK::StrID() || !*moments[i].sound.c_str())
                    continue;
                SoundMoment& m = ex.m_pSoundMoments[ex.m_nSoundMoments++];
                m.sound = moments[i].sound;
                m.type = YOK::Sound::GetSoundType(moments[i].sound);
                m.momentIndex = i;
            }
            // The object is marked audible whenever the state has moments, even if none of them
            // carries a sound.
            SetEnumFlags(efAudible);
        }
    }
    const bool looping = e->IsStateAnimLooping(state);
    // Re-setting the current looping base state with default flags, speed and weight leaves the
    // channel running without a restart.
    if (channel == 0 && flags == 0 && speed == 100 && weight == 100 && !changed && looping)
        return;
    CreateExChannel(channel);
    AnimChannel* c = Channel(channel);
    // A null channel or a default record means the entity allows no channels.
    if (!c || (IsDefaultEx()))
        return; // the entity allows no channels
    c->start = now;
    int64_t phase = 0;
    const int dNew = e->GetStateAnimDuration(state);
    // eKeepPhase carries the old position over to the new state in proportion to the two
    // durations. For example, phase 250 of 1000 becomes 500 of 2000, or 1499 if the reverse flag
    // differs between the old and the new call.
    if ((flags & eKeepPhase) && c->state != -1)
    {
        const int dOld = e->GetStateAnimDuration(c->state);
        if (dOld != 0 && dNew != 0)
        {
            int64_t p = c->phase + c->Progress(now, m_pEx->m_animSpeedModifier);
            if ((c->flags & eNotLooping) && c->phase / dOld < p / dOld)
                p = dOld - 1;
            else
                p = WrapRemainder(p, dOld);
            p = p * dNew / dOld;
            if ((c->flags & eReverse) != (flags & eReverse))
                p = dNew - 1 - p;
            phase = p;
        }
    }
    c->phase = int32_t(phase);
    // eKeepSpeed ignores the speed argument. A ramp in progress is re-based at the current speed,
    // keeping its target speed[0] + speed[1] and its end time tSpeed[0] + tSpeed[1].
    if (flags & eKeepSpeed)
    {
        if (c->tSpeed[1] != 0)
        {
            const int cur = c->GetSpeed(now);
            c->speed[1] = int16_t(c->speed[0] + c->speed[1] - cur);
            c->speed[0] = int16_t(cur);
        }
        c->tSpeed[1] = c->tSpeed[1] + c->tSpeed[0] - now;
    }
    else
    {
        c->speed[0] = int16_t(speed);
        c->speed[1] = 0;
        c->tSpeed[1] = 0;
    }
    c->tSpeed[0] = now;
    // Without eKeepWeight the weight becomes constant; tWeight[1] of 0 makes any leftover
    // weight[1] irrelevant.
    if (!(flags & eKeepWeight))
    {
        c->weight[0] = int16_t(weight);
        c->tWeight[1] = 0;
    }
    c->state = int16_t(state);
    // Only the low 8 bits of the caller's flags are stored. eNotLooping always comes from the
    // entity.
    c->flags = int16_t((flags & 0xFFu) | (looping ? 0u : unsigned(eNotLooping)));
    m_pEx->m_ChannelMajorMask |= uint8_t(1u << channel);
}

// Changes the base state, rebuilding the surfaces and rebinding the attached objects. The edits to
// passability are batched between SuspendPassEdits and ResumePassEdits.
void GameObject::SetState(int state, unsigned flags, int speed, const char* sound)
{
    Entity* e = GetEntity();
    if (!e)
    {
        // Without an entity the state is stored as given, unchecked.
        m_state = int16_t(state);
        DelRelSurf(this);
        return;
    }
    // Unlike SetAnim, an invalid state is replaced by the entity's next valid state after -1
    // rather than refused.
    if (!e->IsStateValid(state))
    {
        LogInvalidState(state, this);
        state = e->GetNextValidState(-1);
    }
    const bool passPrev = SuspendPassEdits();
    if (m_gameFlags & gofSyncState)
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
        {
            GameObject* child = m_pEx->m_attaches[i];
            if (child->m_gameFlags & gofSyncState)
                child->SetState(state, 0, 100, nullptr);
        }
    }
    // Re-entering the same state invalidates every surface kind. SetAnim then restarts the
    // animation unless the arguments are the defaults and the state loops.
    if (state == m_state)
    {
        InvalidateSurfaces(-1);
        SetAnim(0, state, flags, speed, 100, nullptr);
    }
    else
    {
        // Only the kinds whose surfaces differ between the two states are rebuilt, under the old and the new.
        int kinds = 0;
        for (int k = 0; k < kSurfaceKinds; ++k)
            if (e->GetStateSurfsHash(m_state, k) != e->GetStateSurfsHash(state, k))
                kinds |= 1 << k;
        InvalidateSurfaces(kinds);
        SetAnim(0, state, flags, speed, 100, sound); // drops the old state's cached surfaces
        m_state = int16_t(state);
        RebindAttachedObjects(state, e, e);
        InvalidateSurfaces(kinds);
    }
    ResumePassEdits(passPrev);
}

void GameObject::ClearAnim(int channel)
{
    if (channel == 0)
    {
        GO_LOG(DbgCat_Debug, "object::ClearAnim() can be used on channels > 0 only!");
        return;
    }
    if (AnimChannel* c = Channel(channel))
    {
        c->state = -1;
        m_pEx->m_ChannelMajorMask |= uint8_t(1u << channel);
    }
    // The clear is passed on to synchronised children even when this object has no such channel.
    if (m_gameFlags & gofSyncState)
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
            if (m_pEx->m_attaches[i]->m_gameFlags & gofSyncState)
                m_pEx->m_attaches[i]->ClearAnim(channel);
    }
}

void GameObject::SetAnimWeight(int channel, int weight, int time)
{
    if (weight < 0)
    {
        GO_LOG(DbgCat_GO, "object::SetAnimWeight: weight < 0, ignoring");
        return;
    }
    if (time < 0)
    {
        GO_LOG(DbgCat_GO, "object::SetAnimWeight: time < 0, ignoring");
        return;
    }
    if (channel < 0 || channel > 7)
    {
        GO_LOG(DbgCat_GO, "object::SetAnimWeight: channel out of range");
        return;
    }
    CreateExChannel(channel);
    AnimChannel* c = Channel(channel);
    if (!c || IsDefaultEx())
        return;
    const int now = GetTime();
    // Time 0 sets the weight at once (start = target, no ramp). Otherwise it ramps from the
    // current weight. For example, weight 100 moving to 0 over 500 ms stores weight[0] 100,
    // weight[1] -100 and tWeight 500.
    const int start = time != 0 ? c->GetWeight(now) : weight;
    c->weight[0] = int16_t(start);
    c->weight[1] = int16_t(weight - start);
    c->tWeight[0] = now;
    c->tWeight[1] = time;
    m_pEx->m_ChannelMinorMask |= uint8_t(1u << channel);
    if ((m_gameFlags & gofSyncState) && !(c->flags & eIgnoreSyncState))
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
            if (m_pEx->m_attaches[i]->m_gameFlags & gofSyncState)
                m_pEx->m_attaches[i]->SetAnimWeight(channel, weight, time);
    }
}

void GameObject::SetAnimSpeed(int channel, int speed, int time)
{
    if (speed < 0)
    {
        GO_LOG(DbgCat_GO, "object::SetAnimSpeed: speed < 0, ignoring");
        return;
    }
    if (time < 0)
    {
        GO_LOG(DbgCat_GO, "object::SetAnimSpeed: time < 0, ignoring");
        return;
    }
    if (channel < 0 || channel > 7)
    {
        GO_LOG(DbgCat_GO, "object::SetAnimSpeed: channel out of range");
        return;
    }
    CreateExChannel(channel);
    AnimChannel* c = Channel(channel);
    if (!c || IsDefaultEx())
        return;
    Entity* e = GetEntity();
    // Without an entity, 10 stands in for the duration so the phase can still be folded.
    const int D = e ? e->GetStateAnimDuration(c->state) : 10;
    const int now = GetTime();
    int64_t p = 0;
    // The phase reached so far is folded into phase before tSpeed[0] moves to now. Progress
    // measures from tSpeed[0], so without this the animation would jump back.
    if (D != 0)
    {
        p = c->phase + c->Progress(now, m_pEx->m_animSpeedModifier);
        p = ((c->flags & eNotLooping) && c->phase / D < p / D) ? D - 1 : WrapRemainder(p, D);
    }
    c->phase = int32_t(p);
    // As with the weight, time 0 jumps to the new speed and any other time ramps from the current
    // speed to it.
    const int start = time != 0 ? c->GetSpeed(now) : speed;
    c->speed[0] = int16_t(start);
    c->speed[1] = int16_t(speed - start);
    c->tSpeed[0] = now;
    c->tSpeed[1] = time;
    m_pEx->m_ChannelMinorMask |= uint8_t(1u << channel);
    if ((m_gameFlags & gofSyncState) && !(c->flags & eIgnoreSyncState))
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
            if (m_pEx->m_attaches[i]->m_gameFlags & gofSyncState)
                m_pEx->m_attaches[i]->SetAnimSpeed(channel, speed, time);
    }
}

void GameObject::SetAnimPhase(int channel, int phase)
{
    if (channel > 7 || channel < 0)
    {
        GO_LOG(DbgCat_GO, "object::SetAnimPhase: channel out of range");
        return;
    }
    Entity* e = GetEntity();
    if (!e)
        return;
    CreateExChannel(channel);
    AnimChannel* c = Channel(channel);
    if (!c || IsDefaultEx())
        return;
    // Restarting at the current speed with no ramp resets the progress base to now, so the phase
    // written below takes effect immediately. It also freezes any speed ramp in progress at its
    // current value.
    SetAnimSpeed(channel, c->GetSpeed(GetTime()), 0);
    const int D = e->GetStateAnimDuration(c->state);
    // A reversed channel stores D - 1 - p, so that phase counts down from the far end.
    int p = D != 0 ? phase % D : 0;
    if (c->flags & eReverse)
        p = D - 1 - p;
    c->phase = p;
    m_pEx->m_ChannelMinorMask |= uint8_t(1u << channel);
    if ((m_gameFlags & gofSyncState) && !(c->flags & eIgnoreSyncState))
    {
        HierarchyLock lock;
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
            if (m_pEx->m_attaches[i]->m_gameFlags & gofSyncState)
                m_pEx->m_attaches[i]->SetAnimPhase(channel, p);
    }
}

void GameObject::SetAnimSpeedModifier(int percent)
{
    CreateEx();
    const int now = GetTime();
    uint8_t mask = 0;
    for (int ch = 0; ch <= 7; ++ch)
    {
        AnimChannel* c = Channel(ch);
        if (!c || (ch > 0 && c->state == -1))
            continue;
        // Each running channel restarts its ramp toward the same target over the time it has left.
        // The phase reached under the old modifier is folded in before the new one is stored,
        // since Progress scales by whichever modifier is current.
        SetAnimSpeed(ch, c->speed[0] + c->speed[1], std::max(c->tSpeed[0] + c->tSpeed[1] - now, 0));
        mask |= uint8_t(1u << ch);
    }
    // The modifier is a percentage kept in 0 to 255.
    m_pEx->m_animSpeedModifier = uint8_t(std::clamp(percent, 0, 255));
    m_pEx->m_ChannelMinorMask |= mask;
}

void GameObject::SetStateTime(int time)
{
    // Time 0 on a default record needs no write, so no record is made for it. The sound's start
    // moves together with the base channel's start.
    if (time != 0)
        CreateEx();
    if (IsDefaultEx())
        return;
    m_pEx->m_BaseChannel.start = time;
    if (m_pEx->m_pSoundState)
        m_pEx->m_pSoundState->startTime = time;
}

void GameObject::SetIsAttachedToBone(bool on)
{
    // m_gameFlags is atomic, so these are atomic or and and, safe against the frame build clearing
    // bits at the same time.
    if (on)
        m_gameFlags |= gofAttachedToBone;
    else
        m_gameFlags &= ~uint32_t(gofAttachedToBone);
}

// ---------------------------------------------------------------------------------------------------------------
// Sounds

void GameObject::SetSound(const YOK::StrID& sound, const YOK::StrID& type, int startTime)
{
    // Every call resets the loop points to -1 and marks the object audible, making its own record
    // and sound record if needed.
    GameObjectEx& ex = Exw();
    if (!ex.m_pSoundState)
        ex.m_pSoundState = new ObjectSoundState;
    ex.m_pSoundState->sound = sound;
    ex.m_pSoundState->type = type;
    ex.m_pSoundState->startTime = startTime;
    ex.m_pSoundState->loopStart = ex.m_pSoundState->loopEnd = -1;
    SetEnumFlags(efAudible);
}

void GameObject::PlaySoundA(const YOK::StrID& sound, bool once)
{
    PlaySoundA(sound, YOK::StrID(), GetTime(), once);
}

void GameObject::PlaySoundA(const YOK::StrID& sound, const YOK::StrID& type, bool once)
{
    PlaySoundA(sound, type, GetTime(), once);
}

void GameObject::PlaySoundA(const YOK::StrID& sound, int startTime, bool once)
{
    PlaySoundA(sound, YOK::StrID(), startTime, once);
}

void GameObject::PlaySoundA(const YOK::StrID& sound, const YOK::StrID& type, int startTime, bool once)
{
    // gofSoundOnce is not cleared here; while it is set, SetAnim does not stop the sound when a
    // new state has none.
    if (once)
        m_gameFlags |= gofSoundOnce;
    SetSound(sound, type, startTime);
}

void GameObject::StopSound()
{
    StopSoundRecord();
}

// Both setters make the object's own record, but they change nothing when no sound is set.
void GameObject::SetSoundStartTime(int t)
{
    GameObjectEx& ex = Exw();
    if (ex.m_pSoundState)
        ex.m_pSoundState->startTime = t;
}

void GameObject::SetSoundLoopPoints(int start, int end)
{
    GameObjectEx& ex = Exw();
    if (ex.m_pSoundState)
    {
        ex.m_pSoundState->loopStart = start;
        ex.m_pSoundState->loopEnd = end;
    }
}

void GameObject::GetSoundLoopPoints(int& start, int& end) const
{
    const ObjectSoundState* s = m_pEx->m_pSoundState;
    start = s ? s->loopStart : -1;
    end = s ? s->loopEnd : -1;
}

void GameObject::GetSoundState(YOK::StrID& sound, YOK::StrID& type, int& startTime, YOK::StrID& momentSound,
                               YOK::StrID& momentType, int& momentTime, int& momentIndex) const
{
    const int now = GetTime();
    sound = YOK::Sound::SILENCE;
    type = YOK::StrID();
    startTime = now;
    momentSound = YOK::Sound::SILENCE;
    momentType = YOK::StrID();
    momentTime = now;
    momentIndex = -1;
    // The defaults are silence starting now. They are returned for an object that is not audible,
    // or one waiting for garbage collection.
    if (!(m_enumFlags & efAudible) || (m_gameFlags & gofWaitingGC))
        return;
    if (const ObjectSoundState* s = m_pEx->m_pSoundState)
    {
        sound = s->sound;
        type = s->type;
        startTime = s->startTime;
    }
    if (m_pEx->m_nSoundMoments == 0)
        return;
    int time = 0, index = -1;
    YOK::StrID kind;
    // n -1 asks for the moment behind the current phase of the base channel, in real time. If that
    // moment's index matches a recorded sound moment, momentTime becomes now minus its distance.
    GetMoment(0, -1, time, kind, index, true);
    momentTime = -time;
    if (index == -1)
        return;
    for (int i = 0; i < m_pEx->m_nSoundMoments; ++i)
    {
        const SoundMoment& m = m_pEx->m_pSoundMoments[i];
        if (m.momentIndex == index)
        {
            momentTime += now;
            momentSound = m.sound;
            momentType = m.type;
            momentIndex = index;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Timing

int GameObject::RealByBase(int t) const
{
    // Converts animation milliseconds to real ones by dividing by the modifier and speed
    // percentages. For example, 1000 at modifier 100 and speed 200 gives 1000 * 10000 / 20000 =
    // 500. A zero product gives kNever.
    const int64_t k = int64_t(m_pEx->m_animSpeedModifier) * m_pEx->m_BaseChannel.GetSpeed(GetTime());
    if (k == 0)
        return kNever;
    return int(int64_t(t) * 10000 / k);
}

int GameObject::RealByChannel(int t, int channel) const
{
    const int64_t k = int64_t(m_pEx->m_animSpeedModifier) * GetAnimSpeed(channel);
    if (k == 0)
        return kNever;
    const int r = int(int64_t(t) * 10000 / k);
    // A non-zero time that rounds to 0 becomes 1 for a looping channel, so a pending moment never
    // reads as already reached; a channel without speed gives kNever.
    if (r == 0 && t != 0)
        return IsAnimLooping(channel) ? 1 : 0;
    return r;
}

int GameObject::GetAnimDuration(int state, bool real) const
{
    Entity* e = GetEntity();
    const int t = e ? e->GetStateAnimDuration(state) : 0;
    return real ? RealByBase(t) : t;
}

int GameObject::GetTimeOfActionMoment(int state, bool real) const
{
    Entity* e = GetEntity();
    const int t = e ? e->GetStateActionMoment(state) : 0;
    return real ? RealByBase(t) : t;
}

int GameObject::GetTimeToActionMoment(int state, bool real) const
{
    Entity* e = GetEntity();
    const int t = e ? e->GetStateActionMoment(state) : 0;
    if (!real)
        return t;
    const int r = RealByBase(t);
    // Unlike GetTimeOfActionMoment, a non-zero moment that rounds to 0 real milliseconds reads as
    // 1 when the base state loops.
    if (r == 0 && t != 0)
        return e && e->IsStateAnimLooping(m_state) ? 1 : 0;
    return r;
}

namespace
{
// The arguments shared by the entity's moment lookups: the channel's state, the search direction,
// the moment index counted in that direction, and the current phase.
struct MomentQuery
{
    int state;
    bool backward;
    int index;
    int phase;
};
} // namespace

static MomentQuery Query(const GameObject* o, const AnimChannel* c, int channel, int n)
{
    MomentQuery q{};
    q.state = channel == 0 ? o->GetState() : (c ? c->state : -1);
    // A missing channel counts as reversed. A negative n flips the search direction, so the search
    // runs backward when exactly one of the two holds.
    const bool reverse = c ? (c->flags & eReverse) != 0 : true;
    q.backward = reverse != (n < 0);
    // A negative n counts back from the phase: -1 gives index 0 and -2 gives index 1.
    q.index = n >= 0 ? n : -n - 1;
    q.phase = o->GetAnimPhase(channel);
    return q;
}

int GameObject::GetTimeToMoment(int channel, YOK::StrID type, int n, bool real) const
{
    Entity* e = GetEntity();
    if (!e)
        return -1;
    const MomentQuery q = Query(this, Channel(channel), channel, n);
    const int t = e->GetStateTimeToMoment(q.state, q.phase, q.backward, type, q.index);
    if (t == -1 || !real)
        return t;
    return RealByChannel(t, channel);
}

YOK::StrID GameObject::GetTypeOfMoment(int channel, int n) const
{
    Entity* e = GetEntity();
    if (!e)
        return YOK::StrID();
    const MomentQuery q = Query(this, Channel(channel), channel, n);
    return e->GetStateTypeOfMoment(q.state, q.phase, q.backward, q.index);
}

void GameObject::GetMoment(int channel, int n, int& time, YOK::StrID& type, int& index, bool real) const
{
    time = -1;
    type = YOK::StrID();
    index = -1;
    Entity* e = GetEntity();
    if (!e)
        return;
    const MomentQuery q = Query(this, Channel(channel), channel, n);
    e->GetStateMoment(q.state, q.phase, q.backward, q.index, time, type, index);
    if (time != -1 && real)
        time = RealByChannel(time, channel);
}

int GameObject::GetTimeToAnimEnd(int channel, bool real) const
{
    const int p = GetAnimPhase(channel);
    const AnimChannel* c = Channel(channel);
    int t;
    // A reversed or missing channel counts its phase down to 0, so the phase itself is the time
    // left. Forward, it is the duration minus the phase; for example, 1000 - 300 leaves 700.
    if (!c || (c->flags & eReverse))
        t = p;
    else
    {
        Entity* e = GetEntity();
        t = (e ? e->GetStateAnimDuration(ChannelState(channel)) : 0) - p;
    }
    return real ? RealByChannel(t, channel) : t;
}

static int TimeToEnd(const GameObject* o, int GameObjectEx::*start, int GameObjectEx::*length)
{
    // Interpolation is read from the topmost parent's record, so an attached object reports its
    // root's remaining time.
    while (o->GetParent())
        o = o->GetParent();
    const GameObjectEx& ex = o->Ex();
    const int now = o->GetTime();
    // 0 means nothing is left: no interpolation (no previous position), no length, or a length
    // already run out. The sums are 64-bit, so a start near the top of the int range cannot
    // overflow.
    if (ex.m_ptPrevPos == ptInvalidPos || ex.*length <= 0 || int64_t(now) >= int64_t(ex.*start) + ex.*length)
        return 0;
    return int(int64_t(ex.*start) + ex.*length - now);
}

int GameObject::GetTimeToPosInterpolationEnd() const
{
    return TimeToEnd(this, &GameObjectEx::m_timePos, &GameObjectEx::m_timePosDelta);
}

int GameObject::GetTimeToAngleInterpolationEnd() const
{
    return TimeToEnd(this, &GameObjectEx::m_timeAngle, &GameObjectEx::m_timeAngleDelta);
}

int GameObject::GetTimeToAxisInterpolationEnd() const
{
    return TimeToEnd(this, &GameObjectEx::m_timeAxis, &GameObjectEx::m_timeAxisDelta);
}

} // namespace ZEK

#undef GO_LOG
