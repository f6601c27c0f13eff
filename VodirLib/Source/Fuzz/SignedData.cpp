// Signed data files and their signatures come from outside: any key, signature and message bytes must give
// an answer without harm.
#include "Crypto/CCryptoRSA.h"

#include "NData.h"
#include "NString.h"

#include <cstddef>
#include <cstdint>

namespace
{
// A real 2048-bit public key, so that most inputs get as far as the signature check.
const char kTestKey[] = "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAzXDfrJ/019aZU7AKWzRH1p+Z31RkC1pLpNOf1Zmb3JyPMSAra1l1aiTSq31NVo1HHTMfU36cFqidYz0dTH4tnkpGvJEbeY0IoUwcDrRh1latwSjHTSl8p9un5aElC7Koa9qSPt68wbRC6ZfjSyIV6wYYg/uheD2iB0jrpgoqT22QJhW8N7JuIAoUqSdMhauFbhFmhyIzCkvUMpn540U9dBqenQTlmZqr6ZYheA6TXDVD6O7SCaeV3nfaqgYqisnZa0MRvlTZEFUKjLutCoeaAPqVhQXFQ+LvQ2Uu81UDSX6V05ySqYgclPnWbi3Dfxn3hXCD15mSj+OHMn73F8fFAwIDAQAB";

size_t TakeLength(const uint8_t*& data, size_t& size)
{
    if (size < 2)
        return 0;
    size_t length = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    return length < size ? length : size;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    data++;
    size--;

    // The whole input as Base64 text.
    NData decoded;
    (void)CCrypto::DecodeBase64(NString(data, size, NStringEncoding::UTF8), decoded);

    // Key (own bytes or the real key), signature, message.
    CCryptoRSA rsa;
    rsa.SetPaddingMode(kECryptoPaddingModePKCS1);
    NData key;
    if (mode & 1)
    {
        const size_t length = TakeLength(data, size);
        key.SetData(length, data);
        data += length;
        size -= length;
    }
    else
    {
        (void)CCrypto::DecodeBase64(NString(kTestKey), key);
    }
    rsa.SetKey(key);
    const size_t signatureLength = (mode & 2) ? 256 < size ? 256 : size : TakeLength(data, size);
    const NData signature(signatureLength, data);
    const NData message(size - signatureLength, data + signatureLength);
    (void)rsa.Verify(signature, message);
    (void)rsa.Verify(message, signature);
    return 0;
}
