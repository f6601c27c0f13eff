/*
 * Queues speech events for a SAPI-style consumer. The constructor registers the object as a
 * listener on the framework recognizer. DoMessage turns each recognised or false-recognition
 * broadcast into an SPEVENT, pushes it on the shared deque under the mutex and releases the
 * semaphore. GetEvents drains that queue and WaitForNotifyEvent waits on it. A recognition result
 * travels as a CBrixSpeechResult whose reference moves from the queue to the caller of GetEvents,
 * and most other context methods clear their outputs and answer S_FALSE.
 */
#include "Speech Recognition/CBrixSpeechRecognizerContext.h"

#include "Speech Recognition/BrixSpeechInternal.h"
#include "Speech Recognition/CBrixSpeechGrammar.h"
#include "Speech Recognition/CBrixSpeechResult.h"
#include "Speech/CVodirSpeechManager.h"
#include "Speech/CVodirSpeechRecognizer.h"

#include "NString.h"

#include <chrono>
#include <new>

namespace
{
// SetInterest needs both bits present in each of the two masks it is given.
constexpr ULONGLONG kRequiredInterest = (1ULL << SPEI_RECOGNITION) | (1ULL << SPEI_FALSE_RECOGNITION);
} // namespace

CBrixSpeechRecognizerContext::CBrixSpeechRecognizerContext()
{
    // Starts the count at one; that reference belongs to whoever created the context.
    ExternalAddRef();
    // Without a recognizer the context is never registered, so no broadcasts reach DoMessage.
    if (CVodirSpeechRecognizer* recognizer = CVodirSpeechManager::GetSpeechRecognizer())
        recognizer->AddListener(this);
}

CBrixSpeechRecognizerContext::~CBrixSpeechRecognizerContext()
{
    // Broadcasts come from the recognizer's thread: leave before the queue goes.
    RemoveFromBroadcasters();
    // Results still queued hold their creation reference; releasing them here balances it.
    for (SPEVENT& event : mEvents)
        ReleaseEvent(event);
}

void CBrixSpeechRecognizerContext::ReleaseEvent(SPEVENT& event)
{
    // Only object events own a reference; false recognitions carry nothing to release.
    if (event.elParamType == SPET_LPARAM_IS_OBJECT && event.lParam != 0)
        reinterpret_cast<IUnknown*>(event.lParam)->Release();
    event.lParam = 0;
}

void CBrixSpeechRecognizerContext::DoMessage(NBroadcastMsg message, const void* param)
{
    SPEVENT event{};
    // The parameter is read as a null-terminated narrow string; a null one, like any other
    // message, queues nothing.
    if (message == kMsgSpeechRecognised && param != nullptr)
    {
        // Allocation failure drops the broadcast rather than queuing an empty result.
        auto* result = new (std::nothrow) CBrixSpeechResult();
        if (result == nullptr)
            return;
        result->SetPhrase(NString(static_cast<const char*>(param)).GetUTF16());
        event.eEventId = SPEI_RECOGNITION;
        event.elParamType = SPET_LPARAM_IS_OBJECT;
        // Cast to the interface first so lParam holds the ISpRecoResult pointer a consumer
        // expects; with several base classes it can differ from the object address. The result's
        // initial reference now belongs to the event.
        event.lParam = reinterpret_cast<LPARAM>(static_cast<ISpRecoResult*>(result));
    }
    else if (message == kMsgSpeechFalseRecognition)
    {
        event.eEventId = SPEI_FALSE_RECOGNITION;
        event.elParamType = SPET_LPARAM_IS_UNDEFINED;
    }
    else
        return;
    {
        std::lock_guard hold(mMutex);
        // Pushed at the front because GetEvents takes from the back, so events come out oldest
        // first.
        mEvents.push_front(event);
    }
    // Released after the lock is dropped, waking at most one waiter in WaitForNotifyEvent.
    mSemaphore.release();
}

