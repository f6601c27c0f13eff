/*
 * Runs the shared half of each sound effect: the process-wide 3D state (one device, one lazily
 * made shared context, and stored listener values) and, per effect, one OpenAL source with its
 * buffers. Data is written through LockData, which sets mDataChanged. The next Play then calls
 * InitOpenALSound to build the source and push every stored parameter, and ClearOpenALSound
 * releases it all again. Initialize3DSupport has to run first: until initialised is set, LockData
 * returns null and the setters only store their values. Counted loops of two or more are driven by
 * DoTask, called from an OpenAL loop notification or from a timer.
 */
#include "Sound/CSoundEffect.h"

#include "Sound/CMacSoundEffect.h"
#include "Sound/CSoundContext.h"
#include "Sound/CSoundDevice.h"

#include "NDispatchQueue.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace
{
// The process-wide sound state.
struct SoundGlobals
{
    // Set only inside the queued block of Initialize3DSupport and cleared by Teardown3DSupport;
    // most effect methods test it before any OpenAL call.
    bool initialised = false;
    // Probed once at construction, then probed again by Initialize3DSupport after the context is
    // current.
    bool asaAvailable = false;
    CSoundDevice* device = nullptr;
    // Held while the shared context is made or cleared current, in Initialize3DSupport,
    // Teardown3DSupport and PauseResumeAll.
    NMutex mutex;
    // The listener setters write these whatever the value of initialised.
    float listenerPosition[3] = {0, 0, 0};
    float listenerOrientation[6] = {0, 0, -1, 0, 1, 0};
    float listenerVelocity[3] = {0, 0, 0};

    SoundGlobals() : asaAvailable(COpenAL::HasExtension(COpenAL::kAlExtAsa)) {}

    static SoundGlobals& Get()
    {
        // Allocated once and never deleted, so the globals stay usable during static destruction
        // at process exit.
        static SoundGlobals* sGlobals = new SoundGlobals();
        return *sGlobals;
    }
};

// Recursive, so a thread already holding it can enter GetSharedContext again without deadlocking.
std::recursive_mutex gSharedContextGuard;
CSoundContext* gSharedContext = nullptr;

// Exact float comparison; the setters use it to skip OpenAL calls when nothing changed.
bool SameVector(const float (&stored)[3], float x, float y, float z)
{
    return stored[0] == x && stored[1] == y && stored[2] == z;
}
} // namespace

// Static operations.

bool CSoundEffect::Is3DSupportInitialised()
{
    return SoundGlobals::Get().initialised;
}

CSoundDevice* CSoundEffect::GetDevice()
{
    return SoundGlobals::Get().device;
}

void CSoundEffect::Initialize3DSupport()
{
    SoundGlobals& globals = SoundGlobals::Get();
    // A second call does nothing once setup has completed.
    if (globals.initialised)
        return;
    // 64 busses and no name, so the default output device is used.
    globals.device = new CSoundDevice(64, nullptr);
    CSoundContext* context = GetSharedContext(false);
    // Without a shared context the queued setup never runs and initialised stays false.
    if (context == nullptr)
        return;
    // DispatchSync blocks until the block has run, so the references captured by [&] stay valid.
    COpenAL::GetDispatchQueue()->DispatchSync(
        [&]
        {
            StNMutex hold(globals.mutex);
            context->MakeCurrent();
            if (COpenAL::HasExtension(COpenAL::kAlExtAsa))
            {
                globals.asaAvailable = true;
                int32_t one = 1;
                COpenAL::alcASASetListener(COpenAL::AlcAsaReverbOn(), &one, 4);
            }
            else
                globals.asaAvailable = false;
            globals.initialised = true;
            COpenAL::DumpALInfo();
            // Attenuation is computed from each source's reference and max distances (see
            // ApplyDistances), clamped to that range.
            COpenAL::AL().DistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        });
}

void CSoundEffect::Teardown3DSupport()
{
    SoundGlobals& globals = SoundGlobals::Get();
    if (!globals.initialised)
        return;
    COpenAL::GetDispatchQueue()->DispatchSync(
        [&]
        {
            // The context is cleared as current, then destroyed, and only then is the device it
            // was built on deleted.
            StNMutex hold(globals.mutex);
            if (CSoundContext* context = GetSharedContext(false))
                context->ClearCurrent();
            GetSharedContext(true);
            delete globals.device;
            globals.device = nullptr;
            globals.initialised = false;
        });
}

