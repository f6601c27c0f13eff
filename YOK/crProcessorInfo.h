#pragma once

// The processor's description for the log header and the scripts, from the registry.

#include <cstdint>
#include <string>

namespace YOK
{

class CProcessorInfo
{
  public:
    CProcessorInfo();

    uint32_t GetProcessorSpeed() const { return m_speed; }
    // "unknown family and model" for a known maker, else "".
    const char* GetCPUModelName() const;
    // The name when there is one, else "<maker> <model>".
    std::string GetProcessorDescription() const;

  private:
    char m_vendor[16] = {};
    char m_name[48] = {};
    uint32_t m_speed = 0;
};

} // namespace YOK
