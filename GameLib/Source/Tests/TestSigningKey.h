/*
 * Gives tests an RSA key pair as base64 text, plus Sign, which decodes the private key and returns
 * an RSA signature over a payload's bytes. Tests can build signed data with it and check
 * verification against kTestPublicKey.
 */
#pragma once

#include "Crypto/CCryptoRSA.h"

#include "NData.h"

#include <gtest/gtest.h>

#include <string>

// A key pair for tests only: the program verifies with its own built-in key.
namespace TestSigningKey
{
inline constexpr const char* kTestPublicKey =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEArrc/5vKzCTgb6SwR8jz7jl746x20/HBtW8k2gxnPlV+LvVtxwDDv6ns8Q1/"
    "Xkhd+0XYcfMeJ9y0bPJNsWLw8uVGz9dPT/"
    "p4axOfojU1jJzeg1nF8AeDKKZeAuIhiPhno6e8k81v3BpSRBytZ9PLcLtAt6rq9EuvxTGCKqevLliBvLc19KX6hfnj50G/"
    "+u7d9knY+UMH/"
    "IhtzPKzLGm9fh+"
    "jpiFBx0BlTlJf23thvhHWdx2StmgntYcnCzwq4J08lzGhMGcSKoqosZlz0FDbUrm9XPFBzTIRU3YK2Ln8hBilD8nz6o7nNQWHOcEeyQ2"
    "VwUdy3G5gCuK3yiVV2BBk2vwIDAQAB";
// Read only by Sign, which decodes it with CCrypto::DecodeBase64 before use.
inline constexpr const char* kTestPrivateKey =
    "MIIEvOEEROZHCrcniikW6o8UFNUFAROLCAgedfCuMoXQXtTWQNPdcd/g6uMYHUoaNWRtDThVEpofIbY3rP4zwIyLJw+BD6d0U2USOY/"
    "qezxDX9eSF37Rdhx8x4n3LRs8k2xYvDy5UbP109P+nhrE5+iNTWMnN6DWcXwB4Mopl4C4iGI+Gejp7yTzW/"
    "cGlJEHK1n08twu0C3qur0S6/FMYIqp68uWIG8tzX0pfqF+ePnQb/67t32Sdj5Qwf8iG3M8rMsab1+H6OmIUHHQGVOUl/"
    "be2G+"
    "EdZ3HZK2aCe1hycLPCrgnTyXMaEwZxIqiqixmXPQUNtSub1c8UHNMhFTdgrYufyEGKUPyfPqjuc1BYc5wR7JDZXBR3LcbmAK4rfKJVXY"
    "EGTa/"
    "AgMBAAECggEALtCSUlc4yuEadXWmD2LwwrrG9vT8UGHto5j8Ps+1NCCoaGIuziEuwAUqZiExuYcLJ6P+yR6MZMtUz3vvHa2+"
    "laeDUXzjgoepw5YiVW5lgZYhxiQdZsFtWgyq5IdCz8IQi1JVc9HyFHTNkX63uW8zuWV10D4eOIo5G06JCTPR1tVC8+"
    "yXW98Z0Zve8UwQgRiF46sn7kEj2dRWUK79x0PBi9Vif5m15O7vARXVEBn8cux3zhRtlQvA+tjKFzewvPQ/"
    "bnJVqM5EUFcy1vYbDPNXQt8e5y67de/CvHXnhzbdToEqZxEjJ+SU8nhiC9qyZ+QVskP0F0NH/EtU6jgwBKi8nQKBgQDs4/"
    "AW72GIjBUYIQzD6btJoYW1pIZGBvtuAd+PhLtLkqSlMtq7IDPvBGvWAbxK/"
    "sNOS8BfrKYmG0XfFXEvzArTAsyYHuHDxBCqUoyi6bjAX6hYWGrHFQGDPK0VBjtmR25UFdN6BPR/"
    "VpHg7SO3fEbKu4W9+H4Aj4wNth1SRkasjQKBgQC8z1WsIx3/"
    "nxowK+oNNcl03L2pciGGSXHJi93PBlG+YCejSfn5Yy5SL+aHrz0u8I5FGGegsB6+PEq+eGqoPKNrIVfTVeuaKB3/"
    "zBcFYWrXIJhr89CGZgqTWNpLcXSyfuZszQEsHC7rE5NEjDvY+"
    "h8gavetgnss9gnfjefnubNLewKBgQCZq9wJ5MwumkDs4DO5u5wlTcTBarM4Jjtgx5JRNdeSVNS93dmK3n8SJJoXwBR3ygDEf9uRtRwrS"
    "DHxX6WHTiQPcpdqb04hgsUU2GwnGtsg4G0CsojCENxkWC4nn11VIi1uGqKPWzuIh44mjW9IDjSWO0OtUs/aaUR/"
    "eI5Y2wHp2QKBgB3mD0EFBpkWDsWWDqgs3kv9MKOGiTyEoNozpdpEu+kTvPMkocsWI52sLCtMWrn2KfFTHgXaHeQuE//"
    "5fZpKj+5FB21V68srkySQowydEpgid0CRCXJe8knHBjpwKvShF8ge5pKfm+Zp4SY3trpzUT6G8dWuFedWxtV52UFerL/"
    "FAoGAPoj0x5xRdtDshQizL8N6tPTywVc0zmfPfvAtWCUsY41aDgN5DCNNbRvHK23OwHf4boS+"
    "Uzt7LlGoWoZCucfI2vnjalMm4ipnBd9kPqgJmKYnxdTeI9reUHgJy7uB9HiXwFEBUCsq2ZyWIXuIYBgN3NWneZPXf1mrtbXVrfDrHKU"
    "=";

// A failed decode or signing is recorded as a non-fatal test failure through EXPECT_TRUE. The
// function still returns whatever the signature holds, so the calling test carries on.
inline NData Sign(const std::string& payload)
{
    NData key;
    EXPECT_TRUE(CCrypto::DecodeBase64(kTestPrivateKey, key));
    CCryptoRSA rsa;
    rsa.SetKey(key);
    NData signature;
    // The payload's bytes are passed by size and pointer, with no terminator added.
    EXPECT_TRUE(rsa.Sign(NData(payload.size(), payload.data()), signature));
    return signature;
}
} // namespace TestSigningKey