CSoundEffect* CSoundEffect::Create(bool resetOnClear)
{
    CSoundEffect* effect = CMacSoundEffect::Create();
    effect->SetResetOnClear(resetOnClear);
    return effect;
}

// With destroy, deletes the shared context and returns null. Otherwise it creates the context on
// first need, but only once a device exists, so it returns null before Initialize3DSupport has
// run.
CSoundContext* CSoundEffect::GetSharedContext(bool destroy)
{
    std::lock_guard hold(gSharedContextGuard);
    if (destroy)
    {
        delete gSharedContext;
        gSharedContext = nullptr;
        return nullptr;
    }
    if (gSharedContext == nullptr && SoundGlobals::Get().device != nullptr)
        gSharedContext = new CSoundContext(*SoundGlobals::Get().device, nullptr);
    return gSharedContext;
}

void CSoundEffect::SetListenerPosition(float x, float y, float z)
{
    SoundGlobals& globals = SoundGlobals::Get();
    globals.listenerPosition[0] = x;
    globals.listenerPosition[1] = y;
    globals.listenerPosition[2] = z;
    // The stored value is forwarded to OpenAL only while 3D support is on and a shared context
    // exists.
    if (globals.initialised)
        if (CSoundContext* context = GetSharedContext(false))
            context->SetListenerPosition(x, y, z);
}

void CSoundEffect::SetListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    SoundGlobals& globals = SoundGlobals::Get();
    const float values[6] = {atX, atY, atZ, upX, upY, upZ};
    std::copy(values, values + 6, globals.listenerOrientation);
    if (globals.initialised)
        if (CSoundContext* context = GetSharedContext(false))
            context->SetListenerOrientation(atX, atY, atZ, upX, upY, upZ);
}

void CSoundEffect::SetListenerVelocity(float x, float y, float z)
{
    SoundGlobals& globals = SoundGlobals::Get();
    globals.listenerVelocity[0] = x;
    globals.listenerVelocity[1] = y;
    globals.listenerVelocity[2] = z;
    if (globals.initialised)
        if (CSoundContext* context = GetSharedContext(false))
            context->SetListenerVelocity(x, y, z);
}

void CSoundEffect::PauseResumeAll(bool pause)
{
    CSoundContext* context = GetSharedContext(false);
    if (context == nullptr)
        return;
    context->PauseResumeAllSounds(pause);
    // Only pausing clears the current context. On resume, each later RunQueued makes it current
    // again.
    if (pause)
    {
        StNMutex hold(SoundGlobals::Get().mutex);
        context->ClearCurrent();
    }
}

// Life.

CSoundEffect::CSoundEffect() = default;

CSoundEffect::~CSoundEffect()
{
    // Set first, so that the Stop reached through ClearOpenALSound skips the virtual
    // GetIsStreaming; the derived part is already destroyed at this point.
    mDestroying = true;
    // Pending timers are dropped so DoTask cannot fire on the dying object.
    mLoopTimer.RemoveTimers();
    mStreamTimer.RemoveTimers();
    ClearOpenALSound();
    if (CSoundContext* context = GetSoundContext())
        context->UnregisterSoundEffect(this);
}

void CSoundEffect::SetSoundContext(CSoundContext* context)
{
    CSoundContext* shared = GetSharedContext(false);
    // The shared context is stored as null, so the effect keeps following whichever shared context
    // exists when it is next used.
    mOwnContext = context == shared ? nullptr : context;
}

CSoundContext* CSoundEffect::GetSoundContext()
{
    return mOwnContext != nullptr ? mOwnContext : GetSharedContext(false);
}

template <typename Step> void CSoundEffect::RunQueued(const Step& step)
{
    COpenAL::GetDispatchQueue()->DispatchSync(
        [&]
        {
            if (CSoundContext* context = GetSoundContext())
                context->MakeCurrent();
            step();
        });
}

