#pragma once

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
