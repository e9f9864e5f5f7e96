#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class HtmlDocument;

// The second-level pages of a site worth a visit, best first. Stateless; callable from any thread.
class LinkSelector
{
public:
    static QStringList SelectSecondLevelLinks(const QString& baseUrl, const QString& html,
                                              const QStringList& ignorePrefixList, int maxCount);
    static QStringList SelectSecondLevelLinks(const QString& baseUrl, const HtmlDocument& doc,
                                              const QStringList& ignorePrefixList, int maxCount);
    static int ScoreUrl(const QString& url);
    // Same-host links of a page that lead to a contact, imprint, about or legal page, in the common
    // site languages, judged by their address; in page order, without twins.
    static QStringList ContactLikeLinks(const QString& pageUrl, const HtmlDocument& doc);
    // Same-host links of a page to PDF files, in page order, without twins.
    static QStringList PdfLinks(const QString& pageUrl, const HtmlDocument& doc);
    // True when the address names a contact, imprint, about or legal page (the words of ContactLikeLinks).
    static bool IsContactLike(const QString& url);
    static const QString PriorityKeyword;
    static const QList<QPair<QString, int>>& KeywordScores();
};
