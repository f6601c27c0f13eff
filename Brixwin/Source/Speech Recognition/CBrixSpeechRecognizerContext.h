/*
 * Declares the recognition context: a COM object implementing ISpRecoContext, with its reference
 * count from CBrixIUnknownST, that receives recognizer broadcasts as an NListener. Broadcasts fill
 * a mutex-guarded event deque and signal a counting semaphore. The program reads events by polling
 * GetEvents or by blocking in WaitForNotifyEvent. Notification sinks, windows and callbacks are
 * not supported, so waiting on the semaphore is the only wake-up path.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <sapi.h>

#include "NListener.h"

#include <deque>
#include <mutex>
#include <semaphore>

// Broadcast for a recognised phrase; DoMessage expects its parameter to be the phrase as a
// null-terminated narrow string.
inline constexpr NBroadcastMsg kMsgSpeechRecognised = NMakeBroadcastMsg("SpSu");
// Broadcast for audio that matched nothing; its parameter is ignored.
inline constexpr NBroadcastMsg kMsgSpeechFalseRecognition = NMakeBroadcastMsg("SpFl");

// A recognition context: turns the framework recognizer's broadcasts into queued SAPI events that the
// program polls or waits for.
class CBrixSpeechRecognizerContext : public ISpRecoContext, public CBrixIUnknownST, public NListener
{
  public:
    CBrixSpeechRecognizerContext();
    ~CBrixSpeechRecognizerContext() override;

    // Called for each broadcast, possibly on the recognizer's thread, which is why the queue sits
    // behind a mutex.
    void DoMessage(NBroadcastMsg message, const void* param) override;

    // Reference counting and interface lookup delegate to the CBrixIUnknownST base.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    // The notify setters accept nothing; S_FALSE tells callers no sink was installed.
    HRESULT STDMETHODCALLTYPE SetNotifySink(ISpNotifySink*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetNotifyWindowMessage(HWND, UINT, WPARAM, LPARAM) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetNotifyCallbackFunction(SPNOTIFYCALLBACK, WPARAM, LPARAM) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetNotifyCallbackInterface(ISpNotifyCallback*, WPARAM, LPARAM) override { return S_FALSE; }
    // Reports success so callers that ask for event notification go on to WaitForNotifyEvent,
    // which uses the semaphore instead of a Win32 event.
    HRESULT STDMETHODCALLTYPE SetNotifyWin32Event() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE WaitForNotifyEvent(DWORD milliseconds) override;
    // No handle exists, so callers cannot wait on this context with Win32 wait functions.
    HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) override;
    HRESULT STDMETHODCALLTYPE GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE GetInfo(void*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetRecognizer(ISpRecognizer** recognizer) override;
    HRESULT STDMETHODCALLTYPE CreateGrammar(ULONGLONG grammarId, ISpRecoGrammar** grammar) override;
    HRESULT STDMETHODCALLTYPE GetStatus(SPRECOCONTEXTSTATUS*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetMaxAlternates(ULONG* count) override;
    HRESULT STDMETHODCALLTYPE SetMaxAlternates(ULONG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetAudioOptions(SPAUDIOOPTIONS, const GUID*, const void*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetAudioOptions(SPAUDIOOPTIONS* options, GUID* format, void** wave) override;
    HRESULT STDMETHODCALLTYPE DeserializeResult(const SPSERIALIZEDRESULT*, ISpRecoResult** result) override;
    HRESULT STDMETHODCALLTYPE Bookmark(DWORD, ULONGLONG, LPARAM) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetAdaptationData(LPCWSTR, ULONG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Pause(DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Resume(DWORD reserved) override;
    HRESULT STDMETHODCALLTYPE SetVoice(ISpVoice*, BOOL) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetVoice(ISpVoice** voice) override;
    HRESULT STDMETHODCALLTYPE SetVoicePurgeEvent(ULONGLONG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetVoicePurgeEvent(ULONGLONG* interest) override;
    HRESULT STDMETHODCALLTYPE SetContextState(DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetContextState(DWORD* state) override;

  private:
    // Drops the reference an object event holds and clears its lParam.
    static void ReleaseEvent(SPEVENT& event);

    // Guards mEvents; the semaphore is used outside it.
    std::mutex mMutex;
    // Starts at zero and gains one for each queued event.
    std::counting_semaphore<> mSemaphore{0};
    // GetEvents takes from the back, so readers see the oldest event first.
    std::deque<SPEVENT> mEvents; // newest at the front
};
