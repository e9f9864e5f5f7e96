#pragma once

#include "model/MinedContacts.h"
#include "webmine/ContactBag.h"

// The eight collections of one website.
struct ContactCollections
{
    ContactBag emailList;
    ContactBag phone2List;
    ContactBag whatsappList;
    ContactBag facebookList;
    ContactBag linkedinList;
    ContactBag twitterList;
    ContactBag instagramList;
    ContactBag tiktokList;
};

// A settled record's value: its status, the time, and the collections when the site was read.
MinedContacts MinedValue(int id, LeadStatus status, const ContactCollections* found);
