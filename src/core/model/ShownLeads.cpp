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
