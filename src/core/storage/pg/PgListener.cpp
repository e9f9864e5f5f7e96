#include "PgListener.h"

#include <algorithm>
#include <QSocketNotifier>

namespace {
// A batch of a thousand inserts arrives as a thousand notices: gather them for a moment.
constexpr int BurstMs = 100;
} // namespace

PgListener::PgListener(PgTarget target, QObject* parent) : QObject(parent), m_target(std::move(target))
{
    m_burst.setSingleShot(true);
    m_burst.setInterval(BurstMs);
    connect(&m_burst, &QTimer::timeout, this, &PgListener::flush);
}

PgListener::~PgListener() = default;

bool PgListener::start()
{
    m_notifier.reset();
    if (!m_conn.open(m_target) || !m_conn.run(QStringLiteral("LISTEN shangjiainfo"))) {
        m_error = m_conn.lastError();
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_conn.socket(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PgListener::readSocket);
    return true;
}

void PgListener::readSocket()
{
    QList<PgConnection::Notification> notes;
    if (!m_conn.readNotifications(notes)) {
        m_error = m_conn.lastError();
        m_notifier.reset();
        emit disconnected(m_error);
        return;
    }
    for (const auto& n : notes) {
        bool ok = false;
        const int id = n.payload.toInt(&ok);
        if (ok && n.channel == QLatin1String("shangjiainfo"))
            m_pending.append(id);
    }
    if (!m_pending.isEmpty() && !m_burst.isActive())
        m_burst.start();
}

void PgListener::flush()
{
    std::sort(m_pending.begin(), m_pending.end());
    m_pending.erase(std::unique(m_pending.begin(), m_pending.end()), m_pending.end());
    QList<int> ids;
    ids.swap(m_pending);
    if (!ids.isEmpty())
        emit leadsChanged(ids);
}
