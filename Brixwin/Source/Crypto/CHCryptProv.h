#pragma once

#include "System/CHObject.h"

// A cryptographic provider: only a name (the key container's, empty when none was given).
class CHCryptProv : public CHObject
{
  public:
    static CHCryptProv* Create(const NString& name) { return new CHCryptProv(name); }

  private:
    explicit CHCryptProv(const NString& name) : CHObject(kHandleTypeCryptProvider, name) {}
};
