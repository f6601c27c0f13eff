/*
 * Builds a packet object from raw bytes. It peeks at the u16 tag, creates the class registered for
 * it, and lets that object decode the whole buffer, tag included.
 */
#include "Network/CVodirNetPacketDeserializer.h"

CVodirNetPacketDeserializer::CVodirNetPacketDeserializer()
{
    RegisterClass<CVodirNetHandshake>();
    RegisterClass<CVodirNetAppData>();
    RegisterClass<CVodirNetAppCommand>();
}

VodirNetErr CVodirNetPacketDeserializer::DeserializePacketData(const NData& data,
                                                               std::unique_ptr<IVodirNetSerializable>& out) const
{
    uint16_t tag = 0;
    CVodirNetReadStream stream(data);
    stream.DeserializeUInt16(tag);
    const auto factory = mFactories.find(tag);
    if (factory == mFactories.end())
    {
        out.reset();
        // A buffer shorter than two bytes also leaves the tag at 0, so tag 0 counts as a failed
        // decode rather than an unknown type.
        return tag == 0 ? kKNetErr_P2PDeserializationFailed : kKNetErr_P2PUnrecognizedHash;
    }
    out = factory->second();
    if (out == nullptr)
        return kKNetErr_OutOfMem;
    if (!out->Deserialize(data))
    {
        out.reset();
        return kKNetErr_P2PDeserializationFailed;
    }
    return kKNetErr_None;
}
