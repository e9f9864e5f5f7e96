#include "TestSupport.h"

#include "config/MyGlobal.h"

#include <QFile>

namespace TestSupport {

QString fixture(const QString& relative)
{
    return QStringLiteral(TREVASKO_FIXTURES) + QLatin1Char('/') + relative;
}

QByteArray readFixture(const QString& relative)
{
    QFile f(fixture(relative));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relative));
    return f.readAll();
}

std::unique_ptr<QTemporaryDir> useTemporaryDataFolder()
{
    auto dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", dir->path().toUtf8());
    MyGlobal::InitPaths();
    return dir;
}

} // namespace TestSupport
