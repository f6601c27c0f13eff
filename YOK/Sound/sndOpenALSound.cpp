/*
 * Streams engine sound files through OpenAL. Play opens a libsndfile decoder over an engine block
 * through virtual I/O callbacks, makes four buffers, decodes into them and queues them on the
 * channel's source. IsPlaying, which Process calls per channel, unqueues played buffers, decodes
 * more and restarts a starved source; it releases the stream once the source stops. Each queued
 * chunk records its frame range, so position queries can map the source's offset back to file
 * frames. Lengths and failed names are cached until Reload.
 */
#include "Sound/sndOpenALSound.h"

#include "FileSystems/fsFacade.h"
#include "Sound/sndSoundSystem.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <strings.h>

namespace YOK
{

// A file as libsndfile reads it: the engine block and the read position.
struct TBlockFile
{
    RCPtr<IBlock> block;
    // The offset that BlockSeek, BlockRead and BlockTell share.
    sf_count_t position = 0;
};

namespace
{

// Names longer than this are bad files: they never fit the name buffer.
constexpr size_t NameBufferSize = 2048;
// A stream keeps this many buffers of this many frames queued: about 0.75 s ahead at 44.1 kHz, while the
// sound thread refills every few tens of ms.
constexpr int StreamBuffers = 4;
constexpr sf_count_t StreamChunkFrames = 8192;
// More channels than this are not a sound file of ours.
constexpr int MaxFileChannels = 8;

sf_count_t BlockLength(void* user)
{
    return static_cast<TBlockFile*>(user)->block->GetSize();
}

sf_count_t BlockSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<TBlockFile*>(user);
    const sf_count_t size = f->block->GetSize();
    // Any whence other than SEEK_SET or SEEK_CUR counts from the end.
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->position + offset : size + offset;
    // Seeks before 0 or past the end answer -1 and leave the position unchanged.
    if (to < 0 || to > size)
        return -1;
    f->position = to;
    return to;
}

sf_count_t BlockRead(void* dst, sf_count_t count, void* user)
{
    auto* f = static_cast<TBlockFile*>(user);
    const sf_count_t size = f->block->GetSize();
    // Example: size 100, position 90, count 16 gives 10; a position at the end gives 0.
    const sf_count_t n = std::clamp<sf_count_t>(std::min(count, size - f->position), 0, count);
    // A failed block read reports 0 bytes, which libsndfile takes as the end of the data.
    if (n == 0 || f->block->Read(uint32_t(f->position), dst, uint32_t(n)) != nullptr)
        return 0;
    f->position += n;
    return n;
}

sf_count_t BlockWrite(const void*, sf_count_t, void*)
{
    // The file is opened for reading only, so any write reports nothing written.
    return 0;
}

sf_count_t BlockTell(void* user)
{
    return static_cast<TBlockFile*>(user)->position;
}

// The name, or the same name ending in "ogg" and then "wav" when it does not exist.
const char* OpenBlock(const char* name, RCPtr<IBlock>& block)
{
    std::string path = name;
    if (!FS::Exists(name))
    {
        const size_t slash = path.find_last_of("/\\");
        const size_t dot = path.find_last_of('.');
        // The slash test keeps a dot in a folder name from being taken as an extension. "a/b.mp3"
        // tries "a/b.ogg", and "sfx.d/boom" tries "sfx.d/boom.ogg". If neither exists, the wav
        // name is opened and fails there.
        const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                     ? path.substr(0, dot + 1)
                                     : path + ".";
        path = stem + "ogg";
        if (!FS::Exists(path.c_str()))
            path = stem + "wav";
    }
    return FS::Open(block, path.c_str(), FS::OpenRead | FS::OpenShareRead);
}

float MillibelsToGain(float mb)
{
    // 100 millibels make 1 dB, so -2000 gives 0.1 and 0 gives 1.
    return std::pow(10.0f, mb / 2000.0f);
}

} // namespace

