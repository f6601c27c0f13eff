/*
 * Answers a recognition result's queries from its stored UTF-16 phrase. GetText copies part or all
 * of the phrase into COM task memory, and GetPhrase hands out a zeroed record of fixed size. For
 * an empty phrase both leave the output untouched and return S_FALSE. The other queries clear
 * their outputs through Unanswered and return S_FALSE.
 */
#include "Speech Recognition/CBrixSpeechResult.h"

#include "Speech Recognition/BrixSpeechInternal.h"

#include <algorithm>
#include <cstring>

namespace
{
// Byte count that GetPhrase allocates and zeroes.
constexpr size_t kPhraseRecordSize = 184;

// The getters this platform cannot answer: S_FALSE, with their outputs cleared rather than left unwritten.
template <typename T> HRESULT Unanswered(T** out)
{
    if (out != nullptr)
        *out = nullptr;
    return S_FALSE;
}
} // namespace

// The start index and the replacement flag are ignored, so the copy always begins at the first
// character. Example: the phrase "open file" with count 4 yields "open", count 0xFFFFFFFF yields
// the whole phrase and count 0 an empty string. The caller frees the text with CoTaskMemFree.
HRESULT CBrixSpeechResult::GetText(ULONG, ULONG count, BOOL, LPWSTR* text, BYTE* displayAttributes)
{
    if (text == nullptr)
        return E_POINTER;
    // Display attributes are never produced, so asking for them fails.
    if (displayAttributes != nullptr)
        return kSpeechFailure;
    if (mPhrase.empty())
        return S_FALSE;
    const size_t length = count == 0xFFFFFFFF ? mPhrase.size() : std::min<size_t>(count, mPhrase.size());
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::copy_n(mPhrase.data(), length, copy);
    copy[length] = 0;
    *text = copy;
    return S_OK;
}

HRESULT CBrixSpeechResult::GetPhrase(SPPHRASE** phrase)
{
    if (phrase == nullptr)
        return E_POINTER;
    if (mPhrase.empty())
        return S_FALSE;
    void* record = CoTaskMemAlloc(kPhraseRecordSize);
    if (record == nullptr)
        return E_OUTOFMEMORY;
    // The record holds zeros only; the phrase text is not written into it.
    std::memset(record, 0, kPhraseRecordSize);
    *phrase = static_cast<SPPHRASE*>(record);
    return S_OK;
}

HRESULT CBrixSpeechResult::GetSerializedPhrase(SPSERIALIZEDPHRASE** phrase) { return Unanswered(phrase); }
HRESULT CBrixSpeechResult::GetAudio(ULONG, ULONG, ISpStreamFormat** stream) { return Unanswered(stream); }
HRESULT CBrixSpeechResult::Serialize(SPSERIALIZEDRESULT** result) { return Unanswered(result); }
HRESULT CBrixSpeechResult::GetRecoContext(ISpRecoContext** context) { return Unanswered(context); }

HRESULT CBrixSpeechResult::GetAlternates(ULONG, ULONG, ULONG, ISpPhraseAlt** alternates, ULONG* returned)
{
    if (returned != nullptr)
        *returned = 0;
    return Unanswered(alternates);
}

HRESULT CBrixSpeechResult::SpeakAudio(ULONG, ULONG, DWORD, ULONG* stream)
{
    if (stream != nullptr)
        *stream = 0;
    return S_FALSE;
}
