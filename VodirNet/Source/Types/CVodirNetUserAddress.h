#pragma once

#include "Types/CVodirNetIPAddr.h"

#include <vector>

// A user's network endpoints.
struct CVodirNetUserAddress
{
    std::vector<CVodirNetIPAddr> mAddresses;
    bool mValid = false;

    CVodirNetUserAddress() = default;
    // Keeps the valid addresses that are neither a port-0 wildcard nor a repeat, in order.
    explicit CVodirNetUserAddress(const std::vector<CVodirNetIPAddr>& addresses)
    {
        for (const CVodirNetIPAddr& address : addresses)
        {
            if (!address.IsValid() || address == CVodirNetIPAddr::Any(address.GetFamily()))
                continue;
            bool seen = false;
            for (const CVodirNetIPAddr& kept : mAddresses)
                seen = seen || kept == address;
            if (seen)
                continue;
            mAddresses.push_back(address);
            mValid = true;
        }
        mAddresses.shrink_to_fit();
    }

    void Clear()
    {
        mAddresses.clear();
        mValid = false;
    }
};
