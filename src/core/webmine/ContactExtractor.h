#pragma once

#include "webmine/ContactCollections.h"

#include <optional>
#include <QString>

class HtmlDocument;

// E-mails, phones, WhatsApp and social links of a page. Stateless; callable from any thread.
class ContactExtractor
{
public:
    // Joins the distinct values of one contact field in the record.
    static const QString FieldSeparator;

    static void ExtractContactInfo(const QString& html, ContactBag& emailList, ContactBag& phone2List,
                                   ContactBag& whatsappList, ContactBag& facebookList,
                                   ContactBag& linkedinList, ContactBag& twitterList,
                                   ContactBag& instagramList, ContactBag& tiktokList);
    static void ExtractContactInfo(const QString& html, ContactCollections& c);
    // The same on a page parsed once for both extraction and link selection.
    static void ExtractContactInfo(const HtmlDocument& doc, ContactCollections& c);
    static std::optional<QString> CleanEmail(const QString& email);
    static bool IsValidEmail(const QString& email);
};
