/*
 * Wraps a KLVAVFMovie, loaded from a URL or from bytes written to a temporary file, and paces its
 * decoded frames against a wall clock. mClockStart is the clock time at which presentation time
 * zero is due; 0 means not started, and the first GetNextYUVFrame starts it and the soundtracks.
 * FramePresentTimePassed and SkipFrame compare the current sample's timestamp with the clock,
 * shifting the clock when more than 4 s behind. Every live movie sits in one shared set under one
 * mutex, so PauseAll and ResumePausedWithPauseAll act on all of them; Pause during a pause-all
 * only records whether to resume.
 */
#include "Movies/CAVFMovie.h"

#include "Movies/KLVAVFMovie.h"

#include "NMutex.h"
#include "NTimeUtilities.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <unistd.h>

namespace
{
// Seconds behind after which the clock is moved forward instead of frames being reported late.
constexpr double kRebaseAfter = 4.0;

struct LiveMovies
{
    NMutex lock{3000};
    std::set<CAVFMovie*> movies;
    bool allPaused = false;
};

// Allocated and never deleted, so movies destroyed during process exit can still reach it; the
// clock state below is kept the same way.
LiveMovies& Live()
{
    static LiveMovies* sLive = new LiveMovies();
    return *sLive;
}

std::mutex& ClockLock()
{
    static std::mutex* sLock = new std::mutex();
    return *sLock;
}

std::function<double()>& Clock()
{
    static std::function<double()>* sClock = new std::function<double()>();
    return *sClock;
}

bool IsFiniteTime(const CMTime& time)
{
    return time.IsNumeric() && std::isfinite(time.GetSeconds());
}

NString TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? NString(folder) : NString("/tmp");
}
} // namespace

void CAVFMovie::SetClock(const std::function<double()>& clock)
{
    std::lock_guard hold(ClockLock());
    Clock() = clock;
}

// The clock is copied under the lock and called outside it, so a slow clock never blocks SetClock;
// an empty clock falls back to NTimeUtilities::GetTime.
double CAVFMovie::Now()
{
    std::function<double()> clock;
    {
        std::lock_guard hold(ClockLock());
        clock = Clock();
    }
    return clock ? clock() : NTimeUtilities::GetTime();
}

CAVFMovie::CAVFMovie() : mMovie(std::make_shared<KLVAVFMovie>())
{
    StNMutex hold(Live().lock);
    Live().movies.insert(this);
}

// Leaving the set first keeps PauseAll from reaching a movie being torn down; the movie is
// released before its temporary file is unlinked.
CAVFMovie::~CAVFMovie()
{
    {
        StNMutex hold(Live().lock);
        Live().movies.erase(this);
    }
    for (unsigned i = 0; i < mMovie->NumberOfSoundtracks(); ++i)
        mMovie->MuteSoundtrack(i);
    mMovie.reset();
    if (mTemporaryFile.IsNotEmpty())
        unlink(mTemporaryFile.GetUTF8());
}

void CAVFMovie::InitWithURL(const NString& url)
{
    NString path = url;
    if (path.StartsWith("file://"))
        path = NString(path.GetUTF8() + 7);
    mURL = url;
    mMovie->LoadAssetFromURL(path);
    mMovie->WaitUntilLoaded();
}

bool CAVFMovie::InitWithData(const unsigned char* data, unsigned long size)
{
    if (data == nullptr && size != 0)
        return false;
    std::string pattern = std::string(TemporaryFolder().GetUTF8()) + "/CAVFMovie-XXXXXX.mov";
    // The suffix length 4 keeps ".mov" after the six replaced characters; null data with size 0
    // writes an empty file.
    int descriptor = mkstemps(pattern.data(), 4);
    if (descriptor < 0)
        return false;
    unsigned long written = 0;
    // Repeats to cover partial writes and stops at an error or a zero count.
    while (written < size)
    {
        ssize_t count = write(descriptor, data + written, size - written);
        if (count <= 0)
            break;
        written += static_cast<unsigned long>(count);
    }
    bool closed = close(descriptor) == 0;
    // The name is recorded even on failure, so the destructor unlinks the file.
    mTemporaryFile = NString(pattern.c_str());
    if (written != size || !closed)
        return false;
    InitWithURL(mTemporaryFile);
    return true;
}

bool CAVFMovie::IsValid() const
{
    return mMovie->IsValid();
}

void CAVFMovie::GetNaturalSize(NSizeT<float>& size) const
{
    size = mMovie->NaturalSize();
}

unsigned CAVFMovie::GetNumFrames() const
{
    CMTimeRange range = mMovie->TimeRangeForTrackType(AVTrackMediaType::Video, 0);
    if (!range.IsValid() || !IsFiniteTime(range.duration))
        return 0;
    // One less than the rounded frame count: 10 s at 25 fps gives 249. Non-positive or
    // out-of-range results give 0.
    double frames = std::round(range.duration.GetSeconds() * mMovie->NominalFrameRate()) - 1.0;
    return frames > 0.0 && frames < 4294967295.0 ? unsigned(frames) : 0;
}

