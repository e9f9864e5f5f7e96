#include "PublicSuffix.h"

#include <libpsl.h>

namespace {

// Never freed: an abandoned extraction may still ask while the process ends.
const psl_ctx_t* list()
{
    static const psl_ctx_t* ctx = [] {
        // The system's list file (Debian's publicsuffix package); the copy built into libpsl only when
        // that file cannot be read.
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return ctx;
}

bool isSuffix(const QByteArray& d)
{
    if (d == "test")
        return true;
    const psl_ctx_t* ctx = list();
    // Without the "*" rule: an ending the list does not name is not a suffix.
    return ctx && psl_is_public_suffix2(ctx, d.constData(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
}

// Offset of the longest public suffix of d, or -1.
qsizetype suffixStart(const QByteArray& d)
{
    qsizetype best = -1;
    for (qsizetype i = d.size() - 1; i >= 0; --i) {
        if (i == 0 || d.at(i - 1) == '.') {
            if (isSuffix(d.mid(i)))
                best = i;
        }
    }
    return best;
}

} // namespace

bool PublicSuffix::IsRegistrable(const QString& domain)
{
    const QByteArray d = domain.toUtf8();
    if (d.isEmpty() || d.startsWith('.') || d.endsWith('.') || d.contains(".."))
        return false;
    return suffixStart(d) > 0;
}

QString PublicSuffix::NameBeforeSuffix(const QString& domain)
{
    const QByteArray d = domain.toUtf8();
    const qsizetype s = suffixStart(d);
    return s > 1 ? QString::fromUtf8(d.left(s - 1)) : QString();
}