HRESULT CBrixSpeechRecognizerContext::SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest)
{
    // Nothing is stored: the call only checks that recognition and false recognition are both
    // requested. For example, an eventInterest with only the recognition bit gives E_INVALIDARG.
    const bool both = (eventInterest & kRequiredInterest) == kRequiredInterest &&
                      (queuedInterest & kRequiredInterest) == kRequiredInterest;
    return both ? S_OK : E_INVALIDARG;
}

HRESULT CBrixSpeechRecognizerContext::GetEvents(ULONG count, SPEVENT* events, ULONG* fetched)
{
    // With count 0 or 1, fetched may be null; larger batches need it.
    if (events == nullptr || (count > 1 && fetched == nullptr))
        return E_POINTER;
    std::lock_guard hold(mMutex);
    ULONG moved = 0;
    while (moved < count && !mEvents.empty())
    {
        events[moved++] = mEvents.back(); // the caller now owns the result
        mEvents.pop_back();
    }
    if (fetched != nullptr)
        *fetched = moved;
    // Example: count 3 with two events queued moves both, sets fetched to 2 and returns S_FALSE;
    // count 0 returns S_OK with nothing moved.
    return moved == count ? S_OK : S_FALSE;
}

HRESULT CBrixSpeechRecognizerContext::WaitForNotifyEvent(DWORD milliseconds)
{
    {
        std::lock_guard hold(mMutex);
        // An event already queued returns at once without touching the semaphore.
        if (!mEvents.empty())
            return S_OK;
    }
    (void)mSemaphore.try_acquire_for(std::chrono::milliseconds(milliseconds));
    // GetEvents never takes from the semaphore, so its count can exceed the queue length; the
    // queue, not the outcome of the wait, decides the answer.
    std::lock_guard hold(mMutex);
    return mEvents.empty() ? S_FALSE : S_OK;
}

// The grammar id is ignored; kSpeechFailure reports an allocation failure.
HRESULT CBrixSpeechRecognizerContext::CreateGrammar(ULONGLONG, ISpRecoGrammar** grammar)
{
    if (grammar == nullptr)
        return E_POINTER;
    auto* made = new (std::nothrow) CBrixSpeechGrammar();
    if (made == nullptr)
        return kSpeechFailure;
    *grammar = made;
    return S_OK;
}

HRESULT CBrixSpeechRecognizerContext::Resume(DWORD)
{
    CVodirSpeechRecognizer* recognizer = CVodirSpeechManager::GetSpeechRecognizer();
    // Listening starts only on an active recognizer, and a failed StartListening also maps to
    // kSpeechFailure.
    if (recognizer == nullptr || !recognizer->IsActive())
        return kSpeechFailure;
    return recognizer->StartListening() ? S_OK : kSpeechFailure;
}

// This getter and the ones below clear each non-null output and return S_FALSE, telling callers
// the value is unavailable.
HRESULT CBrixSpeechRecognizerContext::GetRecognizer(ISpRecognizer** recognizer)
{
    if (recognizer != nullptr)
        *recognizer = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechRecognizerContext::GetMaxAlternates(ULONG* count)
{
    if (count != nullptr)
        *count = 0;
    return S_FALSE;
}

HRESULT CBrixSpeechRecognizerContext::GetAudioOptions(SPAUDIOOPTIONS* options, GUID* format, void** wave)
{
    if (options != nullptr)
        *options = SPAO_NONE;
    if (format != nullptr)
        *format = GUID{};
    if (wave != nullptr)
        *wave = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechRecognizerContext::DeserializeResult(const SPSERIALIZEDRESULT*, ISpRecoResult** result)
{
    if (result != nullptr)
        *result = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechRecognizerContext::GetVoice(ISpVoice** voice)
{
    if (voice != nullptr)
        *voice = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechRecognizerContext::GetVoicePurgeEvent(ULONGLONG* interest)
{
    if (interest != nullptr)
        *interest = 0;
    return S_FALSE;
}

HRESULT CBrixSpeechRecognizerContext::GetContextState(DWORD* state)
{
    if (state != nullptr)
        *state = 0;
    return S_FALSE;
}
