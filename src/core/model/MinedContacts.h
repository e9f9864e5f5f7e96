#pragma once

#include "model/LeadStatus.h"

#include <QList>
#include <QMetaType>
#include <QString>

// What a mining worker needs of one merchant, copied on the UI thread when a run starts; a worker
// never reads or writes the record itself.
struct MiningTask
{
    int id = 0;
    QString website;
    LeadStatus status = LeadStatus::Pending;
    // The ISO 3166 alpha-2 region of the merchant's national phone numbers; empty when not known.
    QString region;
};

// The merchants of a run as they were at its start, in list order, with the counts for progress.
struct MiningSnapshot
{
    QList<MiningTask> tasks;
    int total = 0;
    int done = 0;
};

// The outcome of mining one merchant, handed from the worker to the store and to the UI thread,
// which alone applies it to the record the table shows.
struct MinedContacts
{
    int id = 0;
    // False when nothing was fetched: the contact fields stay as they are, only the status changes.
    bool fieldsMined = false;
    QString email;
    QString phone2;
    QString whatsapp;
    QString facebook;
    QString linkedin;
    QString twitter;
    QString instagram;
    QString tiktok;
    LeadStatus status = LeadStatus::Pending;
    QString updatedOn;
    // Why a failed record failed (a FetchFailures code); null for every other status.
    QString failCause;
};

using MinedBatch = QList<MinedContacts>;

Q_DECLARE_METATYPE(MinedContacts)