// An open decoder over an engine file.
class CSndFile
{
  public:
    CSndFile() = default;
    CSndFile(const CSndFile&) = delete;
    CSndFile& operator=(const CSndFile&) = delete;
    bool Open(const char* name)
    {
        if (OpenBlock(name, m_file.block) != nullptr || !m_file.block)
            return false;
        SF_VIRTUAL_IO io{BlockLength, BlockSeek, BlockRead, BlockWrite, BlockTell};
        m_sf = sf_open_virtual(&io, SFM_READ, &m_info, &m_file);
        // When these checks fail, m_sf may still be open; the destructor closes it.
        return m_sf != nullptr && m_info.samplerate > 0 && m_info.channels > 0 && m_info.frames >= 0;
    }
    ~CSndFile()
    {
        if (m_sf)
            sf_close(m_sf);
    }
    // Example: 66150 frames at 44100 Hz give 1500 ms. The rate is above 0 only after a successful
    // Open.
    int LengthMs() const { return int(std::min<sf_count_t>(m_info.frames * 1000 / m_info.samplerate, INT32_MAX)); }

    TBlockFile m_file;
    SF_INFO m_info{};
    SNDFILE* m_sf = nullptr;
};

struct OpenALSound::Impl
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Set as soon as the loopback device opens, even if later steps fail; Render requires it.
    bool loopback = false;
    // Effect slots: reverb A, compressor A, reverb B, compressor B.
    ALuint effects[4] = {};
    ALuint slots[4] = {};
    bool efx = false;
};

// One playing sound: the open decoder and the buffers it fills. Looping is the decoder's: at the loop end it
// seeks back to the loop start, so the source itself never loops.
struct OpenALSound::Stream
{
    // What one queued buffer holds: frames from start on, wrapping at the loop end in force when it was
    // decoded.
    struct Chunk
    {
        sf_count_t start = 0, frames = 0, loopStart = 0, loopEnd = 0;
        bool loop = false;

        sf_count_t FrameAt(sf_count_t offset) const
        {
            const sf_count_t frame = start + offset;
            // Example: start 900, loop 100..1000, offset 250 gives frame 1150, which wraps to 100
            // + 1050 % 900 = 250.
            if (!loop || loopEnd <= loopStart || frame < loopEnd)
                return frame;
            return loopStart + (frame - loopStart) % (loopEnd - loopStart);
        }
    };

    ~Stream() { alDeleteBuffers(StreamBuffers, buffers); }

    int Rate() const { return file.m_info.samplerate; }

    // Points outside the sound keep the whole sound as loop.
    void SetLoop(bool on, int startMs, int endMs)
    {
        loop = on;
        const sf_count_t total = file.m_info.frames;
        loopStart = 0;
        loopEnd = total;
        if (on && startMs != -1 && endMs != -1)
        {
            // Milliseconds to frames: 1500 ms at 44100 Hz gives 66150.
            const sf_count_t a = sf_count_t(startMs) * Rate() / 1000, b = sf_count_t(endMs) * Rate() / 1000;
            if (a >= 0 && a < b && b <= total)
            {
                loopStart = a;
                loopEnd = b;
            }
        }
        // Turning the loop on revives a decoder that had ended; turning it off leaves the ended
        // flag as it was.
        if (on)
            ended = false;
    }

    // Decodes the next chunk into out (downmixed to outChannels); its frame count, 0 once nothing is left.
    sf_count_t Decode(Chunk& chunk)
    {
        const int channels = file.m_info.channels;
        pcm.resize(size_t(StreamChunkFrames) * size_t(channels));
        // The chunk takes the loop points in force now, so later changes do not alter how its
        // frames are mapped.
        chunk = Chunk{next, 0, loopStart, loopEnd, loop};
        sf_count_t got = 0;
        while (got < StreamChunkFrames && !ended)
        {
            if (loop && loopEnd <= loopStart)
            {
                ended = true; // nothing to loop over
                break;
            }
            if (loop && next >= loopEnd)
            {
                if (sf_seek(file.m_sf, loopStart, SEEK_SET) < 0)
                {
                    ended = true;
                    break;
                }
                next = loopStart;
                // When the chunk wraps before holding any frames, it starts at the loop start, so
                // FrameAt maps it correctly.
                if (got == 0)
                    chunk.start = next;
                continue;
            }
            const sf_count_t want =
                loop ? std::min(StreamChunkFrames - got, loopEnd - next) : StreamChunkFrames - got;
            const sf_count_t n = sf_readf_short(file.m_sf, pcm.data() + size_t(got) * size_t(channels), want);
            if (n > 0)
            {
                got += n;
                next += n;
            }
            if (n < want)
            {
                // The data ends before the header said: a loop wraps there, anything else is over.
                if (!loop)
                    ended = true;
                else
                    loopEnd = chunk.loopEnd = next;
            }
        }
        out.resize(size_t(got) * size_t(outChannels));
        for (sf_count_t f = 0; f < got; ++f)
        {
            const short* in = pcm.data() + size_t(f) * size_t(channels);
            if (outChannels == channels)
            {
                std::copy(in, in + channels, out.data() + size_t(f) * size_t(channels));
                continue;
            }
            int sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += in[c];
            // outChannels is either the file's count or 1, so this is the mono average: 1000 and
            // -200 give 400.
            out[size_t(f)] = short(sum / channels);
        }
        chunk.frames = got;
        return got;
    }

