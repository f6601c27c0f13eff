/*
 * Declares the in-process SAPI recognizer, which registers under CLSID_SpInprocRecognizer and
 * passes state, language, input and numeric property settings on to the framework speech
 * recognizer. Most getters, and the UI, profile and emulation calls, do no work. The only state it
 * keeps is the id of the input token it accepted.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <sapi.h>

#include <string>

// The in-process recognizer over the framework's speech recognizer.
class CBrixSpeechRecognizer : public ISpRecognizer, public CBrixIUnknownST
{
  public:
    // Starts with one reference, which Create passes to its caller.
    CBrixSpeechRecognizer() { ExternalAddRef(); }

    static IUnknown* Create(const GUID& iid);
    static void Register();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE SetPropertyNum(LPCWSTR name, LONG value) override;
    HRESULT STDMETHODCALLTYPE GetPropertyNum(LPCWSTR, LONG* value) override;
    HRESULT STDMETHODCALLTYPE SetPropertyString(LPCWSTR, LPCWSTR) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetPropertyString(LPCWSTR, LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE SetRecognizer(ISpObjectToken* recognizer) override;
    HRESULT STDMETHODCALLTYPE GetRecognizer(ISpObjectToken** recognizer) override;
    HRESULT STDMETHODCALLTYPE SetInput(IUnknown* input, BOOL allowFormatChanges) override;
    HRESULT STDMETHODCALLTYPE GetInputObjectToken(ISpObjectToken** token) override;
    HRESULT STDMETHODCALLTYPE GetInputStream(ISpStreamFormat** stream) override;
    HRESULT STDMETHODCALLTYPE CreateRecoContext(ISpRecoContext** context) override;
    HRESULT STDMETHODCALLTYPE GetRecoProfile(ISpObjectToken** token) override;
    HRESULT STDMETHODCALLTYPE SetRecoProfile(ISpObjectToken*) override { return S_FALSE; }
    // Returns S_FALSE, the answer for a recognizer that is not shared.
    HRESULT STDMETHODCALLTYPE IsSharedInstance() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetRecoState(SPRECOSTATE* state) override;
    HRESULT STDMETHODCALLTYPE SetRecoState(SPRECOSTATE state) override;
    HRESULT STDMETHODCALLTYPE GetStatus(SPRECOGNIZERSTATUS*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetFormat(DWORD, GUID* format, void** waveFormat) override;
    HRESULT STDMETHODCALLTYPE IsUISupported(LPCWSTR, void*, ULONG, BOOL* supported) override;
    HRESULT STDMETHODCALLTYPE DisplayUI(HWND, LPCWSTR, LPCWSTR, void*, ULONG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE EmulateRecognition(void*) override { return S_FALSE; }

  private:
    // UTF-16 id of the last input token that SetInput accepted; a failed SetInput leaves it
    // unchanged, and GetInputObjectToken does not return it.
    std::u16string mInputTokenId;
};
