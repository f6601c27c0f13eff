/*
 * Exercises the emulated audio stack through its COM interfaces. The enumerator hands out one
 * default device, that device activates an audio client, and the client, once initialised with a
 * stereo float format, gives a render client and an event. The fixture builds this chain in SetUp
 * and releases it in TearDown. Open, Write and Pull then drive the render client by hand, with
 * Pull taking the place of the audio thread. Further tests cover the beep functions and the
 * broadcast of a headphone change to every window.
 */
#include "Sound/CBrixAudioClient.h"
#include "Sound/CBrixAudioRenderClient.h"
#include "Sound/CBrixMMDeviceEnumerator.h"

#include "AudioServices.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace BrixAudioDeviceTests
{
// 100 ms at 48,000 Hz in 100-nanosecond units.
constexpr REFERENCE_TIME kHundredMilliseconds = 1'000'000;

class AudioDevice : public ::testing::Test
{
  protected:
    // Each ASSERT returns from SetUp at once, and the test body is then skipped.
    void SetUp() override
    {
        enumerator = static_cast<IMMDeviceEnumerator*>(CBrixMMDeviceEnumerator::Create(IID_IMMDeviceEnumerator));
        ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
        ASSERT_EQ(device->Activate(IID_IAudioClient, 0, nullptr, reinterpret_cast<void**>(&client)), S_OK);
    }
    // The render client and the event exist only after Open, hence the null checks; the other
    // three are always made in SetUp.
    void TearDown() override
    {
        if (render != nullptr)
            render->Release();
        client->Release();
        device->Release();
        enumerator->Release();
        if (event != nullptr)
            CloseHandle(event);
    }

    // Initialises a stereo float stream of `duration` and fetches its render client and event.
    void Open(REFERENCE_TIME duration, DWORD rate = 48000)
    {
        // Two 32-bit channels make 8-byte frames, so the byte rate is rate × 8, which is 384,000
        // at 48 kHz.
        const WAVEFORMATEX format{3, 2, rate, rate * 8, 8, 32, 0};
        ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, duration, 0, &format, nullptr), S_OK);
        ASSERT_EQ(client->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&render)), S_OK);
        // An auto-reset event: each successful Signalled check consumes the signal it sees.
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ASSERT_EQ(client->SetEventHandle(event), S_OK);
        ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
    }
    // Writes `count` frames of `value` in one GetBuffer/ReleaseBuffer.
    void Write(UINT32 count, float value)
    {
        BYTE* data = nullptr;
        ASSERT_EQ(render->GetBuffer(count, &data), S_OK);
        auto* samples = reinterpret_cast<float*>(data);
        // Each frame holds two samples, so count frames fill count × 2 floats.
        std::fill(samples, samples + count * 2, value);
        ASSERT_EQ(render->ReleaseBuffer(count, 0), S_OK);
    }
    // What the audio thread would play next, pulled by hand.
    std::vector<float> Pull(unsigned long count)
    {
        // Prefilled with -1, so any sample that Render leaves untouched stands out from silence.
        std::vector<float> out(count * 2, -1.0f);
        static_cast<CBrixAudioRenderClient*>(render)->Render(count, out.data());
        return out;
    }
    bool Signalled() { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    HANDLE event = nullptr;
    UINT32 frames = 0;
};

TEST_F(AudioDevice, EnumeratorHandsOutOneDeviceAndAnEmptyCollection)
{
    IMMDevice* again = nullptr;
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eMultimedia, &again), S_OK);
    EXPECT_EQ(again, device);
    again->Release();
    // A flow value past eAll is refused, and so is a null output pointer.
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(EDataFlow(3), eConsole, &again), E_INVALIDARG);
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, nullptr), E_POINTER);
    // An unknown device id fails with this specific code.
    EXPECT_EQ(enumerator->GetDevice(u"x", &again), HRESULT(0x80070490));

    IMMDeviceCollection* collection = nullptr;
    // A mask of 16 is refused while DEVICE_STATE_ACTIVE is accepted. The collection is empty, so
    // even index 0 is out of range.
    EXPECT_EQ(enumerator->EnumAudioEndpoints(eRender, 16, &collection), E_INVALIDARG);
    ASSERT_EQ(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &collection), S_OK);
    UINT count = 7;
    EXPECT_EQ(collection->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(collection->Item(0, &again), E_INVALIDARG);
    collection->Release();

    // The output starts non-null to show that a failed Activate clears it.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(device->Activate(IID_IAudioRenderClient, 0, nullptr, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    PROPVARIANT parameters{};
    // Activation parameters are refused even for the supported interface.
    EXPECT_EQ(device->Activate(IID_IAudioClient, 0, &parameters, &other), E_INVALIDARG);
}

