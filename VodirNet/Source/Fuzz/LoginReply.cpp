// Login replies from outside: any body, as a success or a refusal, must give a result record without reading
// past the bytes given, and a login it accepts has a user and a token fit for a header line.
#include "Http/CVodirNetHTTPUtil.h"
#include "User/CLoginResponder.h"

#include <cstddef>
#include <cstdint>

namespace
{
class FuzzLogin : public CLoginResponder
{
  public:
    void Feed(bool success, const uint8_t* data, size_t size)
    {
        MsgHTTPComplete reply;
        reply.statusCode = success ? 200 : 400;
        reply.body = NData(size, data);
        VodirNetLogin_t result;
        if (success)
            OnSuccess(reply, result);
        else
            OnClientError(reply, result);
        // A token that is taken goes into later request headers whole.
        if (result.mError == kKNetErr_None &&
            (result.mToken.IsEmpty() || result.mUserID.GetID() == 0 || !CVodirNetHTTPUtil::IsHeaderSafe(result.mToken)))
            __builtin_trap();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static FuzzLogin login;
    login.Feed((data[0] & 1) != 0, data + 1, size - 1);
    return 0;
}
