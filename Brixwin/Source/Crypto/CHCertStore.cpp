/*
 * Keeps certificate contexts in buckets keyed by a hash of their DER bytes, all under one mutex.
 * AddCertificate compares the whole bytes inside a bucket, so one certificate is stored once, and
 * it passes references between the caller and the store. MakeServerCertificateContext first checks
 * that the PEM decodes to some bytes. It then adds the certificate to the process-wide store and
 * returns the stored CERT_CONTEXT.
 */
#include "Crypto/CHCertStore.h"

#include "Crypto/BrixCertificateReader.h"

#include <functional>
#include <string_view>

namespace
{
uint64_t HashDER(const std::vector<uint8_t>& der)
{
    // Equal byte strings always give equal keys. Different certificates that share a key are told
    // apart in AddCertificate.
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()));
}
} // namespace

CHCertStore* CHCertStore::GetSystemStore()
{
    // A function-local static, so it is made once even when several threads call this first.
    static CHCertStore* sStore = new CHCertStore; // lives to process exit
    return sStore;
}

CHCertStore::~CHCertStore()
{
    for (auto& [hash, contexts] : mContexts)
        for (CWCertContext* context : contexts)
            context->Release();
}

CWCertContext* CHCertStore::AddCertificate(CWCertContext* context)
{
    std::lock_guard<std::mutex> hold(mLock);
    std::vector<CWCertContext*>& bucket = mContexts[HashDER(context->GetDER())];
    for (CWCertContext* stored : bucket)
    {
        // When the bytes match, the caller's new context is dropped and the stored one gets a
        // reference for the caller.
        if (stored->GetDER() == context->GetDER())
        {
            context->Release();
            stored->Retain();
            return stored;
        }
    }
    context->Retain(); // the store's reference
    bucket.push_back(context);
    return context;
}

CWCertContext* CHCertStore::AddCertificate(const NString& pem)
{
    // The reference from new is the caller's reference that AddCertificate takes over.
    return AddCertificate(new CWCertContext(AsHandle(), pem));
}

const void* CHCertStore::MakeServerCertificateContext(const NString& pem)
{
    // The PEM is decoded here only to reject text with no bytes; CWCertContext decodes it again.
    if (BrixDecodePEMCertificate(pem.GetStdString()).empty())
        return nullptr;
    CWCertContext* context = GetSystemStore()->AddCertificate(pem);
    const void* record = context->GetContext();
    context->Release(); // the store's own reference keeps it
    return record;
}

size_t CHCertStore::GetCountForTesting()
{
    // Held so the count cannot change while the buckets are summed.
    std::lock_guard<std::mutex> hold(mLock);
    size_t count = 0;
    for (const auto& [hash, contexts] : mContexts)
        count += contexts.size();
    return count;
}
