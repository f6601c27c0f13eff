#pragma once

#include "AudioTypes.h"

#include "NFile.h"

// An audio file opened for reading (WAV, AIFF, FLAC, Ogg Vorbis, MP3 and the rest that libsndfile reads),
// from disk or through the caller's read and size procedures.
using AudioFileID = struct AudioFileObject*;

// Reads up to `count` bytes at `position` into `buffer` and stores how many it read.
using AudioFile_ReadProc = OSStatus (*)(void* client, int64_t position, uint32_t count, void* buffer,
                                        uint32_t* actualCount);
using AudioFile_GetSizeProc = int64_t (*)(void* client);
// Writing is not supported; the slots exist so that callers pass null explicitly.
using AudioFile_WriteProc = OSStatus (*)(void* client, int64_t position, uint32_t count, const void* buffer,
                                         uint32_t* actualCount);
using AudioFile_SetSizeProc = OSStatus (*)(void* client, int64_t size);

inline constexpr int32_t kAudioFileReadPermission = 1;

// kAudioErrInvalidFile when the contents are not audio this layer can decode.
OSStatus AudioFileOpenURL(const NFile& file, int32_t permission, AudioFileTypeID typeHint, AudioFileID* outFile);
OSStatus AudioFileOpenWithCallbacks(void* client, AudioFile_ReadProc read, AudioFile_WriteProc write,
                                    AudioFile_GetSizeProc getSize, AudioFile_SetSizeProc setSize,
                                    AudioFileTypeID typeHint, AudioFileID* outFile);
OSStatus AudioFileClose(AudioFileID file);
