#include "Speech Recognition/CBrixSpeechRecognizer.h"

#include "Speech Recognition/CBrixSpeechRecognizerContext.h"
#include "Speech/CVodirSpeechManager.h"
#include "Speech/CVodirSpeechRecognizer.h"

#include <new>
#include <string_view>

namespace
{
constexpr HRESULT kSpeechFailure = HRESULT(0xFFFFFFFF);

template <typename T> HRESULT NotImplemented(T** out)
{
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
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
    return done ? S_OK : kSpeechFailure;
}

// Tokens are not served yet, so no token can choose a language or an input.
HRESULT CBrixSpeechRecognizer::SetRecognizer(ISpObjectToken* recognizer)
{
    return recognizer == nullptr ? E_INVALIDARG : kSpeechFailure;
}

HRESULT CBrixSpeechRecognizer::SetInput(IUnknown* input, BOOL)
{
    return input == nullptr ? E_INVALIDARG : kSpeechFailure;
}

HRESULT CBrixSpeechRecognizer::CreateRecoContext(ISpRecoContext** context)
{
    if (context == nullptr)
        return E_POINTER;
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
    const bool active = state != SPRST_INACTIVE && state != SPRST_INACTIVE_WITH_PURGE;
    return recognizer->SetActive(active) ? S_OK : kSpeechFailure;
}

HRESULT CBrixSpeechRecognizer::GetPropertyNum(LPCWSTR, LONG* value)
{
    if (value != nullptr)
        *value = 0;
    return E_NOTIMPL;
}

HRESULT CBrixSpeechRecognizer::GetPropertyString(LPCWSTR, LPWSTR* value) { return NotImplemented(value); }
HRESULT CBrixSpeechRecognizer::GetRecognizer(ISpObjectToken** recognizer) { return NotImplemented(recognizer); }
HRESULT CBrixSpeechRecognizer::GetInputObjectToken(ISpObjectToken** token) { return NotImplemented(token); }
HRESULT CBrixSpeechRecognizer::GetInputStream(ISpStreamFormat** stream) { return NotImplemented(stream); }
HRESULT CBrixSpeechRecognizer::GetRecoProfile(ISpObjectToken** token) { return NotImplemented(token); }

HRESULT CBrixSpeechRecognizer::GetRecoState(SPRECOSTATE* state)
{
    if (state != nullptr)
        *state = SPRST_INACTIVE;
    return E_NOTIMPL;
}

HRESULT CBrixSpeechRecognizer::GetFormat(DWORD, GUID* format, void** waveFormat)
{
    if (format != nullptr)
        *format = GUID{};
    return NotImplemented(waveFormat);
}

HRESULT CBrixSpeechRecognizer::IsUISupported(LPCWSTR, void*, ULONG, BOOL* supported)
{
    if (supported != nullptr)
        *supported = FALSE;
    return E_NOTIMPL;
}
