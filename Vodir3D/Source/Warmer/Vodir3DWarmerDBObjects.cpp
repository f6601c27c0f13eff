/*
 * Keeps the object records of the warmer database in step. Each objects row holds a class, name,
 * creation time, trust, tags and encoded link lists, and states rows hold compressed blobs shared
 * by id. Links are kept in both directions: an object's dependencies and states columns point
 * forward, and the target row's dependents column points back, with UpdateLink writing both sides
 * through GetLinks and SetLinks. Because an object's id is derived from its class, dependencies
 * and states, ReplaceObject and RenamedDependency recompute ids up the dependent chain and merge
 * rows that land on an id already stored. DeleteObject cascades to dependents and to dependencies
 * left without dependents, then drops states rows nothing links to.
 */
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerDBInternal.h"

#include "NDataCompressor.h"
#include "NSystemUtilities.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "Warmer/Vodir3DWarmerTags.h"

#include <algorithm>
#include <set>

namespace
{
// Removes every element equal to link, so a list holding duplicates of it loses all of them.
void RemoveLink(K3DWarmerLinkList& links, const K3DWarmerLink& link)
{
    std::erase(links, link);
}

// Link lists live in fixed columns of two tables; nothing else may be named in a statement.
bool IsLinkColumn(const NString& table, const NString& column)
{
    if (table == "objects")
        return column == "dependencies" || column == "dependents" || column == "states";
    return table == "states" && column == "dependents";
}
} // namespace

// Returns ids whose trust is zero or below; for whole trust values these are exactly the rows
// GetObjects leaves out with its trust >= 1 test.
K3DWarmerIDSet Vodir3DWarmerDB::GetUntrustedObjects()
{
    K3DWarmerIDSet ids;
    Execute("SELECT id FROM objects WHERE trust <= 0;", [&](const NDBResult& row) { ids.insert(ReadID(row, 0)); });
    return ids;
}

Vodir3DWarmerDB::ClassMap Vodir3DWarmerDB::GetObjects(const std::vector<NString>& classes,
                                                      const std::vector<NString>& tags)
{
    // Every value is bound as a parameter: tags and class names never become part of the statement.
    std::vector<std::pair<NString, NString>> values;
    NString condition;
    const NString tagText = EncodeTags(tags);
    // With no tags the tag filter is skipped entirely, and only class and trust select rows.
    if (tagText.IsNotEmpty())
    {
        // One quoted phrase per tag, all required. Encoded tags hold no quote.
        NString match = tagText;
        // Encoded tags are comma separated, so the text a,b becomes a" "b here and "a" "b" once
        // wrapped below.
        match.Replace(",", "\" \"");
        values.emplace_back(":match", NString("\"") + match + "\"");
        condition = "rowid IN (SELECT rowid FROM idx_objects_tags WHERE tags MATCH :match) AND ";
        // Unless the requested tag text contains kK3DWarmerTagApp, rows whose tags contain app:
        // are left out, so a query for other tags does not return app-tagged objects.
        if (!tagText.Contains(kK3DWarmerTagApp))
            condition += "tags NOT LIKE '%app:%' AND ";
    }

    std::vector<NString> names;
    for (const NString& className : classes)
    {
        if (className.IsEmpty())
            continue;
        // Parameter names are numbered by position among the non-empty class names: for {"A", "",
        // "B"} they are :class0 and :class1.
        names.push_back(NString::Format(":class%d", int(names.size())));
        values.emplace_back(names.back(), className);
    }
    condition += "class IN (" + NString::Join(names, ", ") + ") AND trust >= 1";

    NDBQuery select("SELECT id, class, dependencies FROM objects WHERE " + condition + ";");
    for (const auto& [name, value] : values)
        select.SetParameter(name, value);

    ClassMap result;
    // Dependency lists are collected here and resolved after Execute returns, so GetDependencies'
    // own queries do not run while this statement's rows are still being read.
    std::vector<std::pair<NDigest128, K3DWarmerLinkList>> noted;
    const NStatus status = Execute(select, [&](const NDBResult& row) {
        const NDigest128 id = ReadID(row, 0);
        result[id] = row.GetString(1);
        K3DWarmerLinkList dependencies = DecodeLinks(row.GetData(2));
        if (!dependencies.empty())
            noted.emplace_back(id, std::move(dependencies));
    });
    // A failed select gives an empty map rather than a partial one.
    if (status != kNoErr)
        return {};

    for (const auto& [id, dependencies] : noted)
    {
        // GetDependencies returns an empty map when a reached object has a class outside classes,
        // when a query fails, or when none of the linked rows exist; the object is then dropped.
        // Otherwise the chain's ids and classes join the result, so the caller gets the whole set.
        ClassMap chain = GetDependencies(dependencies, classes);
        if (chain.empty())
            result.erase(id);
        else
            result.insert(chain.begin(), chain.end());
    }
    return result;
}