    // Decodes into every idle buffer and queues it on the source; false when OpenAL refuses one.
    bool Queue(ALuint source)
    {
        while (!idle.empty() && !ended)
        {
            Chunk chunk;
            if (Decode(chunk) == 0)
                break;
            // If OpenAL refuses, the buffer stays idle and no chunk is recorded, so queued keeps
            // matching the source.
            const ALuint buffer = idle.back();
            // Clears any earlier error, so the check below sees only these two calls.
            alGetError();
            alBufferData(buffer, outChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, out.data(),
                         ALsizei(out.size() * sizeof(short)), Rate());
            alSourceQueueBuffers(source, 1, &buffer);
            if (alGetError() != AL_NO_ERROR)
                return false;
            idle.pop_back();
            queued.push_back(chunk);
        }
        return true;
    }

    CSndFile file;
    ALuint buffers[StreamBuffers] = {};
    std::vector<ALuint> idle; // buffers not on the source
    std::deque<Chunk> queued; // oldest first, as on the source
    int outChannels = 1;
    sf_count_t next = 0; // the next frame to decode
    bool loop = false;
    sf_count_t loopStart = 0, loopEnd = 0;
    bool ended = false; // the decoder has nothing more
    std::vector<short> pcm, out;
};

OpenALSound::OpenALSound() : m_impl(new Impl())
{
}

OpenALSound::~OpenALSound()
{
    // Without a context, no sources or effects exist; only the device, if it opened, is closed.
    if (!m_impl->context)
    {
        if (m_impl->device)
            alcCloseDevice(m_impl->device);
        return;
    }
    // Streams are stopped and released while their sources still exist.
    for (size_t c = 0; c < m_sources.size(); ++c)
        Stop(int(c));
    alDeleteSources(ALsizei(m_sources.size()), m_sources.data());
    if (m_impl->efx)
    {
        alDeleteAuxiliaryEffectSlots(4, m_impl->slots);
        alDeleteEffects(4, m_impl->effects);
    }
    // The context is made not current before it is destroyed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_impl->context);
    alcCloseDevice(m_impl->device);
}

bool OpenALSound::Init(int channels, const void*)
{
    m_impl->device = alcOpenDevice(nullptr);
    return m_impl->device != nullptr && InitContext(channels);
}

bool OpenALSound::InitLoopback(int channels, int sampleRate)
{
    m_impl->device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!m_impl->device)
        return false;
    m_impl->loopback = true;
    // A refused format leaves the device open for the destructor to close.
    if (!alcIsRenderFormatSupportedSOFT(m_impl->device, sampleRate, ALC_STEREO_SOFT, ALC_SHORT_SOFT))
        return false;
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                            ALC_FREQUENCY, sampleRate, 0};
    m_impl->context = alcCreateContext(m_impl->device, attrs);
    if (!m_impl->context)
        return false;
    alcMakeContextCurrent(m_impl->context);
    return InitContext(channels);
}

bool OpenALSound::InitContext(int channels)
{
    if (!m_impl->context)
    {
        // At least one mono source, and two auxiliary sends per source, which are the two sends
        // Play sets.
        const ALCint attrs[] = {ALC_MONO_SOURCES, std::max(channels, 1), ALC_MAX_AUXILIARY_SENDS, 2, 0};
        m_impl->context = alcCreateContext(m_impl->device, attrs);
        if (!m_impl->context)
            return false;
        alcMakeContextCurrent(m_impl->context);
    }
    // A negative count gives no sources.
    m_sources.assign(size_t(std::max(channels, 0)), 0);
    if (!m_sources.empty())
        alGenSources(ALsizei(m_sources.size()), m_sources.data());
    if (alGetError() != AL_NO_ERROR)
    {
        m_sources.clear();
        return false;
    }
    m_streams.clear();
    // One stream slot per source, each empty until Play.
    m_streams.resize(m_sources.size());
    return true;
}

