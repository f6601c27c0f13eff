/*
 * Loads a movie asset, builds one reader that carries a video output and up to 16 audio
 * soundtracks, and passes per-track audio calls on to those soundtracks. LoadAssetFromURL stores
 * the asset and leaves SetUpPlaybackOfAssetForTimeRange to the asset's asynchronous load. That
 * method publishes the reader, output and soundtracks under mGuard, then sets mLoaded and wakes
 * WaitUntilLoaded. mGuard only protects the shared pointers; sample reads and cancelling take the
 * reader's own lock, never while mGuard is held. A seek tears the reader down with ResetReader,
 * builds a new one, and restores the tracks' settings by index.
 */
#include "Movies/KLVAVFMovie.h"

#include "Cursors/CVodirCursor.h"

namespace
{
// Audio tracks beyond this count are left without a soundtrack.
constexpr size_t kMaxSoundtracks = 16;
} // namespace

KLVAVFMovie::~KLVAVFMovie()
{
    // Cancels reading and disposes of every soundtrack's queue, so no queue keeps pulling from
    // this movie's reader.
    ResetReader();
}

std::shared_ptr<AVAsset> KLVAVFMovie::GetAsset() const
{
    // Hands out a copy of the pointer, so callers use the asset without holding mGuard.
    std::lock_guard hold(mGuard);
    return mAsset;
}

void KLVAVFMovie::LoadAssetFromURL(const NString& path)
{
    // Cleared first so that WaitUntilLoaded blocks until this load has finished.
    mLoaded = false;
    mValid = false;
    std::shared_ptr<AVAsset> asset = AVAsset::AssetWithURL(path);
    {
        std::lock_guard hold(mGuard);
        mAsset = asset;
    }
    // Without an asset, the load finishes at once with mValid false, so waiters still wake.
    if (asset == nullptr)
    {
        // The flag is set under mLoadLock so a waiter cannot miss the notify between testing the
        // predicate and starting to wait.
        std::lock_guard hold(mLoadLock);
        mLoaded = true;
        mLoadDone.notify_all();
        return;
    }
    // The movie must be owned by a shared_ptr for this pointer to lock; if the movie is destroyed
    // before loading ends, the callback does nothing.
    std::weak_ptr<KLVAVFMovie> weak = weak_from_this();
    asset->LoadValuesAsynchronously(
        [weak]
        {
            if (std::shared_ptr<KLVAVFMovie> self = weak.lock())
                self->SetUpPlaybackOfAssetForTimeRange(std::nullopt);
        });
}

void KLVAVFMovie::WaitUntilLoaded()
{
    std::unique_lock hold(mLoadLock);
    // Returns at once if loading has already finished.
    mLoadDone.wait(hold, [this] { return mLoaded.load(); });
}

// Runs on the asset's load callback and from SeekToTimeRange. Everything is built in locals and
// published together under mGuard, so other threads see either the old set or the new one. mValid
// turns true as soon as a reader exists, even if StartReading then fails; the failure is only kept
// in mReaderError.
void KLVAVFMovie::SetUpPlaybackOfAssetForTimeRange(const std::optional<CMTimeRange>& range)
{
    std::shared_ptr<AVAsset> asset = GetAsset();
    NString error;
    std::shared_ptr<AVAssetReader> reader =
        asset != nullptr && asset->IsPlayable() ? AVAssetReader::Make(asset, &error) : nullptr;
    if (reader != nullptr)
    {
        mValid = true;
        std::vector<std::shared_ptr<KLVAVFMovieSoundtrack>> soundtracks;
        for (const AVAssetTrack& track : asset->TracksWithMediaType(AVTrackMediaType::Audio))
        {
            // Each track plays on a thread of its own: a damaged file cannot ask for hundreds.
            if (soundtracks.size() >= kMaxSoundtracks)
                break;
            auto soundtrack = std::make_shared<KLVAVFMovieSoundtrack>();
            // Init adds the track's own output to the reader. Tracks that fail are skipped, so a
            // soundtrack index counts accepted tracks, not the asset's audio tracks.
            if (soundtrack->Init(reader, track))
                soundtracks.push_back(soundtrack);
        }
        std::shared_ptr<AVAssetReaderTrackOutput> output;
        std::vector<AVAssetTrack> video = asset->TracksWithMediaType(AVTrackMediaType::Video);
        if (!video.empty())
        {
            // Only the first video track is decoded.
            output = AVAssetReaderTrackOutput::Make(video.front(), kCVPixelFormatType_422YpCbCr8);
            reader->AddOutput(output);
        }
        // The range must be set before StartReading.
        if (range)
            reader->SetTimeRange(*range);
        // Read buffers and running listeners are set up only once reading has started.
        if (reader->StartReading())
        {
            for (const auto& soundtrack : soundtracks)
                soundtrack->PrepareForReading();
        }
        else if (reader->GetStatus() == AVAssetReaderStatus::Failed)
            error = reader->GetError();
        std::lock_guard hold(mGuard);
        mReader = reader;
        mOutput = output;
        mSoundtracks = soundtracks;
        mReaderError = error;
    }
    else
    {
        std::lock_guard hold(mGuard);
        mReaderError = error;
    }
    CVodirCursor::Reset();
    std::lock_guard hold(mLoadLock);
    mLoaded = true;
    mLoadDone.notify_all();
}