// Walks links breadth first: work grows as each found row appends its own dependencies, and next
// moves through it. For A linking B and C, with B linking D, the rows read are B, C, then D. A
// missing row adds nothing and is not an error.
Vodir3DWarmerDB::ClassMap Vodir3DWarmerDB::GetDependencies(const K3DWarmerLinkList& links,
                                                           const std::vector<NString>& classes)
{
    ClassMap result;
    K3DWarmerLinkList work(links);
    bool ok = true;
    // A chain that comes back to an id seen before adds nothing; the visited set keeps a damaged file
    // with a cycle of links from looping for ever.
    K3DWarmerIDSet visited;
    for (size_t next = 0; next < work.size() && ok; ++next)
    {
        const NDigest128 id = work[next].id;
        if (!visited.insert(id).second)
            continue;
        NDBQuery query("SELECT class, dependencies FROM objects WHERE id=:id LIMIT 1;");
        query.SetParameter("id", IDData(id));
        const NStatus status = Execute(query, [&](const NDBResult& row) {
            const NString className = row.GetString(0);
            // One class outside the allowed list spoils the whole chain: ok stops the loop, and
            // the result is cleared below.
            if (std::find(classes.begin(), classes.end(), className) == classes.end())
            {
                ok = false;
                return;
            }
            result[id] = className;
            const K3DWarmerLinkList more = DecodeLinks(row.GetData(1));
            work.insert(work.end(), more.begin(), more.end());
        });
        if (status != kNoErr)
            ok = false;
    }
    if (!ok)
        result.clear();
    return result;
}

NStatus Vodir3DWarmerDB::LoadObject(Vodir3DWarmerObject& object)
{
    // If no row matches, the callback never runs, so object keeps its fields and states stays
    // empty.
    NDBQuery query("SELECT class, name, time, dependencies, states FROM objects WHERE id=:id LIMIT 1;");
    query.SetParameter("id", IDData(object.GetID()));
    K3DWarmerLinkList states;
    NStatus status = Execute(query, [&](const NDBResult& row) {
        object.SetClass(row.GetString(0));
        object.SetName(row.GetString(1));
        object.SetCreateTime(row.GetFloat64(2));
        object.SetDependencies(DecodeLinks(row.GetData(3)));
        states = DecodeLinks(row.GetData(4));
    });
    if (status != kNoErr)
        return status;

    for (const K3DWarmerLink& link : states)
    {
        // A state link with a zero id is stored without a states row and loads as an empty blob.
        if (link.id.IsZero())
        {
            object.SetState(link.tag, NData());
            continue;
        }
        NDBQuery select("SELECT data FROM states WHERE id=:id LIMIT 1;");
        select.SetParameter("id", IDData(link.id));
        NData data;
        status = Execute(select, [&](const NDBResult& row) { data = NDataCompressor::Decompress(row.GetData(0)); });
        if (status != kNoErr)
            return status;
        // An empty result, from a missing states row or from a blob that decompresses to nothing,
        // is reported as malformed.
        if (data.IsEmpty())
            return kNErrMalformed;
        object.SetState(link.tag, data);
    }
    return kNoErr;
}

