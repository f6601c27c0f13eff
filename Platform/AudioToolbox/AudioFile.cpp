/*
 * Opens an AudioFileObject whose SoundFileReader reads either a path on disk or the caller's read
 * and size procedures, and closes it by deleting the object. Only read permission is accepted.
 * Once the argument checks pass, any failure leaves *outFile null.
 */
#include "AudioFile.h"

#include "AudioFileObject.h"

#include <algorithm>
#include <limits>
#include <memory>

OSStatus AudioFileOpenURL(const NFile& file, int32_t permission, AudioFileTypeID, AudioFileID* outFile)
{
    if (outFile == nullptr || permission != kAudioFileReadPermission)
        return kAudioParamErr;
    *outFile = nullptr;
    if (!file.IsFile())
        return kAudioErrInvalidFile;
    auto object = std::make_unique<AudioFileObject>();
    if (!object->reader.OpenPath(file.GetPathUTF8().c_str()))
        return kAudioErrInvalidFile;
    *outFile = object.release();
    return kAudioNoErr;
}

OSStatus AudioFileOpenWithCallbacks(void* client, AudioFile_ReadProc read, AudioFile_WriteProc write,
                                    AudioFile_GetSizeProc getSize, AudioFile_SetSizeProc setSize, AudioFileTypeID,
                                    AudioFileID* outFile)
{
    if (outFile == nullptr || read == nullptr || getSize == nullptr || write != nullptr || setSize != nullptr)
        return kAudioParamErr;
    *outFile = nullptr;
    auto object = std::make_unique<AudioFileObject>();
    // Adapts the caller's 32-bit read procedure to the reader's 64-bit one. A request is capped at
    // UINT32_MAX bytes, a failing status becomes -1, and a reported count larger than the request
    // is cut down to it.
    const auto readBytes = [client, read](int64_t position, void* buffer, int64_t count) -> int64_t
    {
        uint32_t actual = 0;
        const uint32_t ask = uint32_t(std::min<int64_t>(count, std::numeric_limits<uint32_t>::max()));
        if (read(client, position, ask, buffer, &actual) != kAudioNoErr)
            return -1;
        return std::min<int64_t>(actual, ask);
    };
    // Both lambdas capture client and the procedures by value, so they hold no reference to this
    // call's locals.
    const auto size = [client, getSize] { return getSize(client); };
    if (!object->reader.Open(readBytes, size))
        return kAudioErrInvalidFile;
    *outFile = object.release();
    return kAudioNoErr;
}

OSStatus AudioFileClose(AudioFileID file)
{
    if (file == nullptr)
        return kAudioParamErr;
    // Deleting the object also destroys its reader.
    delete file;
    return kAudioNoErr;
}
