/*
 * Hands out one function-local static base recogniser, whose Initialise accepts any folders.
 */
#include "Speech/CVodirSpeechRecognizer.h"

CVodirSpeechRecognizer& CVodirSpeechRecognizer::GetDefaultRecognizer()
{
    static CVodirSpeechRecognizer sInstance;
    return sInstance;
}

bool CVodirSpeechRecognizer::Initialise(const NFile&, const NFile&)
{
    return true;
}