void OpenALSound::PostInit()
{
    const size_t n = m_sources.size();
    m_reverb.assign(n, false);
    m_music.assign(n, false);
    m_compressor.assign(n, false);
    for (const StrID& type : Sound::GetTypes())
    {
        const int first = Sound::GetFirstChannel(type), count = Sound::GetChannelCount(type);
        // A type's channels [first, first + count) are clipped to the sources; where two types
        // overlap, the later one's flags win.
        for (int c = std::max(first, 0); c < first + count && size_t(c) < n; ++c)
        {
            m_reverb[size_t(c)] = Sound::IsTypeReverb(type);
            m_music[size_t(c)] = strcasecmp(type, "Music") == 0;
            m_compressor[size_t(c)] = Sound::IsTypeCompressor(type);
        }
    }
    // Without EFX, the flags stay set but efx remains false, so Play sets no sends.
    if (!m_impl->context || !alcIsExtensionPresent(m_impl->device, "ALC_EXT_EFX"))
        return;
    alGetError();
    alGenEffects(4, m_impl->effects);
    alGenAuxiliaryEffectSlots(4, m_impl->slots);
    if (alGetError() != AL_NO_ERROR)
        return;
    m_impl->efx = true;
    // Effects 0 and 1 form the A pair and 2 and 3 the B pair, matching the slot order.
    for (int i : {0, 2})
    {
        alEffecti(m_impl->effects[i], AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        alEffecti(m_impl->effects[i + 1], AL_EFFECT_TYPE, AL_EFFECT_COMPRESSOR);
        alEffecti(m_impl->effects[i + 1], AL_COMPRESSOR_ONOFF, AL_TRUE);
    }
    const Sound::ReverbParameters reverb{0, 0, 0, 0, 1.0f, 0.5f, -10000, 0.02f, 0, 0.04f, 100, 100, 5000, 0, 250};
    // Sets up both reverb effects before any slot has an effect attached.
    SetReverbParameters(&reverb);
    for (int i = 0; i < 4; ++i)
        alAuxiliaryEffectSloti(m_impl->slots[i], AL_EFFECTSLOT_EFFECT, ALint(m_impl->effects[i]));
}

// The room rolloff factor is not taken: the effect keeps its own (0), so no parameter set changes how the
// reverb send of a distant sound falls off.
void OpenALSound::SetReverbParameters(const Sound::ReverbParameters* r)
{
    if (!m_impl->efx || !r)
        return;
    for (int i : {0, 2})
    {
        const ALuint e = m_impl->effects[i];
        // Example: a room of -1000 mb gives about 0.316.
        alEffectf(e, AL_REVERB_GAIN, std::clamp(MillibelsToGain(r->room), 0.0f, 1.0f));
        alEffectf(e, AL_REVERB_GAINHF, std::clamp(MillibelsToGain(r->roomHF), 0.0f, 1.0f));
        alEffectf(e, AL_REVERB_DECAY_TIME, std::clamp(r->decayTime, 0.1f, 20.0f));
        alEffectf(e, AL_REVERB_DECAY_HFRATIO, std::clamp(r->decayHFRatio, 0.1f, 2.0f));
        alEffectf(e, AL_REVERB_REFLECTIONS_GAIN, std::clamp(MillibelsToGain(r->reflectionsLevel), 0.0f, 3.16f));
        alEffectf(e, AL_REVERB_REFLECTIONS_DELAY, std::clamp(r->reflectionsDelay, 0.0f, 0.3f));
        alEffectf(e, AL_REVERB_LATE_REVERB_GAIN, std::clamp(MillibelsToGain(r->reverbLevel), 0.0f, 10.0f));
        alEffectf(e, AL_REVERB_LATE_REVERB_DELAY, std::clamp(r->reverbDelay, 0.0f, 0.1f));
        // Diffusion and density are given in percent, so 100 gives 1.0.
        alEffectf(e, AL_REVERB_DIFFUSION, std::clamp(r->diffusion / 100.0f, 0.0f, 1.0f));
        alEffectf(e, AL_REVERB_DENSITY, std::clamp(r->density / 100.0f, 0.0f, 1.0f));
        // A changed effect reaches the slot only when it is attached again.
        alAuxiliaryEffectSloti(m_impl->slots[i], AL_EFFECTSLOT_EFFECT, ALint(e));
    }
}

void OpenALSound::SetCompressorParameters(const Sound::CompressorParameters*)
{
    // The EFX compressor is only on or off; it stays on.
}

int OpenALSound::Length(const char* file, int& lengthMs)
{
    // Names of 2048 characters or more, or under 5 (shorter than "a.wav"), are cached as bad
    // without any open. Failure answers 4 and success 0.
    if (std::strlen(file) >= NameBufferSize || std::strlen(file) < 5)
    {
        m_badFiles.insert(file);
        return 4;
    }
    if (m_badFiles.count(file))
        return 4;
    // Cached by the name as given, not by the ogg or wav name that was actually opened.
    auto it = m_lengths.find(file);
    if (it != m_lengths.end())
    {
        lengthMs = it->second;
        return 0;
    }
    CSndFile sf;
    if (!sf.Open(file))
    {
        m_badFiles.insert(file);
        return 4;
    }
    lengthMs = sf.LengthMs();
    m_lengths[file] = lengthMs;
    return 0;
}

int OpenALSound::Play(int channel, const char* file, int offset, unsigned flags, int loopStart, int loopEnd,
                      int tolerance, int minDistance, const D3DXVECTOR3* position)
{
    if (!InChannel(channel) || !file)
        return 4;
    int length = 0;
    if (Length(file, length) != 0)
        return 4;
    const bool loop = (flags & Sound::PLAY_LOOP) != 0;
    if (offset >= 1)
    {
        // Example: with tolerance 500, length 300 and offset 200, play starts at 0; a tolerance of
        // -1 skips this branch.
        if (offset < tolerance && tolerance != -1 && length < tolerance)
            offset = 0;
        else if (loop && length != 0)
            offset %= length;
        else if (offset >= length)
            return 2;
    }
    // Only the header is read here; the sound is decoded as it plays.
    auto stream = std::make_unique<Stream>();
    // A fresh decoder for this play; Length's decoder was closed, or its result came from the
    // cache.
    if (!stream->file.Open(file) || stream->file.m_info.channels > MaxFileChannels)
    {
        m_badFiles.insert(file);
        return 4;
    }
    const bool positional = (flags & Sound::PLAY_POSITIONAL) != 0;
    // Positional sounds and any file that is not stereo play mono, so files of 3 to 8 channels are
    // averaged down.
    stream->outChannels = positional || stream->file.m_info.channels != 2 ? 1 : 2;
    stream->SetLoop(loop, loopStart, loopEnd);
    if (offset > 0)
    {
        stream->next = sf_count_t(offset) * stream->Rate() / 1000;
        if (sf_seek(stream->file.m_sf, stream->next, SEEK_SET) < 0)
            return 4;
    }
    // The old sound stops only after the new file has opened and seeked, so a bad file leaves it
    // playing.
    Stop(channel);
    alGetError();
    alGenBuffers(StreamBuffers, stream->buffers);
    if (alGetError() != AL_NO_ERROR)
    {
        // Zeros leave only null names for the Stream destructor to delete.
        std::fill(std::begin(stream->buffers), std::end(stream->buffers), 0u);
        return 4;
    }
    stream->idle.assign(std::begin(stream->buffers), std::end(stream->buffers));
    const ALuint source = m_sources[size_t(channel)];
    Stream& s = *(m_streams[size_t(channel)] = std::move(stream));
    // Detaches any earlier buffer; the source never loops by itself.
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    // minDistance is in hundredths: 250 gives 2.5.
    alSourcef(source, AL_REFERENCE_DISTANCE, float(minDistance) / 100.0f);
    alSourcef(source, AL_MAX_DISTANCE, 10000.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, m_rolloff);
    // A non-positional sound sits at the origin relative to the listener, that is, at the
    // listener.
    alSourcei(source, AL_SOURCE_RELATIVE, positional ? AL_FALSE : AL_TRUE);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    if (m_impl->efx)
    {
        const size_t c = size_t(channel);
        ALint send0 = AL_EFFECTSLOT_NULL, send1 = AL_EFFECTSLOT_NULL;
        // Music channels, and channels PostInit never flagged, get no sends. Reverb with
        // compressor uses the B pair, compressor on send 0 and reverb on send 1, as counted by
        // GetSendCount.
        if (c < m_music.size() && !m_music[c])
        {
            if (m_reverb[c] && m_compressor[c])
            {
                send0 = ALint(m_impl->slots[3]);
                send1 = ALint(m_impl->slots[2]);
            }
            else if (m_reverb[c])
                send0 = ALint(m_impl->slots[0]);
            else if (m_compressor[c])
                send0 = ALint(m_impl->slots[1]);
        }
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, send0, 0, AL_FILTER_NULL);
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, send1, 1, AL_FILTER_NULL);
    }
    if (position)
        SetPos(channel, *position);
    // This check also catches errors left by the source setup above; Stop releases the stream.
    if (alGetError() != AL_NO_ERROR || !s.Queue(source))
    {
        Stop(channel);
        return 4;
    }
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR)
    {
        Stop(channel);
        return 4;
    }
    return 0;
}

