#pragma once

#include "Types/VodirNetErr.h"

#include "Network/HTTPTypes.h"

// HTTP outcomes as online result codes.
class CVodirNetHTTPUtil
{
  public:
    // 2xx and 3xx succeed; 404 is a server error; 503 is "service unavailable".
    static VodirNetErr GetError(const MsgHTTPComplete& reply);
    static VodirNetErr GetError(const MsgHTTPStatus& status);
    static VodirNetErr GetErrorForStatusCode(uint32_t statusCode);
};
