#pragma once

#include "Achievements/IVodirNetXMLReader.h"

#include "Strings/ISOLanguage.h"

#include "NString.h"

#include <cstdint>
#include <map>

// One achievement definition with its texts per language. Definitions are read, never written.
class CVodirNetXMLAchievementDetails : public IVodirNetXMLReader, public IVodirNetXMLWriter
{
  public:
    struct Localised
    {
        NString mName;
        NString mDescription;
    };

    // Reads the definition's elements; a node without "id" leaves the defaults. Always kKNetErr_None.
    VodirNetErr FromXMLNode(const NXMLNode& node) override;
    NData ToXMLData() const override { return NData(); }

    const NString& GetID() const { return mID; }
    const NString& GetIconFilename() const { return mIconFilename; }
    bool IsSecret() const { return mSecret; }
    int32_t GetPoints() const { return mPoints; }
    const NString& GetProgressStat() const { return mProgressStat; }
    int32_t GetMinProgress() const { return mMinProgress; }
    int32_t GetMaxProgress() const { return mMaxProgress; }
    uint32_t GetNumericID() const { return mNumericID; }

    // The texts of the closest language the service supports; empty when the definition has none for it.
    const NString& GetLocalizedName(ISOLanguage language) const { return find(language).mName; }
    const NString& GetLocalizedDescription(ISOLanguage language) const { return find(language).mDescription; }
    void SetLocalizedName(ISOLanguage language, const NString& text);
    void SetLocalizedDescription(ISOLanguage language, const NString& text);
    const Localised& find(ISOLanguage language) const;

    // Readers of single elements: whether the element was there.
    bool ParseID(const NXMLNode& node);
    bool ParseIconFilename(const NXMLNode& node);
    static bool ParseBool(const NString& name, bool& value, const NXMLNode& node);
    bool ParsePoints(const NXMLNode& node);
    bool ParseProgressStat(const NXMLNode& node);
    bool ParseMinProgress(const NXMLNode& node);
    bool ParseMaxProgress(const NXMLNode& node);
    bool ParseNames(const NXMLNode& node);
    bool ParseDescriptions(const NXMLNode& node);
    // One "string" element: its text and the language of its "xml:lang"; false without a usable language.
    static bool ParseLocalisedString(NString& text, ISOLanguage& language, const NXMLNode& node);
    bool ParseNumericID(const NXMLNode& node);

  private:
    NString mID;
    NString mIconFilename;
    std::map<ISOLanguage, Localised> mLocalised;
    int32_t mPoints = 0;
    NString mProgressStat;
    int32_t mMinProgress = 0;
    int32_t mMaxProgress = 0;
    bool mSecret = false;
    uint32_t mNumericID = 0;
};
