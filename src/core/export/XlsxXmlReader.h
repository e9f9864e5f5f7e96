#pragma once

#include <QByteArray>
#include <QString>

class XlsxPackage;

// Pull reader over one XML part of a package (libxml2's text reader). Entities are never
// expanded, no DTD is loaded and none is accepted, nothing is fetched from the network.
class XlsxXmlReader
{
public:
    enum class Node
    {
        Start, // an element start tag (IsEmpty() tells <x/>)
        End,
        Text,
        Other
    };

    XlsxXmlReader(XlsxPackage& package, const QString& partName, qint64 cap);
    ~XlsxXmlReader();
    XlsxXmlReader(const XlsxXmlReader&) = delete;
    XlsxXmlReader& operator=(const XlsxXmlReader&) = delete;

    // Advances to the next node; false at the end of the part or on an error (see Error()).
    bool Next();
    Node Type() const { return m_type; }
    // Local name of the current element (namespace prefixes and URIs ignored).
    QByteArray Name() const;
    bool IsEmpty() const;
    QString Text() const;
    // Value of an attribute by local name, without a namespace when `qualified` is false, or
    // with any namespace when it is true. Null when missing.
    QString Attribute(const char* localName, bool qualified = false);

    bool Failed() const { return !m_error.isEmpty(); }
    const QString& Error() const { return m_error; }
    // Closes the part; an error of the container (checksum) surfaces here.
    bool Finish();

    // For the reader's callbacks.
    int Pull(char* buffer, int len);
    void Report(const QString& message);

private:
    XlsxPackage& m_package;
    QString m_part;
    void* m_reader = nullptr;
    bool m_open = false;
    Node m_type = Node::Other;
    QString m_error;
    QByteArray m_tail; // end of the previous chunk, for markers split across chunks
    QByteArray m_head; // first bytes, until their encoding is known
    bool m_headChecked = false;
    void* m_savedGenericContext = nullptr;
    void (*m_savedGenericHandler)(void*, const char*, ...) = nullptr;
};
