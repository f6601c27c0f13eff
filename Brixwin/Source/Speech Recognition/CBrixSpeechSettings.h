#pragma once

#include "NString.h"

#include <map>
#include <vector>

class CVodirSpeechRecognizer;

// The speech token tree: the framework recognizer's languages mirrored as recognizer tokens (and one audio
// input) in the registry, and the token and attribute queries of the speech COM classes.
class CBrixSpeechSettings
{
  public:
    static bool Initialise();
    // Initialise over a given recognizer, whose languages make the tokens.
    static bool InitialiseWith(CVodirSpeechRecognizer* recognizer);
    static void SaveSettings();
    // Back to no tokens (tests).
    static void ResetForTesting();

    static bool IsCategoryIdSupported(const NString& categoryId);
    static bool IsTokenIdValid(const NString& categoryId, const NString& tokenId);
    static bool GetCategoryIdForTokenId(const NString& tokenId, NString& categoryId);
    static bool GetTokenIdsForCategory(const NString& categoryId, std::vector<NString>& ids);
    static bool IsAttributeSupported(const NString& categoryId, const NString& name);
    static bool ParseAttributeString(const NString& categoryId, const NString& text, NString& name, NString& value);
    static bool DoesAttributeValueMatch(const NString& categoryId, const NString& tokenId, const NString& name,
                                        const NString& value);
    static bool GetAttributeRegKeyRoot(const NString& categoryId, const NString& tokenId, NString& key);

    // The category name an id ends with (after its last backslash).
    static NString LastComponent(const NString& id);
};
