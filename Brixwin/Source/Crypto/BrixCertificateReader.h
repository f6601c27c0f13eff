#pragma once

#include <wincrypt.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Readers of a server certificate as the HTTP client hands it over: PEM text to DER bytes, and the DER
// bytes to the fields of a CERT_INFO. Both check every length against the bytes they hold.

// Cuts the begin line (28 characters) and the end line (25 characters) off the trimmed text and decodes
// the Base64 between them, skipping characters outside the alphabet. Text too short for the two lines
// gives no bytes.
std::vector<uint8_t> BrixDecodePEMCertificate(std::string_view pem);

// Fills version, serial number, issuer, validity and subject, with the blobs pointing into der; every
// other field is 0. A certificate of another shape leaves the whole record zeroed and gives false.
bool BrixReadCertificateInfo(const uint8_t* der, size_t size, CERT_INFO& info);

// A UTCTime (two-digit year: below 50 is 20YY) or GeneralizedTime (more than 13 characters: four-digit
// year), read as UTC; seconds only when there are at least 12 characters. False for text of another shape.
bool BrixReadCertificateTime(std::string_view text, FILETIME& out);