NSizeT<float> KLVAVFMovie::NaturalSize() const
{
    std::shared_ptr<AVAsset> asset = GetAsset();
    if (asset == nullptr)
        return NSizeT<float>();
    std::vector<AVAssetTrack> video = asset->TracksWithMediaType(AVTrackMediaType::Video);
    return video.empty() ? NSizeT<float>() : video.front().naturalSize;
}

CMTimeRange KLVAVFMovie::TimeRangeForTrackType(AVTrackMediaType type, unsigned index) const
{
    std::shared_ptr<AVAsset> asset = GetAsset();
    if (asset == nullptr)
        return CMTimeRange::Invalid();
    std::vector<AVAssetTrack> tracks = asset->TracksWithMediaType(type);
    return index < tracks.size() ? tracks[index].timeRange : CMTimeRange::Invalid();
}

int32_t KLVAVFMovie::NaturalTimeScale() const
{
    std::shared_ptr<AVAsset> asset = GetAsset();
    std::vector<AVAssetTrack> video =
        asset != nullptr ? asset->TracksWithMediaType(AVTrackMediaType::Video) : std::vector<AVAssetTrack>();
    // No asset or video track gives 600.
    return video.empty() ? 600 : video.front().naturalTimeScale;
}

float KLVAVFMovie::NominalFrameRate() const
{
    std::shared_ptr<AVAsset> asset = GetAsset();
    std::vector<AVAssetTrack> video =
        asset != nullptr ? asset->TracksWithMediaType(AVTrackMediaType::Video) : std::vector<AVAssetTrack>();
    // No asset or video track gives 30.
    return video.empty() ? 30.0f : video.front().nominalFrameRate;
}

void KLVAVFMovie::SeekToTimeRange(const std::optional<CMTimeRange>& range)
{
    // Each soundtrack's enabled flag and stored volume are kept by index, because ResetReader
    // drops the soundtracks and new ones come back enabled at volume 1. If the rebuild yields
    // fewer tracks, the extra entries reach the no-track path and do nothing.
    std::vector<std::pair<bool, float>> kept;
    {
        std::lock_guard hold(mGuard);
        for (const auto& soundtrack : mSoundtracks)
            kept.emplace_back(soundtrack->trackEnabled.load(), soundtrack->volume);
    }
    ResetReader();
    SetUpPlaybackOfAssetForTimeRange(range);
    for (unsigned i = 0; i < kept.size(); ++i)
    {
        // Only the disabled state needs copying back, since PrepareForReading enables every track
        // it prepares.
        if (!kept[i].first)
            DisableSoundtrack(i);
        SetVolume(kept[i].second, i);
    }
}

unsigned KLVAVFMovie::NumberOfSoundtracks() const
{
    std::lock_guard hold(mGuard);
    return unsigned(mSoundtracks.size());
}

std::shared_ptr<KLVAVFMovieSoundtrack> KLVAVFMovie::GetSoundtrack(unsigned track) const
{
    std::lock_guard hold(mGuard);
    return track < mSoundtracks.size() ? mSoundtracks[track] : nullptr;
}

void KLVAVFMovie::StartSoundtracks()
{
    // Lets later PauseSoundtracks calls act. The loop takes mGuard once per index, so StartSound
    // runs outside the lock.
    mStarted = true;
    for (unsigned i = 0; i < NumberOfSoundtracks(); ++i)
        if (auto soundtrack = GetSoundtrack(i))
            soundtrack->StartSound();
}

void KLVAVFMovie::PauseSoundtracks(bool pause)
{
    // A resume counts as a start: PauseSoundtracks(false) before StartSoundtracks still starts
    // each queue through StartQueue, while PauseSoundtracks(true) before any start returns.
    if (!pause)
        mStarted = true;
    if (!mStarted.load())
        return;
    for (unsigned i = 0; i < NumberOfSoundtracks(); ++i)
        if (auto soundtrack = GetSoundtrack(i))
            soundtrack->PauseSound(pause);
}

float KLVAVFMovie::GetVolumeForTrack(unsigned track) const
{
    auto soundtrack = GetSoundtrack(track);
    // This reads the live queue parameter, so a muted track reports 0 while the soundtrack still
    // holds its set volume.
    return soundtrack != nullptr ? soundtrack->GetQueueVolume() : 0.0f;
}

void KLVAVFMovie::SetVolume(float volume, unsigned track)
{
    if (auto soundtrack = GetSoundtrack(track))
        soundtrack->SetVolume(volume);
}

