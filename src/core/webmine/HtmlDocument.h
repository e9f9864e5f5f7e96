#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An HTML page parsed by libxml2's error-tolerant parser, with the node walks that extraction and
// link selection need. The walks are iterative, so deep nesting costs no stack.
class HtmlDocument
{
public:
    explicit HtmlDocument(const QString& html);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    bool isValid() const { return m_doc != nullptr; }
    // href of every <a href> in document order (same as //a[@href]).
    QStringList anchorHrefs() const;
    // Every non-blank text node outside script and style, each followed by "\r\n", in UTF-8.
    QByteArray visibleText() const;

private:
    void* m_doc = nullptr; // xmlDocPtr
};
