/*
 * Test helpers for the sound code. They send OpenAL's output to a temporary wave file, build small
 * PCM WAV images to play, and wrap the library's entry points so tests can count calls and see
 * which ones ran off the sound queue. UseWaveOutput must run before OpenAL first reads its
 * configuration. CountingFunctions returns wrappers that update the shared gALCounters and then
 * forward to gALReal. ResetALCounters clears those counters between tests.
 */
#pragma once

#include "Sound/COpenAL.h"

#include "NDispatchQueue.h"
#include "NFile.h"
#include "NString.h"

#include <atomic>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace sound_test_support
{
// Gives OpenAL its wave-file writer (so nothing reaches a sound card) before the library first reads its
// configuration. Returns the file the mix is written to.
inline const std::string& UseWaveOutput()
{
    // The lambda runs once, on the first call. Later calls return the same path, so every test
    // shares one output folder.
    static const std::string sOutput = []
    {
        std::string folder = "/tmp/vodirlib-openal-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
        // passed. Without a folder the config cannot be written, so the whole run stops.
        if (mkdtemp(folder.data()) == nullptr)
            std::abort();
        const std::string wave = folder + "/mix.wav";
        const std::string config = folder + "/alsoft.conf";
        // The config selects the wave driver at 44100 Hz and points it at a file inside the new
        // folder.
        std::ofstream(config) << "[general]\ndrivers = wave\nfrequency = 44100\n[wave]\nfile = " << wave << "\n";
        // The last argument 1 overwrites any ALSOFT_CONF already set, so this config takes effect
        // however the tests are launched.
        setenv("ALSOFT_CONF", config.c_str(), 1);
        // The writer may still hold the file at exit; removing its name is enough. A plain buffer, since the
        // strings may be gone by then.
        static char sFolder[64];
        // snprintf truncates a longer path to fit the 64 bytes instead of overrunning them.
        std::snprintf(sFolder, sizeof(sFolder), "%s", folder.c_str());
        // The exit handler captures nothing, so the static buffer is its only way to reach the
        // folder path.
        std::atexit([] { NFile(sFolder).Delete(); });
        return wave;
    }();
    return sOutput;
}

// A 16-bit PCM WAV file image of `frames` frames of a square wave.
inline std::vector<uint8_t> MakeWave(uint32_t frames, uint16_t channels, uint32_t rate)
{
    std::vector<uint8_t> bytes;
    const auto put32 = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    const auto put16 = [&](uint16_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    const auto tag = [&](const char* t)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(t[i]));
    };
    // Each sample takes two bytes per channel. For example, 100 stereo frames give 400 data bytes
    // and a 444-byte image.
    const uint32_t dataSize = frames * channels * 2;
    tag("RIFF");
    // The RIFF size counts everything after its own field: the 4-byte WAVE tag, the 24-byte fmt
    // chunk and the 8-byte data header (36 bytes in all), plus the samples.
    put32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    // A 16-byte fmt body whose format code 1 marks plain PCM.
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    // Byte rate and block align both follow from 16-bit samples: rate × channels × 2, and channels
    // × 2.
    put32(rate * channels * 2);
    put16(uint16_t(channels * 2));
    put16(16);
    tag("data");
    put32(dataSize);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < channels; ++c)
            put16(uint16_t((f / 50) % 2 != 0 ? 8000 : -8000));
    return bytes;
}

// OpenAL's own functions wrapped to count what reaches the library, to check that every source and buffer
// call runs on the sound queue, and to make the next context switch fail.
struct ALCounters
{
    // These are atomic because the wrappers run on whichever thread calls OpenAL, while tests read
    // the counters from their own thread.
    std::atomic<int> gain{0};
    std::atomic<int> coneCalls{0};
    std::atomic<int> play{0};
    std::atomic<int> genSources{0};
    std::atomic<int> queueBuffers{0};
    std::atomic<int> openDevice{0};
    std::atomic<int> offQueue{0};
    // Hold the last cone inner angle, outer angle and outer gain passed through Sourcef.
    std::atomic<float> lastInner{0}, lastOuter{0}, lastOuterGain{0};
    // Stays -1 until an AL_LOOPING call has been seen.
    std::atomic<int> lastLooping{-1};
    // One-shot switch. The next MakeContextCurrent with a non-null context fails, and
    // pendingContextError then makes the next ContextGetError report ALC_INVALID_CONTEXT once.
    std::atomic<bool> failNextMakeCurrent{false};
    std::atomic<bool> pendingContextError{false};
};

