#include "KeywordIcons.h"

#include <mutex>
#include <QPixmap>
#include <QTransform>

// The resources live in the static app library; the keyword window may open without the main window.
static void initKeywordResources()
{
    Q_INIT_RESOURCE(trevasko_app);
}

QIcon KeywordIcons::Icon(const char* name)
{
    static std::once_flag once;
    std::call_once(once, initKeywordResources);
    return QIcon(QStringLiteral(":/trevasko/icons/%1.svg").arg(QLatin1String(name)));
}

QIcon KeywordIcons::SpinnerFrame(int step)
{
    constexpr int size = 16;
    static const QPixmap base = Icon("loading").pixmap(size, size);
    // Turned about its centre, then cut back to its own size.
    const QPixmap turned = base.transformed(QTransform().rotate(45.0 * (step % 8)), Qt::SmoothTransformation);
    const int dx = (turned.width() - base.width()) / 2;
    const int dy = (turned.height() - base.height()) / 2;
    return QIcon(turned.copy(dx, dy, base.width(), base.height()));
}
