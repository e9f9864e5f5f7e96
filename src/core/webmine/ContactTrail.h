#pragma once

#include <mutex>
#include <QSet>
#include <QString>
#include <QStringList>

class HtmlDocument;
struct ContactCollections;

// Contact-like links met on a site's home and chosen pages: where a person looks next when those
// pages show no e-mail. Pages of one site offer to it from several threads.
class ContactTrail
{
public:
    // Pages followed beyond the chosen ones, per site.
    static constexpr int MaxPages = 5;

    void Offer(const QString& pageUrl, const HtmlDocument& doc);
    // Up to MaxPages links not among `visited`, in the order they were met.
    QStringList Next(const QStringList& visited) const;

private:
    mutable std::mutex m_mutex;
    QStringList m_links;
    QSet<QString> m_seen;
};

// Parses a page once, adds its contacts to `into` and, with a trail, offers it the page's links.
void MinePageInto(const QString& html, const QString& pageUrl, ContactCollections& into, ContactTrail* trail);
