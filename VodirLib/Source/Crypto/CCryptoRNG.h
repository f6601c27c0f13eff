#pragma once

namespace CryptoPP
{
class RandomNumberGenerator;
}

// The process's one random generator, seeded from the system's non-blocking source on first use. Creation is
// thread-safe; calls into it are not locked here.
class CCryptoRNG
{
  public:
    static CryptoPP::RandomNumberGenerator& Get();
};
