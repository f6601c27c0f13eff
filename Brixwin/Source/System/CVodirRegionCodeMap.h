#pragma once

#include <NString.h>

#include <map>

// The region tables: ISO 3166-1 alpha-3 codes to alpha-2 codes and to Windows geographical location ids.
// Built in full on the first Get and never changed afterwards.
class CVodirRegionCodeMap
{
  public:
    static CVodirRegionCodeMap& Get();
    virtual ~CVodirRegionCodeMap() = default;

    // The GeoID of an alpha-2 code, either case; -1 for an unknown code, 0 for a code without a GeoID.
    int ISO31661Alpha2ToGeoID(const NString& alpha2) const;
    // "???" and "??" when no code has the id; "" for an id whose code has no alpha-2 form.
    NString GeoIDToISO31661Alpha3(int geoID) const;
    NString GeoIDToISO31661Alpha2(int geoID) const;

    size_t GetAlpha2Count() const { return mAlpha3ToAlpha2.size(); }
    size_t GetGeoIDCount() const { return mAlpha3ToGeoID.size(); }

  private:
    CVodirRegionCodeMap();

    struct NoCase
    {
        bool operator()(const NString& a, const NString& b) const { return a.Compare(b, kNStringNoCase) < 0; }
    };

    std::map<NString, NString, NoCase> mAlpha3ToAlpha2;
    std::map<NString, int, NoCase> mAlpha3ToGeoID;
};
