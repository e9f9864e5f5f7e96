/*
 * Checks that a named secret can be stored, read back and removed through SecretStore without its
 * clear text reaching the data folder. Before each test, init sets up a temporary data folder,
 * loads the installation's key and switches the keyring off, so secrets go to the sealed file
 * unless a test allows the keyring again. The tests then read or alter that file directly to see
 * what Load makes of it. The keyring switch is shared by the whole process, so cleanup turns it on
 * again.
 */
#include "config/DataPaths.h"
#include "config/SecretStore.h"
#include "storage/DatabaseKey.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QString kName = QStringLiteral("proxy_password");
// The accented letters take two bytes each in UTF-8, so a round trip through a narrower encoding
// would show up as a different secret.
const QString kSecret = QStringLiteral("s3cr\u00e9t-p\u00e4ss");

// Joins the plain files lying directly in the folder of the settings file, so one search covers
// them all; subfolders are not entered.
QByteArray dataFolderBytes()
{
    QByteArray all;
    const QDir dir = QFileInfo(DataPaths::settingsFile()).dir();
    for (const QString& f : dir.entryList(QDir::Files))
        all += TestSupport::readFile(dir.filePath(f));
    return all;
}

} // namespace

class tst_SecretStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        m_dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        SecretStore::SetKeyringAllowed(false);
    }
    void cleanup()
    {
        SecretStore::SetKeyringAllowed(true);
        m_dir.reset();
    }

    void sealedFileRoundTripKeepsNoClearText()
    {
        QVERIFY(SecretStore::Store(kName, kSecret).ok);
        QVERIFY(SecretStore::Store(QStringLiteral("other"), QStringLiteral("x")).ok);
        QCOMPARE(SecretStore::LastPlace(), SecretStore::Place::SealedFile);
        const QByteArray file = TestSupport::readFile(SecretStore::SealedFilePath());
        QVERIFY(file.contains("proxy_password=enc:"));
        QVERIFY(!dataFolderBytes().contains(kSecret.toUtf8()));
        QVERIFY(!dataFolderBytes().contains(kSecret.toUtf8().toBase64()));
        // The mask 0x0077 covers the group and other bits, so only the owner may have access to
        // the sealed file.
        QCOMPARE(QFile::permissions(SecretStore::SealedFilePath()) & 0x0077, QFileDevice::Permissions());

        // A second store replaces the first and seals afresh.
        QVERIFY(SecretStore::Store(kName, kSecret).ok);
        QVERIFY(TestSupport::readFile(SecretStore::SealedFilePath()) != file);
        const SecretStore::Result loaded = SecretStore::Load(kName);
        QVERIFY(loaded.ok);
        QCOMPARE(loaded.secret, kSecret);
        QCOMPARE(SecretStore::Load(QStringLiteral("other")).secret, QStringLiteral("x"));

        QVERIFY(SecretStore::Remove(kName).ok);
        // A name that is not there loads as ok with an empty secret, which keeps "nothing stored"
        // apart from a refused value.
        const SecretStore::Result gone = SecretStore::Load(kName);
        QVERIFY(gone.ok);
        QVERIFY(gone.secret.isEmpty());
        QCOMPARE(SecretStore::Load(QStringLiteral("other")).secret, QStringLiteral("x"));
    }

    // A changed byte, a value moved to another name, or another installation's key: refused in words.
    void tamperedOrForeignSecretIsRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("flipped byte") << "flip";
        QTest::newRow("moved to another name") << "move";
        QTest::newRow("another installation") << "key";
        QTest::newRow("no prefix") << "plain";
    }
    void tamperedOrForeignSecretIsRefused()
    {
        QFETCH(QString, how);
        QVERIFY(SecretStore::Store(kName, kSecret).ok);
        const QString path = SecretStore::SealedFilePath();
        QByteArray file = TestSupport::readFile(path);
        // Skips the four characters of "enc:" and six more, to land inside the sealed text.
        // Swapping A for B, or anything else for A, always changes the byte.
        const qsizetype at = file.indexOf("enc:") + 10;
        if (how == "flip")
            file[at] = file[at] == 'A' ? 'B' : 'A';
        else if (how == "move")
            file.replace("proxy_password=", "db_password=");
        else if (how == "plain")
            file.replace("enc:", "");
        else
            DatabaseKey::setHex(QString(64, QLatin1Char('7')));
        TestSupport::writeFile(path, file);
        const SecretStore::Result r =
            SecretStore::Load(how == "move" ? QStringLiteral("db_password") : kName);
        // A refusal has to hand back no partial secret, and its message must speak of decryption
        // in all four cases.
        QVERIFY(!r.ok);
        QVERIFY(r.secret.isEmpty());
        QVERIFY(r.error.contains(QStringLiteral("decrypted")));
    }

    void withoutInstallationKeyNothingIsStored()
    {
        DatabaseKey::setHex(QString());
        const SecretStore::Result r = SecretStore::Store(kName, kSecret);
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains(QStringLiteral("installation's key")));
        QVERIFY(!QFile::exists(SecretStore::SealedFilePath()));
    }

    // With the keyring allowed the secret goes there when a keyring answers, else to the sealed
    // file; either way it comes back and the data folder never holds it in the clear.
    void keyringOrSealedFile()
    {
        SecretStore::SetKeyringAllowed(true);
        QVERIFY(SecretStore::Store(kName, kSecret).ok);
        QCOMPARE(SecretStore::Load(kName).secret, kSecret);
        QVERIFY(!dataFolderBytes().contains(kSecret.toUtf8()));
        if (SecretStore::LastPlace() == SecretStore::Place::Keyring)
            QVERIFY(!TestSupport::readFile(SecretStore::SealedFilePath()).contains("proxy_password"));
        // A real keyring lies outside the temporary folder, so without this the entry would
        // outlive the test.
        QVERIFY(SecretStore::Remove(kName).ok);
        QVERIFY(SecretStore::Load(kName).secret.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_SecretStore)
#include "tst_SecretStore.moc"
