// Feeds arbitrary bytes to the certificate readers: as DER directly, and as PEM text through a context,
// reading every blob the CERT_INFO points at.

#include "Crypto/BrixCertificateReader.h"
#include "Crypto/CWCertContext.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{
volatile uint8_t gSink;

void Touch(const CRYPTOAPI_BLOB& blob)
{
    for (DWORD i = 0; i < blob.cbData; ++i)
        gSink = gSink ^ blob.pbData[i];
}

void TouchInfo(const CERT_INFO& info)
{
    Touch(info.SerialNumber);
    Touch(info.Issuer);
    Touch(info.Subject);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CERT_INFO info;
    if (BrixReadCertificateInfo(data, size, info))
        TouchInfo(info);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FILETIME time;
    BrixReadCertificateTime(text.substr(0, 20), time);

    auto* context = new CWCertContext(nullptr, NString(text));
    TouchInfo(context->GetInfo());
    context->Release();
    return 0;
}
