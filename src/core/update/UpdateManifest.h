#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

// The update manifest at <site root>/updater/trevasko/update.xml (format in docs/update-manifest.md).
struct UpdateManifest
{
    QVersionNumber version;
    QUrl url;          // the installer
    QByteArray sha256; // 64 lower-case hex digits
    QString changelog; // plain text, may be empty
    QUrl changelogUrl; // may be empty
    bool mandatory = false;

    // Largest manifest read; anything longer is refused.
    static constexpr qsizetype MaxBytes = 64 * 1024;

    // Nothing when the document is not a complete, well-formed manifest; *error then says why.
    // loopbackHttp as for IsAllowedSource, applied to the installer's address.
    static std::optional<UpdateManifest> Parse(const QByteArray& xml, QString* error = nullptr,
                                               bool loopbackHttp = false);

    // Update sources must be HTTPS. Plain HTTP is taken only with loopbackHttp, which is set when the
    // site root comes from the [endpoints] override of settings.ini (a local site), and then only to
    // this machine's loopback address.
    static bool IsAllowedSource(const QUrl& url, bool loopbackHttp = false);
};
