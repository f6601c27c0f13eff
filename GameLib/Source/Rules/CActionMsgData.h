#pragma once

#include "NString.h"

#include <unordered_map>

namespace Rules
{
// One action of an alert button or check box, sent to the game as message kRulesMsgAction: its identifier
// and its parameters.
class CActionMsgData
{
  public:
    using Parameters = std::unordered_map<NString, NString>;

    CActionMsgData() = default;
    CActionMsgData(const NString& identifier, const Parameters& parameters)
        : mIdentifier(identifier), mParameters(parameters)
    {
    }

    const NString& GetIdentifier() const { return mIdentifier; }
    const Parameters& GetParameters() const { return mParameters; }
    // Empty when absent.
    NString GetParameter(const NString& name) const
    {
        const auto found = mParameters.find(name);
        return found != mParameters.end() ? found->second : NString();
    }

    NString mIdentifier;
    Parameters mParameters;
};
} // namespace Rules