void KLVAVFMovie::SetPan(float pan, unsigned track)
{
    if (auto soundtrack = GetSoundtrack(track))
        soundtrack->SetPan(pan);
}

void KLVAVFMovie::MuteSoundtrack(unsigned track)
{
    if (auto soundtrack = GetSoundtrack(track))
        soundtrack->SetQueueVolume(0.0f);
}

void KLVAVFMovie::UnmuteSoundtrack(unsigned track)
{
    if (auto soundtrack = GetSoundtrack(track))
        soundtrack->SetQueueVolume(soundtrack->volume);
}

void KLVAVFMovie::EnableSoundtrack(unsigned track)
{
    // This only flips the flag, which StartSound and PauseSound check.
    if (auto soundtrack = GetSoundtrack(track))
        soundtrack->trackEnabled = true;
}

void KLVAVFMovie::DisableSoundtrack(unsigned track)
{
    if (auto soundtrack = GetSoundtrack(track))
        soundtrack->trackEnabled = false;
}

bool KLVAVFMovie::IsSoundtrackEnabled(unsigned track) const
{
    auto soundtrack = GetSoundtrack(track);
    return soundtrack != nullptr && soundtrack->trackEnabled.load();
}

void KLVAVFMovie::SetTrackUsesOfflineAudioRender(unsigned track, bool offline)
{
    if (auto soundtrack = GetSoundtrack(track))
        soundtrack->SetupOfflineRender(offline);
}

unsigned KLVAVFMovie::NumberOfChannelsForTrack(unsigned track) const
{
    auto soundtrack = GetSoundtrack(track);
    return soundtrack != nullptr ? soundtrack->numChannels : 0;
}

unsigned KLVAVFMovie::FrequencyForTrack(unsigned track) const
{
    auto soundtrack = GetSoundtrack(track);
    return soundtrack != nullptr ? soundtrack->frequency : 0;
}

unsigned KLVAVFMovie::BitRateForTrack(unsigned track) const
{
    auto soundtrack = GetSoundtrack(track);
    return soundtrack != nullptr ? soundtrack->bitRate : 0;
}

uint32_t KLVAVFMovie::CopyBuffer(void* buffer, uint32_t size, unsigned track)
{
    auto soundtrack = GetSoundtrack(track);
    return soundtrack != nullptr ? soundtrack->CopyBuffer(buffer, size) : 0;
}

bool KLVAVFMovie::IsReading() const
{
    std::shared_ptr<AVAssetReader> reader;
    {
        std::lock_guard hold(mGuard);
        reader = mReader;
    }
    if (reader == nullptr)
        return false;
    AVAssetReaderStatus status = reader->GetStatus();
    // Completed counts too, so IsReading stays true after the last sample has been read.
    return status == AVAssetReaderStatus::Reading || status == AVAssetReaderStatus::Completed;
}

std::shared_ptr<CMSampleBuffer> KLVAVFMovie::CopyNextVideoBuffer()
{
    std::shared_ptr<AVAssetReader> reader;
    std::shared_ptr<AVAssetReaderTrackOutput> output;
    {
        // The pointers are copied and mGuard is released before the reader's lock is taken, so the
        // two locks are never held together.
        std::lock_guard hold(mGuard);
        reader = mReader;
        output = mOutput;
    }
    if (reader == nullptr || output == nullptr)
        return nullptr;
    std::lock_guard hold(reader->GetLock());
    // Once reading has completed or been cancelled, this returns null.
    if (reader->GetStatus() != AVAssetReaderStatus::Reading)
        return nullptr;
    return output->CopyNextSampleBuffer();
}

void KLVAVFMovie::ResetReader()
{
    std::shared_ptr<AVAssetReader> reader;
    std::vector<std::shared_ptr<KLVAVFMovieSoundtrack>> soundtracks;
    {
        std::lock_guard hold(mGuard);
        reader = mReader;
        soundtracks = mSoundtracks;
    }
    // With no reader, or before loading has finished, only the queues are disposed and the stored
    // pointers stay.
    if (reader == nullptr || !mLoaded.load())
    {
        // Soundtracks made without a reader to hold them still own queues.
        for (const auto& soundtrack : soundtracks)
            soundtrack->ClearSound();
        return;
    }
    // Cancelling under the reader's lock cannot cut into a CopyNextSampleBuffer call that the
    // video or audio side is making.
    std::unique_lock readerHold(reader->GetLock());
    if (reader->GetStatus() == AVAssetReaderStatus::Reading)
        reader->CancelReading();
    readerHold.unlock();
    // Outside the reader's lock: disposing of a queue waits for its thread, which may want the lock.
    for (const auto& soundtrack : soundtracks)
        soundtrack->ClearSound();
    // The pointers are dropped only after every queue is gone.
    std::lock_guard hold(mGuard);
    mOutput.reset();
    mSoundtracks.clear();
    mReader.reset();
}

NString KLVAVFMovie::GetReaderError() const
{
    std::lock_guard hold(mGuard);
    return mReaderError;
}