// These are globals because the wrapper lambdas capture nothing and reach both the counters and
// the real functions through them.
inline ALCounters gALCounters;
// The unwrapped functions, taken once at static initialisation. Every wrapper forwards here after
// counting.
inline OpenALFunctions gALReal = OpenALFunctions::System();

// Counts each call made off COpenAL's dispatch queue; tests expect offQueue to stay 0.
inline void NoteQueue()
{
    if (!COpenAL::GetDispatchQueue()->IsCurrent())
        ++gALCounters.offQueue;
}

inline OpenALFunctions CountingFunctions()
{
    // Starting from the system set means any entry not replaced below goes straight to the
    // library, uncounted.
    OpenALFunctions f = OpenALFunctions::System();
    // Only AL_CONE_INNER_ANGLE bumps coneCalls. The outer angle and outer gain just record their
    // values.
    f.Sourcef = [](ALuint source, ALenum parameter, ALfloat value)
    {
        NoteQueue();
        if (parameter == AL_GAIN)
            ++gALCounters.gain;
        else if (parameter == AL_CONE_INNER_ANGLE)
        {
            ++gALCounters.coneCalls;
            gALCounters.lastInner = value;
        }
        else if (parameter == AL_CONE_OUTER_ANGLE)
            gALCounters.lastOuter = value;
        else if (parameter == AL_CONE_OUTER_GAIN)
            gALCounters.lastOuterGain = value;
        gALReal.Sourcef(source, parameter, value);
    };
    f.Sourcei = [](ALuint source, ALenum parameter, ALint value)
    {
        NoteQueue();
        if (parameter == AL_LOOPING)
            gALCounters.lastLooping = value;
        gALReal.Sourcei(source, parameter, value);
    };
    f.Sourcefv = [](ALuint source, ALenum parameter, const ALfloat* values)
    {
        NoteQueue();
        gALReal.Sourcefv(source, parameter, values);
    };
    f.SourcePlay = [](ALuint source)
    {
        NoteQueue();
        ++gALCounters.play;
        gALReal.SourcePlay(source);
    };
    f.GenSources = [](ALsizei count, ALuint* sources)
    {
        NoteQueue();
        ++gALCounters.genSources;
        gALReal.GenSources(count, sources);
    };
    f.BufferData = [](ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency)
    {
        NoteQueue();
        gALReal.BufferData(buffer, format, data, size, frequency);
    };
    f.SourceQueueBuffers = [](ALuint source, ALsizei count, const ALuint* buffers)
    {
        NoteQueue();
        ++gALCounters.queueBuffers;
        gALReal.SourceQueueBuffers(source, count, buffers);
    };
    // Opening a device is counted but not checked against the queue.
    f.OpenDevice = [](const ALCchar* name)
    {
        ++gALCounters.openDevice;
        return gALReal.OpenDevice(name);
    };
    f.MakeContextCurrent = [](ALCcontext* context) -> ALCboolean
    {
        // exchange clears the flag as it reads it, so only one call fails. Releasing the context
        // with null always goes through.
        if (context != nullptr && gALCounters.failNextMakeCurrent.exchange(false))
        {
            gALCounters.pendingContextError = true;
            return ALC_FALSE;
        }
        return gALReal.MakeContextCurrent(context);
    };
    f.ContextGetError = [](ALCdevice* device) -> ALCenum
    {
        if (gALCounters.pendingContextError.exchange(false))
            return ALC_INVALID_CONTEXT;
        return gALReal.ContextGetError(device);
    };
    return f;
}

// lastInner, lastOuter and lastOuterGain are left as they were.
inline void ResetALCounters()
{
    gALCounters.gain = gALCounters.coneCalls = gALCounters.play = gALCounters.genSources = 0;
    gALCounters.queueBuffers = gALCounters.openDevice = gALCounters.offQueue = 0;
    gALCounters.lastLooping = -1;
    gALCounters.failNextMakeCurrent = gALCounters.pendingContextError = false;
}
} // namespace sound_test_support
