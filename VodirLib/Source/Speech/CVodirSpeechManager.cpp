/*
 * Lazily picks the default recogniser and initialises it with the bundle's languages folder,
 * shutting it down again when initialisation fails.
 */
#include "Speech/CVodirSpeechManager.h"

#include "Files/CFileUtilities.h"
#include "Speech/CVodirSpeechRecognizer.h"

namespace
{
// Set by the first GetSpeechRecognizer call and kept from then on.
CVodirSpeechRecognizer* gRecognizer = nullptr;
}

CVodirSpeechRecognizer* CVodirSpeechManager::GetSpeechRecognizer()
{
    if (gRecognizer == nullptr)
        gRecognizer = &CVodirSpeechRecognizer::GetDefaultRecognizer();
    return gRecognizer;
}

bool CVodirSpeechManager::Initialise()
{
    NFile languages = CFileUtilities::GetBundleResource("SpeechRecognition", NString(), NString()).GetChild("Languages");
    if (!languages.IsDirectory())
        return false;
    CVodirSpeechRecognizer* recognizer = GetSpeechRecognizer();
    // The second folder is passed as a default-constructed NFile.
    if (!recognizer->Initialise(languages, NFile()))
    {
        recognizer->Shutdown();
        return false;
    }
    return true;
}
