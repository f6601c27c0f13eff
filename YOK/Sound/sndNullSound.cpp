/*
 * Keeps one volume per channel in a vector that Init sizes.
 */
#include "Sound/sndNullSound.h"

namespace YOK
{

int NullSoundLib::GetVolume(int channel)
{
    return channel >= 0 && std::size_t(channel) < m_volumes.size() ? m_volumes[std::size_t(channel)] : 0;
}

void NullSoundLib::SetVolume(int channel, int volume)
{
    if (channel >= 0 && std::size_t(channel) < m_volumes.size())
        m_volumes[std::size_t(channel)] = volume;
}

bool NullSoundLib::Init(int channels, const void*)
{
    // A channel count of zero or less leaves no channels. On a later Init, existing values survive
    // and new channels start at 0.
    m_volumes.resize(channels > 0 ? std::size_t(channels) : 0, 0);
    return true;
}

ISoundLib* CreateNullSound()
{
    return new NullSoundLib();
}

} // namespace YOK
