#pragma once

#include "Rules/CRule.h"

#include "NString.h"
#include "NXMLEncoder.h"
#include "NXMLNode.h"

#include <functional>
#include <vector>

namespace Rules
{
class CMachine;
class CRulesSummaryHTMLCreator;

// The rules of one "gameinfo" document, in file order; a "per-renderer" rule gives one copy per GPU,
// next to each other in the GPU list's order.
class CRuleList
{
  public:
    // Condition nodes one list may build, stock expansions included.
    static constexpr size_t kConditionNodeBudget = 65536;

    // A null element gives an empty list with an empty date.
    explicit CRuleList(const NXMLNode* gameinfo = nullptr);

    // Applies every rule in order (mode normal); false as soon as one asks the game to quit.
    bool Process(const CMachine& machine) const;
    void DoForcedSettings(const CMachine& machine) const;
    void DoControllerSettings() const;
    // Applies every rule in reset mode with `machine` itself.
    void ResetToDefaults(const CMachine& machine) const;

    // Runs `function` with the machine of the rule's GPU, that GPU made current meanwhile; a copy whose
    // GPU no longer exists is skipped (true).
    static bool RunOnRuleRenderer(const CMachine& machine, const CRule& rule,
                                  const std::function<bool(const CMachine&)>& function);

    const std::vector<CRule>& GetRules() const { return mRules; }
    const NString& GetDate() const { return mDate; }

    void AddSingleRuleText(CRulesSummaryHTMLCreator& creator) const;
    // Writes "SpecificationsSummary/SpecificationsSummary.html" beside the registry file.
    void WriteSummaryOfRulesToHtmlFile(const CMachine& machine, const NXMLStatus& status) const;

  private:
    NString mDate;
    std::vector<CRule> mRules;
};
} // namespace Rules
