#pragma once

#include "CMTime.h"

#include "NGeometry.h"
#include "NString.h"

#include <functional>
#include <memory>

class KLVAVFMovie;

// Plays a movie file frame by frame for a caller that draws the frames itself: planar YUV 4:2:0 frames into
// the caller's planes, a wall-clock timeline that says whether the current frame is due or late, seeking,
// and the movie's sound tracks played by themselves. One thread drives a movie; PauseAll and
// ResumePausedWithPauseAll (the application pause) reach every live movie.
class CAVFMovie
{
  public:
    CAVFMovie();
    virtual ~CAVFMovie();
    CAVFMovie(const CAVFMovie&) = delete;
    CAVFMovie& operator=(const CAVFMovie&) = delete;

    // Loads the movie at a path or "file://" URL and returns when loading has finished; IsValid tells the
    // outcome.
    void InitWithURL(const NString& url);
    // Writes the bytes to a temporary file (deleted with the movie) and opens that. False when the file
    // cannot be written.
    bool InitWithData(const unsigned char* data, unsigned long size);
    bool IsValid() const;
    const NString& GetURL() const { return mURL; }

    void GetNaturalSize(NSizeT<float>& size) const;
    unsigned GetNumFrames() const;
    void GetFrameRate(unsigned& numerator, unsigned& denominator) const;
    unsigned GetNumSoundtracks() const;
    void SetAudioTrackEnabled(bool enabled, unsigned track);
    void SetVolumeForTrack(float volume, unsigned track);

    // `discard`: after a rewind to the start, drop the first frame.
    void GoToFrame(unsigned frame, bool discard);
    // Writes the next frame: Y at yPitch, U and V (half width, half height) at their pitches. False when an
    // argument is 0 or null (nothing is consumed) or no frame is left.
    bool GetNextYUVFrame(unsigned width, unsigned height, void* y, unsigned yPitch, void* u, unsigned uPitch, void* v,
                         unsigned vPitch);
    // Whether the current frame is due; `lateFrames` receives how many frames late the movie is (1 after a
    // stall of over 4 seconds, which rebases the timeline).
    bool FramePresentTimePassed(unsigned* lateFrames);
    // Whether the current frame is more than the tolerance late and should be dropped.
    bool SkipFrame();

    void Pause(bool pause);
    static void PauseAll();
    static void ResumePausedWithPauseAll();

    KLVAVFMovie* GetPlatformMovie() const { return mMovie.get(); }

    // The wall clock in seconds; tests install their own (null restores the system's).
    static void SetClock(const std::function<double()>& clock);
    static double Now();

  private:
    void PauseNow();
    void ResumeNow();
    void StartClock(double now);
    double GetFrameRateValue() const;

    std::shared_ptr<KLVAVFMovie> mMovie;
    NString mURL;
    NString mTemporaryFile;
    double mClockStart = 0.0;
    double mPauseStart = 0.0;
    double mLastPresentationTime = 0.0;
    CMTime mCurrentTimestamp = CMTime::Zero();
    double mLateTolerance = 0.142;
    double mSeekOffset = 0.0;
    bool mResumeAfterPauseAll = false;
    bool mReseekOnResume = false;
};
