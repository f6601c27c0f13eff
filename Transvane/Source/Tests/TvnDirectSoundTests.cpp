/*
 * Tests the DirectSound emulation through its COM interfaces. Each test selects wave output, runs
 * a main-loop thread, and creates an IDirectSound. Any buffers listed in held are released before
 * the device in TearDown. Helpers build PCM buffers and reach the CSoundEffect channel behind a
 * buffer, so frequency, volume, 3D position and cone can be checked on the mixer side.
 * Notification tests watch Win32 events to check timing taken from the byte rate and behaviour
 * when a notifier is released while its timers are pending.
 */
#include <dsound.h>

#include "DirectSound/TvnDirectSound.h"
#include "DirectSound/TvnDirectSoundBuffer.h"
#include "DirectSound/TvnDirectSoundNotify.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Sound/CSoundEffect.h"
#include "SoundTestSupport.h"
#include "Startup/TvnStartup.h"
#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tvn_directsound_tests
{
WAVEFORMATEX PCM(WORD channels, DWORD rate)
{
    // 16-bit samples, so a frame is two bytes per channel. Stereo at 44100 gives an align of 4 and
    // 176,400 bytes a second.
    const WORD align = WORD(channels * 2);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, 16, 0};
}

class DirectSound : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        sound_test_support::UseWaveOutput();
        ASSERT_EQ(DirectSoundCreate(nullptr, &sound, nullptr), DS_OK);
    }
    void TearDown() override
    {
        for (IUnknown* object : held)
            object->Release();
        sound->Release();
    }

    IDirectSoundBuffer* Make(WAVEFORMATEX& format, DWORD bytes, DWORD flags = 0)
    {
        // Fields: size, flags, byte length, reserved 0, format, and a zeroed 3D algorithm GUID.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format, {}};
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(sound->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        return buffer;
    }
    static CSoundEffect* Channel(IDirectSoundBuffer* buffer) { return ImpDirectSoundBuffer::BufferOf(buffer)->GetChannel(); }
    // A zero timeout polls without blocking. On an auto-reset event a successful poll also clears
    // the signal.
    static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    NMainLoopThread mainLoop;
    IDirectSound* sound = nullptr;
    std::vector<IUnknown*> held;
};

BOOL CALLBACK CountDevices(GUID* guid, LPCSTR description, LPCSTR module, LPVOID context)
{
    EXPECT_EQ(*guid, DSDEVID_DefaultPlayback);
    EXPECT_STREQ(description, "Default Playback");
    EXPECT_STREQ(module, "Transvane");
    ++*static_cast<int*>(context);
    // FALSE stops enumeration after the first device, so a count of 1 shows one device was
    // reported and the stop was honoured.
    return FALSE;
}

TEST_F(DirectSound, EntryPoints)
{
    void* untouched = reinterpret_cast<void*>(0x1234);
    // DirectSoundCreate8 fails with this HRESULT and leaves the out pointer untouched.
    EXPECT_EQ(DirectSoundCreate8(nullptr, &untouched, nullptr), HRESULT(0x88780078));
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
    int count = 0;
    EXPECT_EQ(DirectSoundEnumerateA(&CountDevices, &count), DS_OK);
    EXPECT_EQ(count, 1);
    DWORD speakers = 0;
    EXPECT_EQ(sound->GetSpeakerConfig(&speakers), DS_OK);
    EXPECT_EQ(speakers, DWORD(DSSPEAKER_STEREO));

    TransvaneStartup();
    EXPECT_EQ(GetDSOUND_dllExportInfo()["DirectSoundCreate"], reinterpret_cast<void*>(&DirectSoundCreate));
    EXPECT_EQ(GetDSOUND_dllExportInfo()["DirectSoundCreate8"], reinterpret_cast<void*>(&DirectSoundCreate8));
}

