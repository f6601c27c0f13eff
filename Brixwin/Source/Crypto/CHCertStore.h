#pragma once

#include "Crypto/CWCertContext.h"
#include "System/CHObject.h"

#include <mutex>
#include <unordered_map>
#include <vector>

// Certificates by their DER bytes: adding one that is already there gives back the stored context. The
// store holds one reference to each context.
class CHCertStore : public CHObject
{
  public:
    // The process's store, made on first use and never destroyed.
    static CHCertStore* GetSystemStore();

    // Takes over the caller's reference to context and returns a context with one reference for the caller:
    // the stored equal one (context is released), or context itself.
    CWCertContext* AddCertificate(CWCertContext* context);
    CWCertContext* AddCertificate(const NString& pem);

    // The context of a server's certificate (PEM text) for the internet layer: kept in the system store, which
    // holds it for the life of the process; null for text that holds no certificate.
    static const void* MakeServerCertificateContext(const NString& pem);

    size_t GetCountForTesting();

  private:
    CHCertStore() : CHObject(kHandleTypeCertStore, NString()) {}
    ~CHCertStore() override;

    std::mutex mLock;
    // Keyed by a hash of the DER bytes; equal keys are told apart by the whole bytes.
    std::unordered_map<uint64_t, std::vector<CWCertContext*>> mContexts;
};
