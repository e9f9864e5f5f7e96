#include "ShownLeads.h"

#include "webmine/MiningRegion.h"

#include <algorithm>
#include <QHash>

std::shared_ptr<ShownLeads::List> ShownLeads::s_list;

std::shared_ptr<ShownLeads::List> ShownLeads::Current()
{
    if (!s_list)
        s_list = std::make_shared<List>();
    return s_list;
}

void ShownLeads::Load(const LeadList& list)
{
    s_list = std::make_shared<List>(list);
}

MiningSnapshot ShownLeads::TakeSnapshot()
{
    MiningSnapshot s;
    for (const LeadPtr& r : Current()->Items()) {
        if (!r)
            continue;
        ++s.total;
        if (r->status() == LeadStatus::Done)
            ++s.done;
        else if (r->status() == LeadStatus::Pending || r->status() == LeadStatus::DeepAnalysis)
            s.tasks.append({r->Id(), r->Website(), r->status(), MiningRegion::Of(*r)});
    }
    return s;
}

void ShownLeads::Apply(Lead& record, const MinedContacts& mined)
{
    if (mined.fieldsMined) {
        record.setEmail(mined.email);
        record.setPhone2(mined.phone2);
        record.setWhatsapp(mined.whatsapp);
        record.setFacebook(mined.facebook);
        record.setLinkedin(mined.linkedin);
        record.setTwitter(mined.twitter);
        record.setInstagram(mined.instagram);
        record.setTiktok(mined.tiktok);
    }
    record.setStatus(mined.status);
    record.setUpdatedon(mined.updatedOn);
    record.setFailCause(mined.failCause);
}

int ShownLeads::ApplyMined(const MinedBatch& batch)
{
    if (batch.isEmpty())
        return 0;
    const std::shared_ptr<List> list = Current();
    // The last value of an id wins (a record settled by both passes of one run).
    QHash<int, qsizetype> wanted;
    wanted.reserve(batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i)
        wanted.insert(batch.at(i).id, i);
    int applied = 0, first = list->Count(), last = -1;
    const auto& items = list->Items();
    for (int row = 0; row < items.size() && applied < wanted.size(); ++row) {
        const LeadPtr& r = items.at(row);
        const auto it = r ? wanted.constFind(r->Id()) : wanted.constEnd();
        if (it == wanted.constEnd())
            continue;
        Apply(*r, batch.at(*it));
        ++applied;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    list->NotifyChanged(first, last);
    return applied;
}

namespace {

void copyStored(Lead& shown, const Lead& stored)
{
    for (int f = 0; f < Lead::TextFieldCount; ++f)
        shown.setText(static_cast<Lead::TextField>(f), stored.text(static_cast<Lead::TextField>(f)));
    shown.setStatus(stored.status());
    shown.setClosure(stored.closure());
    shown.setUnclaimed(stored.unclaimed());
}

} // namespace

ShownLeads::StoredApplied ShownLeads::ApplyStored(const LeadList& stored, bool appendNew)
{
    StoredApplied out;
    if (stored.isEmpty())
        return out;
    const std::shared_ptr<List> list = Current();
    QHash<int, qsizetype> wanted;
    wanted.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i)
        if (stored.at(i) && stored.at(i)->Id() > 0)
            wanted.insert(stored.at(i)->Id(), i);
    QList<bool> shownAlready(stored.size(), false);
    int first = list->Count(), last = -1;
    const auto& items = list->Items();
    for (int row = 0; row < items.size() && out.updated < wanted.size(); ++row) {
        const LeadPtr& r = items.at(row);
        const auto it = r ? wanted.constFind(r->Id()) : wanted.constEnd();
        if (it == wanted.constEnd() || shownAlready[*it])
            continue;
        copyStored(*r, *stored.at(*it));
        shownAlready[*it] = true;
        ++out.updated;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    list->NotifyChanged(first, last);
    if (!appendNew)
        return out;
    LeadList added;
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it)
        if (!shownAlready[*it])
            added.append(stored.at(*it));
    // In the order they were stored.
    std::sort(added.begin(), added.end(),
              [](const LeadPtr& a, const LeadPtr& b) { return a->Id() < b->Id(); });
    list->AppendRange(added);
    out.appended = static_cast<int>(added.size());
    return out;
}
