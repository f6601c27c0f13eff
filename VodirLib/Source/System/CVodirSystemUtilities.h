#pragma once

#include "NString.h"

#include <cstdint>

enum KUserID : int32_t
{
    kKUserIDFullName = 0,
    kKUserIDShortName = 1,
    kKUserIDAnalytics = 2, // the analytics identifier of this installation
};

// User questions: names of the user and the analytics identifier.
class CVodirSystemUtilities
{
  public:
    // The common identifier, or the platform's when that is empty.
    static NString GetUserID(KUserID kind);
    // The analytics identifier for kind 2 (from "VodirAnalyticsUserIdentifier.txt" beside the support
    // folder, else the keychain); empty for the other kinds.
    static NString GetCommonUserID(KUserID kind);
    // The full and the short user name.
    static NString GetTargetUserID(KUserID kind);
};