NStatus Vodir3DWarmerDB::StoreObject(Vodir3DWarmerObject& object, const std::vector<NString>& tags, bool& stored)
{
    const NDigest128 id = object.GetID();
    // The id is derived from class, dependencies and states, so an existing row with it already
    // holds them; stored stays false and nothing is written.
    NDBQuery count("SELECT COUNT() FROM objects WHERE id=:id LIMIT 1;");
    count.SetParameter("id", IDData(id));
    int64_t rows = 0;
    NStatus status = Execute(count, [&](const NDBResult& row) { rows = row.GetInt64(0); });
    stored = false;
    if (status != kNoErr)
        return status;
    if (rows != 0)
        return kNoErr;
    stored = true;

    const K3DWarmerLinkList states = object.GetStates();
    for (const K3DWarmerLink& link : states)
    {
        if (link.id.IsZero())
            continue;
        // States rows are keyed by their link id and may be shared with other objects, so a row
        // already present is kept as it is.
        NDBQuery insert("INSERT OR IGNORE INTO states (id, data) VALUES (:id, :data);");
        insert.SetParameter("id", IDData(link.id));
        insert.SetParameter("data", NDataCompressor::Compress(object.GetState(link.tag), kNCompressionZLib));
        // Later steps still run after a failure; each status is merged into status with |=.
        status |= Execute(insert);
    }

    // The dependencies and states columns are not set here. The UpdateLink calls below fill them
    // and need this row to exist first, just as the states rows written above must exist for their
    // back links.
    NDBQuery insert("INSERT INTO objects ( id,  class,  name,  time,  trust,  tags) VALUES (:id, :class, :name, "
                    ":time, :trust, :tags);");
    insert.SetParameter("id", IDData(id));
    insert.SetParameter("class", object.GetClass());
    insert.SetParameter("name", object.GetName());
    insert.SetParameter("time", object.GetCreateTime());
    // New objects start at kMaxTrust, the same ceiling UpdateObjectTrust clamps to.
    insert.SetParameter("trust", kMaxTrust);
    insert.SetParameter("tags", EncodeTags(tags));
    status |= Execute(insert);

    for (const K3DWarmerLink& link : object.GetDependencies())
        status |= UpdateLink(id, link, kK3DWarmerLinkAddDependency);
    for (const K3DWarmerLink& link : states)
        status |= UpdateLink(id, link, kK3DWarmerLinkAddState);
    return status;
}

// Keeps both ends of one link in step: id's own column holds link, and the target row's dependents
// column holds the back link {tag, id}. Both are removed first, so adding twice leaves one entry
// and removing an absent link changes nothing. For A adding {t, B}, A.dependencies gains {t, B}
// and B.dependents gains {t, A}.
NStatus Vodir3DWarmerDB::UpdateLink(const NDigest128& id, const K3DWarmerLink& link, K3DWarmerLinkUpdate update)
{
    const bool isState = update == kK3DWarmerLinkAddState || update == kK3DWarmerLinkRemoveState;
    const bool isAdd = update == kK3DWarmerLinkAddDependency || update == kK3DWarmerLinkAddState;
    const NString ownColumn = isState ? "states" : "dependencies";
    const NString otherTable = isState ? "states" : "objects";
    // A zero-id state has no states row, so only the object's own column changes.
    const bool hasOther = !(isState && link.id.IsZero());

    K3DWarmerLinkList own = GetLinks("objects", ownColumn, id);
    K3DWarmerLinkList other = hasOther ? GetLinks(otherTable, "dependents", link.id) : K3DWarmerLinkList();
    const K3DWarmerLink back{link.tag, id};
    RemoveLink(own, link);
    RemoveLink(other, back);
    if (isAdd)
    {
        own.push_back(link);
        other.push_back(back);
    }

    NStatus status = SetLinks("objects", ownColumn, id, own);
    if (hasOther)
        status |= SetLinks(otherTable, "dependents", link.id, other);
    return status;
}

