#include "Speech Recognition/CBrixSpeechResult.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr HRESULT kSpeechFailure = HRESULT(0xFFFFFFFF);
constexpr size_t kPhraseRecordSize = 184;

// Stubs with outputs say so and leave nothing unwritten.
template <typename T> HRESULT NotImplemented(T** out)
{
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
}
} // namespace

HRESULT CBrixSpeechResult::GetText(ULONG, ULONG count, BOOL, LPWSTR* text, BYTE* displayAttributes)
{
    if (text == nullptr)
        return E_POINTER;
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
    std::memset(record, 0, kPhraseRecordSize);
    *phrase = static_cast<SPPHRASE*>(record);
    return S_OK;
}

HRESULT CBrixSpeechResult::GetSerializedPhrase(SPSERIALIZEDPHRASE** phrase) { return NotImplemented(phrase); }
HRESULT CBrixSpeechResult::GetAudio(ULONG, ULONG, ISpStreamFormat** stream) { return NotImplemented(stream); }
HRESULT CBrixSpeechResult::Serialize(SPSERIALIZEDRESULT** result) { return NotImplemented(result); }
HRESULT CBrixSpeechResult::GetRecoContext(ISpRecoContext** context) { return NotImplemented(context); }

HRESULT CBrixSpeechResult::GetAlternates(ULONG, ULONG, ULONG, ISpPhraseAlt** alternates, ULONG* returned)
{
    if (returned != nullptr)
        *returned = 0;
    return NotImplemented(alternates);
}

HRESULT CBrixSpeechResult::SpeakAudio(ULONG, ULONG, DWORD, ULONG* stream)
{
    if (stream != nullptr)
        *stream = 0;
    return E_NOTIMPL;
}
