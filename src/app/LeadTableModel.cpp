/*
 * Turns leads into table cells, headers, ticks and sort keys, and sorts them without reading a
 * record per comparison. One entry of kColumns gives a column's text function and kind; data()
 * shows that text, and SortKey() turns it into a number or leaves it as text. On a sort,
 * LeadSortProxy asks SortKeys() for the whole column, worked out on up to four threads, collates
 * the values into m_keys and then lets the base class compare only those. m_keys is indexed by
 * source row, so it has to follow each insertion, removal, move and reset of the source before the
 * proxy reacts to it.
 */
#include "LeadTableModel.h"

#include "common/Lang.h"
#include "StatusBadgeDelegate.h"
#include "webmine/FetchFailure.h"

#include <algorithm>
#include <QDateTime>
#include <QLocale>
#include <QThread>
#include <thread>

namespace {

// Joins the badge text and the closure, as in "<badge text> · Permanently closed". The Status
// column sorts by this same joined text, so the closure takes part in the order too.
QString statusText(const Lead& r)
{
    const QString status = BadgeOf(r.status()).text;
    switch (r.closure()) {
    case PlaceClosure::Permanently:
        return status + QStringLiteral(" · ") +
               Lang::T(QStringLiteral("Lead_closed_permanently"), QStringLiteral("Permanently closed"));
    case PlaceClosure::Temporarily:
        return status + QStringLiteral(" · ") +
               Lang::T(QStringLiteral("Lead_closed_temporarily"), QStringLiteral("Temporarily closed"));
    // An open place adds nothing; a closure value without a case of its own ends the same way,
    // with the bare status.
    case PlaceClosure::Open:
        break;
    }
    return status;
}

// A lead not marked unclaimed gives an empty text, which is still a valid text key, unlike a
// number cell that holds no number.
QString unclaimedText(const Lead& r)
{
    return r.unclaimed() ? Lang::T(QStringLiteral("Lead_unclaimed_yes"), QStringLiteral("Unclaimed"))
                         : QString();
}

using Column = LeadTableModel::Column;
using Kind = LeadTableModel::Kind;
// Short forms that keep each row of the column table on one line.
constexpr Kind T = Kind::Text;
constexpr Kind N = Kind::Number;
constexpr Kind D = Kind::Date;

// clang-format off
constexpr std::array<LeadTableModel::ColumnSpec, static_cast<size_t>(Column::Count)> kColumns = {{
    {Column::Check,      nullptr,                                  34, nullptr, N, nullptr},
    {Column::Company,    "Table_header_shangjiainfo_Company",     200, [](const Lead& r) { return r.Company(); }, T, nullptr},
    {Column::Website,    "Table_header_shangjiainfo_Website",     180, [](const Lead& r) { return r.Website(); }, T, nullptr},
    {Column::Phone,      "Table_header_shangjiainfo_Phone",       120, [](const Lead& r) { return r.Phone(); }, T, nullptr},
    {Column::Categories, "Table_header_shangjiainfo_Categories",   80, [](const Lead& r) { return r.Categories(); }, T, nullptr},
    {Column::Status,     "Table_header_shangjiainfo_IsDoText",    100, statusText, T, nullptr},
    {Column::Email,      "Table_header_shangjiainfo_Email",       180, [](const Lead& r) { return r.Email(); }, T, nullptr},
    {Column::Phone2,     "Table_header_shangjiainfo_Phone2",      120, [](const Lead& r) { return r.Phone2(); }, T, nullptr},
    {Column::Whatsapp,   "Table_header_shangjiainfo_Whatsapp",    120, [](const Lead& r) { return r.Whatsapp(); }, T, nullptr},
    {Column::Facebook,   "Table_header_shangjiainfo_Facebook",    150, [](const Lead& r) { return r.Facebook(); }, T, nullptr},
    {Column::Linkedin,   "Table_header_shangjiainfo_Linkedin",    150, [](const Lead& r) { return r.Linkedin(); }, T, nullptr},
    {Column::Twitter,    "Table_header_shangjiainfo_Twitter",     150, [](const Lead& r) { return r.Twitter(); }, T, nullptr},
    {Column::Instagram,  "Table_header_shangjiainfo_Instagram",   150, [](const Lead& r) { return r.Instagram(); }, T, nullptr},
    {Column::TikTok,     "Table_header_shangjiainfo_TikTok",      150, [](const Lead& r) { return r.Tiktok(); }, T, nullptr},
    {Column::Createdon,  "Table_header_shangjiainfo_Createdon",   130, [](const Lead& r) { return r.Createdon(); }, D, nullptr},
    {Column::Updatedon,  "Table_header_shangjiainfo_Updatedon",   130, [](const Lead& r) { return r.Updatedon(); }, D, nullptr},
    {Column::Rating,             "Table_header_shangjiainfo_Rating",       60, [](const Lead& r) { return r.Rating(); }, N, "Rating"},
    {Column::ReviewCount,        "Table_header_shangjiainfo_ReviewCount",  70, [](const Lead& r) { return r.ReviewCount(); }, N, "ReviewCount"},
    {Column::PriceLevel,         "Table_header_shangjiainfo_PriceLevel",   60, [](const Lead& r) { return r.PriceLevel(); }, T, "PriceLevel"},
    {Column::MainCategory,       "Table_header_shangjiainfo_MainCategory", 120, [](const Lead& r) { return r.MainCategory(); }, T, "MainCategory"},
    {Column::StatusLine,         "Table_header_shangjiainfo_StatusLine",   150, [](const Lead& r) { return r.StatusLine(); }, T, "OpenStatus"},
    {Column::OpeningHours,       "Table_header_shangjiainfo_OpeningHours", 200, [](const Lead& r) { return r.OpeningHours(); }, T, "OpeningHours"},
    {Column::Street,             "Table_header_shangjiainfo_Street",       150, [](const Lead& r) { return r.Street(); }, T, "Street"},
    {Column::City,               "Table_header_shangjiainfo_City",         100, [](const Lead& r) { return r.City(); }, T, "City"},
    {Column::PostalCode,         "Table_header_shangjiainfo_PostalCode",    80, [](const Lead& r) { return r.PostalCode(); }, T, "PostalCode"},
    {Column::State,              "Table_header_shangjiainfo_State",        100, [](const Lead& r) { return r.State(); }, T, "State"},
    {Column::CountryCode,        "Table_header_shangjiainfo_CountryCode",   60, [](const Lead& r) { return r.CountryCode(); }, T, "CountryCode"},
    {Column::InternationalPhone, "Table_header_shangjiainfo_IntlPhone",    130, [](const Lead& r) { return r.InternationalPhone(); }, T, "IntlPhone"},
    {Column::TimeZone,           "Table_header_shangjiainfo_TimeZone",     110, [](const Lead& r) { return r.TimeZone(); }, T, "TimeZone"},
    {Column::PlaceId,            "Table_header_shangjiainfo_PlaceId",      180, [](const Lead& r) { return r.PlaceId(); }, T, "PlaceId"},
    {Column::KnowledgeGraphId,   "Table_header_shangjiainfo_KgId",         110, [](const Lead& r) { return r.KnowledgeGraphId(); }, T, "KgId"},
    {Column::ReviewsUrl,         "Table_header_shangjiainfo_ReviewsUrl",   180, [](const Lead& r) { return r.ReviewsUrl(); }, T, "ReviewsUrl"},
    {Column::Unclaimed,          "Table_header_shangjiainfo_Unclaimed",     80, unclaimedText, T, "Unclaimed"},
    {Column::SourceKeyword,      "Table_header_shangjiainfo_SearchKeyword", 120, [](const Lead& r) { return r.SourceKeyword(); }, T, "SearchKeyword"},
    {Column::SourceCountry,      "Table_header_shangjiainfo_SearchCountry", 100, [](const Lead& r) { return r.SourceCountry(); }, T, "SearchCountry"},
    {Column::SourceState,        "Table_header_shangjiainfo_SearchState",   100, [](const Lead& r) { return r.SourceState(); }, T, "SearchState"},
    {Column::SourceCity,         "Table_header_shangjiainfo_SearchCity",    100, [](const Lead& r) { return r.SourceCity(); }, T, "SearchCity"},
}};
// clang-format on

// The table is indexed by column number; an entry out of place would show one field under another's header.
constexpr bool inColumnOrder()
{
    // Checks that entry i describes column i. With Website (2) and Phone (3) swapped, entry 2
    // would hold 3 and the build would stop. A forgotten entry is caught as well: the array's last
    // element would be zero-filled, which reads as Column::Check.
    for (size_t i = 0; i < kColumns.size(); ++i)
        if (static_cast<size_t>(kColumns[i].column) != i)
            return false;
    return true;
}
// Runs at compile time, so a new enum value needs its entry in kColumns at the same position
// before the program builds.
static_assert(inColumnOrder());

// Runs work(from, to) over 0 .. count - 1 cut into up to four parts at once; a short range runs
// on this thread alone.
void inParts(int count, const std::function<void(int from, int to)>& work)
{
    constexpr int MinPerPart = 20000;
    // 50,000 rows make 2 parts and 39,999 stay at 1; 380,000 would make 19, but the upper bound is
    // the machine's thread count, at most 4. The inner clamp keeps that bound at 1 or more, which
    // the outer clamp needs.
    const int parts = std::clamp(count / MinPerPart, 1, std::clamp(QThread::idealThreadCount(), 1, 4));
    if (parts == 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> threads;
    // Each part ends where the next begins, so no row is skipped or done twice: 50,000 rows in 2
    // parts are 0 to 25,000 and 25,000 to 50,000, the end excluded. The product is taken in 64
    // bits, as a large count times the part number could overflow an int.
    for (int i = 0; i < parts; ++i)
        threads.emplace_back(work, int(qint64(count) * i / parts), int(qint64(count) * (i + 1) / parts));
    // The callers' work refers to their local variables, so the threads must end before this
    // returns; destroying a thread that was not joined would also end the program. For the same
    // reason work must not let an exception out.
    for (std::thread& t : threads)
        t.join();
}

} // namespace

const std::array<LeadTableModel::ColumnSpec, static_cast<size_t>(LeadTableModel::Column::Count)>&
LeadTableModel::columnTable()
{
    return kColumns;
}

// Names compare case-sensitively: "rating" in the settings does not show the column named
// "Rating". Columns without a setting name ignore the settings.
bool LeadTableModel::isShown(Column c, const QStringList& chosen)
{
    const char* name = spec(c).settingName;
    return !name || chosen.contains(QLatin1String(name), Qt::CaseSensitive);
}

LeadTableModel::LeadTableModel(QObject* parent) : ListTableModel(static_cast<int>(Column::Count), parent)
{
}

// Answers the tick column first and only then fetches the record, because RecordAt() may have to
// read a whole page from the store. The remaining roles go through the column's entry in the
// table.
QVariant LeadTableModel::data(const QModelIndex& index, int role) const
{
    // The tick is the row's own: no record is read for it.
    if (index.isValid() && index.column() == CheckColumn && List() && index.row() < rowCount() &&
        index.row() < List()->Count()) {
        const bool checked = List()->IsChecked(index.row());
        if (role == Qt::CheckStateRole)
            return checked ? Qt::Checked : Qt::Unchecked;
        // Sorts as a number, so ascending order puts unticked rows before ticked ones.
        if (role == SortKeyRole)
            return checked ? 1.0 : 0.0;
        // Other roles end here, so painting the tick column does not load a record.
        return {};
    }
    // An index without a record gives an empty value for each role instead of failing.
    const LeadPtr record = index.isValid() ? RecordAt(index.row()) : nullptr;
    if (!record || index.column() >= columnCount())
        return {};
    const Lead& r = *record;
    const ColumnSpec& c = columnTable()[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return c.text ? QVariant(c.text(r)) : QVariant();
    case Qt::ToolTipRole:
        // The status badge's tip says why mining failed a record.
        if (c.column == Column::Status)
            return r.status() == LeadStatus::Failed && !r.FailCause().isEmpty()
                       ? QVariant(FetchFailures::Text(r.FailCause()))
                       : QVariant();
        // The tip repeats the full cell text, which the view may have cut short with an ellipsis.
        return c.text ? QVariant(c.text(r)) : QVariant();
    case Qt::CheckStateRole:
        if (c.column == Column::Check)
            return List()->IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case SortKeyRole:
        return sortValue(c, r, List()->IsChecked(index.row()));
    // The delegate gets the badge's state as a plain int; other columns have no badge and answer
    // empty.
    case StatusBadgeDelegate::BadgeStateRole:
        if (c.column == Column::Status)
            return static_cast<int>(BadgeOf(r.status()).state);
        return {};
    default:
        return {};
    }
}

// Used by both data() and SortKeys(), so a key made for one row equals the key made in bulk. The
// tick comes in as an argument because the bulk path has copied it beforehand.
QVariant LeadTableModel::sortValue(const ColumnSpec& c, const Lead& r, bool checked)
{
    if (c.column == Column::Check)
        return checked ? 1.0 : 0.0;
    return SortKey(c.kind, c.text ? c.text(r) : QString());
}

// Gives one value per row, in row order. The ticks are collected first on the calling thread, then
// the records are read in parts; an unknown column or a missing list gives an empty vector.
std::vector<QVariant> LeadTableModel::SortKeys(int column) const
{
    const auto& list = List();
    if (!list || column < 0 || column >= columnCount())
        return {};
    const ColumnSpec& c = columnTable()[static_cast<size_t>(column)];
    // Covers just the rows that both the model and its list have, as data() does.
    const int rows = std::min(rowCount(), list->Count());
    // Entries start out invalid, and a row whose record can't be had stays that way and sorts as
    // an empty cell.
    std::vector<QVariant> out(static_cast<size_t>(rows));
    std::vector<char> checked(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row)
        checked[size_t(row)] = list->IsChecked(row);
    if (c.column == Column::Check) { // the ticks are the rows' own: nothing to read
        for (int row = 0; row < rows; ++row)
            out[size_t(row)] = checked[size_t(row)] ? 1.0 : 0.0;
        return out;
    }
    // The workers only read: the list and its records stay as they are while this thread waits.
    const LeadRows::Sequence sequence = list->TakeSequence();
    // Each part takes a cursor of its own and writes to its own range of out, which already has
    // its full size, so the parts need no lock.
    inParts(rows, [&](int from, int to) {
        const auto recordAt = sequence.Cursor();
        for (int row = from; row < to; ++row)
            if (const LeadPtr r = recordAt(row))
                out[size_t(row)] = sortValue(c, *r, checked[size_t(row)]);
    });
    return out;
}

// Text is passed on as it is, since collating needs the proxy's language; numbers and dates become
// doubles that compare directly.
QVariant LeadTableModel::SortKey(Kind kind, const QString& text)
{
    switch (kind) {
    case Kind::Text:
        return text;
    case Kind::Number: {
        // Commas and spaces count as digit grouping and are dropped before the text is read in the
        // C locale: "1,234" gives 1234 whatever the user's language. Text that isn't a number
        // gives an invalid value rather than 0, so it stays apart from a real zero.
        QString digits = text.trimmed();
        digits.remove(QLatin1Char(',')).remove(QLatin1Char(' '));
        bool ok = false;
        const double value = QLocale::c().toDouble(digits, &ok);
        return ok ? QVariant(value) : QVariant();
    }
    case Kind::Date: {
        // The stored form "yyyy-MM-dd HH:mm:ss" read by hand: a full sort reads every cell.
        const QString t = text.trimmed();
        // Reads count digits starting at from. It fails on a non-digit or past the end of the
        // text, and writes the result only when all of them were read.
        auto digits = [&t](int from, int count, qint64* out) {
            qint64 v = 0;
            for (int i = from; i < from + count; ++i) {
                if (i >= t.size() || !t.at(i).isDigit())
                    return false;
                v = v * 10 + t.at(i).digitValue();
            }
            *out = v;
            return true;
        };
        qint64 y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
        const bool dateOk = (t.size() == 10 || t.size() == 19) && digits(0, 4, &y) &&
                            t.at(4) == QLatin1Char('-') && digits(5, 2, &mo) && t.at(7) == QLatin1Char('-') &&
                            digits(8, 2, &d);
        const bool timeOk =
            t.size() == 10 || ((t.at(10) == QLatin1Char(' ') || t.at(10) == QLatin1Char('T')) &&
                               digits(11, 2, &h) && t.at(13) == QLatin1Char(':') && digits(14, 2, &mi) &&
                               t.at(16) == QLatin1Char(':') && digits(17, 2, &sec));
        // The digits alone don't make a date: "2026-02-30 10:00:00" has the right form but no such
        // day, so it is refused here, and Qt's reader refuses it too.
        if (!dateOk || !timeOk || !QDate::isValid(int(y), int(mo), int(d)) || h > 23 || mi > 59 || sec > 59) {
            // Any other form Qt reads as a date and time.
            const QDateTime other = QDateTime::fromString(t, Qt::ISODate);
            if (!other.isValid())
                return {};
            // Date and time are taken as written, without converting an offset:
            // "2026-03-01T10:00:00Z" and the same text with "+08:00" get the same key.
            const QDate od = other.date();
            const QTime ot = other.time();
            y = od.year(), mo = od.month(), d = od.day(), h = ot.hour(), mi = ot.minute(), sec = ot.second();
        }
        // Shifts each part in by two decimal places: "2026-03-01 10:00:00" grows from 202603 over
        // 20260301 to 20260301100000. A double holds whole numbers of this size exactly, so keys
        // one second apart still differ. A bare date keeps zeros for the time and comes first on
        // its day.
        return QVariant(double(((((y * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + sec));
    }
    }
    return {};
}

// Accepts nothing but a check state for the tick column; a false answer tells the view that
// nothing changed.
bool LeadTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    if (!List() || index.row() >= rowCount())
        return false;
    // Any value other than Qt::Checked, a partial check included, unticks the row.
    List()->SetChecked(index.row(), value.toInt() == Qt::Checked);
    // Names only the tick cell, so the proxy forgets this row's key only when the table is sorted
    // by ticks.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

// Row headers and sections out of range are left to the base class; the tick column has no header
// key and shows an empty header.
QVariant LeadTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        const char* key = columnTable()[static_cast<size_t>(section)].headerKey;
        return key ? Lang::T(QString::fromLatin1(key), QString("")) : QString();
    }
    return {};
}

// The checkable flag is what lets Qt's item delegate turn a click on the box into a setData()
// call; without it the box would be drawn but would not react.
Qt::ItemFlags LeadTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == CheckColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Numeric mode puts "Shop 9" before "Shop 10" in text columns, and case makes no difference.
// makeAllKeys() copies both settings to the collators of its threads.
LeadSortProxy::LeadSortProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(LeadTableModel::SortKeyRole);
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

// The keys follow the source's rows. These connections are made before the proxy's own, so a
// changed or moved row's key is gone before the proxy places the row again.
void LeadSortProxy::setSourceModel(QAbstractItemModel* source)
{
    // With a second source, the old one's signals would otherwise go on shifting keys that now
    // belong to the new rows.
    for (const auto& c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    m_keys.clear();
    if (source) {
        m_sourceConnections
            << connect(source, &QAbstractItemModel::dataChanged, this,
                       [this](const QModelIndex& a, const QModelIndex& b) {
                           // Ticks set on every row leave the keys of another column as they are.
                           if (sortColumn() >= a.column() && sortColumn() <= b.column())
                               forgetKeys(a.row(), b.row());
                       })
            << connect(source, &QAbstractItemModel::rowsInserted, this,
                       [this](const QModelIndex& parent, int first, int last) {
                           // Opens a gap of unmade keys so the later rows keep theirs: inserting
                           // rows 5 to 7 moves the key of row 5 to 8. If the gap would start
                           // beyond the known keys, nothing is done, and keyOf() starts afresh
                           // once it sees that the sizes differ.
                           if (!parent.isValid() && size_t(first) <= m_keys.size())
                               m_keys.insert(m_keys.begin() + first, size_t(last - first + 1), Key{});
                       })
            << connect(source, &QAbstractItemModel::rowsRemoved, this,
                       [this](const QModelIndex& parent, int first, int last) {
                           // erase() leaves out its end, hence last + 1: removing rows 2 to 3
                           // erases from position 2 up to, not including, 4.
                           if (!parent.isValid() && size_t(last) < m_keys.size())
                               m_keys.erase(m_keys.begin() + first, m_keys.begin() + last + 1);
                       })
            // A sorted table sorts a new list again at once.
            << connect(source, &QAbstractItemModel::modelReset, this, [this] { makeAllKeys(sortColumn()); })
            << connect(source, &QAbstractItemModel::layoutChanged, this,
                       [this] { makeAllKeys(sortColumn()); })
            << connect(source, &QAbstractItemModel::rowsMoved, this, [this] { makeAllKeys(sortColumn()); });
    }
    QSortFilterProxyModel::setSourceModel(source);
}

// Every key made before the proxy sorts, in row order: rows not in memory are then read in
// batches instead of once per comparison.
void LeadSortProxy::makeAllKeys(int column)
{
    // With column -1 the keys stay empty, as the stored order needs no comparison.
    m_keys.clear();
    if (column < 0 || !sourceModel())
        return;
    const int rows = sourceModel()->rowCount();
    // Sized in full before the parts run; each then fills its own slots, and the vector does not
    // grow under another thread.
    m_keys.assign(size_t(rows), Key{});
    if (const auto* leads = qobject_cast<const LeadTableModel*>(sourceModel())) {
        // If fewer values come back than there are rows, the rest stay unmade and keyOf() makes
        // them when they are compared.
        const std::vector<QVariant> values = leads->SortKeys(column);
        inParts(int(values.size()), [&](int from, int to) {
            // A collator of its own on each thread.
            QCollator collator(m_collator.locale());
            // These keys are compared with ones that keyOf() later makes through m_collator, so
            // both collators need the same locale and settings.
            collator.setNumericMode(m_collator.numericMode());
            collator.setCaseSensitivity(m_collator.caseSensitivity());
            for (int row = from; row < to; ++row)
                m_keys[size_t(row)] = makeKey(values[size_t(row)], collator);
        });
    } else
        for (int r = 0; r < rows; ++r)
            keyOf(r, column);
}

// Only marks the keys as unmade, and the next comparison makes them again. Rows outside the known
// range are passed over.
void LeadSortProxy::forgetKeys(int first, int last)
{
    for (int r = qMax(0, first); r <= last && size_t(r) < m_keys.size(); ++r)
        m_keys[size_t(r)].made = false;
}

void LeadSortProxy::sort(int column, Qt::SortOrder order)
{
    // The collation follows the language chosen when the user sorts.
    const QLocale locale(Lang::CurrentCulture() == QLatin1String("zh-CN") ? QStringLiteral("zh_CN")
                                                                          : QStringLiteral("en_US"));
    // Sort keys hold only for the locale they were made with, so a new locale must be set before
    // makeAllKeys() runs below.
    if (m_collator.locale() != locale)
        m_collator.setLocale(locale);
    makeAllKeys(column); // another column or language
    QSortFilterProxyModel::sort(column, order);
}

const LeadSortProxy::Key& LeadSortProxy::keyOf(int sourceRow) const
{
    return keyOf(sourceRow, sortColumn());
}

// Makes a key on first use. The column is an argument because sort() needs keys before the base
// class has taken over the new sort column. The returned reference holds only until m_keys is
// resized.
const LeadSortProxy::Key& LeadSortProxy::keyOf(int sourceRow, int column) const
{
    // A size that differs from the source's row count means that keys and rows no longer match, so
    // all of them start over.
    if (m_keys.size() != size_t(sourceModel()->rowCount()))
        m_keys.assign(size_t(sourceModel()->rowCount()), Key{});
    Key& k = m_keys[size_t(sourceRow)];
    if (!k.made)
        k = makeKey(sourceModel()->index(sourceRow, column).data(sortRole()), m_collator);
    return k;
}

// A text, even an empty one, gets a collation key; a number or date becomes a double; an invalid
// value stays marked as not valid, which lessThan() treats as an empty cell.
LeadSortProxy::Key LeadSortProxy::makeKey(const QVariant& v, const QCollator& collator)
{
    Key k;
    k.made = true;
    k.valid = v.isValid();
    if (v.typeId() == QMetaType::QString)
        k.text = collator.sortKey(v.toString());
    else if (k.valid)
        k.number = v.toDouble();
    return k;
}

bool LeadSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Called for its effect: it makes the left row's key, which is then read from m_keys below.
    keyOf(left.row());
    const Key& b = keyOf(right.row());
    const Key& a = m_keys[size_t(left.row())]; // taken after the second key, which may resize
    // Two empty cells answer false both ways and so count as equal, which sorting requires.
    // Descending order turns this round and puts empty cells last.
    if (!a.valid || !b.valid)
        return !a.valid && b.valid; // empty cells first
    if (a.text && b.text)
        return a.text->compare(*b.text) < 0;
    return a.number < b.number;
}
