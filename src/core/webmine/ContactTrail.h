#pragma once

#include <mutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <stop_token>

class HtmlDocument;
struct ContactCollections;

// Contact-like links met on a site's home and chosen pages: where a person looks next when those
// pages show no e-mail. Pages of one site offer to it from several threads.
class ContactTrail
{
public:
    // Pages followed beyond the chosen ones, per site.
    static constexpr int MaxPages = 5;
    // PDF files read per site, from its contact-like pages.
    static constexpr int MaxPdfs = 2;

    void Offer(const QString& pageUrl, const HtmlDocument& doc);
    // Up to MaxPages links not among `visited`, in the order they were met.
    QStringList Next(const QStringList& visited) const;
    // Up to MaxPdfs PDF files linked from contact-like pages, in the order they were met.
    QStringList Pdfs() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_links;
    QSet<QString> m_seen;
    QStringList m_pdfs;
};

// Parses a page once, adds its contacts to `into` and, with a trail, offers it the page's links.
void MinePageInto(const QString& html, const QString& pageUrl, ContactCollections& into, ContactTrail* trail);

// Fetches the trail's PDF files (under the client's body cap and timeoutMs each) and mines their text.
void MineContactPdfs(const ContactTrail& trail, const QString& userAgent, int timeoutMs,
                     ContactCollections& into, std::stop_token stop);
