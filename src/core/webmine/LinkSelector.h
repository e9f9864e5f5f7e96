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
    static const QString PriorityKeyword;
    static const QList<QPair<QString, int>>& KeywordScores();
};
