/*
 * Parses just enough DER to fill a CERT_INFO. ReadElement decodes one tag and length header and
 * checks it against the bytes that remain. DERCursor uses it to step through the children of a
 * constructed element. ReadInfo walks from the certificate to its to-be-signed sequence, then
 * through that sequence's fields in order. PEM text becomes DER through a Base64 loop, and
 * validity times are read as digits at fixed positions.
 */
#include "Crypto/BrixCertificateReader.h"

#include "Time/CBrixTime.h"

#include "NBase64Digits.h"

#include <cstring>

namespace
{
// One DER element inside a span of bytes: definite lengths only.
struct DERElement
{
    // Only single-byte tags are read. start points at the tag byte, so the element spans
    // headerLength + contentLength bytes from there.
    uint8_t tag = 0;
    const uint8_t* start = nullptr;
    size_t headerLength = 0;
    size_t contentLength = 0;

    const uint8_t* Content() const { return start + headerLength; }
    size_t TotalLength() const { return headerLength + contentLength; }
};

// Reads the element at the front of [data, data + size) and checks that it fits.
bool ReadElement(const uint8_t* data, size_t size, DERElement& element)
{
    // A header needs at least the tag and one length byte.
    if (size < 2)
        return false;
    element.tag = data[0];
    element.start = data;
    const uint8_t first = data[1];
    size_t header = 2;
    // The short form: a length byte below 0x80 is the length itself.
    size_t length = first;
    if (first & 0x80)
    {
        const size_t count = first & 0x7F;
        // The long form: the low 7 bits count the big-endian length bytes that follow. Example:
        // 0x82 0x01 0x2C gives count 2, length 300 and a header of 4.
        if (count == 0 || count > sizeof(size_t) || size - 2 < count)
            return false; // indefinite, oversized or cut short
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = (length << 8) | data[2 + i];
        header += count;
    }
    // Safe to subtract, because the checks above keep the header within size.
    if (length > size - header)
        return false;
    element.headerLength = header;
    element.contentLength = length;
    return true;
}

// Walks the elements of one constructed element's content.
class DERCursor
{
  public:
    DERCursor(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    explicit DERCursor(const DERElement& element) : DERCursor(element.Content(), element.contentLength) {}

    bool Next(DERElement& element)
    {
        // Fails at the end of the content and on any malformed child, and leaves the cursor where
        // it was.
        if (!ReadElement(mData, mSize, element))
            return false;
        mData += element.TotalLength();
        mSize -= element.TotalLength();
        return true;
    }

  private:
    const uint8_t* mData;
    size_t mSize;
};

bool ReadDigits(std::string_view text, size_t at, size_t count, int& value)
{
    // Fails when the digits would run past the text or when any character is not 0 to 9.
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

CRYPTOAPI_BLOB WholeElement(const DERElement& element)
{
    // The blob covers the tag and length bytes as well as the content. The const_cast is there
    // because CRYPTOAPI_BLOB holds a non-const pointer.
    return {DWORD(element.TotalLength()), const_cast<BYTE*>(element.start)};
}

bool ReadInfo(const uint8_t* der, size_t size, CERT_INFO& info)
{
    DERElement certificate, tbs, element;
    // Only the tag of the to-be-signed element is checked, and it must be a SEQUENCE.
    if (!DERCursor(der, size).Next(certificate) || !DERCursor(certificate).Next(tbs) || tbs.tag != 0x30)
        return false;
    if (tbs.TotalLength() > 0xFFFFFFFFu)
        return false; // blob sizes are 32-bit
    DERCursor fields(tbs);
    if (!fields.Next(element))
        return false;
    // The explicitly tagged [0] version is optional. Without it, dwVersion keeps the 0 that the
    // caller wrote.
    if (element.tag == 0xA0)
    {
        DERElement version;
        if (!DERCursor(element).Next(version) || version.contentLength == 0)
            return false;
        // Only the first content byte of the version integer is used.
        info.dwVersion = version.Content()[0];
        if (!fields.Next(element))
            return false;
    }
    // Unlike issuer and subject, the serial number blob holds only the content bytes, in the order
    // they appear in the DER.
    info.SerialNumber = {DWORD(element.contentLength), const_cast<BYTE*>(element.Content())};

    DERElement signature, issuer, validity, subject, notBefore, notAfter;
    // The signature algorithm is stepped over and not stored.
    if (!fields.Next(signature) || !fields.Next(issuer) || !fields.Next(validity) || !fields.Next(subject))
        return false;
    info.Issuer = WholeElement(issuer);
    info.Subject = WholeElement(subject);

    DERCursor times(validity);
    if (!times.Next(notBefore) || !times.Next(notAfter))
        return false;
    // The time elements' tags are not checked. BrixReadCertificateTime decides the format from the
    // text's length alone.
    const auto text = [](const DERElement& e) {
        return std::string_view(reinterpret_cast<const char*>(e.Content()), e.contentLength);
    };
    return BrixReadCertificateTime(text(notBefore), info.NotBefore) &&
           BrixReadCertificateTime(text(notAfter), info.NotAfter);
}

} // namespace

std::vector<uint8_t> BrixDecodePEMCertificate(std::string_view pem)
{
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    // Text that is empty or all whitespace gives no bytes.
    const size_t first = pem.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    pem = pem.substr(first, pem.find_last_not_of(kSpace) - first + 1);

    constexpr size_t kBeginLine = 28; // "-----BEGIN CERTIFICATE-----" and its line break
    constexpr size_t kEndLine = 25;   // "-----END CERTIFICATE-----"
    if (pem.size() < kBeginLine + kEndLine)
        return {};
    const std::string_view body = pem.substr(kBeginLine, pem.size() - kBeginLine - kEndLine);

    std::vector<uint8_t> der;
    // Four Base64 digits make three bytes, so 3/4 of the body is an upper bound.
    der.reserve(body.size() * 3 / 4);
    uint32_t bits = 0;
    int count = 0;
    for (const char c : body)
    {
        // Decoding ends at the first padding character. Anything after it is ignored.
        if (c == '=')
            break;
        const int value = NBase64DigitValue(static_cast<unsigned char>(c));
        // Line breaks and any other characters outside the alphabet are skipped without breaking
        // the 4-digit grouping.
        if (value < 0)
            continue;
        bits = (bits << 6) | uint32_t(value);
        if (++count == 4)
        {
            der.push_back(uint8_t(bits >> 16));
            der.push_back(uint8_t(bits >> 8));
            der.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // Leftover digits: 2 digits hold 12 bits, which gives one byte; 3 digits hold 18 bits, which
    // gives two bytes. A single leftover digit gives nothing.
    if (count == 2)
        der.push_back(uint8_t(bits >> 4));
    else if (count == 3)
    {
        der.push_back(uint8_t(bits >> 10));
        der.push_back(uint8_t(bits >> 2));
    }
    return der;
}

bool BrixReadCertificateInfo(const uint8_t* der, size_t size, CERT_INFO& info)
{
    // Zeroed first so that every field ReadInfo does not set reads as 0.
    std::memset(&info, 0, sizeof(info));
    if (der != nullptr && ReadInfo(der, size, info))
        return true;
    // Zeroed again so that a partial fill from a failed parse is never seen.
    std::memset(&info, 0, sizeof(info));
    return false;
}

bool BrixReadCertificateTime(std::string_view text, FILETIME& out)
{
    int year = 0;
    size_t at = 0;
    // Example: 491231235959Z has 13 characters, so it is read with a two-digit year, 49, which
    // becomes 2049; 50 would become 1950.
    if (text.size() > 13)
    {
        if (!ReadDigits(text, 0, 4, year))
            return false;
        at = 4;
    }
    else
    {
        if (!ReadDigits(text, 0, 2, year))
            return false;
        year += year < 50 ? 2000 : 1900;
        at = 2;
    }
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDigits(text, at, 2, month) || !ReadDigits(text, at + 2, 2, day) ||
        !ReadDigits(text, at + 4, 2, hour) || !ReadDigits(text, at + 6, 2, minute))
        return false;
    // The seconds are read only with 12 or more characters, so an 11-character UTCTime gets second
    // 0. Any characters after the seconds are not checked.
    if (text.size() >= 12 && !ReadDigits(text, at + 8, 2, second))
        return false;
    BrixToFileTime(BrixSecondsFromUTCFields(year, month, day, hour, minute, second), out);
    return true;
}
