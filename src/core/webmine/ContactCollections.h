#pragma once

#include "model/MinedContacts.h"
#include "webmine/ContactBag.h"

// The eight collections of one website.
struct ContactCollections
{
    // The ISO 3166 alpha-2 region national phone numbers are read in; empty when not known.
    QString region;
    ContactBag emailList;
    ContactBag phone2List;
    ContactBag whatsappList;
    ContactBag facebookList;
    ContactBag linkedinList;
    ContactBag twitterList;
    ContactBag instagramList;
    ContactBag tiktokList;
};

// A settled record's value: its status, the time, the collections when the site was read, and the
// cause when it failed.
MinedContacts MinedValue(int id, LeadStatus status, const ContactCollections* found,
                         const QString& failCause = {});
