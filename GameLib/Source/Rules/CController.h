#pragma once

#include "NString.h"
#include "NXMLNode.h"

#include <cstdint>
#include <vector>

namespace Rules
{
// Decides on which runs a rule's alert may be shown (the first N, the Nth, a range, a repeating cycle,
// a turn in a group) from run counters kept under the game's key in "SpecificationController". The
// decision is taken when the controller is built; the counters advance afterwards (IncrementFlags, then
// ResetFlags).
class CController
{
  public:
    CController(const NXMLNode* controller, const NString& uuid);

    bool ShouldDisplay() const { return mShouldDisplay; }
    // Adds 1 to every existing counter to increment (a DWORD, wrapping).
    void IncrementFlags() const;
    // Sets every existing counter to reset back to 1.
    void ResetFlags() const;

    const std::vector<NString>& GetIncrementKeys() const { return mIncrementKeys; }
    const std::vector<NString>& GetResetKeys() const { return mResetKeys; }

    // The tests, each on its own child of `element` against `counter`.
    bool SetGroupXML(const NXMLNode* element, uint32_t counter);
    bool SetRepeatXML(const NXMLNode* element, uint32_t counter);
    bool SetFirstXML(const NXMLNode* element, uint32_t counter);
    bool SetNthXML(const NXMLNode* element, uint32_t counter);
    bool SetRangeXML(const NXMLNode* element, uint32_t counter);
    void SetGroupFlags(const NXMLNode* element);

  private:
    std::vector<NString> mIncrementKeys;
    std::vector<NString> mResetKeys;
    bool mShouldDisplay = false;
    bool mRepeatMatched = false;
    bool mFirstMatched = false;
    bool mNthMatched = false;
    bool mRangeMatched = false;
    bool mGroupMatched = false;
};
} // namespace Rules
