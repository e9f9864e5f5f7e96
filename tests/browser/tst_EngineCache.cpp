// The deferred wipe of the engine cache and its flag in settings.ini.
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"

#include <QDir>
#include <QFile>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

// Checks what ClearEngineCache leaves on disk and in the settings file. The tests switch to a
// temporary data folder first, because both the cache path and the settings path are asked for
// afterwards. They then plant files and a delcache value, call the wipe directly, and read the
// file system and the flag back.
class tst_EngineCache : public QObject
{
    Q_OBJECT

    static void write(const QString& path)
    {
        // QFile::open does not create missing parent folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    static QString flag()
    {
        // The fallback text tells a missing key from a stored "0" or an empty value.
        return ConfigManager().ReadConfig(QStringLiteral("systemcef"), QStringLiteral("delcache"),
                                          QStringLiteral("<absent>"), 100, DataPaths::settingsFile());
    }

private slots:
    void wipesWhatItCanAndResetsTheFlag()
    {
        auto dir = TestSupport::useTemporaryDataFolder();
        const QString cache = WebEngineSetup::CachePath();
        write(cache + QStringLiteral("/Cookies"));
        write(cache + QStringLiteral("/Accounts/Cache/data_0"));
        // A folder that cannot be changed stands for a file held open by another process.
        write(cache + QStringLiteral("/Locked/held"));
        write(cache + QStringLiteral("/Locked/sub/inner"));
#ifndef Q_OS_WIN
        // The read-only folder trick is POSIX, and root ignores it.
        const bool locked = geteuid() != 0;
        // Mode 0500 keeps the folder readable but not writable, and on POSIX removing an entry
        // needs write permission on its folder, not on the file.
        if (locked)
            QVERIFY(::chmod(QFile::encodeName(cache + QStringLiteral("/Locked")).constData(), 0500) == 0);
#endif
        ConfigManager().WriteConfig(QStringLiteral("systemcef"), QStringLiteral("delcache"),
                                    QStringLiteral("1"), DataPaths::settingsFile());

        WebEngineSetup::ClearEngineCache();
        // The flag is reset even when part of the cache could not be removed.
        QCOMPARE(flag(), QStringLiteral("0"));
        QVERIFY(!QFile::exists(cache + QStringLiteral("/Cookies")));
        QVERIFY(!QFile::exists(cache + QStringLiteral("/Accounts")));
#ifndef Q_OS_WIN
        // Write permission has to come back, or the temporary folder could not be emptied
        // afterwards.
        if (locked) {
            QVERIFY(QFile::exists(cache + QStringLiteral("/Locked/held")));
            ::chmod(QFile::encodeName(cache + QStringLiteral("/Locked")).constData(), 0700);
        }
#endif
        // Only the contents go: the cache folder itself stays, also where nothing was locked.
        QVERIFY(QDir(cache).exists());
    }

    void missingFolderStillResetsTheFlag()
    {
        auto dir = TestSupport::useTemporaryDataFolder();
        ConfigManager().WriteConfig(QStringLiteral("systemcef"), QStringLiteral("delcache"),
                                    QStringLiteral("1"), DataPaths::settingsFile());
        WebEngineSetup::ClearEngineCache();
        QCOMPARE(flag(), QStringLiteral("0"));
        // A wipe with nothing to remove must not create the cache folder either.
        QVERIFY(!QDir(QFileInfo(DataPaths::settingsFile()).absolutePath() + QStringLiteral("/Gmap_Cache"))
                     .exists());
    }

    void noFlagLeavesCacheAndFileAlone_data()
    {
        QTest::addColumn<QString>("value");
        // The null string means that no flag is written at all, while "0" and "yes" are stored as
        // they stand.
        QTest::newRow("absent") << QString();
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("other") << QStringLiteral("yes");
    }
    void noFlagLeavesCacheAndFileAlone()
    {
        QFETCH(QString, value);
        auto dir = TestSupport::useTemporaryDataFolder();
        Settings::setClearCacheOnStart(0);
        const QString cache = WebEngineSetup::CachePath();
        write(cache + QStringLiteral("/Cookies"));
        if (!value.isNull())
            ConfigManager().WriteConfig(QStringLiteral("systemcef"), QStringLiteral("delcache"), value,
                                        DataPaths::settingsFile());
        // In the "absent" row there is no file, so both stamps are invalid and compare equal; in
        // the other rows an unchanged stamp shows that the file was not rewritten.
        const QDateTime stamp = QFileInfo(DataPaths::settingsFile()).lastModified();
        WebEngineSetup::ClearEngineCache();
        QVERIFY(QFile::exists(cache + QStringLiteral("/Cookies")));
        QCOMPARE(QFile::exists(DataPaths::settingsFile()), !value.isNull());
        QCOMPARE(QFileInfo(DataPaths::settingsFile()).lastModified(), stamp);
    }
};

QTEST_GUILESS_MAIN(tst_EngineCache)
#include "tst_EngineCache.moc"