TEST_F(DirectSound, SlotsRunOutAtTwoThousandAndComeBack)
{
    WAVEFORMATEX format = PCM(1, 22050);
    std::vector<IDirectSoundBuffer*> buffers;
    for (int i = 0; i < 3; ++i)
        buffers.push_back(Make(format, 64));
    DSCAPS caps{};
    EXPECT_EQ(sound->GetCaps(&caps), E_INVALIDARG);
    caps.dwSize = sizeof(caps);
    caps.dwReserved2 = 77;
    ASSERT_EQ(sound->GetCaps(&caps), DS_OK);
    // Three buffers are alive out of 2000 slots, so 1997 remain. dwReserved2 was preset to 77 to
    // show GetCaps leaves it alone.
    EXPECT_EQ(caps.dwFreeHwMixingAllBuffers, 1997u);
    EXPECT_EQ(caps.dwFreeHw3DStreamingBuffers, 1997u);
    EXPECT_EQ(caps.dwMaxHw3DAllBuffers, 2000u);
    EXPECT_EQ(caps.dwFlags, 0xF4Fu);
    EXPECT_EQ(caps.dwReserved2, 77u);

    while (buffers.size() < 2000)
        buffers.push_back(Make(format, 4));
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 4, 0, &format, {}};
    IDirectSoundBuffer* extra = nullptr;
    // The 2001st buffer is refused. Releasing one frees a slot, and the retry succeeds.
    EXPECT_EQ(sound->CreateSoundBuffer(&desc, &extra, nullptr), HRESULT(0x8007000E));
    buffers.back()->Release();
    buffers.pop_back();
    ASSERT_EQ(sound->CreateSoundBuffer(&desc, &extra, nullptr), DS_OK);
    buffers.push_back(extra);
    for (IDirectSoundBuffer* buffer : buffers)
        buffer->Release();
}