void OpenALSound::Refill(int channel)
{
    Stream& s = *m_streams[size_t(channel)];
    const ALuint source = m_sources[size_t(channel)];
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // No more buffers are unqueued than were recorded, and the front of queued is the oldest, as
    // on the source.
    for (; processed > 0 && !s.queued.empty(); --processed)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        s.idle.push_back(buffer);
        s.queued.pop_front();
    }
    s.Queue(source);
    // A source that played all it had before this refill has stopped: start it again on the new buffers.
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // Queued chunks left after the refill mean the source ran dry rather than finished.
    if (state == AL_STOPPED && !s.queued.empty())
        alSourcePlay(source);
}

bool OpenALSound::IsPlaying(int channel)
{
    if (!Active(channel))
        return false;
    Refill(channel);
    ALint state = AL_STOPPED;
    alGetSourcei(m_sources[size_t(channel)], AL_SOURCE_STATE, &state);
    // A paused source counts as playing. A stopped one, after Refill's restart, has nothing left,
    // so its stream is released.
    if (state == AL_PLAYING || state == AL_PAUSED)
        return true;
    Stop(channel);
    return false;
}

void OpenALSound::Stop(int channel)
{
    if (!Active(channel))
        return;
    const ALuint source = m_sources[size_t(channel)];
    alSourceStop(source);
    // The buffers are detached first, because OpenAL cannot delete buffers still queued on a
    // source, and the stream's destructor deletes them.
    alSourcei(source, AL_BUFFER, 0);
    m_streams[size_t(channel)].reset();
}