K3DWarmerLinkList Vodir3DWarmerDB::GetLinks(const NString& table, const NString& column, const NDigest128& id)
{
    // Table and column are formatted into the statement text, so only names accepted by
    // IsLinkColumn are read; a rejected name, like a missing row, yields an empty list.
    if (!IsLinkColumn(table, column))
        return {};
    NDBQuery query(NString::Format("SELECT %@ FROM %@ WHERE id=:id LIMIT 1;", column, table));
    query.SetParameter("id", IDData(id));
    K3DWarmerLinkList links;
    Execute(query, [&](const NDBResult& row) { links = DecodeLinks(row.GetData(0)); });
    return links;
}

NStatus Vodir3DWarmerDB::SetLinks(const NString& table, const NString& column, const NDigest128& id,
                                  const K3DWarmerLinkList& links)
{
    // Same check as GetLinks, but a rejected name is reported as kNErrParam.
    if (!IsLinkColumn(table, column))
        return kNErrParam;
    NDBQuery query(NString::Format("UPDATE %@ SET %@=:links WHERE id=:id;", table, column));
    query.SetParameter("links", EncodeLinks(links));
    query.SetParameter("id", IDData(id));
    return Execute(query);
}

// Points everything that depended on oldID at newID, merges oldID's tags into newID and then
// deletes oldID. renames gets oldID first, so the recursive renames map oldID to newID inside
// their dependency lists.
NStatus Vodir3DWarmerDB::ReplaceObject(const NDigest128& oldID, const NDigest128& newID, K3DWarmerIDMap& renames)
{
    K3DWarmerLinkList dependents = GetLinks("objects", "dependents", oldID);
    renames[oldID] = newID;

    NStatus status = kNoErr;
    if (!dependents.empty())
    {
        for (const K3DWarmerLink& link : dependents)
            status |= RenamedDependency(link.id, renames);
        // The dependents list is then mapped through renames, so it names those objects by their
        // new ids before merging.
        RenameLinks(dependents, renames);
        K3DWarmerLinkList merged = GetLinks("objects", "dependents", newID);
        merged.insert(merged.end(), dependents.begin(), dependents.end());
        std::sort(merged.begin(), merged.end());
        // Sorting and then unique drops links that appear in both lists.
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        // Clearing oldID's dependents before DeleteObject keeps the delete from cascading into
        // objects now attached to newID.
        status |= SetLinks("objects", "dependents", oldID, {});
        status |= SetLinks("objects", "dependents", newID, merged);
    }

    NDBQuery query("SELECT tags FROM objects WHERE id=:id LIMIT 1;");
    query.SetParameter("id", IDData(oldID));
    std::vector<NString> tags;
    status |= Execute(query, [&](const NDBResult& row) { tags = DecodeTags(row.GetString(0)); });
    if (!tags.empty())
    {
        bool changed = false;
        // Tags are added to newID's existing tags, not put in their place.
        status |= UpdateObjectTags(newID, tags, changed);
    }

    // Deletion happens only when every step succeeded, and never when both ids are equal, which
    // would delete the row just updated.
    if (status == kNoErr && oldID != newID)
        status = DeleteObject(oldID, kK3DWarmerReasonPrepareFailed);
    return status;
}

NStatus Vodir3DWarmerDB::RenamedDependency(const NDigest128& id, K3DWarmerIDMap& renames)
{
    K3DWarmerIDSet visiting;
    return RenamedDependency(id, renames, visiting);
}

