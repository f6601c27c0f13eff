/*
 * Wraps an ALC context on a CSoundDevice. The listener setters store their values in members, then
 * run synchronously on the COpenAL queue to make the context current and pass the stored arrays to
 * OpenAL. MakeCurrent recovers from a failed make-current: it drops the context, flags a device
 * restart, reopens the device, creates a new context and re-initialises each registered effect.
 * The effect list holds pointers it does not own.
 */
#include "Sound/CSoundContext.h"

#include "Sound/COpenAL.h"
#include "Sound/CSoundDevice.h"
#include "Sound/CSoundEffect.h"
#include "System/CProcessUtilities.h"

#include "NDispatchQueue.h"

#include <algorithm>

CSoundContext::CSoundContext(CSoundDevice& device, const int* attributes) : mDevice(device)
{
    // DispatchSync waits for the lambda, so capturing attributes and members by reference stays
    // valid.
    COpenAL::GetDispatchQueue()->DispatchSync(
        [&]
        {
            mContext = COpenAL::AL().CreateContext(mDevice.GetDevice(), attributes);
            COpenAL::CheckALCError(mDevice.GetDevice());
        });
}

CSoundContext::~CSoundContext()
{
    if (mContext != nullptr)
    {
        COpenAL::AL().DestroyContext(mContext);
        COpenAL::CheckALCError(mDevice.GetDevice());
    }
    mContext = nullptr;
    mEffects.clear();
}

bool CSoundContext::MakeHandleCurrent()
{
    COpenAL::AL().MakeContextCurrent(mContext);
    return COpenAL::CheckALCError(mDevice.GetDevice()) == ALC_NO_ERROR;
}

void CSoundContext::MakeCurrent()
{
    if (mContext != nullptr)
    {
        // On success nothing else is done; on failure the handle is treated as dead and replaced
        // below.
        if (MakeHandleCurrent())
            return;
        COpenAL::AL().DestroyContext(mContext);
        COpenAL::CheckALCError(mDevice.GetDevice());
        mContext = nullptr;
        // Setting the flag makes RestartDevice close the shared device and open a new one, not
        // reuse it.
        CSoundDevice::ShouldRestartDevice(true, true);
    }
    // While the application is pausing or paused, no device is reopened; the context keeps no
    // handle and the next listener call tries again.
    if (CProcessUtilities::IsApplicationPausing() || CProcessUtilities::IsApplicationPaused())
        return;
    // One restart per call: when it fails, the context stays without a handle until the next call.
    mDevice.RestartDevice();
    if (mContext != nullptr)
        COpenAL::AL().DestroyContext(mContext);
    // A recreated context gets null attributes, not the ones given to the constructor.
    mContext = COpenAL::AL().CreateContext(mDevice.GetDevice(), nullptr);
    COpenAL::CheckALCError(mDevice.GetDevice());
    if (mContext == nullptr)
        return;
    if (!MakeHandleCurrent())
        return;
    // Effects are re-created only once the new context is current, so their OpenAL objects are
    // made on it.
    for (CSoundEffect* effect : mEffects)
        effect->ReinitialiseOpenALSound();
}

void CSoundContext::ClearCurrent()
{
    COpenAL::AL().MakeContextCurrent(nullptr);
    COpenAL::CheckALCError(mDevice.GetDevice());
}

void CSoundContext::SetListenerPosition(float x, float y, float z)
{
    mPosition[0] = x;
    mPosition[1] = y;
    mPosition[2] = z;
    COpenAL::GetDispatchQueue()->DispatchSync(
        [&]
        {
            MakeCurrent();
            COpenAL::AL().Listenerfv(AL_POSITION, mPosition);
            COpenAL::CheckALError();
        });
}

void CSoundContext::SetListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    const float values[6] = {atX, atY, atZ, upX, upY, upZ};
    std::copy(values, values + 6, mOrientation);
    COpenAL::GetDispatchQueue()->DispatchSync(
        [&]
        {
            MakeCurrent();
            COpenAL::AL().Listenerfv(AL_ORIENTATION, mOrientation);
            COpenAL::CheckALError();
        });
}

void CSoundContext::SetListenerVelocity(float x, float y, float z)
{
    mVelocity[0] = x;
    mVelocity[1] = y;
    mVelocity[2] = z;
    COpenAL::GetDispatchQueue()->DispatchSync(
        [&]
        {
            MakeCurrent();
            COpenAL::AL().Listenerfv(AL_VELOCITY, mVelocity);
            COpenAL::CheckALError();
        });
}

void CSoundContext::RegisterSoundEffect(CSoundEffect* effect)
{
    // Duplicates are ignored, so a pointer appears at most once and removing its one entry
    // suffices.
    if (std::find(mEffects.begin(), mEffects.end(), effect) == mEffects.end())
        mEffects.push_back(effect);
}

void CSoundContext::UnregisterSoundEffect(CSoundEffect* effect)
{
    const auto found = std::find(mEffects.begin(), mEffects.end(), effect);
    if (found != mEffects.end())
        mEffects.erase(found);
}

void CSoundContext::PauseResumeAllSounds(bool pause)
{
    // A copy: pausing may not change the list, but an effect's own work must not invalidate the walk.
    const std::vector<CSoundEffect*> effects = mEffects;
    for (CSoundEffect* effect : effects)
    {
        // Resume is sent only to effects in the paused state, so effects that were stopped before
        // the pause are not started.
        if (pause)
            effect->Pause();
        else if (effect->GetCurrentPlayState() == CSoundEffect::kSoundStatePaused)
            effect->Resume();
    }
}
