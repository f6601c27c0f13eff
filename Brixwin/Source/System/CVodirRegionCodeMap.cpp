#include "System/CVodirRegionCodeMap.h"

namespace
{
// One table row; the alpha-3 code is the key of both maps built from it.
struct RegionRow
{
    const char* alpha3;
    const char* alpha2;
    int geoID; // 0: the code has no GeoID
};

// ISO 3166-1 with the Windows GeoIDs.
constexpr RegionRow kRegions[] = {
    {"AFG", "AF", 3},        {"ALA", "AX", 10028789}, {"ALB", "AL", 6},        {"DZA", "DZ", 4},
    {"ASM", "AS", 10},       {"AND", "AD", 8},        {"AGO", "AO", 9},        {"AIA", "AI", 300},
    {"ATA", "AQ", 301},      {"ATG", "AG", 2},        {"ARG", "AR", 11},       {"ARM", "AM", 7},
    {"ABW", "AW", 302},      {"AUS", "AU", 12},       {"AUT", "AT", 14},       {"AZE", "AZ", 5},
    {"BHS", "BS", 22},       {"BHR", "BH", 17},       {"BGD", "BD", 23},       {"BRB", "BB", 18},
    {"BLR", "BY", 29},       {"BEL", "BE", 21},       {"BLZ", "BZ", 24},       {"BEN", "BJ", 28},
    {"BMU", "BM", 20},       {"BTN", "BT", 34},       {"BOL", "BO", 26},       {"BES", "BQ", 0},
    {"BIH", "BA", 25},       {"BWA", "BW", 19},       {"BVT", "BV", 306},      {"BRA", "BR", 32},
    {"IOT", "IO", 114},      {"BRN", "BN", 37},       {"BGR", "BG", 35},       {"BFA", "BF", 245},
    {"BDI", "BI", 38},       {"CPV", "CV", 57},       {"KHM", "KH", 40},       {"CMR", "CM", 49},
    {"CAN", "CA", 39},       {"CYM", "KY", 307},      {"CAF", "CF", 55},       {"TCD", "TD", 41},
    {"CHL", "CL", 46},       {"CHN", "CN", 45},       {"CXR", "CX", 309},      {"CCK", "CC", 311},
    {"COL", "CO", 51},       {"COM", "KM", 50},       {"COG", "CG", 43},       {"COD", "CD", 44},
    {"COK", "CK", 312},      {"CRI", "CR", 54},       {"CIV", "CI", 119},      {"HRV", "HR", 108},
    {"CUB", "CU", 56},       {"CUW", "CW", 0},        {"CYP", "CY", 59},       {"CZE", "CZ", 75},
    {"DNK", "DK", 61},       {"DJI", "DJ", 62},       {"DMA", "DM", 63},       {"DOM", "DO", 65},
    {"ECU", "EC", 66},       {"EGY", "EG", 67},       {"SLV", "SV", 72},       {"GNQ", "GQ", 69},
    {"ERI", "ER", 71},       {"EST", "EE", 70},       {"SWZ", "SZ", 260},      {"ETH", "ET", 73},
    {"FLK", "FK", 315},      {"FRO", "FO", 81},       {"FJI", "FJ", 78},       {"FIN", "FI", 77},
    {"FRA", "FR", 84},       {"GUF", "GF", 317},      {"PYF", "PF", 318},      {"ATF", "TF", 319},
    {"GAB", "GA", 87},       {"GMB", "GM", 86},       {"GEO", "GE", 88},       {"DEU", "DE", 94},
    {"GHA", "GH", 89},       {"GIB", "GI", 90},       {"GRC", "GR", 98},       {"GRL", "GL", 93},
    {"GRD", "GD", 91},       {"GLP", "GP", 321},      {"GUM", "GU", 322},      {"GTM", "GT", 99},
    {"GGY", "GG", 324},      {"GIN", "GN", 100},      {"GNB", "GW", 196},      {"GUY", "GY", 101},
    {"HTI", "HT", 103},      {"HMD", "HM", 325},      {"VAT", "VA", 253},      {"HND", "HN", 106},
    {"HKG", "HK", 104},      {"HUN", "HU", 109},      {"ISL", "IS", 110},      {"IND", "IN", 113},
    {"IDN", "ID", 111},      {"IRN", "IR", 116},      {"IRQ", "IQ", 121},      {"IRL", "IE", 68},
    {"IMN", "IM", 15126},    {"ISR", "IL", 117},      {"ITA", "IT", 118},      {"JAM", "JM", 124},
    {"JPN", "JP", 122},      {"JEY", "JE", 328},      {"JOR", "JO", 126},      {"KAZ", "KZ", 137},
    {"KEN", "KE", 129},      {"KIR", "KI", 133},      {"PRK", "KP", 131},      {"KOR", "KR", 134},
    {"KWT", "KW", 136},      {"KGZ", "KG", 130},      {"LAO", "LA", 138},      {"LVA", "LV", 140},
    {"LBN", "LB", 139},      {"LSO", "LS", 146},      {"LBR", "LR", 142},      {"LBY", "LY", 148},
    {"LIE", "LI", 145},      {"LTU", "LT", 141},      {"LUX", "LU", 147},      {"MAC", "MO", 151},
    {"MDG", "MG", 149},      {"MWI", "MW", 156},      {"MYS", "MY", 167},      {"MDV", "MV", 165},
    {"MLI", "ML", 157},      {"MLT", "MT", 163},      {"MHL", "MH", 199},      {"MTQ", "MQ", 330},
    {"MRT", "MR", 162},      {"MUS", "MU", 160},      {"MYT", "YT", 331},      {"MEX", "MX", 166},
    {"FSM", "FM", 80},       {"MDA", "MD", 152},      {"MCO", "MC", 158},      {"MNG", "MN", 154},
    {"MNE", "ME", 270},      {"MSR", "MS", 332},      {"MAR", "MA", 159},      {"MOZ", "MZ", 168},
    {"MMR", "MM", 27},       {"NAM", "NA", 254},      {"NRU", "NR", 180},      {"NPL", "NP", 178},
    {"NLD", "NL", 176},      {"NCL", "NC", 334},      {"NZL", "NZ", 183},      {"NIC", "NI", 182},
    {"NER", "NE", 173},      {"NGA", "NG", 175},      {"NIU", "NU", 335},      {"NFK", "NF", 336},
    {"MKD", "MK", 19618},    {"MNP", "MP", 337},      {"NOR", "NO", 177},      {"OMN", "OM", 164},
    {"PAK", "PK", 190},      {"PLW", "PW", 195},      {"PSE", "PS", 184},      {"PAN", "PA", 192},
    {"PNG", "PG", 194},      {"PRY", "PY", 185},      {"PER", "PE", 187},      {"PHL", "PH", 201},
    {"PCN", "PN", 339},      {"POL", "PL", 191},      {"PRT", "PT", 193},      {"PRI", "PR", 202},
    {"QAT", "QA", 197},      {"REU", "RE", 198},      {"ROU", "RO", 200},      {"RUS", "RU", 203},
    {"RWA", "RW", 204},      {"BLM", "BL", 161832015}, {"SHN", "SH", 343},     {"KNA", "KN", 207},
    {"LCA", "LC", 218},      {"MAF", "MF", 31706},    {"SPM", "PM", 206},      {"VCT", "VC", 248},
    {"WSM", "WS", 259},      {"SMR", "SM", 214},      {"STP", "ST", 233},      {"SAU", "SA", 205},
    {"SEN", "SN", 210},      {"SRB", "RS", 269},      {"SYC", "SC", 208},      {"SLE", "SL", 213},
    {"SGP", "SG", 215},      {"SXM", "SX", 0},        {"SVK", "SK", 143},      {"SVN", "SI", 212},
    {"SLB", "SB", 30},       {"SOM", "SO", 216},      {"ZAF", "ZA", 209},      {"SGS", "GS", 342},
    {"SSD", "SS", 0},        {"ESP", "ES", 217},      {"LKA", "LK", 42},       {"SDN", "SD", 219},
    {"SUR", "SR", 181},      {"SJM", "SJ", 125},      {"SWE", "SE", 221},      {"CHE", "CH", 223},
    {"SYR", "SY", 222},      {"TWN", "TW", 237},      {"TJK", "TJ", 228},      {"TZA", "TZ", 239},
    {"THA", "TH", 227},      {"TLS", "TL", 7299303},  {"TGO", "TG", 232},      {"TKL", "TK", 347},
    {"TON", "TO", 231},      {"TTO", "TT", 225},      {"TUN", "TN", 234},      {"TUR", "TR", 235},
    {"TKM", "TM", 238},      {"TCA", "TC", 349},      {"TUV", "TV", 236},      {"UGA", "UG", 240},
    {"UKR", "UA", 241},      {"ARE", "AE", 224},      {"GBR", "GB", 242},      {"USA", "US", 244},
    {"UMI", "UM", 161832256}, {"URY", "UY", 246},     {"UZB", "UZ", 247},      {"VUT", "VU", 174},
    {"VEN", "VE", 249},      {"VNM", "VN", 251},      {"VGB", "VG", 351},      {"VIR", "VI", 252},
    {"WLF", "WF", 352},      {"ESH", "EH", 257},      {"YEM", "YE", 261},      {"ZMB", "ZM", 263},
    {"ZWE", "ZW", 264},
};
} // namespace

