#include "ContactTrail.h"

#include "webmine/ContactCollections.h"
#include "webmine/ContactExtractor.h"
#include "webmine/HtmlDocument.h"
#include "webmine/HttpClient.h"
#include "webmine/LinkSelector.h"
#include "webmine/PdfText.h"

#include <QElapsedTimer>

void ContactTrail::Offer(const QString& pageUrl, const HtmlDocument& doc)
{
    const QStringList links = LinkSelector::ContactLikeLinks(pageUrl, doc);
    const QStringList pdfs =
        LinkSelector::IsContactLike(pageUrl) ? LinkSelector::PdfLinks(pageUrl, doc) : QStringList();
    std::lock_guard lock(m_mutex);
    for (const QString& p : pdfs)
        if (!m_pdfs.contains(p))
            m_pdfs.append(p);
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

QStringList ContactTrail::Pdfs() const
{
    std::lock_guard lock(m_mutex);
    return m_pdfs.mid(0, MaxPdfs);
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

void MineContactPdfs(const ContactTrail& trail, const QString& userAgent, int timeoutMs,
                     ContactCollections& into, std::stop_token stop)
{
    for (const QString& url : trail.Pdfs()) {
        if (stop.stop_requested())
            return;
        QElapsedTimer clock;
        clock.start();
        const HttpClient::Response r = HttpClient::Client().Get(url, userAgent, timeoutMs, stop);
        if (!r.ok || r.status < 200 || r.status > 299)
            continue;
        // The text extraction shares the page's time limit with the transfer.
        const int left = timeoutMs - static_cast<int>(clock.elapsed());
        const QString text = PdfText::Extract(r.body, std::max(left, 0));
        if (!text.isEmpty())
            MinePageInto(QStringLiteral("<pre>") + text.toHtmlEscaped() + QStringLiteral("</pre>"), url, into,
                         nullptr);
    }
}