// True only with 3D support on and a generated source; the parameter setters use this to decide
// whether to call OpenAL.
bool CSoundEffect::HasLiveSource() const
{
    return SoundGlobals::Get().initialised && mSource != 0;
}

// Data.

void CSoundEffect::InitializeWithPCMBufferSize(unsigned size, unsigned channels, float sampleRate)
{
    // The zero fill is skipped when LockData returns null, for example while 3D support is off.
    InitSoundForPCM(channels, sampleRate);
    if (void* data = LockData(size, 0))
        std::memset(data, 0, size);
    SetSoundContext(GetSharedContext(false));
    if (CSoundContext* context = GetSoundContext())
        context->RegisterSoundEffect(this);
}

void* CSoundEffect::LockData(unsigned long size, unsigned long offset)
{
    if (!SoundGlobals::Get().initialised)
        return nullptr;
    // Refreshes the state from OpenAL so a sound that has ended reads as finished. Finished,
    // paused and playing states are all refused next; only stopped passes.
    if (mPlayState == kSoundStatePlaying)
        UpdateALStatus();
    if (mPlayState != kSoundStateStopped)
        return nullptr;
    // An offset past the data gets nothing, and changes nothing.
    const uint64_t size64 = size;
    // A size of 0 means the existing data size. Example: with mDataSize 1000 and size 0, offset
    // 999 passes, but offset 1000 returns null. With no data at all, offset 0 still passes.
    const uint64_t effective = size64 != 0 ? size64 : uint64_t(mDataSize);
    if (offset > effective || (offset == effective && effective != 0))
        return nullptr;
    if (size64 > NData::kNDataMaxSize)
        return nullptr;
    // Drops the source and buffers, so the next Play re-uploads the data because mDataChanged is
    // set below.
    ClearOpenALSound();
    if (size64 != 0)
    {
        if (!mSoundData.SetSize(size64))
            return nullptr;
        mDataSize = int64_t(size64);
    }
    else if (mDataSize != 0 && mSoundData.GetSize() != uint64_t(mDataSize))
    {
        if (!mSoundData.SetSize(size_t(mDataSize)))
            return nullptr;
    }
    mDataChanged = true;
    return mSoundData.GetMutableData(offset);
}

void CSoundEffect::InitStreamingBuffersWithData(unsigned count, const void* data, unsigned size)
{
    if (count == 0)
        count = 1; // there is always a first buffer
    // Resets every slot to unqueued with no buffer ID. A count of 2 or more is what QueueSoundData
    // and InitOpenALSound treat as streaming.
    mQueued.assign(count, 0);
    mBufferIDs.assign(count, 0);
    mBufferCount = count;
    if (void* bytes = LockData(size, 0))
        std::memcpy(bytes, data, size);
}

bool CSoundEffect::QueueSoundData(const unsigned char* data, unsigned size)
{
    // Single-buffer effects cannot queue. The result is true only when a buffer was filled and
    // queued on the source.
    if (mBufferCount < 2)
        return false;
    bool queued = false;
    COpenAL::GetDispatchQueue()->DispatchSync(
        [&]
        {
            CSoundContext* context = GetSoundContext();
            if (mTearingDown || context == nullptr)
                return;
            context->MakeCurrent();
            const OpenALFunctions& al = COpenAL::AL();
            ALuint buffer = 0;
            bool taken = false;
            // Prefers the first slot never yet queued.
            for (size_t i = 0; i < mQueued.size(); ++i)
                if (mQueued[i] == 0)
                {
                    mQueued[i] = 1;
                    buffer = mBufferIDs[i];
                    taken = true;
                    break;
                }
            if (!taken)
            {
                ALint processed = 0;
                al.GetSourcei(mSource, AL_BUFFERS_PROCESSED, &processed);
                // Nothing has finished playing yet, so a new buffer is generated and the slot list
                // grows by one.
                if (processed <= 0)
                {
                    mQueued.push_back(1);
                    mBufferIDs.push_back(0);
                    al.GenBuffers(1, &mBufferIDs.back());
                    ++mBufferCount;
                    buffer = mBufferIDs.back();
                }
                else
                {
                    // Unqueues every processed buffer at once. The first one found among the
                    // effect's IDs is reused for this data, and the rest are marked free for later
                    // calls.
                    std::vector<ALuint> done(size_t(processed), 0);
                    al.SourceUnqueueBuffers(mSource, processed, done.data());
                    for (ALuint id : done)
                        for (size_t i = 0; i < mBufferIDs.size(); ++i)
                            if (mBufferIDs[i] == id)
                            {
                                if (!taken)
                                {
                                    mQueued[i] = 1;
                                    buffer = id;
                                    taken = true;
                                }
                                else
                                    mQueued[i] = 0;
                                break;
                            }
                    if (!taken)
                        return;
                }
            }
            // A slot whose ID is still 0 has no OpenAL buffer, so nothing is uploaded or queued.
            if (buffer == 0)
                return;
            al.BufferData(buffer, GetALFormat(), data, ALsizei(size), ALsizei(GetSampleRate()));
            al.SourceQueueBuffers(mSource, 1, &buffer);
            queued = true;
        });
    return queued;
}

