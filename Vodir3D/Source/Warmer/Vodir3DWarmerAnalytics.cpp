/*
 * Turns warmer store operations into analytics events. Each object event carries the object's id
 * as raw bytes and the store's schema version, plus fields for its operation. Store, time and tag
 * events are built and submitted only when `submit` is true; replace, report and delete events are
 * always submitted. Every method that returns a status returns kNoErr. MakeSetTag only builds its
 * event and leaves submitting to the caller.
 */
#include "Warmer/Vodir3DWarmerAnalytics.h"

#include "Analytics/CVodirAnalyticsEvent.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerObject.h"

namespace
{
const NString kEventStoreObject("Vodir.Vodir3D.Warmer.StoreObject");
const NString kEventReplaceObject("Vodir.Vodir3D.Warmer.ReplaceObject");
const NString kEventReportObject("Vodir.Vodir3D.Warmer.ReportObject");
const NString kEventDeleteObject("Vodir.Vodir3D.Warmer.DeleteObject");
const NString kEventUpdateTime("Vodir.Vodir3D.Warmer.UpdateObject.Time");
const NString kEventUpdateTags("Vodir.Vodir3D.Warmer.UpdateObject.Tags");
const NString kEventSetTag("Vodir.Vodir3D.Warmer.SetTag");

const NString kKeyID("id");
const NString kKeyReplacement("replacement");
const NString kKeyClass("class");
const NString kKeyName("name");
const NString kKeyTime("time");
const NString kKeyTags("tags");
const NString kKeyDependencies("dependencies");
const NString kKeyStates("states");
const NString kKeyReason("reason");
const NString kKeyVersion("version");

// The id is sent as a blob of its raw bytes.
NData IDBlob(const NDigest128& id)
{
    return NData(sizeof(id.bytes), id.bytes);
}

CVodirAnalyticsEvent MakeObjectEvent(const NString& name, const NDigest128& id)
{
    CVodirAnalyticsEvent event(name);
    event.SetValue(kKeyID, IDBlob(id));
    event.SetValue(kKeyVersion, int64_t(Vodir3DWarmerDB::kSchemaVersion));
    return event;
}
} // namespace

NString Vodir3DWarmerAnalytics::GetStateKey(const NDigest128& stateID)
{
    // Each byte becomes two lowercase hex digits, high nibble first, so 0x3A gives "3a" and the
    // key is twice as long as the id in bytes.
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof(stateID.bytes));
    for (uint8_t byte : stateID.bytes)
    {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return NString(text);
}

NStatus Vodir3DWarmerAnalytics::StoreObject(Vodir3DWarmerObject& object, const std::vector<NString>& tags,
                                            bool submit)
{
    if (!submit)
        return kNoErr;
    CVodirAnalyticsEvent event = MakeObjectEvent(kEventStoreObject, object.GetID());
    event.SetValue(kKeyClass, object.GetClass());
    event.SetValue(kKeyName, object.GetName());
    event.SetValue(kKeyTime, object.GetCreateTime());
    event.SetValue(kKeyTags, Vodir3DWarmerDB::EncodeTags(tags));
    // The states are fetched once and used both for the encoded link list and for the per-state
    // values below.
    const K3DWarmerLinkList states = object.GetStates();
    event.SetValue(kKeyDependencies, Vodir3DWarmerDB::EncodeLinks(object.GetDependencies()));
    event.SetValue(kKeyStates, Vodir3DWarmerDB::EncodeLinks(states));
    for (const K3DWarmerLink& link : states)
    {
        // Each state with a non-zero id adds a value keyed by that id's hex text, holding the
        // state looked up by the link's tag; zero-id states appear only in the encoded list.
        if (!link.id.IsZero())
            event.SetValue(GetStateKey(link.id), object.GetState(link.tag));
    }
    event.Submit();
    return kNoErr;
}

NStatus Vodir3DWarmerAnalytics::ReplaceObject(const NDigest128& oldID, const NDigest128& newID)
{
    CVodirAnalyticsEvent event = MakeObjectEvent(kEventReplaceObject, oldID);
    event.SetValue(kKeyReplacement, IDBlob(newID));
    event.Submit();
    return kNoErr;
}

NStatus Vodir3DWarmerAnalytics::ReportObject(const NDigest128& id, K3DWarmerReason reason)
{
    CVodirAnalyticsEvent event = MakeObjectEvent(kEventReportObject, id);
    event.SetValue(kKeyReason, int64_t(reason));
    event.Submit();
    return kNoErr;
}

NStatus Vodir3DWarmerAnalytics::DeleteObject(const NDigest128& id, K3DWarmerReason reason)
{
    CVodirAnalyticsEvent event = MakeObjectEvent(kEventDeleteObject, id);
    event.SetValue(kKeyReason, int64_t(reason));
    event.Submit();
    return kNoErr;
}

NStatus Vodir3DWarmerAnalytics::UpdateObjectTime(const NDigest128& id, double seconds, bool submit)
{
    if (!submit)
        return kNoErr;
    CVodirAnalyticsEvent event = MakeObjectEvent(kEventUpdateTime, id);
    event.SetValue(kKeyTime, seconds);
    event.Submit();
    return kNoErr;
}

NStatus Vodir3DWarmerAnalytics::UpdateObjectTags(const NDigest128& id, const std::vector<NString>& tags, bool submit)
{
    if (!submit)
        return kNoErr;
    CVodirAnalyticsEvent event = MakeObjectEvent(kEventUpdateTags, id);
    event.SetValue(kKeyTags, Vodir3DWarmerDB::EncodeTags(tags));
    event.Submit();
    return kNoErr;
}

// Unlike the object events, this one carries no id and no schema version, and it is not submitted
// here.
CVodirAnalyticsEvent Vodir3DWarmerAnalytics::MakeSetTag(const NString& levelName)
{
    CVodirAnalyticsEvent event(kEventSetTag);
    event.SetValue(kKeyName, levelName);
    return event;
}
