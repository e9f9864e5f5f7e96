#include "XlsxXmlReader.h"

#include "export/XlsxPackage.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <QByteArrayView>

#include <mutex>

namespace {

xmlTextReaderPtr R(void* p)
{
    return static_cast<xmlTextReaderPtr>(p);
}

int readCallback(void* context, char* buffer, int len)
{
    return static_cast<XlsxXmlReader*>(context)->Pull(buffer, len);
}

int closeCallback(void*)
{
    return 0;
}

#if LIBXML_VERSION >= 21200
void errorCallback(void* arg, const xmlError* err)
#else
void errorCallback(void* arg, xmlErrorPtr err)
#endif
{
    if (!err || err->level < XML_ERR_ERROR)
        return;
    QString message = QString::fromUtf8(err->message ? err->message : "XML error").simplified();
    if (err->line > 0)
        message += QStringLiteral(" (line %1)").arg(err->line);
    static_cast<XlsxXmlReader*>(arg)->Report(message);
}

// libxml2 writes some input errors (encoding) to the generic channel, i.e. to stderr; the
// structured handler reports the failure itself, so these copies are dropped.
void silentGeneric(void*, const char*, ...)
{
}

QString fromXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

} // namespace

XlsxXmlReader::XlsxXmlReader(XlsxPackage& package, const QString& partName, qint64 cap)
    : m_package(package)
    , m_part(partName)
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });

    // The generic channel is per thread; it is put back when this reader goes.
    m_savedGenericContext = xmlGenericErrorContext;
    m_savedGenericHandler = xmlGenericError;
    xmlSetGenericErrorFunc(nullptr, silentGeneric);

    QString error;
    if (!m_package.OpenPart(partName, cap, &error)) {
        m_error = error;
        return;
    }
    m_open = true;
    // No XML_PARSE_NOENT (entities stay unexpanded), no DTDLOAD / DTDATTR / DTDVALID, no XInclude.
    const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    m_reader = xmlReaderForIO(readCallback, closeCallback, this, nullptr, nullptr, options);
    if (!m_reader) {
        m_error = QStringLiteral("Cannot read the workbook's part %1.").arg(partName);
        return;
    }
    xmlTextReaderSetStructuredErrorHandler(R(m_reader), errorCallback, this);
}

XlsxXmlReader::~XlsxXmlReader()
{
    if (m_reader)
        xmlFreeTextReader(R(m_reader));
    if (m_open) {
        QString ignored;
        m_package.ClosePart(&ignored);
    }
    xmlSetGenericErrorFunc(m_savedGenericContext, m_savedGenericHandler);
}

int XlsxXmlReader::Pull(char* buffer, int len)
{
    const int n = m_package.Read(buffer, len);
    if (n < 0) {
        Report(m_package.LastError().isEmpty() ? QStringLiteral("read error") : m_package.LastError());
        return -1;
    }
    // Workbook parts never carry a document type; refusing it keeps entity tricks out entirely.
    QByteArray window = m_tail;
    window.append(buffer, n);
    if (window.contains("<!DOCTYPE") || window.contains("<!ENTITY")) {
        Report(QStringLiteral("The workbook's part %1 declares a document type or entities; it is refused.").arg(m_part));
        return -1;
    }
    m_tail = window.right(8);
    return n;
}

void XlsxXmlReader::Report(const QString& message)
{
    if (m_error.isEmpty())
        m_error = message;
}

bool XlsxXmlReader::Next()
{
    if (!m_reader || Failed())
        return false;
    const int rc = xmlTextReaderRead(R(m_reader));
    if (rc != 1) {
        if (rc < 0)
            Report(QStringLiteral("The workbook's part %1 is not well-formed XML.").arg(m_part));
        return false;
    }
    if (Failed())
        return false;
    switch (xmlTextReaderNodeType(R(m_reader))) {
    case XML_READER_TYPE_ELEMENT: m_type = Node::Start; break;
    case XML_READER_TYPE_END_ELEMENT: m_type = Node::End; break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: m_type = Node::Text; break;
    case XML_READER_TYPE_DOCUMENT_TYPE:
    case XML_READER_TYPE_ENTITY_REFERENCE:
    case XML_READER_TYPE_ENTITY:
        Report(QStringLiteral("The workbook's part %1 declares a document type or entities; it is refused.").arg(m_part));
        return false;
    default: m_type = Node::Other; break;
    }
    return true;
}

QByteArray XlsxXmlReader::Name() const
{
    const xmlChar* n = xmlTextReaderConstLocalName(R(m_reader));
    return n ? QByteArray(reinterpret_cast<const char*>(n)) : QByteArray();
}

bool XlsxXmlReader::IsEmpty() const
{
    return xmlTextReaderIsEmptyElement(R(m_reader)) == 1;
}

QString XlsxXmlReader::Text() const
{
    return fromXml(xmlTextReaderConstValue(R(m_reader)));
}

QString XlsxXmlReader::Attribute(const char* localName, bool qualified)
{
    QString value;
    if (xmlTextReaderMoveToFirstAttribute(R(m_reader)) != 1)
        return value;
    do {
        const char* n = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(R(m_reader)));
        const xmlChar* ns = xmlTextReaderConstNamespaceUri(R(m_reader));
        const bool hasNs = ns && *ns;
        if (n && qstrcmp(n, localName) == 0 && hasNs == qualified && xmlTextReaderIsNamespaceDecl(R(m_reader)) != 1) {
            value = fromXml(xmlTextReaderConstValue(R(m_reader)));
            if (value.isNull())
                value = QStringLiteral("");
            break;
        }
    } while (xmlTextReaderMoveToNextAttribute(R(m_reader)) == 1);
    xmlTextReaderMoveToElement(R(m_reader));
    return value;
}

bool XlsxXmlReader::Finish()
{
    if (m_reader) {
        xmlFreeTextReader(R(m_reader));
        m_reader = nullptr;
    }
    if (m_open) {
        m_open = false;
        QString error;
        if (!m_package.ClosePart(&error))
            Report(error);
    }
    return !Failed();
}
