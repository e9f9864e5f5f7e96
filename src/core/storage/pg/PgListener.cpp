#include "PgListener.h"

#include "common/Lang.h"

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
    if (!openConnection())
        return false;
    watch();
    return true;
}

bool PgListener::openConnection()
{
    // As for the store: a password in settings.ini is refused, never used.
    if (m_target.fromSettings && m_target.namesPassword()) {
        m_error =
            Lang::T(QStringLiteral("Store_password_in_settings"),
                    QStringLiteral("the shared store's connection in settings.ini holds a password; keep "
                                   "it in libpq's password file (~/.pgpass) instead"));
        return false;
    }
    if (!m_conn.open(m_target) || !m_conn.run(QStringLiteral("LISTEN shangjiainfo"))) {
        m_error = m_conn.lastError();
        return false;
    }
    return true;
}

void PgListener::watch()
{
    m_notifier = std::make_unique<QSocketNotifier>(m_conn.socket(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &PgListener::readSocket);
}

void PgListener::readSocket()
{
    QList<PgConnection::Notification> notes;
    const bool read = m_conn.readNotifications(notes);
    for (const auto& n : notes) {
        bool ok = false;
        const int id = n.payload.toInt(&ok);
        if (ok && n.channel == QLatin1String("shangjiainfo"))
            m_pending.append(id);
    }
    if (!m_pending.isEmpty() && !m_burst.isActive())
        m_burst.start();
    // A server that ends the session first sends its reason, which reads fine: the connection is
    // gone all the same.
    if (!read || !m_conn.isOpen()) {
        m_error = read ? QStringLiteral("the server closed the connection") : m_conn.lastError();
        // The notifier is the sender of this call: it goes once the call is over.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
        emit disconnected(m_error);
    }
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
