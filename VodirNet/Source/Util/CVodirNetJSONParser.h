#pragma once

#include "Types/CVodirNetIDBase.h"

#include "NArray.h"
#include "NData.h"
#include "NDictionary.h"
#include "NNumber.h"
#include "NString.h"

#include <functional>

// Reads a JSON reply as a dictionary with tolerant, typed getters. A reply that is not a JSON object leaves
// the parser empty and is reported once (system log warning and analytics event); every getter then answers
// false. The `expected` argument of the getters marks keys the caller counts on; it changes nothing.
class CVodirNetJSONParser
{
  public:
    CVodirNetJSONParser() = default;
    explicit CVodirNetJSONParser(const NData& body);

    const NDictionary& GetRoot() const { return mRoot; }

    bool GetString(const NString& key, NString& value, bool expected = true) const;
    bool GetNumber(const NString& key, NNumber& value, bool expected = true) const;
    bool GetBool(const NString& key, bool& value, bool expected = true) const;
    bool GetDict(const NString& key, CVodirNetJSONParser& value, bool expected = true) const;
    bool GetDict(const NString& key, NDictionary& value, bool expected = true) const;
    bool GetID(const NString& key, CVodirNetIDBaseCommon& value, bool expected = true) const;
    bool GetArray(const NString& key, NArray& value, bool expected = true) const;

    // Called, besides the log and the analytics event, for every malformed reply (tests count them).
    static void SetMalformedObserver(std::function<void()> observer);

  private:
    NDictionary mRoot;
};