void CAVFMovie::GetFrameRate(unsigned& numerator, unsigned& denominator) const
{
    int32_t scale = mMovie->NaturalTimeScale();
    numerator = scale > 0 ? unsigned(scale) : 0;
    float rate = mMovie->NominalFrameRate();
    // The denominator is the time scale divided by the rate, truncated: scale 600 at 29.97 fps
    // gives 20, so 600/20 = 30.
    denominator = rate > 0.0f ? unsigned(double(numerator) / double(rate)) : 0;
}

double CAVFMovie::GetFrameRateValue() const
{
    return mMovie->NominalFrameRate();
}

unsigned CAVFMovie::GetNumSoundtracks() const
{
    return mMovie->NumberOfSoundtracks();
}

void CAVFMovie::SetAudioTrackEnabled(bool enabled, unsigned track)
{
    if (enabled)
        mMovie->EnableSoundtrack(track);
    else
        mMovie->DisableSoundtrack(track);
}

void CAVFMovie::SetVolumeForTrack(float volume, unsigned track)
{
    mMovie->SetVolume(volume, track);
}

// After a seek, the start moves back by the seek offset so the seeked sample is due now: offset
// 2.0 at clock 100 gives a start of 98, and with a rate of 25 the last presentation becomes 99.96.
void CAVFMovie::StartClock(double now)
{
    mClockStart = now;
    if (mSeekOffset != 0.0)
    {
        double rate = GetFrameRateValue();
        mLastPresentationTime = rate > 0.0 ? now - 1.0 / rate : now;
        mClockStart -= mSeekOffset;
        mSeekOffset = 0.0;
    }
}

// Frames count from 1. Frame 1 or less rewinds and may drop one buffer; a later frame seeks from
// (frame - 1) / rate to the track's end and clears the clock, so the next frame restarts it with
// the offset. An invalid range or a non-positive rate changes nothing.
void CAVFMovie::GoToFrame(unsigned frame, bool discard)
{
    if (frame > 1)
    {
        CMTimeRange range = mMovie->TimeRangeForTrackType(AVTrackMediaType::Video, 0);
        double rate = GetFrameRateValue();
        if (range.IsValid() && rate > 0.0)
        {
            double t = double(frame - 1) / rate;
            mSeekOffset = t;
            CMTime start = CMTime::MakeWithSeconds(t, range.start.timescale);
            CMTime end = CMTime::MakeWithSeconds(range.GetEndSeconds(), range.start.timescale);
            CMTimeRange seek = CMTimeRange::Make(start, CMTime::Make(end.value - start.value, start.timescale));
            if (seek.IsValid())
                mMovie->SeekToTimeRange(seek);
            mClockStart = 0.0;
            mLastPresentationTime = 0.0;
        }
        return;
    }
    mMovie->SeekToTimeRange(std::nullopt);
    mSeekOffset = 0.0;
    mClockStart = 0.0;
    mLastPresentationTime = 0.0;
    if (discard)
        mMovie->CopyNextVideoBuffer();
}

bool CAVFMovie::GetNextYUVFrame(unsigned width, unsigned height, void* y, unsigned yPitch, void* u, unsigned uPitch,
                                void* v, unsigned vPitch)
{
    if (width == 0 || height == 0 || y == nullptr || yPitch == 0 || u == nullptr || uPitch == 0 || v == nullptr ||
        vPitch == 0)
        return false;
    std::shared_ptr<CMSampleBuffer> sample = mMovie->CopyNextVideoBuffer();
    if (sample == nullptr)
        return false;

    if (mClockStart == 0.0)
    {
        StartClock(Now());
        mMovie->StartSoundtracks();
    }
    // Records when the previous sample was due before the new timestamp replaces it.
    mLastPresentationTime = mClockStart + (IsFiniteTime(mCurrentTimestamp) ? mCurrentTimestamp.GetSeconds() : 0.0);
    mCurrentTimestamp = sample->presentationTimeStamp;

    std::shared_ptr<CVPixelBuffer> picture = sample->imageBuffer;
    // Packed 4:2:2 bytes run Cb, Y, Cr, Y: odd bytes are luma, even bytes alternate Cb and Cr.
    // Only even rows feed the half-height chroma planes. Other formats consume the frame and leave
    // the planes as they were.
    if (picture != nullptr && picture->GetPixelFormatType() == kCVPixelFormatType_422YpCbCr8)
    {
        picture->LockBaseAddress();
        const uint8_t* source = picture->GetBaseAddress();
        const size_t sourcePitch = picture->GetBytesPerRow() & ~1u;
        const unsigned rows = std::min(height, picture->GetHeight());
        const unsigned pixels = std::min(width, picture->GetWidth());
        auto* yOut = static_cast<uint8_t*>(y);
        auto* uOut = static_cast<uint8_t*>(u);
        auto* vOut = static_cast<uint8_t*>(v);
        for (unsigned row = 0; row < rows && source != nullptr; ++row)
        {
            const uint8_t* line = source + row * sourcePitch;
            uint8_t* luma = yOut + size_t(row) * yPitch;
            for (unsigned x = 0; x < pixels; ++x)
                luma[x] = line[2 * x + 1];
            if (row % 2 != 0)
                continue;
            uint8_t* cb = uOut + size_t(row / 2) * uPitch;
            uint8_t* cr = vOut + size_t(row / 2) * vPitch;
            for (unsigned x = 0; x < pixels; ++x)
            {
                if (x % 2 == 0)
                    cb[x / 2] = line[2 * x];
                else
                    cr[x / 2] = line[2 * x];
            }
        }
        picture->UnlockBaseAddress();
    }
    return true;
}

