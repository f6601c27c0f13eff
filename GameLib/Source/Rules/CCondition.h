#pragma once

#include "Rules/CRegistrySetting.h"

#include "NString.h"
#include "NXMLNode.h"

#include <cstdint>
#include <vector>

namespace Rules
{
class CMachine;
class CRulesSummaryHTMLCreator;

// One node of a condition tree of the rules: a group ("and", "or", "not", "stock", "regkey") over its
// members, or a leaf that compares the property named by its element (a registry value for "value") with
// the restrictions written inside it. Built once, then tested against machines any number of times.
class CCondition
{
  public:
    enum Kind : int32_t
    {
        kKindNumber = 0,
        kKindNumberList = 1,
        kKindString = 2,
        kKindFlag = 3,
        kKindAllOf = 4,
        kKindAnyOf = 5,
    };

    // Rules files are outside data: trees deeper than this, or nodes past a build's budget, fail.
    static constexpr int kMaxDepth = 32;
    static constexpr size_t kDefaultNodeBudget = 65536;

    // `budget` counts the nodes one build may still make (stock groups copy their members, so a small
    // file could otherwise ask for very many); null gives the tree a budget of its own.
    CCondition(const NXMLNode* element, bool allowRegistry, size_t* budget = nullptr);

    bool Test(const CMachine& machine) const;
    bool TestLeaf(const CMachine& machine) const;

    Kind GetKind() const { return mKind; }
    bool IsGroup() const { return mIsGroup; }
    const NString& GetName() const { return mName; }
    const std::vector<CCondition>& GetMembers() const { return mMembers; }

    // A number restriction's value: a date ("Year", "Month", "Day"), a version ("major", "minor",
    // "patch"), or the element's leading number times a unit suffix (G, M, K, with or without B).
    static uint64_t GetNumberValue(const NXMLNode* element);

    // Texts of the HTML summary.
    void AddSingleConditionText(CRulesSummaryHTMLCreator& creator) const;
    void AddNestedConditionText(CRulesSummaryHTMLCreator& creator) const;
    NString GetSummaryTextOfLeafCondition() const;
    NString GetNumericConditionText() const;
    NString GetNumericListConditionText() const;
    NString GetStringConditionText() const;
    NString GetFlagConditionText() const;
    NString createSingleNumericConditionText(const NString& label, uint64_t value, bool notFirst) const;
    static NString GetTextOfAmountInMB(uint64_t value);
    static NString GetTextOfDateValue(uint64_t value);

  private:
    CCondition(const NXMLNode* element, bool allowRegistry, int depth, size_t& budget);
    void Build(const NXMLNode* element, int depth, size_t& budget);
    bool CheckNestedConditions(const NXMLNode* element);
    void ReadSubConditions(const NXMLNode* element, int depth, size_t& budget);
    void ProcessLeafConditions(const NXMLNode* element);
    bool FindNumberRestrictions(const NXMLNode* element);
    bool FindNumberListRestrictions(const NXMLNode* element);
    bool FindStringRestrictions(const NXMLNode* element);
    bool FindFlagRestrictions(const NXMLNode* element);
    bool TestNumberList(const std::vector<uint64_t>& list) const;

    Kind mKind = kKindFlag;
    NString mName;
    bool mHasLess = false;
    uint64_t mLess = 0;
    bool mHasMore = false;
    uint64_t mMore = 0;
    bool mHasLessOrEqual = false;
    uint64_t mLessOrEqual = 0;
    bool mHasMoreOrEqual = false;
    uint64_t mMoreOrEqual = 0;
    bool mHasEqual = false;
    uint64_t mEqual = 0;
    bool mHasListContains = false;
    std::vector<uint64_t> mListContains;
    bool mHasIs = false;
    NString mIs;
    bool mHasContains = false;
    NString mContains;
    bool mHasStringLess = false;
    NString mStringLess;
    CRegistrySetting mRegistryValue;
    bool mHasRegistryValue = false;
    bool mHave = false;
    bool mHaveNot = false;
    std::vector<CCondition> mMembers;
    bool mIsGroup = false;
    bool mNegate = false;
    bool mIsStock = false;
    bool mAllowRegistry = false;
    // Too deep or past the budget: never holds.
    bool mRefused = false;
};
} // namespace Rules
