/*
 * Implements the engine's C movie API over CAVFMovie. BinkOpen fills a calloc'd BinkMovieHandle
 * from a file path or a memory block, copying size, frame count, rate and track count from the
 * reader, and picks the playing sound tracks from the shared gActiveTracks list. The caller then
 * drives playback, typically BinkWait, BinkDoFrame, then BinkNextFrame or BinkGoto. frameNum is
 * the 1-based frame to show and lastFrameNum the frame last handled, so BinkDoFrame decodes at
 * most once per frame number. Frames go into one of two plane sets, either registered by the
 * caller or allocated on the first BinkDoFrame and kept in ownedBuffers, and BinkWait flips
 * between them. BinkClose frees the reader, the owned buffers and the handle.
 */
#include "BinkAVF.h"

#include "Files/CBrixDrive.h"
#include "Movies/CAVFMovie.h"
#include "Text/BrixCodePage.h"

#include <NLog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// The active sound tracks, shared by every movie; script and render threads both reach it.
std::mutex gTrackLock;
// Track numbers given to BinkSetSoundTrack, read by BinkOpen with BINK_SNDTRACK and by
// BinkSetVolume; duplicates are kept as given, since only membership is ever tested.
std::vector<uint64_t> gActiveTracks;

// The reason of a failed open goes to the log; BinkGetError does not tell it.
BinkMovieHandle* OpenFailed(CAVFMovie* movie, const NString& name, const char* reason)
{
    // The reader is deleted here so every failure after its creation in BinkOpen releases it, and
    // null is returned so callers can return the result directly.
    delete movie;
    NLog::Write(NString("BinkOpen: ") + name + ": " + reason);
    return nullptr;
}

// Linear search under the lock; with an empty list no track is active.
bool TrackActive(uint64_t track)
{
    std::lock_guard<std::mutex> lock(gTrackLock);
    return std::find(gActiveTracks.begin(), gActiveTracks.end(), track) != gActiveTracks.end();
}

uint32_t RoundUp16(uint32_t value)
{
    // Rounds up to a multiple of 16: 4 gives 16, 16 stays 16, 17 gives 32; values above 0xFFFFFFF0
    // wrap to 0 in 32 bits.
    return (value + 15u) & ~15u;
}

// Adapts BinkAlphaRead to stdio for the FILE that BinkDoFrame opens. Offsets above INT64_MAX are
// refused before the cast to off_t, and a short read counts as a failure.
bool ReadFromFile(void* context, uint64_t offset, void* buffer, size_t size)
{
    FILE* file = static_cast<FILE*>(context);
    if (offset > uint64_t(INT64_MAX) || fseeko(file, off_t(offset), SEEK_SET) != 0)
        return false;
    return fread(buffer, 1, size, file) == size;
}

void FreeBuffers(BinkBufferInfo* info)
{
    if (info == nullptr)
        return;
    // Only planes marked allocate got a buffer from AllocateBuffers; caller buffers in unmarked
    // planes are left alone.
    for (BinkPlaneSet& set : info->sets)
        for (BinkPlane* plane : {&set.yPlane, &set.cRPlane, &set.cBPlane, &set.aPlane})
            if (plane->allocate)
                std::free(plane->buffer);
    // The record itself came from calloc in AllocateBuffers.
    std::free(info);
}

// Gets the allocate flags from BinkGetFrameBuffersInfo, then gives each plane a pitch and a zeroed
// buffer of pitch × rows bytes. Returns null only when the record cannot be allocated; a failed
// plane calloc leaves just that buffer null.
BinkBufferInfo* AllocateBuffers(const BinkMovieHandle* bink)
{
    auto* info = static_cast<BinkBufferInfo*>(std::calloc(1, sizeof(BinkBufferInfo)));
    if (info == nullptr)
        return nullptr;
    BinkGetFrameBuffersInfo(const_cast<BinkMovieHandle*>(bink), info);
    // The chroma pitch is half the width rounded up to 16, and alpha shares the luma pitch: a
    // width of 4 gives yPitch 16 and cPitch 16 (4/2 = 2, rounded to 16).
    const uint32_t yPitch = RoundUp16(bink->width), cPitch = RoundUp16(bink->width / 2);
    for (BinkPlaneSet& set : info->sets)
    {
        auto make = [](BinkPlane& plane, uint32_t pitch, uint32_t rows) {
            plane.pitch = pitch;
            // At least one byte is requested so a zero width or height does not ask calloc for
            // zero bytes; unmarked planes get null.
            plane.buffer = plane.allocate ? std::calloc(std::max<size_t>(1, size_t(pitch) * rows), 1) : nullptr;
        };
        make(set.yPlane, yPitch, bink->height);
        make(set.cRPlane, cPitch, bink->height / 2);
        make(set.cBPlane, cPitch, bink->height / 2);
        make(set.aPlane, yPitch, bink->height);
    }
    return info;
}

