#pragma once

#include <NString.h>

// The framework's connectivity answers as the emulation's network functions see them. Tests put fixed
// answers in their place.
namespace Brixwin
{
struct BrixNetworkStatusAnswers
{
    bool localNetwork = false;
    bool internet = false;
    bool hostsReachable = false;
};

bool IsBrixLocalNetworkAvailable();
bool IsBrixInternetAvailable();
bool IsBrixHostReachable(const NString& host);

// Null gives the framework's answers back.
void SetBrixNetworkStatusAnswers(const BrixNetworkStatusAnswers* answers);
} // namespace Brixwin
