#pragma once

#include <NString.h>

#include <cstdint>
#include <string_view>

namespace Brixwin
{
// A URL split as a generic URI (scheme, authority, path, query), each part percent-decoded. `valid` is false
// for an empty URL or an authority of any other shape; every part is then empty.
struct BrixGenericURL
{
    NString scheme;
    NString host;
    NString user;
    NString password;
    NString path;
    NString extra; // the query with its leading question mark
    uint16_t port = 65535;
    bool hasPort = false;
    bool valid = false;
};

BrixGenericURL SplitBrixGenericURL(const std::string& url, bool decodeWhole);
std::string DecodeBrixPercentEscapes(std::string_view text);

// WinINet scheme number for a scheme: 4 https, 3 http, 1 ftp, 0 unrecognised.
int GetBrixWinINetScheme(const NString& scheme);
} // namespace Brixwin