NStatus Vodir3DWarmerDB::RenamedDependency(const NDigest128& id, K3DWarmerIDMap& renames, K3DWarmerIDSet& visiting)
{
    // A damaged file may link objects in a circle: each object is renamed once per call.
    if (!visiting.insert(id).second)
        return kNoErr;

    NDBQuery query("SELECT class, dependencies, dependents, states, tags FROM objects WHERE id=:id");
    query.SetParameter("id", IDData(id));
    bool found = false;
    NString className, tags;
    K3DWarmerLinkList dependencies, dependents, states;
    NStatus status = Execute(query, [&](const NDBResult& row) {
        found = true;
        className = row.GetString(0);
        dependencies = DecodeLinks(row.GetData(1));
        dependents = DecodeLinks(row.GetData(2));
        states = DecodeLinks(row.GetData(3));
        tags = row.GetString(4);
    });
    // An object renamed already through another path, or not stored, has nothing left to rename.
    if (status != kNoErr || !found)
        return status;

    RenameLinks(dependencies, renames);
    // The new id comes from the class, the renamed dependencies and the unchanged states, the same
    // inputs an object's own UpdateID uses.
    const NDigest128 newID = GetObjectID(className, dependencies, states);
    renames[id] = newID;

    // Dependents are renamed first, depth first, so their new ids are in renames when this row's
    // dependents list is mapped next.
    for (const K3DWarmerLink& link : dependents)
        status |= RenamedDependency(link.id, renames, visiting);
    RenameLinks(dependents, renames);

    NDBQuery exists("SELECT COUNT() FROM objects WHERE id=:id LIMIT 1;");
    exists.SetParameter("id", IDData(newID));
    int64_t existing = 0;
    status |= Execute(exists, [&](const NDBResult& row) { existing = row.GetInt64(0); });
    // With newID equal to id the content did not change, and the else branch rewrites the row in
    // place.
    if (existing != 0 && newID != id)
    {
        // The renamed content is stored already: the two rows become one, with both rows' dependents
        // and tags.
        K3DWarmerLinkList merged = GetLinks("objects", "dependents", newID);
        merged.insert(merged.end(), dependents.begin(), dependents.end());
        std::sort(merged.begin(), merged.end());
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        status |= SetLinks("objects", "dependents", newID, merged);
        bool changed = false;
        status |= UpdateObjectTags(newID, DecodeTags(tags), changed);
        NDBQuery remove("DELETE FROM objects WHERE id=:id;");
        remove.SetParameter("id", IDData(id));
        status |= Execute(remove);
    }
    else
    {
        // The row keeps its name, time, trust, tags and states; only its id and its two link lists
        // change.
        NDBQuery update(
            "UPDATE objects SET id=:newID, dependencies=:dependencies, dependents=:dependents WHERE id=:id");
        update.SetParameter("newID", IDData(newID));
        update.SetParameter("dependencies", EncodeLinks(dependencies));
        update.SetParameter("dependents", EncodeLinks(dependents));
        update.SetParameter("id", IDData(id));
        status |= Execute(update);
    }

    // Objects and states rows this object links to still name the old id in their dependents;
    // RenamedLinks maps those back links through renames.
    for (const K3DWarmerLink& link : dependencies)
        RenamedLinks(renames, "objects", "dependents", link.id);
    for (const K3DWarmerLink& link : states)
        RenamedLinks(renames, "states", "dependents", link.id);
    return status;
}

void Vodir3DWarmerDB::RenamedLinks(const K3DWarmerIDMap& renames, const NString& table, const NString& column,
                                   const NDigest128& id)
{
    K3DWarmerLinkList links = GetLinks(table, column, id);
    RenameLinks(links, renames);
    // Two links renamed to the same object (merged rows) stay one.
    K3DWarmerLinkList unique;
    // First-seen order is kept: [{t, X}, {t, Y}] with X and Y both renamed to Z becomes [{t, Z}].
    for (const K3DWarmerLink& link : links)
    {
        if (std::find(unique.begin(), unique.end(), link) == unique.end())
            unique.push_back(link);
    }
    SetLinks(table, column, id, unique);
}