// Realising and clearing.

void CSoundEffect::InitOpenALSound()
{
    if (!SoundGlobals::Get().initialised)
        return;
    // Each RunQueued below is a separate synchronous dispatch; the new source gets every stored
    // parameter before buffers are attached.
    ClearOpenALSound();
    RunQueued([&] { GenerateALObjects(); });
    if (mSource != 0)
    {
        ApplyPosition();
        UpdateALSoundDirection();
        const float velocity[3] = {mVelocity[0], mVelocity[1], mVelocity[2]};
        RunQueued([&] { COpenAL::AL().Sourcefv(mSource, AL_VELOCITY, velocity); });
        RunQueued([&] { COpenAL::AL().Sourcef(mSource, AL_ROLLOFF_FACTOR, mRolloff); });
        RunQueued([&] { COpenAL::AL().Sourcef(mSource, AL_GAIN, mVolume); });
        ApplyDistances();
        RunQueued([&] { COpenAL::AL().Sourcef(mSource, AL_PITCH, mPitch); });
        // Occlusion is sent only when the ASA extension was found.
        if (SoundGlobals::Get().asaAvailable)
            RunQueued([&] { COpenAL::alcASASetSource(COpenAL::AlcAsaOcclusion(), mSource, &mOcclusion, 4); });
        RunQueued([&] { COpenAL::AL().Sourcei(mSource, AL_SOURCE_RELATIVE, mSourceRelative ? 1 : 0); });
    }
    UpdateSoundDuration();
    // A single buffer is attached directly. A stream queues only its first buffer and forces
    // mNumLoops to 1, so Play sets AL_LOOPING false for it.
    if (mBufferCount == 1)
    {
        if (mSource != 0)
            RunQueued([&] { COpenAL::AL().Sourcei(mSource, AL_BUFFER, ALint(mBufferIDs[0])); });
    }
    else
    {
        mNumLoops = 1;
        if (mSource != 0)
            RunQueued([&] { COpenAL::AL().SourceQueueBuffers(mSource, 1, &mBufferIDs[0]); });
        mQueued[0] = 1;
    }
    mDataChanged = false;
}

void CSoundEffect::ResetParameters()
{
    // Restores the same defaults the header gives these members; the buffer count, data and
    // context are left alone.
    std::fill(mPosition, mPosition + 3, 0.0f);
    std::fill(mDirection, mDirection + 3, 0.0f);
    mConeInner = mConeOuter = 360.0f;
    mConeOuterGain = 0.0f;
    std::fill(mVelocity, mVelocity + 3, 0.0f);
    mRolloff = 0.0f;
    mMinDistance = 1.0f;
    // Largest finite float, so by default no max distance applies.
    mMaxDistance = 3.4028235e38f;
    mNumLoops = 0;
    mVolume = 1.0f;
    mPitch = 1.0f;
    mDuration = 0.0;
    mOcclusion = 0.0f;
    mSourceRelative = false;
    mLoopNotificationInstalled = false;
}

