/*
 * Turns one SELECT row into a Lead. List fixes the column order and Read takes each value by its
 * position in that order, through a callback, so it does not depend on a database driver. A query
 * must select exactly List, and its callback must tell NULL from an empty text for the place
 * details to keep that difference.
 */
#include "LeadColumns.h"

#include "storage/StatusCodes.h"

namespace LeadColumns {

// Read uses positions, so a column added, moved or removed here needs the matching raw or plain
// index changed there: id is 0, isdo is 20, closed is 27, failcause is 43.
const char* const List =
    "id, company, website, phone, address, categories, longitude, latitude, googlemapsurl, uniqueid, "
    "email, facebook, tiktok, instagram, linkedin, whatsapp, phone2, twitter, createdon, updatedon, isdo, "
    "rating, reviewcount, pricelevel, reviewsurl, openinghours, statusline, closed, timezone, placeid, "
    "kgid, street, city, postalcode, state, countrycode, intlphone, unclaimed, maincategory, "
    "task_keyword, task_country, task_state, task_city, failcause";

LeadPtr Read(const std::function<QString(int column)>& raw)
{
    // Turns NULL into an empty, non-null text.
    const auto plain = [&raw](int c) {
        const QString v = raw(c);
        return v.isNull() ? QStringLiteral("") : v;
    };
    auto info = std::make_shared<Lead>();
    info->setId(raw(0).toInt());
    info->setCompany(plain(1));
    info->setWebsite(plain(2));
    info->setPhone(plain(3));
    info->setAddress(plain(4));
    info->setCategories(plain(5));
    info->setLongitude(plain(6));
    info->setLatitude(plain(7));
    info->setGoogleMapsUrl(plain(8));
    info->setUniqueId(plain(9));
    info->setEmail(plain(10));
    info->setFacebook(plain(11));
    info->setTiktok(plain(12));
    info->setInstagram(plain(13));
    info->setLinkedin(plain(14));
    info->setWhatsapp(plain(15));
    info->setPhone2(plain(16));
    info->setTwitter(plain(17));
    info->setCreatedon(plain(18));
    info->setUpdatedon(plain(19));
    info->setStatus(StatusCodes::LeadStatusOf(plain(20)));
    info->setRating(raw(21));
    info->setReviewCount(raw(22));
    info->setPriceLevel(raw(23));
    info->setReviewsUrl(raw(24));
    info->setOpeningHours(raw(25));
    info->setStatusLine(raw(26));
    // NULL converts to 0, so a row without a stored state reads as Open.
    const qlonglong closed = raw(27).toLongLong();
    info->setClosure(closed == 1   ? PlaceClosure::Temporarily
                     : closed == 2 ? PlaceClosure::Permanently
                                   : PlaceClosure::Open);
    info->setTimeZone(raw(28));
    info->setPlaceId(raw(29));
    info->setKnowledgeGraphId(raw(30));
    info->setStreet(raw(31));
    info->setCity(raw(32));
    info->setPostalCode(raw(33));
    info->setState(raw(34));
    info->setCountryCode(raw(35));
    info->setInternationalPhone(raw(36));
    // NULL and 0 both read as not unclaimed.
    info->setUnclaimed(raw(37).toLongLong() == 1);
    info->setMainCategory(raw(38));
    info->setSourceKeyword(raw(39));
    info->setSourceCountry(raw(40));
    info->setSourceState(raw(41));
    info->setSourceCity(raw(42));
    // Last in List, yet read like the early columns: NULL becomes "".
    info->setFailCause(plain(43));
    return info;
}

} // namespace LeadColumns
