#pragma once

#include "AudioTypes.h"

#include <cstdint>
#include <functional>
#include <sndfile.h>

// libsndfile over a byte source given as functions; shared by the file and stream stand-ins.
class SoundFileReader
{
  public:
    using Read = std::function<int64_t(int64_t position, void* buffer, int64_t count)>; // bytes read, <0 error
    using Size = std::function<int64_t()>;

    SoundFileReader() = default;
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;
    ~SoundFileReader() { Close(); }

    bool Open(const Read& read, const Size& size);
    bool OpenPath(const char* path);
    void Close();
    bool IsOpen() const { return mFile != nullptr; }

    int Channels() const { return mInfo.channels; }
    int SampleRate() const { return mInfo.samplerate; }
    int64_t Frames() const { return mInfo.frames; }
    // The stored format as the stand-in describes it.
    AudioStreamBasicDescription GetFileFormat() const;

    bool Seek(int64_t frame);
    // Reads up to `frames` frames of 16-bit interleaved samples; returns the frames read.
    int64_t ReadShorts(int16_t* samples, int64_t frames);

  private:
    static sf_count_t VirtualLength(void* user);
    static sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user);
    static sf_count_t VirtualRead(void* buffer, sf_count_t count, void* user);
    static sf_count_t VirtualWrite(const void* buffer, sf_count_t count, void* user);
    static sf_count_t VirtualTell(void* user);
    bool CheckInfo();

    SNDFILE* mFile = nullptr;
    SF_INFO mInfo{};
    Read mRead;
    Size mSize;
    int64_t mPosition = 0;
};