void CSoundEffect::ClearOpenALSound()
{
    if (!SoundGlobals::Get().initialised)
        return;
    // Stops first. The buffer is detached before the source is deleted, and the source is deleted
    // before the buffers, because OpenAL will not delete a buffer still attached to a source.
    Stop();
    if (mSource != 0)
    {
        RunQueued(
            [&]
            {
                COpenAL::AL().Sourcei(mSource, AL_BUFFER, 0);
                if (mLoopNotificationInstalled)
                {
                    COpenAL::alSourceRemoveNotification(mSource, ALuint(COpenAL::AlQueueHasLooped()),
                                                        &SoundSourceNotificationProc, this);
                    mLoopNotificationInstalled = false;
                }
                COpenAL::AL().DeleteSources(1, &mSource);
            });
        // Parameters are reset only when a source actually existed.
        if (mResetOnClear)
            ResetParameters();
        mPlayState = kSoundStateStopped;
        mDataChanged = false;
        mSource = 0;
    }
    // A zero first ID means no buffers were generated. Otherwise mBufferCount IDs are deleted and
    // all slots are marked empty.
    if (!mBufferIDs.empty() && mBufferIDs[0] != 0)
    {
        RunQueued([&] { COpenAL::AL().DeleteBuffers(ALsizei(mBufferCount), mBufferIDs.data()); });
        std::fill(mBufferIDs.begin(), mBufferIDs.end(), 0);
        std::fill(mQueued.begin(), mQueued.end(), 0);
    }
}

void CSoundEffect::ReinitialiseOpenALSound()
{
    // Does nothing when the effect has neither its own context nor a shared one.
    if (mOwnContext == nullptr && GetSharedContext(false) == nullptr)
        return;
    GenerateALObjects();
}

void CSoundEffect::GenerateALObjects()
{
    const OpenALFunctions& al = COpenAL::AL();
    al.GenSources(1, &mSource);
    al.GenBuffers(ALsizei(mBufferCount), mBufferIDs.data());
    // Only the first buffer receives the data, and only when its size fits the signed ALsizei
    // length OpenAL takes.
    if (mDataSize != 0 && mDataSize <= INT_MAX)
    {
        al.BufferData(mBufferIDs[0], GetALFormat(), mSoundData.GetData(), ALsizei(mDataSize),
                      ALsizei(GetSampleRate()));
        COpenAL::CheckALError();
    }
}

// Playing.

void CSoundEffect::Play()
{
    // The platform part can veto playing.
    if (!AboutToPlay())
        return;
    if (mDataChanged)
    {
        InitOpenALSound();
        if (HasLiveSource())
            RunQueued([&]
                      { COpenAL::AL().Sourcei(mSource, AL_LOOPING, mNumLoops == 0 ? AL_TRUE : AL_FALSE); });
        UpdateALSoundDirection();
        ApplyPosition();
    }
    // Refreshes the state so a sound that has ended can be started again.
    if (mPlayState == kSoundStatePlaying)
        UpdateALStatus();
    if (!SoundGlobals::Get().initialised)
        return;
    if (mSource != 0 && mPlayState != kSoundStatePlaying)
    {
        RunQueued([&] { COpenAL::AL().SourcePlay(mSource); });
        // The notification is preferred. If OpenAL refuses it, a timer fires 0.01 s after the
        // expected duration instead.
        if (mNumLoops >= 2 && !mLoopNotificationInstalled)
        {
            if (COpenAL::alSourceAddNotification(mSource, ALuint(COpenAL::AlQueueHasLooped()),
                                                 &SoundSourceNotificationProc, this) == AL_NO_ERROR)
                mLoopNotificationInstalled = true;
            else
                mLoopTimer.AddTimer([this] { DoTask(); }, mDuration + 0.01);
        }
    }
    // Marked playing even when there is no source to start.
    mPlayState = kSoundStatePlaying;
}

// Each pass over the sound ends in one DoTask. Example with 3 loops: the first call drops the
// count to 2 and plays again, the second drops it to 1 and plays again, and the third drops it to
// 0 without playing, giving three passes. With count 0, the endless AL_LOOPING case, the sound is
// simply marked finished.
void CSoundEffect::DoTask()
{
    UpdateALStatus();
    if (mNumLoops == 0)
    {
        mPlayState = kSoundStateFinished;
        return;
    }
    // The timer may come a little before OpenAL reports the pass over; count it once it is.
    if (!mLoopNotificationInstalled && mPlayState == kSoundStatePlaying)
    {
        mLoopTimer.AddTimer([this] { DoTask(); }, 0.01);
        return;
    }
    const unsigned was = mNumLoops--;
    if (was != 1)
        Play();
}

