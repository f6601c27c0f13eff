/*
 * Declares one function pointer per OpenAL call, split into the AL calls and the ALC device and
 * context calls. System fills it with the real functions, and code that calls through an instance
 * can be handed a different table.
 */
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

// Every OpenAL entry point the sound layer calls, so that tests can wrap them (to count or to fail calls).
struct OpenALFunctions
{
    // These AL calls act on whichever context MakeContextCurrent last made current.
    ALboolean (*IsExtensionPresent)(const ALchar* name);
    // Returns the pending AL error and clears it, so each error is read only once.
    ALenum (*GetError)();
    void (*GenSources)(ALsizei count, ALuint* sources);
    void (*DeleteSources)(ALsizei count, const ALuint* sources);
    void (*GenBuffers)(ALsizei count, ALuint* buffers);
    void (*DeleteBuffers)(ALsizei count, const ALuint* buffers);
    void (*BufferData)(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei frequency);
    void (*Sourcef)(ALuint source, ALenum parameter, ALfloat value);
    void (*Sourcefv)(ALuint source, ALenum parameter, const ALfloat* values);
    void (*Sourcei)(ALuint source, ALenum parameter, ALint value);
    void (*GetSourcei)(ALuint source, ALenum parameter, ALint* value);
    void (*GetSourcef)(ALuint source, ALenum parameter, ALfloat* value);
    void (*SourcePlay)(ALuint source);
    void (*SourceStop)(ALuint source);
    void (*SourcePause)(ALuint source);
    void (*SourceQueueBuffers)(ALuint source, ALsizei count, const ALuint* buffers);
    void (*SourceUnqueueBuffers)(ALuint source, ALsizei count, ALuint* buffers);
    void (*Listenerfv)(ALenum parameter, const ALfloat* values);
    void (*DistanceModel)(ALenum model);

    // The ALC calls take or return a device or context explicitly instead of using the current
    // context.
    ALCboolean (*ContextIsExtensionPresent)(ALCdevice* device, const ALCchar* name);
    ALCenum (*ContextGetEnumValue)(ALCdevice* device, const ALCchar* name);
    void* (*ContextGetProcAddress)(ALCdevice* device, const ALCchar* name);
    // A null name asks for the default device; a null return means no device could be opened.
    ALCdevice* (*OpenDevice)(const ALCchar* name);
    ALCboolean (*CloseDevice)(ALCdevice* device);
    // The attribute list is zero-terminated, or null for the defaults.
    ALCcontext* (*CreateContext)(ALCdevice* device, const ALCint* attributes);
    void (*DestroyContext)(ALCcontext* context);
    ALCboolean (*MakeContextCurrent)(ALCcontext* context);
    ALCenum (*ContextGetError)(ALCdevice* device);

    // The library's own functions.
    static OpenALFunctions System();
};
