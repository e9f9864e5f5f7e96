#include "EmailDecoding.h"

#include <QRegularExpression>
#include <QUrl>

namespace EmailDecoding {

QStringList MailtoAddresses(const QString& href)
{
    const QString h = href.trimmed();
    if (!h.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return {};
    QString rest = QUrl::fromPercentEncoding(h.mid(7).toUtf8());
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0)
        rest.truncate(q);
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    static const QRegularExpression blankChar(QStringLiteral("\\s"));
    QStringList out;
    for (QString a : rest.split(separators, Qt::SkipEmptyParts)) {
        a = a.trimmed().toLower();
        const qsizetype blank = a.indexOf(blankChar);
        if (blank > 0)
            a.truncate(blank);
        if (!a.isEmpty())
            out << a;
    }
    return out;
}

QString DecodeProtected(const QString& hex)
{
    if (hex.size() < 4 || hex.size() % 2 != 0 || hex.size() > 1024)
        return QString();
    QByteArray bytes;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        bool ok = false;
        const uint b = QStringView(hex).sliced(i, 2).toUInt(&ok, 16);
        if (!ok)
            return QString();
        bytes.append(static_cast<char>(b));
    }
    const auto key = static_cast<unsigned char>(bytes.at(0));
    QByteArray plain;
    for (qsizetype i = 1; i < bytes.size(); ++i)
        plain.append(static_cast<char>(static_cast<unsigned char>(bytes.at(i)) ^ key));
    // The encoded text is UTF-8 and percent-encoded where it needs to be.
    return QUrl::fromPercentEncoding(plain).trimmed().toLower();
}

QString ProtectedLinkHex(const QString& href)
{
    static const QLatin1String marker("/cdn-cgi/l/email-protection#");
    const qsizetype i = href.indexOf(marker, 0, Qt::CaseInsensitive);
    return i >= 0 ? href.mid(i + marker.size()).trimmed() : QString();
}

} // namespace EmailDecoding
