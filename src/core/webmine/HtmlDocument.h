#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An HTML page read once by libxml2's error-tolerant parser, keeping what extraction and link
// selection need.
class HtmlDocument
{
public:
    explicit HtmlDocument(const QString& html);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    bool isValid() const { return m_valid; }
    // href of every <a href> in document order (as //a[@href] selects them).
    const QStringList& anchorHrefs() const { return m_hrefs; }
    // Every non-blank text node outside script and style, each followed by "\r\n", in UTF-8. Nodes
    // that only inline elements part are read as one where the join is an "@" or a ".", as the
    // reader sees "<span>info</span>@<span>acme.com</span>".
    const QByteArray& visibleText() const { return m_text; }
    // data-cfemail values of any element: addresses protected by the page's CDN.
    const QStringList& protectedEmails() const { return m_protected; }

private:
    bool m_valid = false;
    QStringList m_hrefs;
    QByteArray m_text;
    QStringList m_protected;
};
