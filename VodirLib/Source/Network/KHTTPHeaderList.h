#pragma once

#include "NString.h"

#include <cstddef>
#include <vector>

// One HTTP header line.
struct KHTTPHeader
{
    NString name;
    NString value;

    bool operator==(const KHTTPHeader& other) const = default;
};

// An ordered list of HTTP headers, kept in insertion order. Names are matched without regard to case.
class KHTTPHeaderList : public std::vector<KHTTPHeader>
{
  public:
    using std::vector<KHTTPHeader>::vector;

    // Replaces the value of the first header of that name, keeping the stored form of the name, or appends
    // the pair when none matches.
    void SetValue(const NString& name, NString value);
    // Always appends.
    void AddValue(const NString& name, NString value);

    // The value of the first header of that name; empty when none.
    NString GetValue(const NString& name) const;
    // The values of every header of that name, in list order.
    std::vector<NString> GetValues(const NString& name) const;
    bool HasValue(const NString& name) const;

    // Removes every header of that name; returns how many went.
    size_t RemoveValues(const NString& name);

    static bool IsSameName(const NString& a, const NString& b);
};