// frameNum becomes 2, so the first frame counts as already consumed; the end of BinkNextFrame and
// BinkGoto to 0 or 1 both continue from frame 2.
void Rewind(BinkMovieHandle* bink)
{
    bink->movie->GoToFrame(1, true);
    bink->frameNum = 2;
}

} // namespace

// The extension is stripped only when the last dot comes after the last / or \, so "a/b.c/movie"
// keeps its dotted folder and becomes "a/b.c/movie.alpha". Returns null on null input, or when the
// result and its terminator do not fit in size.
const char* BinkAlphaPath(const char* moviePath, char* out, size_t size)
{
    if (moviePath == nullptr || out == nullptr || size == 0)
        return nullptr;
    std::string path = moviePath;
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.resize(dot);
    path += ".alpha";
    if (path.size() + 1 > size)
        return nullptr;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return out;
}

bool BinkReadAlphaFrame(BinkAlphaRead read, void* context, uint32_t frame, uint8_t* plane, uint32_t pitch,
                        uint32_t rows)
{
    uint8_t head[8];
    if (read == nullptr || plane == nullptr || pitch == 0 || frame == 0 || !read(context, 0, head, sizeof(head)))
        return false;
    // The header holds the stored width and then the height as 32-bit little-endian values.
    const uint32_t w = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    const uint32_t h = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    // 64-bit offsets: w * h * (frame - 1) of a hostile header must not wrap.
    const unsigned __int128 start = 8 + (unsigned __int128)(frame - 1) * w * h;
    // Frame data follows the 8-byte header at w × h bytes per frame, so frame 2 of a 4×2 file
    // starts at 8 + 8 = 16. An offset past half of UINT64_MAX reads nothing and still returns
    // true.
    if (start > UINT64_MAX / 2)
        return true;
    // When the stored size matches the plane exactly, the frame is one contiguous read, and its
    // result does not change the return value.
    if (w == pitch && h == rows)
    {
        const uint64_t bytes = uint64_t(w) * h;
        if (bytes <= SIZE_MAX)
            read(context, uint64_t(start), plane, size_t(bytes));
        return true;
    }
    // Row by row: each plane row takes pitch bytes from the file at the stored width's stride.
    for (uint32_t r = 0; r < rows; ++r)
        if (!read(context, uint64_t(start) + uint64_t(r) * w, plane + size_t(r) * pitch, pitch))
            break;
    // True even if the rows stopped early: earlier rows keep their new bytes and later rows their
    // old ones. A 3×2 file under pitch 4 reads row 0 at offset 8 and row 1 at 11, 4 bytes each, so
    // row 0's last byte is also row 1's first.
    return true;
}

