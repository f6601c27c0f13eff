#pragma once

#include "NString.h"
#include "NXMLEncoder.h"

#include <cstdint>

namespace Rules
{
class CCondition;
class CMachine;
class CRule;
class CRuleList;

// The HTML report of a rules file for one machine: each rule's title green when it applies, red when not,
// its conditions in passed or failed blocks, its registry settings and notes; or the XML error when the
// file did not parse. Texts go in unchanged (nothing is escaped).
class CRulesSummaryHTMLCreator
{
  public:
    explicit CRulesSummaryHTMLCreator(const CMachine& machine) : mMachine(machine) {}

    // The whole document; call once per creator.
    NString GetTextAsHTML(const CRuleList* list, const NString& title, const NString& introduction,
                          const NXMLStatus& status);

    // Called back by the rules while they describe themselves.
    void AddSingleRuleText(const CRule* rule);
    void AddSingleConditionText(const CCondition* condition, bool isLeaf);
    void AddLeafConditionText(const CCondition* condition, const NString& text);
    void AddNestedConditionText(const NString& text);
    void AddSingleRegistrySettingText(const NString& text);

    void AddHTMLHeader();
    void AddH1Title(const NString& text);
    void AddH3TitleGreen(const NString& text);
    void AddH3TitleRed(const NString& text);
    void AddParagraph(const NString& text);
    void AddSmallFatTitle(const NString& text);
    void AddSimpleBRLine(const NString& text);
    void AddGreenListItem(const NString& text);
    void AddRedListItem(const NString& text);
    void AddBlackListItem(const NString& text);

    // "kNXMLErr..." for codes 1 to 41, empty otherwise.
    static NString GetXMLErrorName(int64_t code);

  private:
    const CMachine& mMachine;
    NString mHTML;
};
} // namespace Rules