// Before Initialize, Start, GetBufferSize and GetService fail, and GetService also clears its
// output. GetMixFormat already works, and a second Initialize is refused.
TEST_F(AudioDevice, ClientNeedsOneInitializeAndReportsTheMixFormat)
{
    UINT32 value = 0;
    EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_INITIALIZED);
    EXPECT_EQ(client->GetBufferSize(&value), AUDCLNT_E_NOT_INITIALIZED);
    void* service = reinterpret_cast<void*>(1);
    EXPECT_EQ(client->GetService(IID_IAudioRenderClient, &service), AUDCLNT_E_NOT_INITIALIZED);
    EXPECT_EQ(service, nullptr);

    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
    EXPECT_EQ(mix->nChannels, 2);
    EXPECT_EQ(mix->nSamplesPerSec, 48000u);
    EXPECT_EQ(mix->nBlockAlign, 8);
    EXPECT_EQ(mix->wBitsPerSample, 32);
    Open(kHundredMilliseconds);
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, kHundredMilliseconds, 0, mix, nullptr),
              AUDCLNT_E_ALREADY_INITIALIZED);
    // GetMixFormat's result is the caller's to free with CoTaskMemFree.
    CoTaskMemFree(mix);
    // Once initialised, GetService still offers only the render client.
    EXPECT_EQ(client->GetService(IID_IAudioClient, &service), E_NOINTERFACE);
}

TEST_F(AudioDevice, BufferSizeComesFromTheDuration)
{
    Open(kHundredMilliseconds);
    const UINT32 largest = static_cast<CBrixAudioRenderClient*>(render)->GetMaximumBufferSizeInFrames();
    // 1,000,000 × 100 ns at 48,000 Hz is 4800 frames. The buffer is raised to the render client's
    // maximum when that is larger.
    EXPECT_EQ(frames, std::max<UINT32>(4800, largest));
    EXPECT_GE(frames, 4800u);
}

TEST_F(AudioDevice, OnlyWholeBuffersPlayAndUnderrunsAreSilent)
{
    Open(kHundredMilliseconds);
    UINT32 padding = 99;
    EXPECT_EQ(client->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, 0u);

    // Half a buffer: the program is told to write more, but nothing plays.
    Write(frames / 2, 0.5f);
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(client->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, frames / 2);
    // 64 frames give 128 samples, all zero: neither the -1 fill nor the half-written 0.5.
    for (float sample : Pull(64))
        ASSERT_EQ(sample, 0.0f);
    EXPECT_TRUE(Signalled()); // the underrun asks for data

    // The rest completes the buffer, which then plays from its start.
    Write(frames - frames / 2, 0.25f);
    // A full buffer raises no request for more data.
    EXPECT_FALSE(Signalled());
    EXPECT_EQ(client->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, frames);
    BYTE* data = nullptr;
    EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_BUFFER_TOO_LARGE); // full and waiting
    auto played = Pull(frames);
    EXPECT_TRUE(Signalled()); // swapped: the back buffer is free again
    EXPECT_EQ(played.front(), 0.5f);
    // With 4800 frames the first 2400 frames are samples 0 to 4799. Index 4799 is the last 0.5 and
    // index 4800 the first 0.25.
    EXPECT_EQ(played[(frames / 2) * 2 - 1], 0.5f);
    EXPECT_EQ(played[(frames / 2) * 2], 0.25f);
    EXPECT_EQ(played.back(), 0.25f);
    // Once the buffer has played, an empty queue gives silence again.
    for (float sample : Pull(8))
        ASSERT_EQ(sample, 0.0f);
}

