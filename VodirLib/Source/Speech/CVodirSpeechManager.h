#pragma once

class CVodirSpeechRecognizer;

// Owns the choice of speech recogniser. Used from the speech emulation's start-up path, without a lock.
class CVodirSpeechManager
{
  public:
    // The recogniser in use; the first call chooses the default one.
    static CVodirSpeechRecognizer* GetSpeechRecognizer();

    // Initialises the recogniser with the bundle's "SpeechRecognition/Languages" folder; false without it
    // or when the recogniser refuses.
    static bool Initialise();
};
