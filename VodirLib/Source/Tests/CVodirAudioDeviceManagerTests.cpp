/*
 * Checks CVodirAudioDeviceManager against routes set through AVAudioSession. Each route change
 * must rename the current output, and a headphone change must broadcast kMsgAudioDeviceChanged,
 * whose removed flag HeadphoneListener collects. A second test checks which system sound IDs
 * CVodirSound records through AudioServicesGetPlayedSounds.
 */
#include "Sound/CVodirAudioDeviceManager.h"
#include "Sound/CVodirSound.h"

#include "AVAudioSession.h"
#include "AudioServices.h"
#include "NListener.h"

#include <gtest/gtest.h>

#include <vector>

namespace audio_device_manager_tests
{
// Keeps the value of each 'audc' message.
class HeadphoneListener : public NListener
{
  public:
    // Casts param only for kMsgAudioDeviceChanged and ignores every other broadcast, so values
    // holds just the headphone notifications, in arrival order.
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        if (message == kMsgAudioDeviceChanged)
            values.push_back(static_cast<const VodirHeadphoneChange*>(param)->removed);
    }
    std::vector<uint32_t> values;
};

TEST(AudioDeviceManager, HeadphoneChangesAndOutputNames)
{
    namespace port = AVAudioSessionPort;
    AVAudioSession::SetCurrentRoute({{port::kBuiltInSpeaker}});
    CVodirAudioDeviceManager* manager = CVodirAudioDeviceManager::Get();
    // The manager may exist from an earlier test; start from a known route.
    manager->Deinitialise();
    // Initialise reads the route set just above, which is why the first output name is Main
    // Speakers.
    manager->Initialise();
    EXPECT_EQ(manager->GetCurrentOutputDeviceString(), "Main Speakers");
    HeadphoneListener listener;
    manager->AddListener(&listener);

    struct Step
    {
        std::vector<NString> route;
        AVAudioSessionRouteChangeReason reason;
        std::vector<uint32_t> messages; // all so far
        const char* name;
    };
    // Trace: wired headphones arriving give one message with removed 0. Adding HDMI beside them
    // gives no new message, and the name stays Wired Headphones. Dropping to HDMI alone gives
    // removed 1. A route with no port, or with only an unlisted one, is named Unknown.
    const Step steps[] = {
        {{port::kHeadphones}, kAVRouteChangeReasonNewDeviceAvailable, {0}, "Wired Headphones"},
        {{port::kHeadphones, port::kHDMI}, kAVRouteChangeReasonNewDeviceAvailable, {0}, "Wired Headphones"},
        {{port::kHDMI}, kAVRouteChangeReasonOldDeviceUnavailable, {0, 1}, "HDMI"},
        // The previous route had no headphones: the flag stays.
        {{port::kAirPlay}, kAVRouteChangeReasonOldDeviceUnavailable, {0, 1}, "AirPlay"},
        {{}, kAVRouteChangeReasonCategoryChange, {0, 1}, "Unknown"},
        {{"Elsewhere"}, kAVRouteChangeReasonNewDeviceAvailable, {0, 1}, "Unknown"},
        {{port::kCarAudio}, kAVRouteChangeReasonCategoryChange, {0, 1}, "In-Car Audio device"},
    };
    for (const Step& step : steps)
    {
        AVAudioSession::ChangeRoute({step.route}, step.reason);
        // The test expects each notification to have arrived by the time ChangeRoute returns.
        EXPECT_EQ(listener.values, step.messages) << step.name;
        EXPECT_EQ(manager->GetCurrentOutputDeviceString(), step.name);
    }
    EXPECT_TRUE(manager->IsHeadphoneSupported());
    manager->RemoveListener(&listener);
    // Puts the built-in speaker route back so later tests in this process start from the same
    // route as this one.
    AVAudioSession::SetCurrentRoute({{port::kBuiltInSpeaker}});
}

TEST(AudioDeviceManager, SystemSoundsById)
{
    AudioServicesResetPlayedSounds();
    CVodirSound sound;
    sound.Play(kVodirSoundBeep);
    sound.Play(kVodirSoundAlert);
    sound.Play(VodirSoundID(3));
    CVodirSound::Beep();
    // Four Play calls give three recorded IDs. The test expects VodirSoundID(3) to play nothing,
    // and kVodirSoundBeep and Beep to share one ID.
    EXPECT_EQ(AudioServicesGetPlayedSounds(), (std::vector<SystemSoundID>{1200, 1108, 1200}));
}
} // namespace audio_device_manager_tests