void OpenALSound::Pause(int channel, bool pause)
{
    if (!Active(channel))
        return;
    if (pause)
        alSourcePause(m_sources[size_t(channel)]);
    else
    {
        ALint state = AL_STOPPED;
        alGetSourcei(m_sources[size_t(channel)], AL_SOURCE_STATE, &state);
        // Only a paused source resumes; a stopped or playing one is left as it is.
        if (state == AL_PAUSED)
            alSourcePlay(m_sources[size_t(channel)]);
    }
}

void OpenALSound::Reload()
{
    // Names are looked up again, so files that have changed or appeared are retried.
    m_badFiles.clear();
    m_lengths.clear();
}

int OpenALSound::GetChannelsCount()
{
    return int(m_sources.size());
}

int OpenALSound::GetVolume(int channel)
{
    if (!InChannel(channel))
        return 0;
    ALfloat gain = 0;
    alGetSourcef(m_sources[size_t(channel)], AL_GAIN, &gain);
    // The small bias stops float error from losing a step: a gain of 0.29 times 100 is just under
    // 29.
    return int(gain * 100.0f + 0.0001f);
}

void OpenALSound::SetVolume(int channel, int volume)
{
    if (InChannel(channel))
        alSourcef(m_sources[size_t(channel)], AL_GAIN, std::max(volume, 0) / 100.0f);
}

int OpenALSound::SetLoopPoints(int channel, int start, int end)
{
    if (!Active(channel))
        return 0;
    // Buffers already queued play as they were decoded; the decoder follows the new points from here on.
    m_streams[size_t(channel)]->SetLoop(start != -1 || end != -1, start, end);
    Refill(channel);
    return 0;
}

