#pragma once

#include <QString>
#include <QStringList>

// Addresses written in forms that a reader decodes without thinking. Stateless; any thread.
namespace EmailDecoding {

// The addresses of a mail link ("mailto:" in any case): percent-decoded once, without the query,
// split where a link names several. Lower case, not yet checked.
QStringList MailtoAddresses(const QString& href);

// A protected address of a page's CDN: hex pairs, the first the key that every later byte is
// XOR-ed with. Empty when the text is not such an encoding.
QString DecodeProtected(const QString& hex);

// The hex of an address link of that CDN ("/cdn-cgi/l/email-protection#…"), or empty.
QString ProtectedLinkHex(const QString& href);

} // namespace EmailDecoding
