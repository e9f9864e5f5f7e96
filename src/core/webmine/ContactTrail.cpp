#include "ContactTrail.h"

#include "webmine/ContactCollections.h"
#include "webmine/ContactExtractor.h"
#include "webmine/HtmlDocument.h"
#include "webmine/LinkSelector.h"

void ContactTrail::Offer(const QString& pageUrl, const HtmlDocument& doc)
{
    const QStringList links = LinkSelector::ContactLikeLinks(pageUrl, doc);
    std::lock_guard lock(m_mutex);
    for (const QString& l : links) {
        if (!m_seen.contains(l)) {
            m_seen.insert(l);
            m_links.append(l);
        }
    }
}

QStringList ContactTrail::Next(const QStringList& visited) const
{
    const QSet<QString> done(visited.begin(), visited.end());
    QStringList out;
    std::lock_guard lock(m_mutex);
    for (const QString& l : m_links) {
        if (out.size() >= MaxPages)
            break;
        if (!done.contains(l))
            out.append(l);
    }
    return out;
}

void MinePageInto(const QString& html, const QString& pageUrl, ContactCollections& into, ContactTrail* trail)
{
    if (html.trimmed().isEmpty())
        return;
    const HtmlDocument doc(html);
    ContactExtractor::ExtractContactInfo(doc, into);
    if (trail)
        trail->Offer(pageUrl, doc);
}
