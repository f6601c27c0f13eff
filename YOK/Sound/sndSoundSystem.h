#pragma once

// The sound system: types with consecutive channel ranges, entities, channel choice, fades, over a backend.
// The configuration script is run by the script host, which fills a TSoundConfig through ISoundConfigReader.

#include "Sound/sndSound.h"
#include "Sound/sndSoundLib.h"

#include <map>
#include <string>
#include <vector>

namespace YOK
{

struct TSoundType
{
    StrID id;
    int firstChannel = 0;
    int channelCount = 0;
    int defaultVolume = 100;
    int volume = 100;
    bool enable = false, replace = false, positional = false, stereo = true, reverb = false, compressor = false,
         pausable = true;
};

// One type as the configuration script gives it (volume not yet clamped).
struct TSoundTypeConfig
{
    std::string id;
    int channels = 0;
    int volume = 100;
    bool enable = false, replace = false, positional = false, stereo = true, reverb = false, compressor = false,
         pausable = true;
};

struct TSoundConfig
{
    bool enable = false;
    int maxChannels = 0;
    float rolloffFactor = 0.0f;
    Sound::CompressorParameters compressor{};
    std::string path;
    // In script order; the list ends at the first empty id.
    std::vector<TSoundTypeConfig> types;
};

// Filled by the script host: runs the configuration script and reads its keys.
class ISoundConfigReader
{
  public:
    virtual ~ISoundConfigReader() = default;
    virtual void Read(const char* configPath, TSoundConfig& config) = 0;
};

class CSoundSystem
{
  public:
    struct FadeRequest
    {
        int startVolume, targetVolume, startTime, duration;
        bool stopAtEnd;
    };

    CSoundSystem(ISoundLib* lib, const char* configPath);
    virtual ~CSoundSystem();

    void LoadSettings();
    // Error text or null.
    const char* LoadSoundEntities(const char* folder);

    ISoundLib* m_lib;
    std::string m_configPath;
    int m_now = 0;
    int m_maxChannels = 0;
    int64_t m_channelTotal = 0;
    bool m_enable = false;
    float m_rolloffFactor = 0.0f;
    Sound::CompressorParameters m_compressor{};
    std::map<StrID, RCPtr<CSound>, TStrIDLess> m_entities;
    std::map<StrID, TSoundType, TStrIDLess> m_types;
    std::map<int, FadeRequest> m_fades;
};

namespace Sound
{

extern const StrID SILENCE;
extern const StrID RAW_SOUNDS_TYPE;

// The host's reader; without one the configuration reads as all defaults.
void SetConfigReader(ISoundConfigReader* reader);

void Init(ISoundLib* lib, const char* configPath, const void* window);
void Done();
void Reload();
bool Process(int now);
void StopFadingChannels();

int Play(const StrID& id, int offset, int& channel, int loopStart, int loopEnd, int tolerance,
         const D3DXVECTOR3* position);
int PlaySample(const char* file, const StrID& type, int offset, int& channel, int loopStart, int loopEnd,
               int tolerance, const D3DXVECTOR3* position);

bool IsChannelPlaying(int channel);
void StopChannel(int channel);
void PauseChannel(int channel, bool pause);
int GetVolume(int channel);
void SetVolume(int channel, int volume);
void SetLoopPoints(int channel, int start, int end);
void SetPos(int channel, const D3DXVECTOR3& position);
void SetListenerPos(const D3DXVECTOR3& position, const D3DXVECTOR3& lookAt);
void SetReverbParameters(const ReverbParameters* parameters);
int GetLengthMs(const char* file);
void FadeVolume(int channel, int volume, int time, bool stopAtEnd);
int GetMaxChannels();

bool IsSoundValid(const StrID& id);
int GetSoundOffset(const StrID& id);
bool IsSoundLooping(const StrID& id);
int GetSoundMinDistance(const StrID& id);
StrID GetSoundType(const StrID& id);
int GetLengthMs(const StrID& id);

std::vector<StrID> GetTypes();
int GetTypeDefaultVolume(const StrID& type);
int GetTypeVolume(const StrID& type);
void SetTypeVolume(const StrID& type, int volume);
void StopType(const StrID& type);
bool IsTypeReverb(const StrID& type);
bool IsTypeCompressor(const StrID& type);
bool IsTypePausable(const StrID& type);
int GetFirstChannel(const StrID& type);
int GetChannelCount(const StrID& type);

} // namespace Sound

} // namespace YOK
