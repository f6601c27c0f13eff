#pragma once

// The engine's C movie API (open, wait, decode, skip, seek, sound tracks) over the platform movie reader, which
// decodes to YUV 4:2:0 planes. Handles mimic what the engine reads; codec details are fixed answers.

#include <cstddef>
#include <cstdint>

class CAVFMovie;

inline constexpr uint32_t BINK_NOFRAMEBUFFERS = 0x00000400;
inline constexpr uint32_t BINK_SNDTRACK = 0x00004000;
inline constexpr uint32_t BINK_ALPHA = 0x00100000;
inline constexpr uint32_t BINK_UNSUPPORTED = 0x00800000;
inline constexpr uint32_t BINK_FROMMEMORY = 0x04000000;

struct BinkPlane
{
    int32_t allocate;
    void* buffer;
    uint32_t pitch;
};

struct BinkPlaneSet
{
    BinkPlane yPlane, cRPlane, cBPlane, aPlane;
};

struct BinkBufferInfo
{
    int32_t setCount;
    uint32_t yaWidth, yaHeight;
    uint32_t crcbWidth, crcbHeight;
    uint32_t current;
    BinkPlaneSet sets[2];
};

struct BinkRect
{
    int32_t x, y, width, height;
};

struct BinkMovieHandle
{
    uint32_t width;
    uint32_t height;
    uint32_t frameCount;
    uint32_t frameNum;
    uint32_t lastFrameNum;
    uint32_t frameRate;
    uint32_t frameRateDiv;
    uint32_t openFlags;
    uint32_t dataSize;
    int32_t trackCount;
    BinkRect dirtyRect;
    BinkBufferInfo* bufferInfo;
    BinkBufferInfo* ownedBuffers;
    int32_t paused;
    CAVFMovie* movie;
    char alphaPath[1024]; // the alpha side file, "" without one
};

struct BinkMovieSummary
{
    uint32_t width, height, totalTimeMs, fileFrameRate, fileFrameRateDiv, frameRate, frameRateDiv, reserved,
        totalFrames;
    uint32_t zero[23];
};

// Reads alpha frame `frame` (1-based) of an alpha side file into a plane of `rows` rows of `pitch` bytes:
// `read(offset, buffer, size)` answers whether all bytes were read. One read when the stored width is the pitch
// and the stored height the row count, else row by row with the stored width as stride, stopping at the first
// failed read. False when the header cannot be read.
using BinkAlphaRead = bool (*)(void* context, uint64_t offset, void* buffer, size_t size);
bool BinkReadAlphaFrame(BinkAlphaRead read, void* context, uint32_t frame, uint8_t* plane, uint32_t pitch,
                        uint32_t rows);
// The alpha side file of a movie path: the extension replaced by "alpha".
const char* BinkAlphaPath(const char* moviePath, char* out, size_t size);

extern "C"
{
    // BinkGetError: always "<unknown error>"; a failed BinkOpen logs "BinkOpen: <name>: <reason>".
    BinkMovieHandle* BinkOpen(const char* name, uint32_t flags, uint32_t size);
    BinkMovieHandle* BinkClose(BinkMovieHandle* bink);
    const char* BinkGetError();
    void BinkSetSoundTrack(uint32_t count, const uint32_t* tracks);
    void BinkSetVolume(BinkMovieHandle* bink, uint32_t track, int32_t volume, uint32_t flags);
    void BinkGetSummary(BinkMovieHandle* bink, BinkMovieSummary* summary);
    void BinkGoto(BinkMovieHandle* bink, uint32_t frame, uint32_t flags);
    void BinkNextFrame(BinkMovieHandle* bink);
    int32_t BinkWait(BinkMovieHandle* bink);
    int32_t BinkDoFrame(BinkMovieHandle* bink);
    int32_t BinkShouldSkip(BinkMovieHandle* bink);
    int32_t BinkPause(BinkMovieHandle* bink, int32_t pause);
    void BinkGetFrameBuffersInfo(BinkMovieHandle* bink, BinkBufferInfo* info);
    void BinkRegisterFrameBuffers(BinkMovieHandle* bink, BinkBufferInfo* info);
    int32_t BinkGetRects(BinkMovieHandle* bink, uint32_t flags);
    uint32_t BinkGetKeyFrame(BinkMovieHandle* bink, uint32_t frame, int32_t flags);
    int32_t BinkDoFrameAsyncWait(BinkMovieHandle* bink, int32_t timeout);
    int32_t BinkStartAsyncThread(int32_t thread, void* parameter);
    int32_t BinkRequestStopAsyncThread(int32_t thread);
    int32_t BinkWaitStopAsyncThread(int32_t thread);
    int32_t BinkSetSoundSystem(void* opener, uintptr_t parameter);
    void* BinkOpenDirectSound(uintptr_t parameter);
    void* BinkOpenWaveOut(uintptr_t parameter);
}
