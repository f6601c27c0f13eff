#pragma once

#include <wincrypt.h>

#include <NRefCounted.h>
#include <NString.h>

#include <cstdint>
#include <vector>

// A certificate with its DER bytes and the CERT_CONTEXT and CERT_INFO that callers read; the records
// point into the bytes the context owns.
class CWCertContext : public NRefCounted
{
  public:
    // From the PEM text of the HTTP client.
    CWCertContext(HCERTSTORE store, const NString& pem);

    // Sets the records for these bytes; a certificate of an unexpected shape leaves CERT_INFO zeroed.
    void InitialiseSelf(HCERTSTORE store, std::vector<uint8_t> der);

    PCCERT_CONTEXT GetContext() const { return &mContext; }
    const CERT_INFO& GetInfo() const { return mInfo; }
    const std::vector<uint8_t>& GetDER() const { return mDER; }
    std::vector<uint8_t> GetData() const { return mDER; }
    const NString& GetPassword() const { return mPassword; }

  private:
    CERT_CONTEXT mContext{};
    NString mPassword;
    std::vector<uint8_t> mDER;
    CERT_INFO mInfo{};
};
