/*
 * Flattens one website's collections into a single record value, each bag becoming one separated
 * string, together with the outcome.
 */
#include "ContactCollections.h"

#include "common/OrnUtils.h"
#include "webmine/ContactExtractor.h"
#include "webmine/FetchFailure.h"

MinedContacts MinedValue(int id, LeadStatus status, const ContactCollections* found, const QString& failCause)
{
    MinedContacts mined;
    mined.id = id;
    // Null means the site was not read: fieldsMined is then not set here, which differs from a
    // site read with nothing found.
    if (found) {
        const QString& sep = ContactExtractor::FieldSeparator;
        mined.fieldsMined = true;
        mined.email = found->emailList.Joined(sep);
        mined.phone2 = found->phone2List.Joined(sep);
        mined.whatsapp = found->whatsappList.Joined(sep);
        mined.facebook = found->facebookList.Joined(sep);
        mined.linkedin = found->linkedinList.Joined(sep);
        mined.twitter = found->twitterList.Joined(sep);
        mined.instagram = found->instagramList.Joined(sep);
        mined.tiktok = found->tiktokList.Joined(sep);
    }
    mined.status = status;
    // Any cause passed with another status is ignored; a failure without one gets the code of
    // Other.
    if (status == LeadStatus::Failed)
        mined.failCause = failCause.isEmpty() ? FetchFailures::Code(FetchFailure::Other) : failCause;
    mined.updatedOn = OrnUtils::GetLocalTimeString();
    return mined;
}