void CSoundEffect::SoundSourceNotificationProc(ALuint, ALuint, void* userData)
{
    // userData is the effect registered in Play.
    if (userData != nullptr)
        static_cast<CSoundEffect*>(userData)->DoTask();
}

void CSoundEffect::UpdateALStatus()
{
    if (!HasLiveSource())
        return;
    ALint state = 0;
    RunQueued([&] { COpenAL::AL().GetSourcei(mSource, AL_SOURCE_STATE, &state); });
    // Any other value, including the untouched 0 when the query writes nothing, leaves the state
    // as it was.
    switch (state)
    {
        case AL_PLAYING:
            mPlayState = kSoundStatePlaying;
            break;
        case AL_PAUSED:
            mPlayState = kSoundStatePaused;
            break;
        case AL_INITIAL:
        case AL_STOPPED:
            // A stop seen while the sound was thought to be playing means it ran out, so it is
            // reported as finished rather than stopped.
            mPlayState = mPlayState == kSoundStatePlaying ? kSoundStateFinished : kSoundStateStopped;
            break;
        default:
            break;
    }
}

void CSoundEffect::PauseStreaming()
{
    mStreamTimer.RemoveTimers();
    // Drops the stream timer and forgets the decoded time not yet played.
    mPendingDecodedSeconds = 0.0;
}

void CSoundEffect::Stop()
{
    if (mPlayState == kSoundStatePlaying)
        UpdateALStatus();
    if (!SoundGlobals::Get().initialised)
        return;
    // An effect without a source, or already stopped, only has its state set.
    if (mSource != 0 && mPlayState != kSoundStateStopped)
    {
        // The platform half is gone once the base destructor runs; it stopped its stream already.
        if (!mDestroying && GetIsStreaming())
            PauseStreaming();
        RunQueued([&] { COpenAL::AL().SourceStop(mSource); });
    }
    mPlayState = kSoundStateStopped;
}

void CSoundEffect::Pause()
{
    if (mPlayState == kSoundStatePlaying)
        UpdateALStatus();
    // Only a playing sound can pause; a stopped or finished sound is left as it is.
    if (!SoundGlobals::Get().initialised || mPlayState != kSoundStatePlaying)
        return;
    if (mSource != 0)
    {
        if (GetIsStreaming())
            PauseStreaming();
        RunQueued([&] { COpenAL::AL().SourcePause(mSource); });
    }
    mPlayState = kSoundStatePaused;
}

void CSoundEffect::SetNumLoops(unsigned count)
{
    mNumLoops = count;
    if (HasLiveSource())
        RunQueued(
            [&]
            {
                // Captured count and stored mNumLoops are equal here; 0 turns on endless looping.
                COpenAL::AL().Sourcei(mSource, AL_LOOPING, count == 0 ? AL_TRUE : AL_FALSE);
                COpenAL::CheckALError();
            });
}

int CSoundEffect::GetCurrentPlayState()
{
    if (mPlayState == kSoundStatePlaying)
        UpdateALStatus();
    return mPlayState;
}

double CSoundEffect::GetCurrentPosition()
{
    ALfloat offset = 0.0f;
    // The result is mPositionBase plus the source's offset in seconds; it stays mPositionBase when
    // the query writes nothing.
    RunQueued([&] { COpenAL::AL().GetSourcef(mSource, AL_SEC_OFFSET, &offset); });
    return mPositionBase + offset;
}

// Parameters.

void CSoundEffect::ApplyPosition()
{
    if (HasLiveSource())
        RunQueued([&] { COpenAL::AL().Sourcefv(mSource, AL_POSITION, mPosition); });
}

void CSoundEffect::ApplyDistances()
{
    if (HasLiveSource())
        RunQueued(
            [&]
            {
                COpenAL::AL().Sourcef(mSource, AL_REFERENCE_DISTANCE, mMinDistance);
                COpenAL::AL().Sourcef(mSource, AL_MAX_DISTANCE, mMaxDistance);
            });
}

