/*
 * Turns the manifest's XML into an UpdateManifest, or into a reason for refusing it. Parse first
 * collects the element texts in whatever order they come, then checks them one by one; a failed
 * check refuses the whole document, except that a bad changelog address is just left out.
 * IsAllowedSource is the shared rule for addresses: Parse applies it to those in the document, and
 * the checker and the transfer code apply it before they connect. No state is kept between calls.
 */
#include "UpdateManifest.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace {

// Upper-case digits fail here, so Parse lowers the text first.
bool isHex64(const QByteArray& s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool UpdateManifest::IsAllowedSource(const QUrl& url, bool loopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http") || !loopbackHttp)
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // QUrl gives an IPv6 host without its square brackets.
    if (host == QLatin1String("::1"))
        return true;
    // 127.0.0.0/8, written as four decimal parts.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String("127"))
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return false;
    }
    return true;
}

std::optional<UpdateManifest> UpdateManifest::Parse(const QByteArray& xml, QString* error, bool loopbackHttp)
{
    // Checked before the reader sees the data, so an oversized document costs no parsing.
    if (xml.size() > MaxBytes) {
        fail(error, QStringLiteral("manifest larger than %1 bytes").arg(MaxBytes));
        return std::nullopt;
    }
    if (xml.trimmed().isEmpty()) {
        fail(error, QStringLiteral("manifest is empty"));
        return std::nullopt;
    }
    QXmlStreamReader reader(xml);
    UpdateManifest m;
    QString versionText, urlText, shaText, mandatoryText, changelogUrlText;
    if (!reader.readNextStartElement()) {
        fail(error, reader.hasError()
                        ? QStringLiteral("manifest is not well-formed XML: ") + reader.errorString()
                        : QStringLiteral("manifest is empty"));
        return std::nullopt;
    }
    if (reader.name() != QLatin1String("update")) {
        fail(error, QStringLiteral("root element is not <update>"));
        return std::nullopt;
    }
    // Each branch consumes its element up to the end tag, so the next call finds the next sibling
    // and the loop ends with the root. An unknown element must be skipped whole, or its children
    // would be taken for fields. When an element is repeated, the last one counts. A child element
    // inside a text field is a reader error, caught after the loop.
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("version"))
            versionText = reader.readElementText().trimmed();
        else if (name == QLatin1String("url"))
            urlText = reader.readElementText().trimmed();
        else if (name == QLatin1String("sha256"))
            shaText = reader.readElementText().trimmed();
        else if (name == QLatin1String("changelog"))
            m.changelog = reader.readElementText().trimmed();
        else if (name == QLatin1String("changelog_url"))
            changelogUrlText = reader.readElementText().trimmed();
        else if (name == QLatin1String("mandatory"))
            mandatoryText = reader.readElementText().trimmed().toLower();
        else
            reader.skipCurrentElement(); // later additions to the format
    }
    // The rest of the document must be well-formed too.
    while (!reader.atEnd() && !reader.hasError())
        reader.readNext();
    if (reader.hasError()) {
        fail(error, QStringLiteral("manifest is not well-formed XML: ") + reader.errorString());
        return std::nullopt;
    }
    // fromString stops at the first character that does not fit and reports its index. "5.1-beta"
    // gives 5.1 with index 3 of 8 characters, so it is refused rather than read as 5.1.
    qsizetype suffix = 0;
    m.version = QVersionNumber::fromString(versionText, &suffix);
    if (m.version.isNull() || suffix != versionText.size()) {
        fail(error, QStringLiteral("version \"%1\" is not a dotted version number").arg(versionText));
        return std::nullopt;
    }
    // StrictMode leaves a malformed address invalid instead of repairing it, and IsAllowedSource
    // then refuses it.
    m.url = QUrl(urlText, QUrl::StrictMode);
    if (!IsAllowedSource(m.url, loopbackHttp)) {
        fail(error, QStringLiteral("installer address is not an https address: ") +
                        m.url.toDisplayString().left(200));
        return std::nullopt;
    }
    m.sha256 = shaText.toLatin1().toLower();
    if (!isHex64(m.sha256)) {
        fail(error, QStringLiteral("sha256 is missing or not 64 hex digits"));
        return std::nullopt;
    }
    // A missing or empty element means not mandatory. The text is already lower case, so "TRUE"
    // counts; "yes" refuses the manifest.
    if (mandatoryText == QLatin1String("true") || mandatoryText == QLatin1String("1"))
        m.mandatory = true;
    else if (!mandatoryText.isEmpty() && mandatoryText != QLatin1String("false") &&
             mandatoryText != QLatin1String("0")) {
        fail(error, QStringLiteral("mandatory is neither true nor false"));
        return std::nullopt;
    }
    if (!changelogUrlText.isEmpty()) {
        const QUrl u(changelogUrlText, QUrl::StrictMode);
        if (IsAllowedSource(u, loopbackHttp))
            m.changelogUrl = u; // only shown as an address; a bad one is left out
    }
    return m;
}
