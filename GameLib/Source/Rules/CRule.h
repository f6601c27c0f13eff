#pragma once

#include "Rules/CCondition.h"
#include "Rules/CRegistrySetting.h"

#include "NString.h"
#include "NXMLNode.h"

#include <memory>
#include <utility>
#include <vector>

namespace Rules
{
class CAlert;
class CController;
class CMachine;
class CRulesSummaryHTMLCreator;

// One rule of the rules file (a "spec" element): conditions on the device, registry values to write and
// to delete, an optional alert with its controller. Applied in full once (remembered in the registry),
// afterwards only its forced settings are written again.
class CRule
{
  public:
    enum ProcessMode : int
    {
        kProcessNormal = 0, // start-up evaluation
        kProcessReset = 1,  // reset to defaults: no alert; resettable rules apply again
    };

    // `rendererIdent` is the GPU of a per-renderer copy, empty otherwise. `budget` limits the condition
    // nodes the build may make (see CCondition); null gives the rule a budget of its own.
    CRule(const NXMLNode* element, const NString& rendererIdent, size_t* budget = nullptr);

    // Not ignored and every condition holds.
    bool Check(const CMachine& machine) const;
    // Applies the rule (see the class comment); false only when its alert asked the game to quit. With
    // `checkOnly`, only whether it matches, changing nothing.
    bool Process(const CMachine& machine, ProcessMode mode, bool checkOnly) const;
    void DoControllerSettings() const;
    // Writes the forced settings when the rule matches.
    void DoForcedSettings(const CMachine& machine) const;

    const NString& GetUUID() const { return mUUID; }
    const NString& GetRendererIdent() const { return mRendererIdent; }
    const std::vector<CCondition>& GetConditions() const { return mConditions; }
    const std::vector<CRegistrySetting>& GetSettings() const { return mSettings; }
    const std::vector<NString>& GetDeleteKeys() const { return mDeleteKeys; }
    const std::vector<std::pair<NString, NString>>& GetDeleteValues() const { return mDeleteValues; }
    const std::shared_ptr<CAlert>& GetAlert() const { return mAlert; }
    const std::shared_ptr<CController>& GetController() const { return mController; }
    bool IsResettable() const { return mResettable; }
    // The registry record of a rule applied in full: "SeenSpecificationAlertUUID" + uuid + renderer.
    NString GetAppliedRecordName() const;

    // Texts of the HTML summary.
    void AddSingleConditionText(CRulesSummaryHTMLCreator& creator) const;
    void AddSingleRegistrySettingText(CRulesSummaryHTMLCreator& creator) const;
    NString GetAlertText() const;
    NString GetIgnoreText() const;
    NString GetResettableText() const;
    NString GetRuleTitle() const;

  private:
    bool IsIgnored() const;
    bool Matches(const CMachine& machine) const;

    NString mUUID;
    NString mIgnoreIfSet;
    std::vector<CCondition> mConditions;
    std::shared_ptr<CAlert> mAlert;
    std::shared_ptr<CController> mController;
    std::vector<CRegistrySetting> mSettings;
    std::vector<NString> mDeleteKeys;
    std::vector<std::pair<NString, NString>> mDeleteValues;
    bool mResettable = false;
    NString mRendererIdent;
};
} // namespace Rules
