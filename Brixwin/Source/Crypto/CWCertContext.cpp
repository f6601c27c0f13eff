/*
 * Decodes the PEM to DER. It then points the CERT_CONTEXT at those owned bytes and at the
 * CERT_INFO, which is filled from the same bytes. Anything that resizes mDER afterwards would
 * leave both records pointing at freed memory.
 */
#include "Crypto/CWCertContext.h"

#include "Crypto/BrixCertificateReader.h"

CWCertContext::CWCertContext(HCERTSTORE store, const NString& pem)
{
    InitialiseSelf(store, BrixDecodePEMCertificate(pem.GetStdString()));
}

void CWCertContext::InitialiseSelf(HCERTSTORE store, std::vector<uint8_t> der)
{
    mDER = std::move(der);
    mContext.dwCertEncodingType = X509_ASN_ENCODING;
    mContext.pbCertEncoded = mDER.data();
    mContext.cbCertEncoded = DWORD(mDER.size());
    mContext.pCertInfo = &mInfo;
    mContext.hCertStore = store;
    BrixReadCertificateInfo(mDER.data(), mDER.size(), mInfo);
}