void CSoundEffect::UpdateALSoundDirection()
{
    if (!HasLiveSource())
        return;
    RunQueued([&] { COpenAL::AL().Sourcefv(mSource, AL_DIRECTION, mDirection); });
    ApplyCone();
}

void CSoundEffect::ApplyCone()
{
    if (!HasLiveSource())
        return;
    RunQueued(
        [&]
        {
            const OpenALFunctions& al = COpenAL::AL();
            al.Sourcef(mSource, AL_CONE_INNER_ANGLE, mConeInner);
            al.Sourcef(mSource, AL_CONE_OUTER_ANGLE, mConeOuter);
            // OpenAL is not given an outer gain of exactly 0.
            al.Sourcef(mSource, AL_CONE_OUTER_GAIN, mConeOuterGain == 0.0f ? 0.0001f : mConeOuterGain);
        });
}

void CSoundEffect::SetSoundPosition(float x, float y, float z)
{
    // Unchanged values skip the OpenAL call.
    if (SameVector(mPosition, x, y, z))
        return;
    mPosition[0] = x;
    mPosition[1] = y;
    mPosition[2] = z;
    ApplyPosition();
}

void CSoundEffect::SetSoundDirection(float x, float y, float z)
{
    if (SameVector(mDirection, x, y, z))
        return;
    mDirection[0] = x;
    mDirection[1] = y;
    mDirection[2] = z;
    // A nonzero direction sets a 90/180-degree cone and keeps the outer gain. A zero direction
    // makes the source omnidirectional again with 360/360 and an outer gain of 0, replacing any
    // cone set by SetSoundCone.
    if (x != 0.0f || y != 0.0f || z != 0.0f)
    {
        mConeInner = 90.0f;
        mConeOuter = 180.0f;
    }
    else
    {
        mConeInner = mConeOuter = 360.0f;
        mConeOuterGain = 0.0f;
    }
    UpdateALSoundDirection();
}

void CSoundEffect::SetSoundCone(float inner, float outer, float outerGain)
{
    // No equality check, so every call reaches OpenAL when a source exists.
    mConeInner = inner;
    mConeOuter = outer;
    mConeOuterGain = outerGain;
    ApplyCone();
}

void CSoundEffect::SetSoundVelocity(float x, float y, float z)
{
    if (SameVector(mVelocity, x, y, z))
        return;
    mVelocity[0] = x;
    mVelocity[1] = y;
    mVelocity[2] = z;
    if (HasLiveSource())
        RunQueued([&] { COpenAL::AL().Sourcefv(mSource, AL_VELOCITY, mVelocity); });
}

void CSoundEffect::SetRolloff(float rolloff)
{
    if (mRolloff == rolloff)
        return;
    mRolloff = rolloff;
    if (HasLiveSource())
        RunQueued([&] { COpenAL::AL().Sourcef(mSource, AL_ROLLOFF_FACTOR, mRolloff); });
}

void CSoundEffect::SetVolume(float volume)
{
    if (mVolume == volume)
        return;
    mVolume = volume;
    if (HasLiveSource())
        RunQueued([&] { COpenAL::AL().Sourcef(mSource, AL_GAIN, mVolume); });
}

void CSoundEffect::SetMinDistance(float distance)
{
    if (mMinDistance == distance)
        return;
    mMinDistance = distance;
    ApplyDistances();
}

void CSoundEffect::SetMaxDistance(float distance)
{
    if (mMaxDistance == distance)
        return;
    mMaxDistance = distance;
    ApplyDistances();
}

void CSoundEffect::SetPitch(float pitch)
{
    if (mPitch == pitch)
        return;
    mPitch = pitch;
    if (HasLiveSource())
        RunQueued([&] { COpenAL::AL().Sourcef(mSource, AL_PITCH, mPitch); });
    // The platform part recomputes the duration after any pitch change, even without a source.
    UpdateSoundDuration();
}

void CSoundEffect::SetSourceRelative(bool relative)
{
    if (mSourceRelative == relative)
        return;
    mSourceRelative = relative;
    if (HasLiveSource())
        RunQueued([&] { COpenAL::AL().Sourcei(mSource, AL_SOURCE_RELATIVE, mSourceRelative ? 1 : 0); });
}
