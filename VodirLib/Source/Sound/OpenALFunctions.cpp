/*
 * Fills the OpenAL function table with the library's own entry points, one assignment per member.
 * ContextGetProcAddress alone points at a local forwarding function rather than straight at the
 * library.
 */
#include "Sound/OpenALFunctions.h"

namespace
{
// Forwards to alcGetProcAddress with exactly the signature that ContextGetProcAddress declares.
void* GetProcAddress(ALCdevice* device, const ALCchar* name)
{
    return alcGetProcAddress(device, name);
}
} // namespace

OpenALFunctions OpenALFunctions::System()
{
    // Brace-initialising zeroes every pointer first, so a member added to the struct but not
    // assigned below stays null instead of indeterminate.
    OpenALFunctions f{};
    f.IsExtensionPresent = &alIsExtensionPresent;
    f.GetError = &alGetError;
    f.GenSources = &alGenSources;
    f.DeleteSources = &alDeleteSources;
    f.GenBuffers = &alGenBuffers;
    f.DeleteBuffers = &alDeleteBuffers;
    f.BufferData = &alBufferData;
    f.Sourcef = &alSourcef;
    f.Sourcefv = &alSourcefv;
    f.Sourcei = &alSourcei;
    f.GetSourcei = &alGetSourcei;
    f.GetSourcef = &alGetSourcef;
    f.SourcePlay = &alSourcePlay;
    f.SourceStop = &alSourceStop;
    f.SourcePause = &alSourcePause;
    f.SourceQueueBuffers = &alSourceQueueBuffers;
    f.SourceUnqueueBuffers = &alSourceUnqueueBuffers;
    f.Listenerfv = &alListenerfv;
    f.DistanceModel = &alDistanceModel;
    f.ContextIsExtensionPresent = &alcIsExtensionPresent;
    f.ContextGetEnumValue = &alcGetEnumValue;
    f.ContextGetProcAddress = &GetProcAddress;
    f.OpenDevice = &alcOpenDevice;
    f.CloseDevice = &alcCloseDevice;
    f.CreateContext = &alcCreateContext;
    f.DestroyContext = &alcDestroyContext;
    f.MakeContextCurrent = &alcMakeContextCurrent;
    f.ContextGetError = &alcGetError;
    return f;
}
