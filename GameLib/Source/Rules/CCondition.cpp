/*
 * Builds a tree of conditions from rule XML and tests it against a CMachine. Build reads one
 * element at a time. Group names (and, or, not, stock, regkey) recurse through ReadSubConditions
 * with depth + 1 and one node budget shared by the whole tree. Any other name becomes a leaf whose
 * restriction children are read into typed fields. Test walks groups with short-circuit
 * all-of/any-of logic and optional negation, and TestLeaf compares the machine's property, or a
 * registry value under a regkey ancestor, with the leaf's restrictions. The summary methods render
 * the same tree as HTML fragments through CRulesSummaryHTMLCreator.
 */
#include "Rules/CCondition.h"

#include "Rules/CGameRulesLoader.h"
#include "Rules/CMachine.h"
#include "Rules/CRulesSummaryHTMLCreator.h"
#include "Rules/RulesXML.h"

#include "NDate.h"
#include "NNumber.h"

#include <cstring>

namespace Rules
{
namespace
{
uint64_t ReadUInt64(const NString& text)
{
    return NNumber(text).GetUInt64();
}

// The long form is tried first. Both checks ignore case, so "512mb", "512M" and "512 MB" all match
// the M unit.
bool EndsWithUnit(const NString& text, const char* shortUnit, const char* longUnit)
{
    return text.EndsWith(longUnit, kNStringNoCase) || text.EndsWith(shortUnit, kNStringNoCase);
}

NString UnsignedDecimal(uint64_t value)
{
    return NString(std::to_string(value));
}
} // namespace

// With a null budget the tree draws on the local `own`, which holds kDefaultNodeBudget and lives
// only for this build. A caller's budget is shared, and it is decremented across every build that
// uses it.
CCondition::CCondition(const NXMLNode* element, bool allowRegistry, size_t* budget)
    : mAllowRegistry(allowRegistry)
{
    size_t own = kDefaultNodeBudget;
    Build(element, 0, budget != nullptr ? *budget : own);
}

// Used for members: the same budget is passed by reference, so every node of one tree draws on a
// single count.
CCondition::CCondition(const NXMLNode* element, bool allowRegistry, int depth, size_t& budget)
    : mAllowRegistry(allowRegistry)
{
    Build(element, depth, budget);
}

void CCondition::Build(const NXMLNode* element, int depth, size_t& budget)
{
    // A refused node is shaped as an all-of group, so it is never tested as a leaf, and Test
    // rejects it before anything else. Depth 0 is the root, so at most kMaxDepth + 1 levels are
    // built.
    if (element == nullptr || depth > kMaxDepth || budget == 0)
    {
        mRefused = true;
        mIsGroup = true;
        mKind = kKindAllOf;
        if (element != nullptr)
            mName = element->GetTextValue();
        return;
    }
    // Each node costs one unit, taken before its children are read. With a budget of 1, the root
    // is built and its first member is refused.
    budget--;
    mName = element->GetTextValue();
    if (CheckNestedConditions(element))
        ReadSubConditions(element, depth, budget);
    else
        ProcessLeafConditions(element);
}

// "regkey" behaves like "and", and its "value" leaves find it later as an ancestor. "not" is an
// all-of group that Test negates, so a "not" over several members holds unless all of them hold.
bool CCondition::CheckNestedConditions(const NXMLNode* element)
{
    const NString& name = element->GetTextValue();
    if (name == "and" || name == "regkey")
        mKind = kKindAllOf;
    else if (name == "or")
        mKind = kKindAnyOf;
    else if (name == "stock")
    {
        mKind = kKindAllOf;
        mIsStock = true;
    }
    else if (name == "not")
    {
        mKind = kKindAllOf;
        mNegate = true;
    }
    else
        return false;
    mIsGroup = true;
    return true;
}

void CCondition::ReadSubConditions(const NXMLNode* element, int depth, size_t& budget)
{
    // A stock group takes its members from the stock condition with its "id", not from its own
    // children. If that ends with no members, Test never lets the group hold.
    const NXMLNode* source = element;
    if (mIsStock)
        source = CGameRulesLoader::GetStockItem(kStockCondition,
                                                               element->GetElementAttribute("id"));
    for (const NXMLNode* child : GetChildElements(source))
    {
        // Each member is built with depth + 1 and the shared budget, then copied into the vector.
        mMembers.push_back(CCondition(child, mAllowRegistry, depth + 1, budget));
        if (mMembers.back().mRefused)
        {
            // A refused member would turn a "not" true; the whole group fails instead.
            mRefused = true;
            break;
        }
    }
}

void CCondition::ProcessLeafConditions(const NXMLNode* element)
{
    // All four restriction kinds are read, and the kind is chosen by priority: number, then list,
    // then string, then flag. An element with both "less" and "is" fills both sets of fields but
    // is tested only as a number.
    const bool number = FindNumberRestrictions(element);
    const bool list = FindNumberListRestrictions(element);
    const bool text = FindStringRestrictions(element);
    FindFlagRestrictions(element);
    mKind = number ? kKindNumber : list ? kKindNumberList : text ? kKindString : kKindFlag;

    // The nearest "regkey" ancestor supplies the path. Without one, mHasRegistryValue stays false,
    // and TestLeaf uses a default (0, empty or false) instead of asking the machine for "value".
    if (mName == "value" && mAllowRegistry)
    {
        for (const NXMLNode* up = element->GetParent(); up != nullptr; up = up->GetParent())
        {
            if (up->IsElement("regkey"))
            {
                mRegistryValue = CRegistrySetting(element, up->GetElementAttribute("path"));
                mHasRegistryValue = true;
                break;
            }
        }
    }
}

bool CCondition::FindNumberRestrictions(const NXMLNode* element)
{
    // A missing child sets its flag false and its value to 0.
    auto find = [&](const char* name, bool& has, uint64_t& value)
    {
        const NXMLNode* child = element->GetChildElement(name);
        has = child != nullptr;
        value = has ? GetNumberValue(child) : 0;
        return has;
    };
    bool any = find("less", mHasLess, mLess);
    any |= find("more", mHasMore, mMore);
    any |= find("less_or_equal", mHasLessOrEqual, mLessOrEqual);
    any |= find("more_or_equal", mHasMoreOrEqual, mMoreOrEqual);
    any |= find("equal", mHasEqual, mEqual);
    return any;
}

bool CCondition::FindNumberListRestrictions(const NXMLNode* element)
{
    const NXMLNode* child = element->GetChildElement("list_contains");
    mHasListContains = child != nullptr;
    mListContains.clear();
    if (child != nullptr)
    {
        // Splits on single spaces and skips the empty parts that repeated spaces leave, so "3 7
        // 9" gives {3, 7, 9}.
        for (const NString& part : GetAllText(child).Split(" "))
        {
            if (part.IsNotEmpty())
                mListContains.push_back(ReadUInt64(part));
        }
    }
    return mHasListContains;
}

bool CCondition::FindStringRestrictions(const NXMLNode* element)
{
    auto find = [&](const char* name, bool& has, NString& value)
    {
        const NXMLNode* child = element->GetChildElement(name);
        has = child != nullptr;
        value = GetAllText(child);
        return has;
    };
    bool any = find("is", mHasIs, mIs);
    any |= find("contains", mHasContains, mContains);
    any |= find("string_less", mHasStringLess, mStringLess);
    return any;
}

bool CCondition::FindFlagRestrictions(const NXMLNode* element)
{
    mHave = element->GetChildElement("have") != nullptr;
    mHaveNot = element->GetChildElement("have_not") != nullptr;
    return mHave || mHaveNot;
}

uint64_t CCondition::GetNumberValue(const NXMLNode* element)
{
    if (element == nullptr)
        return 0;
    const NXMLNode* year = element->GetChildElement("Year");
    const NXMLNode* month = element->GetChildElement("Month");
    const NXMLNode* day = element->GetChildElement("Day");
    // A date is checked before a version, so a date child wins. A missing year takes the current
    // year, and a missing month or day takes 1, so only <Year>2020</Year> gives 1 January 2020.
    if (year != nullptr || month != nullptr || day != nullptr)
    {
        const int64_t y = year != nullptr ? NNumber(GetAllText(year)).GetInt64() : NDate().GetDate().year;
        const uint32_t m = month != nullptr ? NNumber(GetAllText(month)).GetUInt32() : 1;
        const uint32_t d = day != nullptr ? NNumber(GetAllText(day)).GetUInt32() : 1;
        return CMachine::DateToValue(y, m, d);
    }
    const NXMLNode* major = element->GetChildElement("major");
    const NXMLNode* minor = element->GetChildElement("minor");
    const NXMLNode* patch = element->GetChildElement("patch");
    if (major != nullptr || minor != nullptr || patch != nullptr)
    {
        return CMachine::GetVersionsAsSingleNumber(
            ReadUInt64(GetAllText(major)), ReadUInt64(GetAllText(minor)), ReadUInt64(GetAllText(patch)));
    }
    NString text = GetAllText(element);
    text.TrimRight();
    // The unit multiplies whatever ReadUInt64 reads from the trimmed text. With G checked before M
    // and K, "512M" gives 512 × 1048576 = 536870912.
    uint64_t unit = 1;
    if (EndsWithUnit(text, "G", "GB"))
        unit = uint64_t(1) << 30;
    else if (EndsWithUnit(text, "M", "MB"))
        unit = uint64_t(1) << 20;
    else if (EndsWithUnit(text, "K", "KB"))
        unit = 1024;
    return ReadUInt64(text) * unit;
}

bool CCondition::Test(const CMachine& machine) const
{
    // Refused nodes are rejected first. After that, an all-of group starts true and an any-of
    // group starts false, so an empty "and" holds and an empty "or" does not. The loop stops at
    // the first member that decides the result. Negation comes last, so an empty "not" is false.
    if (mRefused)
        return false;
    if (!mIsGroup)
        return TestLeaf(machine);
    if (mIsStock && mMembers.empty())
        return false;
    bool result = mKind == kKindAllOf;
    for (const CCondition& member : mMembers)
    {
        const bool holds = member.Test(machine);
        if (mKind == kKindAllOf && !holds)
        {
            result = false;
            break;
        }
        if (mKind == kKindAnyOf && holds)
        {
            result = true;
            break;
        }
    }
    return mNegate ? !result : result;
}

bool CCondition::TestLeaf(const CMachine& machine) const
{
    const bool registry = mHasRegistryValue;
    switch (mKind)
    {
        case kKindNumber:
        {
            uint64_t value = 0;
            if (registry)
            {
                int stored = 0;
                if (mRegistryValue.GetInteger(stored))
                    value = uint64_t(int64_t(stored));
            }
            else if (!(mName == "value" && mAllowRegistry))
                value = machine.GetNumber(mName);
            // Every bound that is present must hold, and "less" and "more" are strict: "less 10"
            // rejects 10. An "equal" restriction is checked only after the bounds pass.
            if ((mHasLess && value >= mLess) || (mHasMore && value <= mMore) ||
                (mHasLessOrEqual && value > mLessOrEqual) || (mHasMoreOrEqual && value < mMoreOrEqual))
                return false;
            return mHasEqual ? value == mEqual : true;
        }
        case kKindNumberList:
            return TestNumberList(machine.GetNumberList(mName));
        case kKindString:
        {
            NString value;
            if (registry)
                mRegistryValue.GetString(value);
            else if (!(mName == "value" && mAllowRegistry))
                value = machine.GetString(mName);
            // "is" and "contains" compare bytes exactly, case included. "string_less" orders by
            // strcmp over the UTF-8 bytes, and once the earlier checks pass, it alone decides the
            // result.
            if (mHasIs && value.GetStdString() != mIs.GetStdString())
                return false;
            if (mHasContains && value.GetStdString().find(mContains.GetStdString()) == std::string::npos)
                return false;
            if (mHasStringLess)
                return std::strcmp(value.GetUTF8(), mStringLess.GetUTF8()) < 0;
            return true;
        }
        case kKindFlag:
        default:
        {
            bool value = false;
            if (registry)
                value = mRegistryValue.Exists();
            else if (!(mName == "value" && mAllowRegistry))
                value = machine.GetFlag(mName);
            // "have" needs the flag set and "have_not" needs it clear, so both together never hold
            // and neither always holds.
            if ((mHave && !value) || (mHaveNot && value))
                return false;
            return true;
        }
    }
}

bool CCondition::TestNumberList(const std::vector<uint64_t>& list) const
{
    if (!mHasListContains)
        return true;
    // The numbers as one block, matched against the list at positions 0, n, 2n, ... that leave room for it.
    const size_t n = mListContains.size();
    // With list {1, 2, 3, 4} and contains {3, 4}, the positions tried are 0 and 2, and position 2
    // matches. With contains {2, 3}, no position matches. An empty list_contains or an empty
    // machine list fails.
    if (n == 0 || list.empty())
        return false;
    for (size_t at = 0; at + n <= list.size(); at += n)
    {
        if (std::equal(mListContains.begin(), mListContains.end(), list.begin() + ptrdiff_t(at)))
            return true;
    }
    return false;
}

void CCondition::AddSingleConditionText(CRulesSummaryHTMLCreator& creator) const
{
    // Each member is handed to the creator with a flag that is true for leaves, with an AND/OR
    // separator between members. The node's own leaf text comes last and is empty for groups. A
    // "not" is all-of, so it shows AND separators.
    for (size_t i = 0; i < mMembers.size(); ++i)
    {
        creator.AddSingleConditionText(&mMembers[i], !mMembers[i].mIsGroup);
        if (i + 1 < mMembers.size())
            AddNestedConditionText(creator);
    }
    creator.AddLeafConditionText(this, GetSummaryTextOfLeafCondition());
}

void CCondition::AddNestedConditionText(CRulesSummaryHTMLCreator& creator) const
{
    creator.AddNestedConditionText(mKind == kKindAnyOf ? "<div class=\"opCond\">OR</div>"
                                                       : "<div class=\"opCond\">AND</div>");
}

NString CCondition::GetSummaryTextOfLeafCondition() const
{
    if (mIsGroup)
        return NString();
    switch (mKind)
    {
        case kKindNumber:
            return GetNumericConditionText();
        case kKindNumberList:
            return GetNumericListConditionText();
        case kKindString:
            return GetStringConditionText();
        default:
            return GetFlagConditionText();
    }
}

NString CCondition::GetNumericConditionText() const
{
    NString text = mName + " ";
    bool written = false;
    // The first restriction written gets "is" and later ones get "and". With less 10 and more 2
    // the text reads "X is less than 10 and more than 2 ", in the fixed order of the calls below.
    auto add = [&](bool has, const char* label, uint64_t value)
    {
        if (!has)
            return;
        text += createSingleNumericConditionText(label, value, written);
        written = true;
    };
    add(mHasLess, "<i>less than</i> ", mLess);
    add(mHasMore, "<i>more than</i> ", mMore);
    add(mHasLessOrEqual, "<i>less than or equal to</i> ", mLessOrEqual);
    add(mHasMoreOrEqual, "<i>more than or equal to</i> ", mMoreOrEqual);
    add(mHasEqual, "<i>equals</i> ", mEqual);
    return text;
}

NString CCondition::createSingleNumericConditionText(const NString& label, uint64_t value,
                                                     bool notFirst) const
{
    NString text = notFirst ? "<i>and</i> " : "<i>is</i> ";
    text += label;
    // RAM and VRAM show whole megabytes, dropping any remainder: 1610612736 shows as "1536MB".
    // Versions split the value into bits 40 and up, 20–39 and 0–19, so (10 << 40) | (15 << 20) | 2
    // shows as "10.15.2".
    if (mName == "RAM" || mName == "VRAM")
        text += GetTextOfAmountInMB(value);
    else if (mName == "Date")
        text += GetTextOfDateValue(value);
    else if (mName == "vulkan_driver_version" || mName == "OS_version")
        text += UnsignedDecimal(value >> 40) + "." + UnsignedDecimal((value >> 20) & 0xFFFFF) + "." +
                UnsignedDecimal(value & 0xFFFFF);
    else
        text += UnsignedDecimal(value);
    return text + " ";
}

NString CCondition::GetTextOfAmountInMB(uint64_t value)
{
    return UnsignedDecimal(value >> 20) + "MB";
}

NString CCondition::GetTextOfDateValue(uint64_t value)
{
    return NDate(NTime(value)).GetString("dd/MM/yyyy");
}

NString CCondition::GetNumericListConditionText() const
{
    NString text = mName + " <i>contains</i> ";
    if (mHasListContains)
    {
        std::vector<NString> parts;
        for (uint64_t value : mListContains)
            parts.push_back(UnsignedDecimal(value));
        text += NString::Join(parts, ", ");
    }
    return text;
}

NString CCondition::GetStringConditionText() const
{
    NString text = mName + " ";
    if (mHasIs)
        text += "<i>is</i> " + mIs;
    if (mHasContains)
        text += "<i>contains</i> " + mContains;
    if (mHasStringLess)
        text += "<i>lexographically less than</i> " + mStringLess;
    return text;
}

NString CCondition::GetFlagConditionText() const
{
    // With neither "have" nor "have_not", the text is only the name.
    NString text;
    if (mHave)
        text = "Have ";
    else if (mHaveNot)
        text = "Don't have ";
    return text + mName;
}
} // namespace Rules
