#pragma once

#include "NData.h"
#include "NDictionary.h"
#include "NString.h"
#include "NVariant.h"
#include "NXMLNode.h"
#include "NanoTypes.h"

#include <cstdint>
#include <memory>

class CVodirAnalyticsEvent;

// Kinds of stored event value: the Type column of EventPairs.
enum KAnalyticsValueType : int32_t
{
    kAnalyticsValueInteger = 1, // int64, 8 bytes little-endian
    kAnalyticsValueFloat = 2,   // IEEE double, 8 bytes little-endian
    kAnalyticsValueString = 3,  // UTF-8, no terminator
    kAnalyticsValueData = 4,    // the bytes as they are
};

// The store's copy of one event.
class CVodirAnalyticsEventData
{
  public:
    CVodirAnalyticsEventData() = default;
    explicit CVodirAnalyticsEventData(const CVodirAnalyticsEvent& event);
    explicit CVodirAnalyticsEventData(const NString& name, double time = 0.0);

    void AddString(const NString& key, const NString& value) { values.SetValue(key, value); }
    void AddData(const NString& key, const NData& value) { values.SetValue(key, value); }

    // Name and time, then every value XOR-ed in, so the order of the values does not matter.
    int64_t GetChecksum() const;
    // An "event" element with one "entry" child per value of a supported kind.
    std::unique_ptr<NXMLNode> Serialise() const;

    // A value as a stored pair; false for a kind that cannot be stored.
    static bool EncodeValue(const NVariant& value, KAnalyticsValueType& type, NData& bytes);
    // A stored pair as a value; an empty variant when the bytes do not fit the type.
    static NVariant DecodeValue(int64_t type, const NData& bytes);

    NDictionary values;
    NString name;
    double time = 0.0;
};

// RFC 4648 Base64; `lineLength` > 0 puts a line feed after every that many characters (none at the end).
NString GetAnalyticsBase64(const uint8_t* bytes, size_t size, size_t lineLength = 0);
