#pragma once

#include "Alerts/CVodirAlert.h"
#include "Rules/CActionMsgData.h"

#include "NString.h"
#include "NXMLNode.h"

#include <map>
#include <memory>
#include <vector>

namespace Rules
{
// Texts by language ("xml:lang"), in language order.
using TranslationMap = std::map<NString, NString>;

// The alert of a rule, or a stock alert the game shows by id: per-language title and body, up to three
// buttons whose actions are sent to the game ("quit" and "relaunch" ask it to quit), an optional check box,
// and text replacements. Answering writes the "SpecificationAlerts" record of an alert without check box.
class CAlert : public CVodirAlert
{
  public:
    class CCheck;

    class CButton
    {
      public:
        // With a "stock_id", the stock button of that id is read instead ("OK" without actions when
        // there is none). An empty label becomes "OK".
        explicit CButton(const NXMLNode* element);
        void SetFromXML(const NXMLNode* element);
        // Sends the actions (not "quit"); true when one asked to quit. A "keepdialogopen" parameter sets
        // `keepOpen` when given.
        bool Activate(bool* keepOpen) const;

        NString mLabel;
        std::vector<CActionMsgData> mActions;
    };

    class CCheck
    {
      public:
        CCheck(const NXMLNode* element, const CAlert* owner);
        void SetFromXML(const NXMLNode* element);

        NString mLabel;
        bool mDefChecked = false;
        std::vector<CActionMsgData> mActions;
        NString mOwnerUUID;
    };

    // An "alert" element of a rule: a stock alert when it has a "stock_id".
    explicit CAlert(const NXMLNode* alert);
    // The stock alert of that id with the game's substitutions (from → to).
    CAlert(const NString& stockId, const std::map<NString, NString>& substitutions);

    void SetFromXML(const NXMLNode* alert);
    void SetFromStockId(const NXMLNode* alert, const std::map<NString, NString>& substitutions);
    // Replaces every "from" (without regard to case) by its "to" in the texts and the buttons' parameters.
    void SetSpecTextSubstitutions(const NXMLNode* alert);
    void SetSpecTextSubstitutions(const std::map<NString, NString>& substitutions);
    // Adds the buttons (results 5, 6, 7), then the check box, to the dialog.
    void RegisterButtons();

    // Whether the last answer asked the game to quit (answered while the alert manager was synchronous).
    bool GetAppShouldQuit() const { return *mAppShouldQuit; }
    const NString& GetStockId() const { return mStockId; }
    const std::shared_ptr<CButton>& GetDefaultButtonObject() const { return mDefaultButton; }
    const std::shared_ptr<CButton>& GetCancelButtonObject() const { return mCancelButton; }
    const std::shared_ptr<CButton>& GetAlternativeButtonObject() const { return mAlternativeButton; }
    const std::shared_ptr<CCheck>& GetCheck() const { return mCheck; }
    static bool ShouldUseVodirUIAlerts();

  private:
    void ReplaceEverywhere(const NString& from, const NString& to);
    void InstallCallback();

    NString mStockId;
    TranslationMap mTitles;
    TranslationMap mBodies;
    std::shared_ptr<CButton> mDefaultButton;
    std::shared_ptr<CButton> mCancelButton;
    std::shared_ptr<CButton> mAlternativeButton;
    std::shared_ptr<CCheck> mCheck;
    std::shared_ptr<bool> mAppShouldQuit = std::make_shared<bool>(false);
};

// Each element's text under its "xml:lang" (empty when absent); a later one of a language wins.
void FillTranslatableStringsFromXML(TranslationMap& map, const std::vector<const NXMLNode*>& elements);
// The text for the host's language (then its base language, then "en", then the first), looked up in the
// strings table named by the first table element, else in "StockSpecificationAlerts".
NString GetSuitableTranslation(const TranslationMap& map, const std::vector<const NXMLNode*>& tables);
// The strings' entry table + "." + key when it exists, else the key itself, substitutions applied.
NString TranslateFromStringsFile(const NString& key, const NString& table);
// The "action" children of an element, in order.
std::vector<CActionMsgData> ProcessActions(const NXMLNode* element, const NString& uuid);
} // namespace Rules
