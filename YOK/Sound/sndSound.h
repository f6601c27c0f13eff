#pragma once

// A sound entity: a type, start offset, looping, 3D minimum distance and a weighted choice among sample files
// (silence weights make a play do nothing that often).

#include "Formats/ioXml.h"
#include "crRefCounted.h"
#include "crStrID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace YOK
{

class CSound : public virtual CRefCounted
{
  public:
    // Null for silence. With three or more samples the last pick is never chosen again at once.
    const char* PickSample();

    void AddSample(const char* file, int64_t weight);
    void AddSilence(int64_t weight);

    StrID m_type = StrID::empty;
    int m_offset = 0;
    int m_delay = 0;
    bool m_looping = false;
    int m_minDistance = 1000;
    // -1 until computed by the sound system.
    int m_length = -1;
    uint64_t m_lastPick = 0xFFFFFFFF;
    int64_t m_totalWeight = 0;
    std::vector<std::string> m_files;
    std::vector<int64_t> m_weights;
};

// Builds one entity from its XML file; a "ref" on "sound" makes the file an alias instead.
class CSoundXmlReader : public IXmlReader
{
  public:
    CSoundXmlReader();
    const char* BeginElement(const IXmlElement* element) override;
    const char* EndElement(const IXmlElement*) override { return nullptr; }

    RCPtr<CSound> m_sound;
    StrID m_ref = StrID::empty;
};

} // namespace YOK