// Adds tags to the row's stored tags. changed is true only when the encoded text differs, and only
// then is the row written; a missing row returns the read's status with changed false.
NStatus Vodir3DWarmerDB::UpdateObjectTags(const NDigest128& id, const std::vector<NString>& tags, bool& changed)
{
    changed = false;
    NDBQuery query("SELECT tags FROM objects WHERE id=:id LIMIT 1;");
    query.SetParameter("id", IDData(id));
    bool found = false;
    NString stored;
    NStatus status = Execute(query, [&](const NDBResult& row) {
        found = true;
        stored = row.GetString(0);
    });
    if (status != kNoErr || !found)
        return status;

    std::vector<NString> all = DecodeTags(stored);
    all.insert(all.end(), tags.begin(), tags.end());
    const NString text = EncodeTags(all);
    changed = text != stored;
    if (!changed)
        return status;

    NDBQuery update("UPDATE objects SET tags=:tags WHERE id=:id;");
    update.SetParameter("tags", text);
    update.SetParameter("id", IDData(id));
    return Execute(update);
}

// Deletes id and, in turn, every object that depends on it and every dependency left with no
// dependents. pending is a set, so an object reached twice is queued once, and deleted keeps a
// finished one from being queued again.
NStatus Vodir3DWarmerDB::DeleteObject(const NDigest128& id, K3DWarmerReason)
{
    std::set<NDigest128> pending{id};
    K3DWarmerIDSet deleted;
    NStatus status = kNoErr;
    while (!pending.empty())
    {
        const NDigest128 current = *pending.begin();
        pending.erase(pending.begin());

        NDBQuery query("SELECT dependencies, dependents, states FROM objects WHERE id=:id LIMIT 1;");
        query.SetParameter("id", IDData(current));
        K3DWarmerLinkList dependencies, dependents, states;
        status |= Execute(query, [&](const NDBResult& row) {
            dependencies = DecodeLinks(row.GetData(0));
            dependents = DecodeLinks(row.GetData(1));
            states = DecodeLinks(row.GetData(2));
        });

        for (const K3DWarmerLink& link : dependencies)
        {
            status |= UpdateLink(current, link, kK3DWarmerLinkRemoveDependency);
            // The back link to current was just removed, so an empty dependents list means nothing
            // else uses the dependency. For A and B both depending on C, deleting A keeps C;
            // deleting B afterwards removes C as well.
            if (deleted.count(link.id) == 0 && GetLinks("objects", "dependents", link.id).empty())
                pending.insert(link.id);
        }
        for (const K3DWarmerLink& link : dependents)
        {
            // Dependents are always deleted along with the object they depend on.
            if (deleted.count(link.id) == 0)
                pending.insert(link.id);
        }
        for (const K3DWarmerLink& link : states)
            status |= UpdateLink(current, link, kK3DWarmerLinkRemoveState);

        NDBQuery remove("DELETE FROM objects WHERE id=:id;");
        remove.SetParameter("id", IDData(current));
        status |= Execute(remove);
        deleted.insert(current);
    }
    // States rows that no object links to any more, including ones left by earlier deletes, are
    // removed in one statement.
    status |= Execute("DELETE FROM states WHERE LENGTH(dependents)=0 OR dependents IS NULL;");
    return status;
}