// GetBuffer and ReleaseBuffer must alternate. A release must name the acquired count or zero, and
// a request larger than the buffer is refused.
TEST_F(AudioDevice, GetAndReleaseMustPairUp)
{
    Open(kHundredMilliseconds);
    BYTE* data = nullptr;
    EXPECT_EQ(render->ReleaseBuffer(0, 0), AUDCLNT_E_OUT_OF_ORDER);
    EXPECT_EQ(render->GetBuffer(0, &data), S_OK);
    // Acquiring zero frames succeeds and gives a null pointer.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(render->GetBuffer(frames + 1, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(render->GetBuffer(16, &data), S_OK);
    EXPECT_EQ(render->GetBuffer(16, &data), AUDCLNT_E_OUT_OF_ORDER);
    EXPECT_EQ(render->ReleaseBuffer(8, 0), AUDCLNT_E_INVALID_SIZE);
    // Releasing 0 frames drops the acquisition without writing anything.
    EXPECT_EQ(render->ReleaseBuffer(0, 0), S_OK);
    UINT32 padding = 99;
    EXPECT_EQ(client->GetCurrentPadding(&padding), S_OK);
    EXPECT_EQ(padding, 0u);
    // After the dropped acquisition a new one is allowed.
    EXPECT_EQ(render->GetBuffer(16, &data), S_OK);
}

// Each beep records one played alert sound. Each beep is also the address that the export tables
// list under its name.
TEST(AudioBeep, BeepsPlayTheAlertSoundAndAreExported)
{
    AudioServicesResetPlayedSounds();
    EXPECT_TRUE(Beep(440, 100));
    EXPECT_TRUE(MessageBeep(0));
    EXPECT_EQ(AudioServicesGetPlayedSounds().size(), 2u);
    EXPECT_EQ(GetKERNEL32_dllExportInfo()["Beep"], reinterpret_cast<void*>(&Beep));
    EXPECT_EQ(GetUSER32_dllExportInfo()["MessageBeep"], reinterpret_cast<void*>(&MessageBeep));
}
} // namespace BrixAudioDeviceTests

#include "Sound/CBrixAudioDeviceManager.h"
#include "Sound/CVodirAudioDeviceManager.h"

#include <Testing/NMainLoopThread.h>

namespace BrixAudioDeviceTests
{
// What DefWindowProcA answered to each WM_DEVICECHANGE, in dispatch order.
std::vector<LRESULT> gDeviceChangeAnswers;

LRESULT CALLBACK HeadphoneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_DEVICECHANGE)
        gDeviceChangeAnswers.push_back(result);
    return result;
}

// One headphone change is posted to both windows as a single shared record. The record stays live
// until both messages are dispatched, and each window answers 1. The count then drops to zero.
TEST(HeadphoneBroadcast, EveryWindowGetsTheRecordAndTheLastFreesIt)
{
    NMainLoopThread mainLoop;
    WNDCLASSEXW record{};
    record.cbSize = sizeof record;
    record.lpfnWndProc = HeadphoneWindowProc;
    record.lpszClassName = u"BrixAudioDeviceTests.Window";
    RegisterClassExW(&record);
    HWND first = CreateWindowExW(0, record.lpszClassName, u"1", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND second = CreateWindowExW(0, record.lpszClassName, u"2", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    gDeviceChangeAnswers.clear();

    const VodirHeadphoneChange removed{1, 0};
    CBrixAudioDeviceManager::Get().DoMessage(kMsgAudioDeviceChanged, &removed);
    // The empty task is run synchronously to wait until the main loop has handled the change
    // before the record count is read.
    mainLoop.RunSync([] {});
    EXPECT_EQ(CBrixAudioDeviceManager::Get().GetLiveRecordCountForTesting(), 1u);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    EXPECT_EQ(gDeviceChangeAnswers, (std::vector<LRESULT>{1, 1}));
    EXPECT_EQ(CBrixAudioDeviceManager::Get().GetLiveRecordCountForTesting(), 0u);

    // A record the manager did not make, or one already freed, is not touched.
    BrixHeadphoneBroadcast forged{};
    forged.deviceType = 5;
    std::strcpy(forged.name, "[VODIR_HEADPHONE]");
    // A record with the right type and name that the manager did not make is answered 0.
    EXPECT_EQ(CBrixAudioDeviceManager::DefWindowProcA(WM_DEVICECHANGE, 0x8004, reinterpret_cast<LPARAM>(&forged)), 0);

    DestroyWindow(first);
    DestroyWindow(second);
}
} // namespace BrixAudioDeviceTests
