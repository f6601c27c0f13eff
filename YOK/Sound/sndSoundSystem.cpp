/*
 * Keeps the one live sound system behind SoundLock. Init builds a CSoundSystem, which reads the
 * config into sound types, each owning a consecutive run of backend channels, and loads the sound
 * entities from XML files. If the given backend is null or fails to start, Init swaps in the null
 * backend. Play and PlaySample find a free channel of a type and start an entity's picked sample
 * or a bare file on it. Process must be called regularly with the current tick: it pumps the
 * backend and advances the fades that FadeVolume records against the last tick Process saw. Each
 * Sound function takes the lock, and most return a fallback while no system exists.
 */
#include "Sound/sndSoundSystem.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "Sound/sndNullSound.h"
#include "crDebug.h"
#include "crSync.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

YOK::Debug::Category DbgCat_snd("snd", 0xFFFFFFF);
extern YOK::Debug::Category DbgCat_Debug;

namespace YOK
{

namespace
{

CSoundSystem* s_system = nullptr;
ISoundConfigReader* s_configReader = nullptr;

CCriticalSection& SoundLock()
{
    // The lock is built on first use, so it exists whenever a function here first needs it,
    // whatever the static initialization order.
    static CCriticalSection cs("SoundSystem");
    return cs;
}

bool EndsWithXml(const char* name)
{
    const size_t n = std::strlen(name);
    // The name needs at least one character before the case-insensitive ".xml": "A.XML" matches,
    // while a bare ".xml" does not.
    return n >= 5 && strcasecmp(name + n - 4, ".xml") == 0;
}

} // namespace

// The system owns lib and deletes it in the destructor. Settings are loaded at once, so
// m_maxChannels is ready before Init starts the backend.
CSoundSystem::CSoundSystem(ISoundLib* lib, const char* configPath) : m_lib(lib), m_configPath(configPath ? configPath : "")
{
    LoadSettings();
}

CSoundSystem::~CSoundSystem()
{
    delete m_lib;
}

void CSoundSystem::LoadSettings()
{
    // Init and Reload already hold SoundLock when this runs, so the same thread takes it a second
    // time here.
    CCriticalSectionGuard guard(SoundLock());
    TSoundConfig config;
    if (s_configReader)
        s_configReader->Read(m_configPath.c_str(), config);
    m_enable = config.enable;
    m_maxChannels = config.maxChannels;
    m_rolloffFactor = config.rolloffFactor;
    // Channel ranges are laid out in config order. Example: types with 4 and 2 channels get
    // firstChannel 0 and 4, and the total becomes 6.
    m_channelTotal = 0;
    m_compressor = config.compressor;
    m_types.clear();
    for (const TSoundTypeConfig& t : config.types)
    {
        // An empty id ends the type list, and later entries are ignored.
        if (t.id.empty())
            break;
        TSoundType type;
        type.id = StrID(t.id.c_str());
        if (m_types.count(type.id))
            return; // a repeated id ends the load, entities included
        type.channelCount = t.channels;
        // defaultVolume keeps the clamped config value, while volume can later change through
        // SetTypeVolume.
        type.defaultVolume = type.volume = std::clamp(t.volume, 0, 100);
        type.enable = t.enable;
        type.replace = t.replace;
        type.positional = t.positional;
        type.stereo = t.stereo;
        type.reverb = t.reverb;
        type.compressor = t.compressor;
        type.pausable = t.pausable;
        type.firstChannel = int(m_channelTotal);
        m_types[type.id] = type;
        m_channelTotal += t.channels;
    }
    // A failed entity load is only reported, so the types read above stay in effect.
    if (const char* error = LoadSoundEntities(config.path.c_str()))
        DbgCat_Debug.Print("Unable to load sound entities\n %s", error);
}

const char* CSoundSystem::LoadSoundEntities(const char* folder)
{
    // The table is cleared first. An early error return leaves only the entities read before that
    // error.
    m_entities.clear();
    std::map<StrID, StrID, TStrIDLess> aliases;
    RCPtr<FS::IEnum> e;
    if (const char* error = EnumRecursively(e, folder))
        return error;
    for (; e && e->IsValid(); e->Next())
    {
        if (e->GetAttributes() & FS::AttrFolder)
            continue;
        const std::string path = e->GetFilepath();
        const size_t slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Only files whose base name (the part after the last slash or backslash) ends in ".xml"
        // are read.
        if (!EndsWithXml(name.c_str()))
            continue;
        CSoundXmlReader reader;
        RCPtr<IBlock> block;
        // A file that cannot be opened aborts the rest of the load.
        if (const char* error = FS::Open(block, path.c_str(), FS::OpenRead | FS::OpenShareRead))
            return error;
        RCPtr<IXmlParser> parser = XML::CreateXmlParser();
        // A parse error is only logged. The entity is still stored with whatever the reader filled
        // in before the error.
        if (const char* error = parser->Parse(block, &reader))
        {
            DbgCat_snd.Print("%s", error);
            DbgCat_snd.Print("Error parsing sound entity xml file: %s (%d : %d) - %s", name.c_str(),
                             parser->GetLastErrorRow(), parser->GetLastErrorColumn(), parser->GetLastError());
        }
        // The id is the base name without its four-character ".xml" suffix.
        const StrID id(name.substr(0, name.size() - 4).c_str());
        // Aliases are resolved only after every file is read, so an alias may name an entity that
        // comes later in the enumeration.
        if (reader.m_ref != StrID::empty)
            aliases[id] = reader.m_ref;
        else
            m_entities[id] = reader.m_sound;
    }
    for (const auto& [id, target] : aliases)
    {
        // An alias whose target is not in the table is dropped. A resolved alias points at the
        // target's own CSound, so the two share pick history and cached length.
        auto it = m_entities.find(target);
        if (it != m_entities.end())
            m_entities[id] = RCPtr<CSound>(it->second);
    }
    return nullptr;
}

namespace Sound
{

const StrID SILENCE("silence");
const StrID RAW_SOUNDS_TYPE("RawSounds");

void SetConfigReader(ISoundConfigReader* reader)
{
    CCriticalSectionGuard guard(SoundLock());
    s_configReader = reader;
}

void Init(ISoundLib* lib, const char* configPath, const void* window)
{
    CCriticalSectionGuard guard(SoundLock());
    delete s_system;
    s_system = nullptr;
    CSoundSystem* system = new CSoundSystem(lib, configPath);
    s_system = system;
    // The null backend stands in when no backend was given or its Init fails. The null backend's
    // own Init result is not checked.
    if (!system->m_lib || !system->m_lib->Init(system->m_maxChannels, window))
    {
        delete system->m_lib;
        system->m_lib = CreateNullSound();
        system->m_lib->Init(system->m_maxChannels, window);
    }
    system->m_lib->PostInit();
    system->m_lib->SetRolloffFactor(system->m_rolloffFactor);
    system->m_lib->SetCompressorParameters(&system->m_compressor);
}

void Done()
{
    CCriticalSectionGuard guard(SoundLock());
    delete s_system;
    s_system = nullptr;
}

void Reload()
{
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return;
    // All channels are stopped before the reload, because types, and with them channel ranges, can
    // change.
    for (int c = 0; c < s_system->m_maxChannels; ++c)
        s_system->m_lib->Stop(c);
    s_system->LoadSettings();
    s_system->m_lib->SetRolloffFactor(s_system->m_rolloffFactor);
    s_system->m_lib->SetCompressorParameters(&s_system->m_compressor);
    s_system->m_lib->Reload();
}

bool Process(int now)
{
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return true;
    ISoundLib* lib = s_system->m_lib;
    // The backend is pumped first, and m_now is updated before the fades are advanced.
    const bool result = lib->Process();
    s_system->m_now = now;
    // Tick counts wrap at 32 bits: a fade's elapsed time is the difference modulo 2^32.
    const auto elapsed = [now](const CSoundSystem::FadeRequest& f)
    { return int32_t(uint32_t(now) - uint32_t(f.startTime)); };
    for (const auto& [channel, f] : s_system->m_fades)
    {
        // Example: start 100, target 0, duration 1000, elapsed 250. Then t=250 and the volume is
        // 100 + (-100)*250/1000 = 75. The product is taken in 64 bits, and a negative elapsed
        // clamps to 0.
        const int t = f.duration > 0 ? std::clamp(elapsed(f), 0, f.duration) : 0;
        const int volume = f.duration > 0
                               ? int(f.startVolume + int64_t(f.targetVolume - f.startVolume) * t / f.duration)
                               : f.targetVolume;
        lib->SetVolume(channel, volume);
    }
    // Volumes were all set above, so a fade that ends here has already reached its target, because
    // t clamps to duration.
    for (auto it = s_system->m_fades.begin(); it != s_system->m_fades.end();)
    {
        const CSoundSystem::FadeRequest& f = it->second;
        // A fade lasts while its channel plays and its time has not run out. After that the entry
        // is removed, and the channel is stopped only if stopAtEnd was set.
        if (lib->IsPlaying(it->first) && elapsed(f) <= f.duration)
        {
            ++it;
            continue;
        }
        if (f.stopAtEnd)
            lib->Stop(it->first);
        it = s_system->m_fades.erase(it);
    }
    return result;
}

void StopFadingChannels()
{
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return;
    // Every fading channel is stopped, whatever its stopAtEnd flag.
    for (const auto& fade : s_system->m_fades)
        s_system->m_lib->Stop(fade.first);
    s_system->m_fades.clear();
}

namespace
{

int PlayOnType(const char* file, CSound* sound, const StrID& typeId, int offset, int& channel, bool loop,
               int minDistance, int loopStart, int loopEnd, int tolerance, const D3DXVECTOR3* position)
{
    // Results: 3 for a disabled system or type, 4 for an unknown type, 1 when every channel is
    // busy and the type does not replace, 0 for a silence pick or a started play. Otherwise the
    // result is the backend's status.
    channel = -1;
    if (!s_system->m_enable)
        return 3;
    auto it = s_system->m_types.find(typeId);
    if (it == s_system->m_types.end())
        return 4;
    const TSoundType& type = it->second;
    if (!type.enable)
        return 3;
    ISoundLib* lib = s_system->m_lib;
    int chosen = -1;
    // The backend's IsPlaying releases a finished channel, so this scan also frees channels whose
    // sounds have ended.
    for (int c = type.firstChannel; c < type.firstChannel + type.channelCount; ++c)
        if (!lib->IsPlaying(c))
        {
            chosen = c;
            break;
        }
    if (chosen < 0)
    {
        if (!type.replace || type.channelCount <= 0)
            return 1;
        // A replacing type always takes over the first channel of its range.
        chosen = type.firstChannel;
    }
    if (sound)
    {
        // The sample is picked only after a channel was found. A silence pick returns 0 with
        // channel left at -1, so the caller cannot tell it from a failure by the result alone.
        file = sound->PickSample();
        if (!file)
            return 0;
    }
    const unsigned flags = (type.positional ? PLAY_POSITIONAL : 0u) | (type.stereo ? PLAY_STEREO : 0u) |
                           (loop ? PLAY_LOOP : 0u);
    const int status =
        lib->Play(chosen, file, offset, flags, loopStart, loopEnd, tolerance, minDistance, position);
    // The type's volume is applied even when Play failed.
    lib->SetVolume(chosen, type.volume);
    if (status == 0)
        channel = chosen;
    return status;
}

} // namespace

int Play(const StrID& id, int offset, int& channel, int loopStart, int loopEnd, int tolerance,
         const D3DXVECTOR3* position)
{
    channel = -1;
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return 2;
    // Silence returns 0 without touching any channel, so channel stays -1.
    if (id == SILENCE)
        return 0;
    auto it = s_system->m_entities.find(id);
    if (it == s_system->m_entities.end())
        return 4;
    CSound* sound = it->second;
    // The entity's own type, looping flag and min distance drive the play.
    return PlayOnType(nullptr, sound, sound->m_type, offset, channel, sound->m_looping, sound->m_minDistance,
                      loopStart, loopEnd, tolerance, position);
}

int PlaySample(const char* file, const StrID& type, int offset, int& channel, int loopStart, int loopEnd,
               int tolerance, const D3DXVECTOR3* position)
{
    channel = -1;
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return 2;
    // A bare file loops only when both loop points are given (not -1), and it uses the default min
    // distance of 1000.
    return PlayOnType(file, nullptr, type, offset, channel, loopStart != -1 && loopEnd != -1, 1000, loopStart,
                      loopEnd, tolerance, position);
}

// result is either "return" or nothing. For void functions fallback is empty, so the early exit is
// a bare return.
#define YOK_SOUND_FORWARD(result, fallback, call)                                                                    \
    CCriticalSectionGuard guard(SoundLock());                                                                        \
    if (!s_system)                                                                                                   \
        return fallback;                                                                                             \
    result s_system->m_lib->call;

bool IsChannelPlaying(int channel) { YOK_SOUND_FORWARD(return, false, IsPlaying(channel)) }
void StopChannel(int channel) { YOK_SOUND_FORWARD(, , Stop(channel)) }
void PauseChannel(int channel, bool pause) { YOK_SOUND_FORWARD(, , Pause(channel, pause)) }
int GetVolume(int channel) { YOK_SOUND_FORWARD(return, 0, GetVolume(channel)) }
void SetVolume(int channel, int volume) { YOK_SOUND_FORWARD(, , SetVolume(channel, volume)) }
void SetLoopPoints(int channel, int start, int end) { YOK_SOUND_FORWARD(, , SetLoopPoints(channel, start, end)) }
void SetPos(int channel, const D3DXVECTOR3& position) { YOK_SOUND_FORWARD(, , SetPos(channel, position)) }
void SetListenerPos(const D3DXVECTOR3& position, const D3DXVECTOR3& lookAt)
{
    YOK_SOUND_FORWARD(, , SetListenerPos(position, lookAt))
}
void SetReverbParameters(const ReverbParameters* parameters)
{
    YOK_SOUND_FORWARD(, , SetReverbParameters(parameters))
}
int GetLengthMs(const char* file) { YOK_SOUND_FORWARD(return, 0, GetLenghtMs(file)) }

#undef YOK_SOUND_FORWARD

void FadeVolume(int channel, int volume, int time, bool stopAtEnd)
{
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return;
    ISoundLib* lib = s_system->m_lib;
    // A zero time cancels any running fade on the channel and sets the volume at once.
    if (time == 0)
    {
        s_system->m_fades.erase(channel);
        lib->SetVolume(channel, volume);
        return;
    }
    const int current = lib->GetVolume(channel);
    // With no fade running and the volume already at the target, nothing is recorded.
    if (!s_system->m_fades.count(channel) && current == volume)
        return;
    if (!lib->IsPlaying(channel))
        return;
    // A new fade replaces any running one on the channel. It starts from the backend's current
    // volume at m_now, the last tick passed to Process, so the next Process counts elapsed time
    // from that tick.
    s_system->m_fades[channel] = CSoundSystem::FadeRequest{current, volume, s_system->m_now, time, stopAtEnd};
}

int GetMaxChannels()
{
    CCriticalSectionGuard guard(SoundLock());
    return s_system ? s_system->m_maxChannels : 0;
}

namespace
{

// The entity of the id, null for ids not in the table; the caller holds the lock and checked the system.
CSound* FindEntity(const StrID& id)
{
    auto it = s_system->m_entities.find(id);
    return it == s_system->m_entities.end() ? nullptr : it->second.Get();
}

const TSoundType* FindType(const StrID& id)
{
    auto it = s_system->m_types.find(id);
    return it == s_system->m_types.end() ? nullptr : &it->second;
}

} // namespace

bool IsSoundValid(const StrID& id)
{
    CCriticalSectionGuard guard(SoundLock());
    // Silence counts as valid although it has no entry in the table.
    return s_system && (id == SILENCE || FindEntity(id));
}

int GetSoundOffset(const StrID& id)
{
    CCriticalSectionGuard guard(SoundLock());
    const CSound* s = s_system ? FindEntity(id) : nullptr;
    return s ? s->m_offset : 0;
}

bool IsSoundLooping(const StrID& id)
{
    CCriticalSectionGuard guard(SoundLock());
    const CSound* s = s_system ? FindEntity(id) : nullptr;
    return s && s->m_looping;
}

int GetSoundMinDistance(const StrID& id)
{
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return 0;
    const CSound* s = FindEntity(id);
    // An unknown id gives 1, not the 1000 an entity defaults to. Without a system the result is 0.
    return s ? s->m_minDistance : 1;
}

StrID GetSoundType(const StrID& id)
{
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return StrID::empty;
    const CSound* s = FindEntity(id);
    // Without a system the result is StrID::empty, and for an unknown id it is StrID::null, so
    // callers can tell the two apart.
    return s ? s->m_type : StrID::null;
}

int GetLengthMs(const StrID& id)
{
    CCriticalSectionGuard guard(SoundLock());
    CSound* s = s_system ? FindEntity(id) : nullptr;
    if (!s)
        return 0;
    // The length is the longest of the sample files, cached in the entity on first request.
    // Silence adds nothing, and an entity without files caches 0.
    if (s->m_length < 0)
    {
        int length = 0;
        for (const std::string& file : s->m_files)
            length = std::max(length, s_system->m_lib->GetLenghtMs(file.c_str()));
        s->m_length = length;
    }
    return s->m_length;
}

std::vector<StrID> GetTypes()
{
    CCriticalSectionGuard guard(SoundLock());
    std::vector<StrID> ids;
    if (s_system)
        for (const auto& type : s_system->m_types)
            ids.push_back(type.first);
    return ids;
}

// fallback is returned without a system, and missing is returned for an unknown type id.
#define YOK_SOUND_TYPE_FIELD(name, type, field, fallback, missing)                                                   \
    type name(const StrID& id)                                                                                       \
    {                                                                                                                \
        CCriticalSectionGuard guard(SoundLock());                                                                    \
        if (!s_system)                                                                                               \
            return fallback;                                                                                         \
        const TSoundType* t = FindType(id);                                                                          \
        return t ? t->field : missing;                                                                               \
    }

YOK_SOUND_TYPE_FIELD(GetTypeDefaultVolume, int, defaultVolume, 0, 0)
YOK_SOUND_TYPE_FIELD(GetTypeVolume, int, volume, 0, 0)
YOK_SOUND_TYPE_FIELD(IsTypeReverb, bool, reverb, false, false)
YOK_SOUND_TYPE_FIELD(IsTypeCompressor, bool, compressor, false, false)
YOK_SOUND_TYPE_FIELD(IsTypePausable, bool, pausable, true, true)
YOK_SOUND_TYPE_FIELD(GetFirstChannel, int, firstChannel, -1, -1)
YOK_SOUND_TYPE_FIELD(GetChannelCount, int, channelCount, 0, 0)

#undef YOK_SOUND_TYPE_FIELD

void SetTypeVolume(const StrID& id, int volume)
{
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return;
    auto it = s_system->m_types.find(id);
    if (it == s_system->m_types.end())
        return;
    // Unlike the config load, this volume is not clamped. It reaches every channel of the type at
    // once, idle ones included, and later plays apply it too.
    it->second.volume = volume;
    for (int c = it->second.firstChannel; c < it->second.firstChannel + it->second.channelCount; ++c)
        s_system->m_lib->SetVolume(c, volume);
}

void StopType(const StrID& id)
{
    CCriticalSectionGuard guard(SoundLock());
    if (!s_system)
        return;
    const TSoundType* t = FindType(id);
    // Fades on these channels stay until Process sees the channels idle and drops them.
    if (t)
        for (int c = t->firstChannel; c < t->firstChannel + t->channelCount; ++c)
            s_system->m_lib->Stop(c);
}

} // namespace Sound

} // namespace YOK
