/*
 * Declares the recogniser as a broadcaster with one virtual hook per speech operation. Every
 * default except Initialise reports failure, returns 0.0 or does nothing, so callers must check
 * results. A platform recogniser overrides only the hooks it supports.
 */
#pragma once

#include "Strings/ISOLanguage.h"

#include "NBroadcaster.h"
#include "NFile.h"
#include "NString.h"

#include <cstdint>
#include <vector>

// The speech-recognition interface behind the emulation's speech objects. This platform ships no
// recogniser: the base class supports nothing.
class CVodirSpeechRecognizer : public NBroadcaster
{
  public:
    // The process-wide base recogniser.
    static CVodirSpeechRecognizer& GetDefaultRecognizer();

    // Defined out of line; the base version returns true whatever the folders are, so start-up
    // succeeds without a working recogniser.
    virtual bool Initialise(const NFile& languagesFolder, const NFile& second);
    virtual void Shutdown() {}
    virtual bool SetLanguage(ISOLanguage) { return false; }
    virtual bool IsLanguageSupported(ISOLanguage) { return false; }
    virtual bool GetSupportedLanguages(std::vector<ISOLanguage>&) { return false; }
    virtual bool SetInputDevice(const NString&) { return false; }
    virtual bool SetResourceUsage(uint32_t) { return false; }
    virtual bool ToggleAdaptation(bool) { return false; }
    virtual void SetLanguageThresholdLevel(ISOLanguage, double) {}
    virtual double GetLanguageThresholdLevel(ISOLanguage) { return 0.0; }
    virtual double GetCurrentLanguageThresholdLevel() { return 0.0; }
    virtual void SetCurrentLanguageThresholdLevel(double) {}
    virtual bool AddKeyphraseList(const std::vector<NString>&) { return false; }
    virtual bool AddKeyphrase(const NString&) { return false; }
    virtual void RemoveAllKeyphraseLists() {}
    virtual bool SetActive(bool) { return false; }
    virtual bool IsActive() { return false; }
    // The base version returns false, so listening never starts.
    virtual bool StartListening() { return false; }
    virtual void StopListening() {}
};
