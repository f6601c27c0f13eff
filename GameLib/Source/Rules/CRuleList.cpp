/*
 * Builds the list of rules from a gameinfo element and runs each pass over them in file order.
 * Per-renderer rules are expanded into one copy per GPU, and all rules draw on one condition-node
 * budget. Process and DoForcedSettings go through RunOnRuleRenderer. It makes the copy's GPU
 * current and gives the rule a machine copy regenerated for that GPU, restoring the previous GPU
 * afterwards.
 */
#include "Rules/CRuleList.h"

#include "Core/CVodirGPU.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Rules/CMachine.h"
#include "Rules/CRulesSummaryHTMLCreator.h"
#include "Rules/RulesXML.h"

namespace Rules
{
CRuleList::CRuleList(const NXMLNode* gameinfo)
{
    if (gameinfo == nullptr)
        return;
    mDate = GetContents(gameinfo->GetChildElement("date"));
    // One counter shared by every rule, so the whole file is bounded rather than each rule alone.
    size_t budget = kConditionNodeBudget;
    for (const NXMLNode* rule : GetChildElements(gameinfo, "spec"))
    {
        if (rule->GetChildElement("per-renderer") == nullptr)
        {
            mRules.emplace_back(rule, NString(), &budget);
            continue;
        }
        // With an empty GPU list, a per-renderer rule yields no copies at all.
        for (const CVodirGPU* gpu : CVodirGPU::GetGPUList())
            mRules.emplace_back(rule, gpu->ident, &budget);
    }
}

bool CRuleList::RunOnRuleRenderer(const CMachine& machine, const CRule& rule,
                                  const std::function<bool(const CMachine&)>& function)
{
    // A rule that is not per-renderer runs on the caller's machine, and the current GPU is left
    // alone.
    if (rule.GetRendererIdent().IsEmpty())
        return function(machine);
    const CVodirGPU* gpu = CVodirGPU::GetGPUByIdent(rule.GetRendererIdent());
    if (gpu == nullptr)
        return true;
    const CVodirGPU* previous = CVodirGPU::GetCurrentGPU();
    CVodirGPU::SetCurrentGPU(gpu);
    // A copy keeps the caller's machine unchanged for the rules that follow.
    CMachine copy(machine);
    copy.RegenerateGPUProperties(*gpu);
    const bool result = function(copy);
    CVodirGPU::SetCurrentGPU(previous);
    return result;
}

bool CRuleList::Process(const CMachine& machine) const
{
    for (const CRule& rule : mRules)
    {
        const bool carryOn = RunOnRuleRenderer(machine, rule,
                                               [&rule](const CMachine& on)
                                               { return rule.Process(on, CRule::kProcessNormal, false); });
        // The first rule asking to quit stops the pass, and later rules are not processed.
        if (!carryOn)
            return false;
    }
    return true;
}

void CRuleList::DoForcedSettings(const CMachine& machine) const
{
    for (const CRule& rule : mRules)
    {
        RunOnRuleRenderer(machine, rule,
                          [&rule](const CMachine& on)
                          {
                              rule.DoForcedSettings(on);
                              return true;
                          });
    }
}

void CRuleList::DoControllerSettings() const
{
    for (const CRule& rule : mRules)
        rule.DoControllerSettings();
}

// Per-renderer copies here are tested against the caller's machine and current GPU, not their own.
// The results are dropped because reset mode never pushes an alert, so Process returns true.
void CRuleList::ResetToDefaults(const CMachine& machine) const
{
    for (const CRule& rule : mRules)
        rule.Process(machine, CRule::kProcessReset, false);
}

void CRuleList::AddSingleRuleText(CRulesSummaryHTMLCreator& creator) const
{
    for (const CRule& rule : mRules)
        creator.AddSingleRuleText(&rule);
}

void CRuleList::WriteSummaryOfRulesToHtmlFile(const CMachine& machine, const NXMLStatus& status) const
{
    CRulesSummaryHTMLCreator creator(machine);
    const NString html = creator.GetTextAsHTML(
        this, "Specifications Summary",
        "<p>This is a summary of the rules file. The conditions for a certain rule are evaluated as well, the "
        "result is either PASSED or FAILED. The rules that get applied have a green title.</p>",
        status);
    NFile folder = Brixwin::GetBrixRegistryLocation().GetChild("SpecificationsSummary");
    // If the folder cannot be created, no file is written.
    if (folder.CreateDirectory() != kNoErr)
        return;
    NFile file = folder.GetChild("SpecificationsSummary.html");
    file.SetData(html.GetData(NStringEncoding::UTF8));
}
} // namespace Rules
