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
    // Every non-blank text node outside script and style, each followed by "\r\n", in UTF-8.
    const QByteArray& visibleText() const { return m_text; }

private:
    bool m_valid = false;
    QStringList m_hrefs;
    QByteArray m_text;
};