// Reports true when not started or without a timestamp. Late by 0.1 s at 25 fps since the last
// presentation gives 2 late frames; more than 4 s moves the clock forward by the lateness and
// reports 1.
bool CAVFMovie::FramePresentTimePassed(unsigned* lateFrames)
{
    if (mClockStart == 0.0 || !IsFiniteTime(mCurrentTimestamp))
        return true;
    const double now = Now();
    const double due = mClockStart + mCurrentTimestamp.GetSeconds();
    if (now < due)
        return false;
    if (lateFrames == nullptr || mCurrentTimestamp.value == 0)
        return true;
    if (now - mLastPresentationTime > kRebaseAfter)
    {
        const double lateness = now - due;
        mClockStart += lateness;
        mLastPresentationTime += lateness;
        *lateFrames = 1;
    }
    else
    {
        double late = (now - mLastPresentationTime) * GetFrameRateValue();
        *lateFrames = late > 0.0 && late < 4294967295.0 ? unsigned(late) : 0;
    }
    return true;
}

bool CAVFMovie::SkipFrame()
{
    if (mClockStart == 0.0 || !IsFiniteTime(mCurrentTimestamp) || mCurrentTimestamp.value == 0)
        return false;
    const double now = Now();
    // With start 100, timestamp 3 and tolerance 0.05, the clock at 103.2 is 0.15 late, so the
    // frame is skipped; past 4 s the clock moves forward instead and nothing is skipped.
    const double lateness = now - (mClockStart + mCurrentTimestamp.GetSeconds() + mLateTolerance);
    if (lateness > kRebaseAfter)
    {
        mClockStart += lateness;
        mLastPresentationTime += lateness;
        return false;
    }
    return lateness > 0.0;
}

void CAVFMovie::Pause(bool pause)
{
    StNMutex hold(Live().lock);
    if (Live().allPaused)
    {
        mResumeAfterPauseAll = !pause;
        return;
    }
    if (pause)
        PauseNow();
    else
        ResumeNow();
}

void CAVFMovie::PauseNow()
{
    // Repeated pauses keep the first pause time.
    if (mPauseStart == 0.0)
        mPauseStart = Now();
    mMovie->PauseSoundtracks(true);
}

void CAVFMovie::ResumeNow()
{
    const double now = Now();
    // After PauseAll, the frame is taken from where the clock stood at the pause: paused 10 s in
    // at 25 fps gives frame 250. A movie never started rewinds.
    if (mReseekOnResume)
    {
        mReseekOnResume = false;
        unsigned frame = 0;
        if (mPauseStart != 0.0 && mClockStart != 0.0)
        {
            double at = (mPauseStart - mClockStart) * GetFrameRateValue();
            if (at >= 0.0 && at < double(GetNumFrames()))
                frame = unsigned(at);
        }
        GoToFrame(frame, false);
    }
    else if (mPauseStart == 0.0 || mClockStart == 0.0)
        StartClock(now);
    else
    {
        // Shifting both times by the pause length keeps the frames due as before the pause.
        const double paused = now - mPauseStart;
        mClockStart += paused;
        mLastPresentationTime += paused;
    }
    mPauseStart = 0.0;
    // A zero timestamp makes SkipFrame false and FramePresentTimePassed skip its count until the
    // next frame arrives.
    mCurrentTimestamp = CMTime::Zero();
    mMovie->PauseSoundtracks(false);
}

void CAVFMovie::PauseAll()
{
    StNMutex hold(Live().lock);
    const double now = Now();
    for (CAVFMovie* movie : Live().movies)
    {
        // Every movie reseeks on its next resume, but only running, unpaused ones are paused here
        // and marked to resume.
        movie->mReseekOnResume = true;
        if (movie->mClockStart != 0.0 && movie->mPauseStart == 0.0)
        {
            movie->mResumeAfterPauseAll = true;
            movie->mPauseStart = now;
            movie->mMovie->PauseSoundtracks(true);
        }
    }
    Live().allPaused = true;
}

void CAVFMovie::ResumePausedWithPauseAll()
{
    StNMutex hold(Live().lock);
    // Unmarked or unstarted movies stay paused and keep their reseek flag for their next
    // ResumeNow.
    for (CAVFMovie* movie : Live().movies)
        if (movie->mResumeAfterPauseAll && movie->mClockStart != 0.0)
        {
            movie->ResumeNow();
            movie->mResumeAfterPauseAll = false;
        }
    Live().allPaused = false;
}
