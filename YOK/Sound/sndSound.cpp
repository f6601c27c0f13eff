/*
 * Keeps one sound entity's weighted list of sample files and picks from it. AddSample and
 * AddSilence both raise the total weight, but only samples get a file, so the part of the total
 * not covered by sample weights is the chance that a play stays silent. CSoundXmlReader fills one
 * CSound from the "sound", "sample" and "silence" elements of an XML file, or, when "sound"
 * carries a "ref", records only that target name.
 */
#include "Sound/sndSound.h"

#include <brixwin_stdlib.h>

namespace YOK
{

void CSound::AddSample(const char* file, int64_t weight)
{
    m_files.emplace_back(file);
    m_weights.push_back(weight);
    m_totalWeight += weight;
}

void CSound::AddSilence(int64_t weight)
{
    // Silence has no entry in m_files, so a draw that lands in this share runs past every sample
    // in PickSample.
    m_totalWeight += weight;
}

const char* CSound::PickSample()
{
    if (m_totalWeight <= 0)
        return nullptr;
    int64_t r = brixwin_rand();
    // Exclusion needs a valid last index and at least three files. The initial m_lastPick is past
    // any real index, so the first pick never excludes.
    const bool exclude = m_lastPick < m_files.size() && m_files.size() >= 3;
    const int64_t w = exclude ? m_weights[m_lastPick] : 0;
    if (m_totalWeight - w <= 0)
        return nullptr;
    // Example: weights A=2, B=3, C=5, silence 4, total 14, last pick B. Then w=3 and r falls in
    // 0..10. A covers 0..1 and C covers 2..6, while 7..10 leave the loop and give null (silence),
    // which leaves m_lastPick unchanged.
    r %= m_totalWeight - w;
    int64_t sum = 0;
    for (size_t i = 0; i < m_files.size(); ++i)
    {
        if (exclude && i == m_lastPick)
            continue;
        sum += m_weights[i];
        if (sum > r)
        {
            m_lastPick = i;
            return m_files[i].c_str();
        }
    }
    return nullptr;
}

CSoundXmlReader::CSoundXmlReader() : m_sound(new CSound())
{
}

const char* CSoundXmlReader::BeginElement(const IXmlElement* element)
{
    static const StrID tagSound("sound"), tagSample("sample"), tagSilence("silence");
    static const StrID attRef("ref"), attType("type"), attOffset("offset"), attDelay("delay"),
        attLooping("looping"), attMinDistance("mindistance"), attFile("file"), attFrequency("frequency");
    const StrID& tag = element->GetTagStrID();
    if (tag == tagSound)
    {
        if (const char* ref = element->GetAttrib(attRef))
        {
            m_ref = StrID(ref);
            // A "ref" sound is only an alias, so its other attributes are not read.
            return nullptr;
        }
        if (const char* type = element->GetAttrib(attType))
            m_sound->m_type = StrID(type);
        m_sound->m_offset = element->GetAttribInt(attOffset);
        m_sound->m_delay = element->GetAttribInt(attDelay);
        m_sound->m_looping = element->GetAttribInt(attLooping) != 0;
        const int minDistance = element->GetAttribInt(attMinDistance);
        // A zero min distance falls back to the same 1000 the field starts with.
        m_sound->m_minDistance = minDistance != 0 ? minDistance : 1000;
    }
    else if (tag == tagSample)
    {
        const char* file = element->GetAttrib(attFile);
        const int weight = element->GetAttribInt(attFrequency);
        // A sample without a file or with a weight below 1 is dropped, so it adds no weight.
        if (file && weight >= 1)
            m_sound->AddSample(file, weight);
    }
    else if (tag == tagSilence)
    {
        const int weight = element->GetAttribInt(attFrequency);
        if (weight >= 1)
            m_sound->AddSilence(weight);
    }
    return nullptr;
}

} // namespace YOK
