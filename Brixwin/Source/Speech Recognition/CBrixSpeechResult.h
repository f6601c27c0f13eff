/*
 * Declares the recognition result object. DoMessage in the recognition context creates one, stores
 * the phrase with SetPhrase and queues it. The consumer later reads the text through the
 * ISpRecoResult methods.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <sapi.h>

#include <string>

// The result of one recognition: the phrase text.
class CBrixSpeechResult : public ISpRecoResult, public CBrixIUnknownST
{
  public:
    // The count starts at one; the creator owns that reference and gives it up with Release.
    CBrixSpeechResult() { ExternalAddRef(); }

    // Takes the text by value and moves it in, so callers can pass a temporary without a copy.
    void SetPhrase(std::u16string phrase) { mPhrase = std::move(phrase); }
    // Accessor for code that holds the concrete class rather than the interface.
    const std::u16string& GetPhraseText() const { return mPhrase; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetPhrase(SPPHRASE** phrase) override;
    HRESULT STDMETHODCALLTYPE GetSerializedPhrase(SPSERIALIZEDPHRASE** phrase) override;
    HRESULT STDMETHODCALLTYPE GetText(ULONG start, ULONG count, BOOL replacements, LPWSTR* text,
                                      BYTE* displayAttributes) override;
    HRESULT STDMETHODCALLTYPE Discard(DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetResultTimes(SPRECORESULTTIMES*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetAlternates(ULONG, ULONG, ULONG, ISpPhraseAlt** alternates, ULONG* returned) override;
    HRESULT STDMETHODCALLTYPE GetAudio(ULONG, ULONG, ISpStreamFormat** stream) override;
    HRESULT STDMETHODCALLTYPE SpeakAudio(ULONG, ULONG, DWORD, ULONG* stream) override;
    HRESULT STDMETHODCALLTYPE Serialize(SPSERIALIZEDRESULT** result) override;
    HRESULT STDMETHODCALLTYPE ScaleAudio(const GUID*, const void*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetRecoContext(ISpRecoContext** context) override;

  private:
    // Empty means no phrase was set; GetText and GetPhrase then return S_FALSE.
    std::u16string mPhrase;
};
