#pragma once

#include "AudioFile.h"

// Reads an audio file converted to a client format (16-bit signed packed PCM, the file's rate and channels).
using ExtAudioFileRef = struct ExtAudioFileObject*;

inline constexpr AudioPropertyID kExtAudioFileProperty_FileDataFormat = AudioFourCC("ffmt");   // ASBD
inline constexpr AudioPropertyID kExtAudioFileProperty_ClientDataFormat = AudioFourCC("cfmt"); // ASBD
inline constexpr AudioPropertyID kExtAudioFileProperty_FileLengthFrames = AudioFourCC("#frm"); // int64

// The wrapper does not own the audio file: close it after disposing of the wrapper.
OSStatus ExtAudioFileWrapAudioFileID(AudioFileID file, bool forWriting, ExtAudioFileRef* outRef);
OSStatus ExtAudioFileGetProperty(ExtAudioFileRef ref, AudioPropertyID property, uint32_t* ioSize, void* outData);
OSStatus ExtAudioFileSetProperty(ExtAudioFileRef ref, AudioPropertyID property, uint32_t size, const void* data);
// Reads up to *ioFrames frames into the first buffer (bounded by its byte size); stores the frames read.
OSStatus ExtAudioFileRead(ExtAudioFileRef ref, uint32_t* ioFrames, AudioBufferList* data);
OSStatus ExtAudioFileDispose(ExtAudioFileRef ref);
