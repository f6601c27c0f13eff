#pragma once

#include "NDate.h"
#include "NNumber.h"
#include "NString.h"

// The service's times are milliseconds since 1970-01-01 UTC.
class CVodirNetTimeUtils
{
  public:
    static NDate ToNDate(const NNumber& serverTime);
    static NNumber FromNDate(const NDate& date);
    static NString NDateToString(const NDate& date);
};