TEST_F(DirectSound, BufferDataPitchVolumeAndFormat)
{
    WAVEFORMATEX mono = PCM(1, 22050);
    WAVEFORMATEX stereo = PCM(2, 22050);
    IDirectSoundBuffer* buffer = Make(mono, 4410);
    IDirectSoundBuffer* two = Make(stereo, 4410);
    held = {buffer, two};

    void* first = nullptr;
    void* second = reinterpret_cast<void*>(1);
    DWORD firstBytes = 0, secondBytes = 9;
    // The requested offset and size are not honoured: the lock returns the whole 4410-byte buffer
    // from its start, with no second region.
    ASSERT_EQ(buffer->Lock(1000, 64, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
    EXPECT_EQ(first, static_cast<const void*>(Channel(buffer)->GetSoundData().begin()));
    EXPECT_EQ(firstBytes, 4410u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    EXPECT_EQ(buffer->Unlock(first, firstBytes, nullptr, 0), DS_OK);

    EXPECT_EQ(buffer->SetFrequency(44100), DS_OK);
    // For the mono buffer, 44100 over its 22050 rate gives a pitch of 2. The stereo buffer asked
    // for the same frequency reads 1.
    EXPECT_FLOAT_EQ(Channel(buffer)->GetPitch(), 2.0f);
    EXPECT_EQ(two->SetFrequency(44100), DS_OK);
    EXPECT_FLOAT_EQ(Channel(two)->GetPitch(), 1.0f);
    EXPECT_EQ(buffer->SetVolume(DSBVOLUME_MIN), DS_OK);
    EXPECT_LT(Channel(buffer)->GetVolume(), 0.01f);

    WAVEFORMATEX read{};
    DWORD written = 0;
    // Only the first ten bytes are copied: the tag, channel count, rate and part of the byte rate.
    // nBlockAlign, at byte offset 12, stays 0.
    EXPECT_EQ(buffer->GetFormat(&read, 10, &written), DS_OK);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(read.nSamplesPerSec, 22050u);
    EXPECT_EQ(read.nBlockAlign, 0); // past the ten bytes
    EXPECT_EQ(buffer->SetFormat(&mono), DSERR_CONTROLUNAVAIL);

    DSBCAPS caps{sizeof(DSBCAPS), 0, 0, 0, 0};
    EXPECT_EQ(buffer->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, 4410u);
}

TEST_F(DirectSound, ThreeDimensionalSettingsNegateZ)
{
    WAVEFORMATEX mono = PCM(1, 22050);
    IDirectSoundBuffer* buffer = Make(mono, 64, DSBCAPS_CTRL3D);
    held = {buffer};
    IDirectSound3DBuffer* buffer3D = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3D)), DS_OK);
    // x and y pass through, while z is negated: (1, 2, 3) becomes (1, 2, -3) on the channel.
    EXPECT_EQ(buffer3D->SetPosition(1.0f, 2.0f, 3.0f, DS3D_IMMEDIATE), DS_OK);
    const float* position = Channel(buffer)->GetSoundPosition();
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_FLOAT_EQ(position[2], -3.0f);
    EXPECT_EQ(buffer3D->SetConeAngles(30, 90, DS3D_IMMEDIATE), DS_OK);
    float inner = 0, outer = 0, gain = 1;
    Channel(buffer)->GetSoundCone(inner, outer, gain);
    EXPECT_FLOAT_EQ(inner, 30.0f);
    EXPECT_FLOAT_EQ(outer, 90.0f);
    EXPECT_FLOAT_EQ(gain, 0.0f);
    D3DVECTOR unused{};
    EXPECT_EQ(buffer3D->GetPosition(&unused), E_NOTIMPL);
    buffer3D->Release();

    void* none = reinterpret_cast<void*>(1);
    // A buffer does not offer a listener, and the out pointer is cleared.
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DListener, &none), E_NOTIMPL);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DirectSound, NotificationsAreTimedFromTheByteRateAndStopsWaitForRelease)
{
    WAVEFORMATEX stereo = PCM(2, 44100); // 176,400 bytes a second
    IDirectSoundBuffer* buffer = Make(stereo, 176400);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
    std::vector<HANDLE> events;
    for (int i = 0; i < 4; ++i)
        events.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // Offset 0, 500 ms ahead, 5 ms ahead, and the stop position.
    const DSBPOSITIONNOTIFY positions[] = {{0, events[0]}, {88200, events[1]}, {882, events[2]}, {DSBPN_OFFSETSTOP, events[3]}};
    ASSERT_EQ(notify->SetNotificationPositions(4, positions), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);

    TvnDirectSoundNotify& inner = static_cast<ImpDirectSoundNotify*>(notify)->GetNotify();
    // The entry at 88200 bytes is 500 ms ahead at 176,400 bytes a second; it is scheduled with a
    // 490 ms delay and has not fired yet.
    EXPECT_EQ(inner.GetScheduledDelayForTesting(1), 490);
    EXPECT_FALSE(inner.HasFiredForTesting(1));
    // The entries at offset 0 and at 5 ms are signalled at once on Play, while the stop event
    // waits.
    EXPECT_TRUE(Signalled(events[0]));
    EXPECT_TRUE(Signalled(events[2]));
    EXPECT_FALSE(Signalled(events[3]));

    notify->Release();
    buffer->Release();
    // Releasing the buffer signals the stop event. The 500 ms event never fires because its timer
    // was dropped with the notifier.
    EXPECT_TRUE(Signalled(events[3]));
    EXPECT_FALSE(Signalled(events[1])); // its timer went with the notifier
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(DirectSound, NotifiersFreedWhileTheirTimersAreDueAreLeftAlone)
{
    WAVEFORMATEX stereo = PCM(2, 44100);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int round = 0; round < 20; ++round)
    {
        IDirectSoundBuffer* buffer = Make(stereo, 17640);
        IDirectSoundNotify* notify = nullptr;
        ASSERT_EQ(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
        std::vector<DSBPOSITIONNOTIFY> positions;
        // At 176,400 bytes a second, 3528 bytes is 20 ms and each 1764-byte step is 10 ms, giving
        // nine positions.
        for (DWORD offset = 3528; offset <= 17640; offset += 1764) // 20 ms on, every 10 ms
            positions.push_back({offset, event});
        ASSERT_EQ(notify->SetNotificationPositions(DWORD(positions.size()), positions.data()), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        // Waits 0, 4, 8, 12 or 16 ms, so the releases fall at different points relative to the due
        // timers.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 4));
        notify->Release();
        buffer->Release();
    }
    // Running an empty task on the main loop waits for any work queued on it before the event
    // handle is closed.
    mainLoop.RunSync([] {});
    CloseHandle(event);
}
} // namespace tvn_directsound_tests