// Averages a new creation time into the stored one and sets significant when the sample differs
// from it by 10% or more.
NStatus Vodir3DWarmerDB::UpdateObjectTime(const NDigest128& id, double seconds, bool& significant)
{
    significant = false;
    NDBQuery query("SELECT time FROM objects WHERE id=:id LIMIT 1;");
    query.SetParameter("id", IDData(id));
    double stored = 0.0;
    NStatus status = Execute(query, [&](const NDBResult& row) { stored = row.GetFloat64(0); });
    if (status != kNoErr)
        return status;
    // Samples under 0.002 seconds, or under a tenth of the stored time, are ignored and leave
    // significant false.
    if (seconds < 0.002 || seconds < stored * 0.1)
        return kNoErr;

    const double ratio = stored > 0.0 ? seconds / stored : 0.0;
    // For stored 0.010 and seconds 0.012 the ratio is 1.2, so significant is true and 0.011 is
    // stored; for seconds 0.0105 the ratio is 1.05, so significant stays false and 0.01025 is
    // stored. A stored time of zero or less always counts as significant.
    significant = stored <= 0.0 || ratio <= 0.9 || ratio >= 1.1;
    NDBQuery update("UPDATE objects SET time=:time WHERE id=:id;");
    update.SetParameter("time", (stored + seconds) / 2.0);
    update.SetParameter("id", IDData(id));
    return Execute(update);
}

NStatus Vodir3DWarmerDB::UpdateObjectTrust(const NDigest128& id, int64_t delta)
{
    // Trust is capped at kMaxTrust but has no floor; a negative delta can take it to zero or
    // below, where GetUntrustedObjects finds it.
    NDBQuery update("UPDATE objects SET trust=MIN(trust+:delta, :limit) WHERE id=:id;");
    update.SetParameter("delta", delta);
    update.SetParameter("limit", kMaxTrust);
    update.SetParameter("id", IDData(id));
    return Execute(update);
}

std::vector<NString> Vodir3DWarmerDB::GetObjectTags(const NDigest128& id)
{
    NDBQuery query("SELECT tags FROM objects WHERE id=:id LIMIT 1;");
    query.SetParameter("id", IDData(id));
    std::vector<NString> tags;
    // A missing row gives an empty list.
    Execute(query, [&](const NDBResult& row) { tags = DecodeTags(row.GetString(0)); });
    return tags;
}

NData Vodir3DWarmerDB::GetProperty(const NString& key)
{
    NDBQuery query("SELECT value FROM properties WHERE key=:key;");
    query.SetParameter("key", key);
    NData value;
    // A missing key leaves value empty.
    Execute(query, [&](const NDBResult& row) { value = row.GetData(0); });
    return value;
}

std::vector<NString> Vodir3DWarmerDB::GetLoadOrder()
{
    // The property holds an encoded tag list as UTF-8 text; an empty or absent one starts the
    // order empty.
    const NData value = GetProperty(kK3DWarmerPropertyLoadOrder);
    std::vector<NString> order;
    const NString text(value, NStringEncoding::UTF8);
    if (text.IsNotEmpty())
        order = DecodeTags(text);
    // App tags found in objects but missing from the stored order are appended after it in version
    // order: stored [A2] with app tags A1, A2 and A3 present gives A2, A1, A3.
    for (const NString& tag : GetDistinctTags())
    {
        if (std::find(order.begin(), order.end(), tag) == order.end())
            order.push_back(tag);
    }
    return order;
}

std::vector<NString> Vodir3DWarmerDB::GetDistinctTags()
{
    std::vector<NString> tags;
    // Each distinct tags text is decoded; only tags starting with kK3DWarmerTagApp are kept, each
    // once.
    Execute("SELECT DISTINCT(tags) FROM objects;", [&](const NDBResult& row) {
        for (const NString& tag : DecodeTags(row.GetString(0)))
        {
            if (tag.StartsWith(kK3DWarmerTagApp) && std::find(tags.begin(), tags.end(), tag) == tags.end())
                tags.push_back(tag);
        }
    });
    // stable_sort keeps first-seen order among tags that CompareVersions rates equal.
    std::stable_sort(tags.begin(), tags.end(), [](const NString& a, const NString& b) {
        return NSystemUtilities::CompareVersions(a, b) < 0;
    });
    return tags;
}