int OpenALSound::GetLenghtMs(const char* file)
{
    int length = 0;
    // A bad file or a null name answers 4.
    return file && Length(file, length) == 0 ? length : 4;
}

int OpenALSound::GetPositionMs(int channel)
{
    if (!Active(channel))
        return -1;
    const Stream& s = *m_streams[size_t(channel)];
    // The source's offset counts from the start of its oldest queued buffer.
    ALint offset = 0;
    alGetSourcei(m_sources[size_t(channel)], AL_SAMPLE_OFFSET, &offset);
    // When no queued chunk covers the offset, the position is the next frame to decode.
    sf_count_t frame = s.next;
    // Example: with chunks of 8192 frames and offset 10000, the frame is the second chunk's
    // FrameAt(1808).
    sf_count_t left = std::max(offset, 0);
    for (const Stream::Chunk& chunk : s.queued)
    {
        if (left < chunk.frames)
        {
            frame = chunk.FrameAt(left);
            break;
        }
        left -= chunk.frames;
    }
    return int(std::min<sf_count_t>(frame * 1000 / s.Rate(), INT32_MAX));
}

int OpenALSound::GetQueuedMs(int channel)
{
    if (!Active(channel))
        return -1;
    const Stream& s = *m_streams[size_t(channel)];
    ALint offset = 0;
    alGetSourcei(m_sources[size_t(channel)], AL_SAMPLE_OFFSET, &offset);
    // Everything queued, minus what the source has already played of its oldest buffer.
    sf_count_t frames = -sf_count_t(std::max(offset, 0));
    for (const Stream::Chunk& chunk : s.queued)
        frames += chunk.frames;
    return int(std::max<sf_count_t>(frames, 0) * 1000 / s.Rate());
}

int OpenALSound::GetSendCount(int channel) const
{
    const size_t c = size_t(channel);
    if (!m_impl->efx || !InChannel(channel) || c >= m_music.size() || m_music[c])
        return 0;
    // 0, 1 or 2, the same choice as the sends set in Play.
    return (m_reverb[c] ? 1 : 0) + (m_compressor[c] ? 1 : 0);
}

void OpenALSound::SetPos(int channel, const D3DXVECTOR3& p)
{
    if (InChannel(channel))
        alSource3f(m_sources[size_t(channel)], AL_POSITION, p.x, p.z, p.y);
}

void OpenALSound::SetListenerPos(const D3DXVECTOR3& p, const D3DXVECTOR3& lookAt)
{
    // The facing uses only the x and y of lookAt - p, normalised; when the two points coincide,
    // the facing stays at zero.
    float fx = lookAt.x - p.x, fz = lookAt.y - p.y;
    const float len = std::sqrt(fx * fx + fz * fz);
    if (len > 0)
    {
        fx /= len;
        fz /= len;
    }
    // "At" comes first, then "up", which is OpenAL's +y.
    const ALfloat orientation[6] = {fx, 0, fz, 0, 1, 0};
    alListener3f(AL_POSITION, p.x, p.z, p.y);
    alListenerfv(AL_ORIENTATION, orientation);
}

bool OpenALSound::Process()
{
    for (size_t c = 0; c < m_streams.size(); ++c)
        if (m_streams[c] != nullptr)
            IsPlaying(int(c)); // refills, and releases a finished channel
    return true;
}

void OpenALSound::SetSFXMasterVolume(int volume)
{
    // Ignored before a context exists.
    if (m_impl->context)
        alListenerf(AL_GAIN, std::max(volume, 0) / 100.0f);
}

int OpenALSound::GetSFXMasterVolume()
{
    if (!m_impl->context)
        return 0;
    ALfloat gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    return int(gain * 100.0f + 0.0001f);
}

void OpenALSound::SetRolloffFactor(float factor)
{
    m_rolloff = factor;
    // Stored for later Play calls and applied to every source now.
    for (ALuint source : m_sources)
        alSourcef(source, AL_ROLLOFF_FACTOR, factor);
}

bool OpenALSound::Render(int16_t* frames, int count)
{
    if (!m_impl->loopback || !m_impl->context)
        return false;
    // count is in frames, and each frame is two int16 values (stereo 16-bit, set in InitLoopback).
    alcRenderSamplesSOFT(m_impl->device, frames, count);
    return true;
}

ISoundLib* CreateOpenALSound()
{
    return new OpenALSound();
}

} // namespace YOK
