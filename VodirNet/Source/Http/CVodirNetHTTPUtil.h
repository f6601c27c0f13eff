#pragma once

#include "Types/VodirNetErr.h"

#include "Network/HTTPTypes.h"

#include "NData.h"
#include "NString.h"

#include <unordered_map>
#include <vector>

// HTTP outcomes as online result codes.
class CVodirNetHTTPUtil
{
  public:
    // 2xx and 3xx succeed; 404 is a server error; 503 is "service unavailable".
    static VodirNetErr GetError(const MsgHTTPComplete& reply);
    static VodirNetErr GetError(const MsgHTTPStatus& status);
    static VodirNetErr GetErrorForStatusCode(uint32_t statusCode);

    // Whether a value from a reply may go into a request header: no CR, LF or other control character, which
    // would end the header line or split it.
    static bool IsHeaderSafe(const NString& value);

    // One part of a multipart reply: its header fields (names as written) and its body.
    struct MultipartSection
    {
        std::unordered_map<NString, NString> headers;
        NData body;
    };
    // The parts in body order; none when the content type names no boundary or the body is not closed.
    static std::vector<MultipartSection> ParseMultipartResponseData(NString contentType, NData body);
};