extern "C"
{

BinkMovieHandle* BinkOpen(const char* name, uint32_t flags, uint32_t size)
{
    if (name == nullptr)
    {
        NLog::Write("BinkOpen: no movie named");
        return nullptr;
    }
    auto* movie = new CAVFMovie();
    std::string systemPath;
    // A memory movie's name is raw data, so a fixed label is logged in its place.
    const NString shownName = (flags & BINK_FROMMEMORY)
                                  ? NString("movie in memory")
                                  : NString(name, std::strlen(name), GetBrixMultiByteEncoding());
    if (flags & BINK_FROMMEMORY)
    {
        if (!movie->InitWithData(reinterpret_cast<const unsigned char*>(name), size) || !movie->IsValid())
            return OpenFailed(movie, shownName,
                              "not a movie the reader can play (damaged or unknown format)");
    }
    else
    {
        if (flags & BINK_UNSUPPORTED)
            return OpenFailed(movie, shownName, "unsupported movie kind");
        const VFile file = CBrixDrive::TranslateToFile(CBrixDrive::MakeAbsolute(shownName.GetUTF8()));
        const NFile system = file.GetSystemFile();
        if (!file.Exists() || system.GetPathUTF8().empty())
            return OpenFailed(movie, shownName, "no such file");
        systemPath = system.GetPathUTF8();
        movie->InitWithURL(NString("file://") + systemPath.c_str());
        if (!movie->IsValid())
            return OpenFailed(movie, shownName,
                              "not a movie the reader can play (damaged or unknown format)");
    }

    auto* bink = static_cast<BinkMovieHandle*>(std::calloc(1, sizeof(BinkMovieHandle)));
    if (bink == nullptr)
        return OpenFailed(movie, shownName, "out of memory");
    NSizeT<float> natural;
    movie->GetNaturalSize(natural);
    // Negative natural sizes clamp to 0 before the unsigned cast.
    bink->width = uint32_t(std::max(0.0f, natural.width));
    bink->height = uint32_t(std::max(0.0f, natural.height));
    bink->frameCount = movie->GetNumFrames();
    bink->frameNum = 1;
    // All-ones matches no real frame number, so the first BinkDoFrame always decodes.
    bink->lastFrameNum = 0xFFFFFFFFu;
    movie->GetFrameRate(bink->frameRate, bink->frameRateDiv);
    bink->openFlags = flags;
    bink->dataSize = size;
    bink->trackCount = int32_t(movie->GetNumSoundtracks());
    bink->dirtyRect = {0, 0, int32_t(bink->width), int32_t(bink->height)};
    bink->movie = movie;

    // With BINK_SNDTRACK only tracks in the shared list play; otherwise only track 0 does. The
    // list is read at open time, so a later BinkSetSoundTrack leaves this movie's enabled tracks
    // as they are.
    if ((flags & BINK_SNDTRACK) && bink->trackCount > 0)
    {
        for (int32_t t = 0; t < bink->trackCount; ++t)
            movie->SetAudioTrackEnabled(TrackActive(uint64_t(t)), unsigned(t));
    }
    else
        for (int32_t t = 0; t < bink->trackCount; ++t)
            movie->SetAudioTrackEnabled(t == 0, unsigned(t));

    if (flags & BINK_ALPHA)
    {
        FILE* alpha = nullptr;
        // Here the side file is only checked for opening, and BinkDoFrame reopens it per frame.
        // Memory movies leave systemPath empty, so they never get one. Clearing BINK_ALPHA also
        // stops BinkGetFrameBuffersInfo from asking for an alpha plane.
        if (!systemPath.empty() && BinkAlphaPath(systemPath.c_str(), bink->alphaPath, sizeof(bink->alphaPath)))
            alpha = std::fopen(bink->alphaPath, "rb");
        if (alpha != nullptr)
            std::fclose(alpha);
        else
        {
            bink->alphaPath[0] = 0;
            bink->openFlags &= ~BINK_ALPHA;
        }
    }
    return bink;
}

// Always returns null so callers can write bink = BinkClose(bink); a caller-registered buffer
// record is never freed here.
BinkMovieHandle* BinkClose(BinkMovieHandle* bink)
{
    if (bink == nullptr)
        return nullptr;
    delete bink->movie;
    bink->movie = nullptr;
    // Buffers this API allocated are its own to free, whatever the flags say about the caller's.
    if (bink->ownedBuffers != nullptr)
    {
        if (bink->bufferInfo == bink->ownedBuffers)
            bink->bufferInfo = nullptr;
        FreeBuffers(bink->ownedBuffers);
    }
    std::free(bink);
    return nullptr;
}

const char* BinkGetError()
{
    return "<unknown error>";
}

// Replaces the whole list, and a count of 0 or null tracks empties it.
void BinkSetSoundTrack(uint32_t count, const uint32_t* tracks)
{
    std::lock_guard<std::mutex> lock(gTrackLock);
    gActiveTracks.clear();
    for (uint32_t i = 0; tracks != nullptr && i < count; ++i)
        gActiveTracks.push_back(tracks[i]);
}

// The track must be below trackCount, compared in 64 bits so tracks above INT32_MAX are refused.
// Flag bit 1 applies the volume to any such track; without it only listed tracks change. Volume
// maps 0..32768 onto 0.0..1.0: 16384 gives 0.5, 40000 clamps to 1.0 and -5 to 0.
void BinkSetVolume(BinkMovieHandle* bink, uint32_t track, int32_t volume, uint32_t flags)
{
    if (bink == nullptr || bink->movie == nullptr || int64_t(track) >= int64_t(bink->trackCount))
        return;
    if (!(flags & 1) && !TrackActive(track))
        return;
    volume = std::clamp(volume, 0, 32768);
    bink->movie->SetVolumeForTrack(float(volume) / 32768.0f, track);
}

// The summary is zeroed first, so unset and reserved fields read 0. Total time is frames ×
// frameRateDiv / frameRate seconds in ms: 4 frames at 30/1 give 133 after truncation. The file and
// playback rates are reported as the same values.
void BinkGetSummary(BinkMovieHandle* bink, BinkMovieSummary* summary)
{
    if (bink == nullptr || summary == nullptr)
        return;
    std::memset(summary, 0, sizeof(*summary));
    if (bink->movie == nullptr)
        return;
    summary->width = bink->width;
    summary->height = bink->height;
    if (bink->frameRate != 0)
        summary->totalTimeMs =
            uint32_t(float(bink->frameCount) * float(bink->frameRateDiv) / float(bink->frameRate) * 1000.0f);
    summary->fileFrameRate = summary->frameRate = bink->frameRate;
    summary->fileFrameRateDiv = summary->frameRateDiv = bink->frameRateDiv;
    summary->totalFrames = bink->frameCount;
}

// Seeking to the current frame does nothing; frames 0 and 1 rewind and leave frameNum at 2, and
// any other frame goes straight to the reader's seek.
void BinkGoto(BinkMovieHandle* bink, uint32_t frame, uint32_t)
{
    if (bink == nullptr || bink->movie == nullptr || frame == bink->frameNum)
        return;
    if (frame <= 1)
    {
        Rewind(bink);
        return;
    }
    bink->movie->GoToFrame(frame, false);
    bink->frameNum = frame;
}

// Advances up to frameCount and rewinds from the last frame. A one-frame movie sits at frame 1 and
// stays there, because the rewind is skipped while frameNum is 1.
void BinkNextFrame(BinkMovieHandle* bink)
{
    if (bink == nullptr)
        return;
    if (bink->frameNum < bink->frameCount)
        ++bink->frameNum;
    else if (bink->frameNum != 1 && bink->movie != nullptr)
        Rewind(bink);
}

// Returns 1 while the caller should keep waiting: when paused, when the reader is gone, or before
// the frame's present time has passed. On 0 the current plane set flips, so the next BinkDoFrame
// decodes into the other set.
int32_t BinkWait(BinkMovieHandle* bink)
{
    if (bink == nullptr || bink->paused || bink->movie == nullptr)
        return 1;
    unsigned late = 0;
    if (!bink->movie->FramePresentTimePassed(&late))
        return 1;
    if (bink->bufferInfo != nullptr)
        bink->bufferInfo->current = (bink->bufferInfo->current + 1) % 2;
    return 0;
}

// Returns 0 only when a frame was decoded. Every path stores frameNum in lastFrameNum, so a second
// call for the same frame returns 1 without decoding, even across a pause.
int32_t BinkDoFrame(BinkMovieHandle* bink)
{
    if (bink == nullptr)
        return 1;
    if (bink->paused)
    {
        bink->lastFrameNum = bink->frameNum;
        return 1;
    }
    // With no record registered, the first call allocates one and owns it until BinkClose.
    if (bink->bufferInfo == nullptr)
    {
        bink->ownedBuffers = AllocateBuffers(bink);
        bink->bufferInfo = bink->ownedBuffers;
        if (bink->bufferInfo == nullptr)
        {
            bink->lastFrameNum = bink->frameNum;
            return 1;
        }
    }
    int32_t result = 1;
    if (bink->movie != nullptr && bink->frameNum != bink->lastFrameNum)
    {
        BinkBufferInfo* info = bink->bufferInfo;
        // The % 2 keeps any current value of a caller-registered record inside the two sets.
        BinkPlaneSet& set = info->sets[info->current % 2];
        if (bink->movie->GetNextYUVFrame(bink->width, bink->height, set.yPlane.buffer, set.yPlane.pitch,
                                         set.cBPlane.buffer, set.cBPlane.pitch, set.cRPlane.buffer,
                                         set.cRPlane.pitch))
        {
            // Alpha is read only while a side file was found at open and the set has an alpha
            // plane; frameNum picks the alpha frame and yaHeight (the movie height) gives the row
            // count.
            if ((bink->openFlags & BINK_ALPHA) && bink->frameNum != 0 && set.aPlane.buffer != nullptr &&
                set.aPlane.pitch != 0 && bink->alphaPath[0] != 0)
            {
                if (FILE* alpha = std::fopen(bink->alphaPath, "rb"))
                {
                    BinkReadAlphaFrame(&ReadFromFile, alpha, bink->frameNum, static_cast<uint8_t*>(set.aPlane.buffer),
                                       set.aPlane.pitch, info->yaHeight);
                    std::fclose(alpha);
                }
            }
            // Success depends only on the picture decode, not on the alpha read.
            result = 0;
        }
    }
    bink->lastFrameNum = bink->frameNum;
    return result;
}

// Never skips frame 1 or the last two, so with 4 frames only frame 2 may skip. frameCount < 2 is
// tested first so frameCount - 1 cannot wrap.
int32_t BinkShouldSkip(BinkMovieHandle* bink)
{
    if (bink == nullptr || bink->movie == nullptr || bink->frameNum <= 1 || bink->frameCount < 2 ||
        bink->frameNum >= bink->frameCount - 1)
        return 0;
    return bink->movie->SkipFrame() ? 1 : 0;
}

// Only a change of state reaches the reader. Returns the resulting state as 0 or 1, and 1 for a
// null handle.
int32_t BinkPause(BinkMovieHandle* bink, int32_t pause)
{
    if (bink == nullptr)
        return 1;
    if ((pause != 0) != (bink->paused != 0))
    {
        bink->paused = pause != 0;
        if (bink->movie != nullptr)
            bink->movie->Pause(pause != 0);
    }
    return bink->paused;
}

// Describes two plane sets at the movie size, with chroma at half width and height, so a 4×2 movie
// gives 2×1 chroma. Pitches and buffers stay zero for the caller or AllocateBuffers to fill.
void BinkGetFrameBuffersInfo(BinkMovieHandle* bink, BinkBufferInfo* info)
{
    if (bink == nullptr || info == nullptr)
        return;
    std::memset(info, 0, sizeof(*info));
    info->setCount = 2;
    info->yaWidth = bink->width;
    info->yaHeight = bink->height;
    info->crcbWidth = bink->width / 2;
    info->crcbHeight = bink->height / 2;
    for (BinkPlaneSet& set : info->sets)
    {
        set.yPlane.allocate = set.cRPlane.allocate = set.cBPlane.allocate = 1;
        // Alpha is asked for only while BINK_ALPHA survived BinkOpen's side-file check.
        set.aPlane.allocate = (bink->openFlags & BINK_ALPHA) ? 1 : 0;
    }
}

// Only the pointer is kept, and the caller keeps ownership; the record must stay valid while
// BinkWait and BinkDoFrame use it. A record allocated earlier stays in ownedBuffers until
// BinkClose.
void BinkRegisterFrameBuffers(BinkMovieHandle* bink, BinkBufferInfo* info)
{
    if (bink != nullptr)
        bink->bufferInfo = info;
}

// Fixed answers whatever the arguments: BinkGetRects gives 1 and BinkGetKeyFrame gives 0, and
// dirtyRect keeps the full frame set at open.
int32_t BinkGetRects(BinkMovieHandle*, uint32_t)
{
    return 1;
}
uint32_t BinkGetKeyFrame(BinkMovieHandle*, uint32_t, int32_t)
{
    return 0;
}
// Decodes synchronously and returns 1 whatever BinkDoFrame reported.
int32_t BinkDoFrameAsyncWait(BinkMovieHandle* bink, int32_t)
{
    BinkDoFrame(bink);
    return 1;
}
// No async thread or sound system exists here: these report fixed values, and the sound openers
// below return null.
int32_t BinkStartAsyncThread(int32_t, void*)
{
    return 1;
}
int32_t BinkRequestStopAsyncThread(int32_t)
{
    return 1;
}
int32_t BinkWaitStopAsyncThread(int32_t)
{
    return 1;
}
int32_t BinkSetSoundSystem(void*, uintptr_t)
{
    return 1;
}
void* BinkOpenDirectSound(uintptr_t)
{
    return nullptr;
}
void* BinkOpenWaveOut(uintptr_t)
{
    return nullptr;
}

} // extern "C"
