#pragma once

#include <cstdint>

namespace YOK
{

// A digest over a byte stream. Not reference counted: the caller deletes the object.
class IHash
{
  public:
    virtual ~IHash() = default;
    virtual void Init() = 0;
    virtual void Update(const unsigned char* data, uint32_t size) = 0;
    virtual void Finalize() = 0;
    virtual const unsigned char* GetBinaryHash() const = 0;
    virtual uint32_t GetBinaryHashLength() const = 0;
    // Zero-terminated lower-case hexadecimal text of the digest.
    virtual const char* GetStringHash() const = 0;
};

// MD5 (RFC 1321), the engine's own implementation.
class MD5Hash final : public IHash
{
  public:
    MD5Hash() { Init(); }

    void Init() override;
    void Update(const unsigned char* data, uint32_t size) override;
    void Finalize() override;
    const unsigned char* GetBinaryHash() const override { return m_digest; }
    uint32_t GetBinaryHashLength() const override { return 16; }
    const char* GetStringHash() const override { return m_text; }

  private:
    void Transform(const unsigned char* block);

    unsigned char m_digest[16];
    char m_text[33];
    uint32_t m_count[2]; // message length in bits, low word first
    uint32_t m_state[4];
    unsigned char m_buffer[64];
    unsigned char m_padding[64];
};

// MD5 through the system library "cryptdll.dll" (MD5Init, MD5Update, MD5Final), where the platform has one.
class CryptDllMd5Hash final : public IHash
{
  public:
    CryptDllMd5Hash();
    ~CryptDllMd5Hash() override;
    CryptDllMd5Hash(const CryptDllMd5Hash&) = delete;
    CryptDllMd5Hash& operator=(const CryptDllMd5Hash&) = delete;

    // Whether the library was loaded with all three entry points.
    bool IsAvailable() const { return m_init != nullptr && m_update != nullptr && m_final != nullptr; }

    void Init() override;
    void Update(const unsigned char* data, uint32_t size) override;
    void Finalize() override;
    const unsigned char* GetBinaryHash() const override { return m_context.digest; }
    uint32_t GetBinaryHashLength() const override { return 16; }
    const char* GetStringHash() const override { return m_text; }

    // The library's context.
    struct Context
    {
        uint32_t count[2];
        uint32_t state[4];
        unsigned char buffer[64];
        unsigned char digest[16];
    };
    static_assert(sizeof(Context) == 104);

  private:
    using InitFn = void (*)(Context*);
    using UpdateFn = void (*)(Context*, const unsigned char*, unsigned int);
    using FinalFn = void (*)(Context*);

    Context m_context = {};
    void* m_library = nullptr;
    InitFn m_init = nullptr;
    UpdateFn m_update = nullptr;
    FinalFn m_final = nullptr;
    char m_text[33] = {};
};

// A new hash object, already initialised: the system library's MD5 when asked for (ownImplementation false)
// and the platform has it, else the engine's own.
IHash* CreateMD5Hash(bool ownImplementation);

} // namespace YOK
