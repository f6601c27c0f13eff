#pragma once

#include "Types/CVodirNetIPAddr.h"

#include <vector>

// A user's network endpoints.
struct CVodirNetUserAddress
{
    std::vector<CVodirNetIPAddr> mAddresses;
    bool mValid = false;

    void Clear()
    {
        mAddresses.clear();
        mValid = false;
    }
};
