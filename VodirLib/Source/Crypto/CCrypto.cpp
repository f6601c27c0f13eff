/*
 * Defines the out-of-line destructor and Base64 decoding through Crypto++.
 */
#include "Crypto/CCrypto.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>

#include <string>

CCrypto::~CCrypto() = default;

bool CCrypto::DecodeBase64(const NString& text, NData& out)
{
    try
    {
        std::string decoded;
        // The whole text is pumped through the decoder at once; any exception gives false before
        // out is set, and empty text gives zero bytes and true.
        CryptoPP::StringSource source(text.GetStdString(), true,
                                      new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
        out.SetData(decoded.size(), decoded.data());
        return true;
    }
    catch (...)
    {
        return false;
    }
}
