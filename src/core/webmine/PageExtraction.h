#pragma once

#include <memory>
#include <QString>
#include <QStringList>
#include <stop_token>

class ContactTrail;
class TaskPool;
struct ContactCollections;

// Parses a page once on a pool thread, extracts its contacts into `into` and, when links is
// given, picks its second-level pages; waits at most limitMs. False when the cap ran out or the
// run stopped: the job is then abandoned, stops at its next step and its links are dropped.
// With a trail, the page's contact-like links are offered to it.
bool ExtractWithin(TaskPool& pool, const QString& html, const QString& pageUrl, int linkCount,
                   const std::shared_ptr<ContactCollections>& into, QStringList* links, int limitMs,
                   std::stop_token stop, const std::shared_ptr<ContactTrail>& trail = {});
