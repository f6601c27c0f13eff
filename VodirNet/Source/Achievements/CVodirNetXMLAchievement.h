#pragma once

#include "Achievements/IVodirNetXMLReader.h"

#include "NDate.h"
#include "NString.h"

#include <cstdint>

// One unlocked achievement: its key and, once known, the time it was unlocked.
class CVodirNetXMLAchievement : public IVodirNetXMLReader, public IVodirNetXMLWriter
{
  public:
    CVodirNetXMLAchievement() = default;
    CVodirNetXMLAchievement(const NString& id, const NDate& date) : mHasDate(true), mID(id), mDate(date) {}

    // An "unlocked-achievement" element with a non-empty "id" and a positive "unlocked-date"; otherwise
    // kKNetErr_Unknown and the record is unchanged.
    VodirNetErr FromXMLNode(const NXMLNode& node) override;
    // One indented "unlocked-achievement" element and its line feeds.
    NData ToXMLData() const override;

    const NString& GetID() const { return mID; }
    bool HasDate() const { return mHasDate; }
    const NDate& GetDate() const { return mDate; }

    // Milliseconds since 1970 as the service writes them (rounded: dates hold them as fractions of seconds).
    static uint64_t ToServerTime(const NDate& date);
    static NDate FromServerTime(uint64_t milliseconds);

    bool mHasDate = false;
    NString mID;
    NDate mDate{0.0};
};
