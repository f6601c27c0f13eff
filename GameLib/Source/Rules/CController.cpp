/*
 * Decides, while the controller is built, whether a rule's alert is shown on this run, using
 * counters kept through CVodirGameProperties. The constructor reads the rule's run counter, keyed
 * by its uuid and created when missing. It tests the group, repeat, first, nth and range children
 * against that counter, and shows the alert when the group allows it and any run test matches. It
 * also queues the keys that IncrementFlags and ResetFlags change later: the run counter always,
 * plus a shown group's counter to increment, or to reset when "last" is 1.
 */
#include "Rules/CController.h"

#include "Game/CVodirGameProperties.h"
#include "Rules/RulesXML.h"

#include "NNumber.h"

namespace Rules
{
namespace
{
const char* const kControllerKey = "SpecificationController\\";
const char* const kControllerPrefix = "SpecificationControllerID";

NString RecordPath(const NString& name)
{
    return NString(kControllerKey) + name;
}

uint32_t ReadNumber(const NXMLNode* element)
{
    return NNumber(GetAllText(element)).GetUInt32();
}

NString GroupRecord(const NXMLNode* group)
{
    return NString(kControllerPrefix) + "Group" + group->GetElementAttribute("id");
}

// A missing counter is created from a boolean and then read back as an int32. Run counters are
// created from false, group counters from true.
uint32_t ReadOrCreate(const NString& name, bool initial)
{
    CVodirGameProperties* properties = CVodirGameProperties::Get();
    if (!properties->HasRegistryValue(RecordPath(name)))
        properties->SetRegistryValueInternal(RecordPath(name), NVariant(initial));
    return uint32_t(properties->GetRegistryInt32(RecordPath(name)));
}
} // namespace

CController::CController(const NXMLNode* controller, const NString& uuid)
{
    const NString run = NString(kControllerPrefix) + uuid;
    // The counter is read before any increment, so every test sees this run's value. For example,
    // "first 2" matches counters 0 and 1, and "nth 1" matches counter 0.
    const uint32_t counter = ReadOrCreate(run, false);
    mGroupMatched = SetGroupXML(controller, counter);
    mRepeatMatched = SetRepeatXML(controller, counter);
    mFirstMatched = SetFirstXML(controller, counter);
    mNthMatched = SetNthXML(controller, counter);
    mRangeMatched = SetRangeXML(controller, counter);
    mShouldDisplay = (mRepeatMatched || mFirstMatched || mNthMatched || mRangeMatched) && mGroupMatched;
    if (mShouldDisplay)
        SetGroupFlags(controller);
    // The run counter is queued even when nothing is shown, so it counts every build of the
    // controller.
    mIncrementKeys.push_back(run);
}

bool CController::SetGroupXML(const NXMLNode* element, uint32_t)
{
    const NXMLNode* group = element != nullptr ? element->GetChildElement("group") : nullptr;
    // Without a group, this test passes, and the decision rests on the run tests alone. With a
    // group, the group's counter must equal its "index".
    if (group == nullptr)
        return true;
    const uint32_t turn = ReadOrCreate(GroupRecord(group), true);
    return turn == ReadNumber(group->GetChildElement("index"));
}

bool CController::SetRepeatXML(const NXMLNode* element, uint32_t counter)
{
    if (element == nullptr)
        return false;
    const NXMLNode* every = element->GetChildElement("every");
    const uint32_t cycle = every != nullptr ? ReadNumber(every) : 1;
    const NXMLNode* repeat = element->GetChildElement("repeat");
    if (repeat == nullptr)
        return false;
    // A missing "every" makes the cycle 1, so the position is always 0. An "every" of 0 leaves the
    // counter as it is. With every 5 and counter 12, the position is 2, which "nth 3" inside
    // "repeat" matches.
    const uint32_t position = cycle != 0 ? counter % cycle : counter;
    const bool first = SetFirstXML(repeat, position);
    const bool nth = SetNthXML(repeat, position);
    const bool range = SetRangeXML(repeat, position);
    return first || nth || range;
}

bool CController::SetFirstXML(const NXMLNode* element, uint32_t counter)
{
    const NXMLNode* first = element != nullptr ? element->GetChildElement("first") : nullptr;
    return first != nullptr && counter < ReadNumber(first);
}

bool CController::SetNthXML(const NXMLNode* element, uint32_t counter)
{
    const NXMLNode* nth = element != nullptr ? element->GetChildElement("nth") : nullptr;
    return nth != nullptr && ReadNumber(nth) == uint32_t(counter + 1);
}

bool CController::SetRangeXML(const NXMLNode* element, uint32_t counter)
{
    const NXMLNode* range = element != nullptr ? element->GetChildElement("range") : nullptr;
    if (range == nullptr)
        return false;
    // A missing bound reads 0: no "from" matches no run, no "to" sets no upper bound (0 - 1 wraps).
    const uint32_t from = ReadNumber(range->GetChildElement("from"));
    const uint32_t to = ReadNumber(range->GetChildElement("to"));
    // With from 2 and to 4, counters 1 through 3 match, which are runs 2 to 4 inclusive.
    return uint32_t(from - 1) <= counter && counter <= uint32_t(to - 1);
}

void CController::SetGroupFlags(const NXMLNode* element)
{
    const NXMLNode* group = element != nullptr ? element->GetChildElement("group") : nullptr;
    if (group == nullptr)
        return;
    const NXMLNode* last = group->GetChildElement("last");
    // Without "last", the group counter advances each time the alert is shown. With "last" 1 it is
    // reset instead, and any other "last" value queues neither.
    if (last == nullptr)
        mIncrementKeys.push_back(GroupRecord(group));
    else if (ReadNumber(last) == 1)
        mResetKeys.push_back(GroupRecord(group));
}

void CController::IncrementFlags() const
{
    CVodirGameProperties* properties = CVodirGameProperties::Get();
    for (const NString& name : mIncrementKeys)
    {
        // Keys that no longer exist are skipped, so incrementing never creates a counter.
        if (!properties->HasRegistryValue(RecordPath(name)))
            continue;
        const uint32_t value = uint32_t(properties->GetRegistryInt32(RecordPath(name)));
        properties->SetRegistryValueInternal(RecordPath(name), NVariant(uint32_t(value + 1)));
    }
}

void CController::ResetFlags() const
{
    CVodirGameProperties* properties = CVodirGameProperties::Get();
    for (const NString& name : mResetKeys)
    {
        if (properties->HasRegistryValue(RecordPath(name)))
            properties->SetRegistryValueInternal(RecordPath(name), NVariant(true));
    }
}
} // namespace Rules