// The maps are built inside the constructor of this function-local static, so they are complete
// before the first caller gets the reference.
CVodirRegionCodeMap& CVodirRegionCodeMap::Get()
{
    static CVodirRegionCodeMap sMap;
    return sMap;
}

CVodirRegionCodeMap::CVodirRegionCodeMap()
{
    // Every row enters the alpha-2 map, including rows whose GeoID is 0, so such codes are still
    // recognised as known.
    for (const RegionRow& row : kRegions)
        mAlpha3ToAlpha2[row.alpha3] = row.alpha2;
    mAlpha3ToAlpha2["???"] = "??";
    // Rows with GeoID 0 are left out, so a lookup for their alpha-3 misses and yields 0.
    for (const RegionRow& row : kRegions)
        if (row.geoID != 0)
            mAlpha3ToGeoID[row.alpha3] = row.geoID;
    // -1 is the GeoID of the sentinel, so an unknown alpha-2 code resolves to -1.
    mAlpha3ToGeoID["???"] = -1;
    // "ANT" has a GeoID but no alpha-2 entry, so 333 maps back to an alpha-2 of "".
    mAlpha3ToGeoID["ANT"] = 333; // the former Netherlands Antilles, without an alpha-2 code
}

int CVodirRegionCodeMap::ISO31661Alpha2ToGeoID(const NString& alpha2) const
{
    NString alpha3 = "???";
    // The scan goes through alpha-2 values because the map is keyed by alpha-3; the first match in
    // alpha-3 order wins.
    for (const auto& [code3, code2] : mAlpha3ToAlpha2)
        if (code2.EqualTo(alpha2, kNStringNoCase))
        {
            alpha3 = code3;
            break;
        }
    // The map's fallback of 0 is reached only for a known code that has no GeoID.
    auto found = mAlpha3ToGeoID.find(alpha3);
    return found != mAlpha3ToGeoID.end() ? found->second : 0;
}

NString CVodirRegionCodeMap::GeoIDToISO31661Alpha3(int geoID) const
{
    // The first alpha-3 in key order with this id wins; 0 never matches, because such rows were
    // not stored.
    for (const auto& [code3, id] : mAlpha3ToGeoID)
        if (id == geoID)
            return code3;
    return "???";
}

NString CVodirRegionCodeMap::GeoIDToISO31661Alpha2(int geoID) const
{
    auto found = mAlpha3ToAlpha2.find(GeoIDToISO31661Alpha3(geoID));
    return found != mAlpha3ToAlpha2.end() ? found->second : NString();
}
