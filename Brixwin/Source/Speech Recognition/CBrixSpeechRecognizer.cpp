/*
 * Serves SAPI's in-process recognizer calls by passing them to the framework recognizer from
 * CVodirSpeechManager, fetched fresh on each call. When there is none, the call fails with
 * kSpeechFailure. Language and input choices arrive as speech tokens and are checked against the
 * speech settings before the framework sees them. The getters that are not served clear their
 * output and return S_FALSE.
 */
#include "Speech Recognition/CBrixSpeechRecognizer.h"

#include "Speech Recognition/BrixSpeechInternal.h"
#include "Speech Recognition/CBrixSpeechObjectToken.h"
#include "Speech Recognition/CBrixSpeechRecognizerContext.h"
#include "Speech Recognition/CBrixSpeechSettings.h"
#include "System/CVodirBrixSystem.h"
#include "Speech/CVodirSpeechManager.h"
#include "Speech/CVodirSpeechRecognizer.h"

#include <new>
#include <string_view>

namespace
{
// Clears a pointer output if one is given and reports S_FALSE, for the queries this recognizer
// does not answer.
template <typename T> HRESULT Unanswered(T** out)
{
    if (out != nullptr)
        *out = nullptr;
    return S_FALSE;
}
} // namespace

IUnknown* CBrixSpeechRecognizer::Create(const GUID&)
{
    return static_cast<ISpRecognizer*>(new CBrixSpeechRecognizer());
}

void CBrixSpeechRecognizer::Register()
{
    Brixwin::BrixwinCoRegisterClass(&Create, CLSID_SpInprocRecognizer);
}

HRESULT CBrixSpeechRecognizer::SetPropertyNum(LPCWSTR name, LONG value)
{
    CVodirSpeechRecognizer* recognizer = CVodirSpeechManager::GetSpeechRecognizer();
    // The recognizer is checked before the name, so a null name with no framework recognizer gets
    // kSpeechFailure rather than E_INVALIDARG.
    if (recognizer == nullptr)
        return kSpeechFailure;
    if (name == nullptr)
        return E_INVALIDARG;
    const std::u16string_view property(name);
    bool done = false;
    if (property == u"AdaptationOn")
        done = recognizer->ToggleAdaptation(value != 0);
    else if (property == u"ResourceUsage")
        done = recognizer->SetResourceUsage(uint32_t(value));
    // An unknown property name leaves done false, so it fails as well.
    return done ? S_OK : kSpeechFailure;
}

HRESULT CBrixSpeechRecognizer::SetRecognizer(ISpObjectToken* recognizer)
{
    if (recognizer == nullptr)
        return E_INVALIDARG;
    CVodirSpeechRecognizer* framework = CVodirSpeechManager::GetSpeechRecognizer();
    // Only this layer's own token type is accepted; any other ISpObjectToken fails here.
    auto* token = dynamic_cast<CBrixSpeechObjectToken*>(recognizer);
    if (framework == nullptr || token == nullptr ||
        !CBrixSpeechSettings::IsAttributeSupported(NString("Recognizers"), NString("Language")))
        return kSpeechFailure;
    // The language is read as two bytes, low byte first: bytes 0x12 and 0x34 give 0x3412. A
    // GetData failure is returned unchanged.
    uint8_t bytes[2] = {0, 0};
    ULONG size = sizeof(bytes);
    if (const HRESULT result = token->GetData(u"Language", &size, bytes); result != S_OK)
        return result;
    const unsigned langID = unsigned(bytes[0]) | (unsigned(bytes[1]) << 8);
    return framework->SetLanguage(Brixwin::BrixISOLanguageCodeFromWinLangID(langID)) ? S_OK : kSpeechFailure;
}

HRESULT CBrixSpeechRecognizer::SetInput(IUnknown* input, BOOL)
{
    if (input == nullptr)
        return E_INVALIDARG;
    CVodirSpeechRecognizer* framework = CVodirSpeechManager::GetSpeechRecognizer();
    // Any ISpObjectToken works here, since only GetId is called; the id copy is freed as soon as
    // it has been taken into an NString.
    auto* token = dynamic_cast<ISpObjectToken*>(input);
    LPWSTR id = nullptr;
    if (framework == nullptr || token == nullptr || token->GetId(&id) != S_OK || id == nullptr)
        return kSpeechFailure;
    const NString tokenId{std::u16string_view(id)};
    CoTaskMemFree(id);
    // An id that is not a valid audio input is treated as a bad argument, while a refusal by the
    // framework is treated as a failure.
    if (!CBrixSpeechSettings::IsTokenIdValid(NString("AudioInput"), tokenId))
        return E_INVALIDARG;
    if (!framework->SetInputDevice(tokenId))
        return kSpeechFailure;
    // Stored only after the framework accepts the device.
    mInputTokenId = tokenId.GetUTF16();
    return S_OK;
}

HRESULT CBrixSpeechRecognizer::CreateRecoContext(ISpRecoContext** context)
{
    if (context == nullptr)
        return E_POINTER;
    // A nothrow new turns an allocation failure into E_OUTOFMEMORY, and *context is set only on
    // success.
    auto* made = new (std::nothrow) CBrixSpeechRecognizerContext();
    if (made == nullptr)
        return E_OUTOFMEMORY;
    *context = made;
    return S_OK;
}

HRESULT CBrixSpeechRecognizer::SetRecoState(SPRECOSTATE state)
{
    CVodirSpeechRecognizer* recognizer = CVodirSpeechManager::GetSpeechRecognizer();
    if (recognizer == nullptr)
        return kSpeechFailure;
    // Only the two inactive states turn the recognizer off; every other value, known or not, turns
    // it on.
    const bool active = state != SPRST_INACTIVE && state != SPRST_INACTIVE_WITH_PURGE;
    return recognizer->SetActive(active) ? S_OK : kSpeechFailure;
}

HRESULT CBrixSpeechRecognizer::GetPropertyNum(LPCWSTR, LONG* value)
{
    if (value != nullptr)
        *value = 0;
    return S_FALSE;
}

HRESULT CBrixSpeechRecognizer::GetPropertyString(LPCWSTR, LPWSTR* value) { return Unanswered(value); }
HRESULT CBrixSpeechRecognizer::GetRecognizer(ISpObjectToken** recognizer) { return Unanswered(recognizer); }
HRESULT CBrixSpeechRecognizer::GetInputObjectToken(ISpObjectToken** token) { return Unanswered(token); }
HRESULT CBrixSpeechRecognizer::GetInputStream(ISpStreamFormat** stream) { return Unanswered(stream); }
HRESULT CBrixSpeechRecognizer::GetRecoProfile(ISpObjectToken** token) { return Unanswered(token); }

HRESULT CBrixSpeechRecognizer::GetRecoState(SPRECOSTATE* state)
{
    // Always reports inactive, whatever SetRecoState last asked for.
    if (state != nullptr)
        *state = SPRST_INACTIVE;
    return S_FALSE;
}

HRESULT CBrixSpeechRecognizer::GetFormat(DWORD, GUID* format, void** waveFormat)
{
    if (format != nullptr)
        *format = GUID{};
    return Unanswered(waveFormat);
}

HRESULT CBrixSpeechRecognizer::IsUISupported(LPCWSTR, void*, ULONG, BOOL* supported)
{
    if (supported != nullptr)
        *supported = FALSE;
    return S_FALSE;
}
