/*
 * Answers connectivity questions from answers installed with SetBrixNetworkStatusAnswers, or from
 * CInternetUtilities when none are installed. The stored answers live under gAnswersLock, and each
 * query copies them, so a concurrent set or clear never leaves a reader with a partial value.
 */
#include "Internet/BrixNetworkStatus.h"

#include "Network/CInternetUtilities.h"

#include <mutex>
#include <optional>

namespace
{
std::mutex gAnswersLock;
std::optional<Brixwin::BrixNetworkStatusAnswers> gAnswers; // guarded by gAnswersLock

std::optional<Brixwin::BrixNetworkStatusAnswers> GetAnswers()
{
    std::lock_guard hold(gAnswersLock);
    return gAnswers;
}
} // namespace

namespace Brixwin
{
bool IsBrixLocalNetworkAvailable()
{
    if (const auto answers = GetAnswers())
        return answers->localNetwork;
    return CInternetUtilities::IsNetworkAvailable(CInternetUtilities::kNetworkTypeAny);
}

bool IsBrixInternetAvailable()
{
    if (const auto answers = GetAnswers())
        return answers->internet;
    return CInternetUtilities::IsNetworkAvailable(CInternetUtilities::kNetworkTypeInternet);
}

bool IsBrixHostReachable(const NString& host)
{
    // With fixed answers, every host gets the same hostsReachable value.
    if (const auto answers = GetAnswers())
        return answers->hostsReachable;
    return CInternetUtilities::IsHostReachable(host);
}

void SetBrixNetworkStatusAnswers(const BrixNetworkStatusAnswers* answers)
{
    std::lock_guard hold(gAnswersLock);
    // The answers are copied, so the caller's struct need not outlive the call.
    if (answers != nullptr)
        gAnswers = *answers;
    else
        gAnswers.reset();
}
} // namespace Brixwin
