/*
 * Checks how business listings are read out of map search response bodies, using recorded bodies
 * and bodies built from JSON fragments. The builders nest: place() makes a sparse array, itemsOf()
 * wraps it as an item, root64() puts the items at index 64 and envelope() adds the browser
 * framing. Most tests pass the body to parseBoth(), which runs the one-pass parser and the
 * full-document reader and hands back an empty list when they disagree, so a disagreement shows up
 * as a wrong record count. Table rows state expectations as "Name=value" texts, which field()
 * resolves to Lead getters. The map site base is global state that init() sets again before each
 * test.
 */
#include "config/MapSite.h"
#include "mapsearch/MapResultParser.h"
#include "ReferenceMapReader.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <stdexcept>
#include <unistd.h>

namespace {

const MapResultParser& parser()
{
    return MapResultParser::Instance();
}

// The diagnostic lines written while f runs (standard output redirected to a file).
QString captureStdout(const std::function<void()>& f)
{
    // The file must outlive the redirection, since its descriptor stands in for standard output
    // while f runs.
    QTemporaryFile file;
    if (!file.open())
        qFatal("no temporary file");
    // Text buffered before the redirection has to go out to the real output now; otherwise it
    // would land in the file and count as a diagnostic of f.
    std::fflush(stdout);
    // The duplicate keeps the original output open, because dup2 closes what the target descriptor
    // referred to.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    f();
    // Flushed while the descriptor still points at the file. After the switch back, buffered
    // diagnostics would reach the real output and the captured text would miss them.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The redirected descriptor shares its offset with the file, so the writes left it at the end
    // and reading has to start over from 0.
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

// A result body in the current layout: root[64] holds the items.
QByteArray root64(const QByteArray& items)
{
    // The 64 nulls take indices 0 to 63, which puts items at index 64. items is pasted in as raw
    // JSON text, so a row can put a number or a broken value there.
    QByteArray root = "[";
    for (int i = 0; i < 64; ++i)
        root += "null,";
    return root + items + "]";
}

// One item whose place sits at index 1, the position used by the root[64] layout.
QByteArray itemsOf(const QByteArray& place)
{
    return "[[null," + place + "]]";
}

// The root becomes the text of member d, so its quotes are escaped once more by the JSON writer
// and a name reads \"Cafe Alpha\" in the raw body. The conversion from UTF-8 replaces invalid
// bytes, so a test that wants such bytes in the body must put them in after this call.
QByteArray envelope(const QByteArray& root)
{
    const QString d = QStringLiteral(")]}'\n") + QString::fromUtf8(root);
    QJsonObject o{{"c", 0}, {"d", d}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + "/*\"\"*/";
}

// A place array of n nulls with the given elements filled in (JSON texts).
QByteArray place(const QMap<int, QByteArray>& fields, int n = 180)
{
    // The map is sorted, so lastKey() is the highest index and the array grows to hold it: a field
    // at 227 gives 228 elements, while BasicPlace with 178 stays at 180. A short array therefore
    // needs the high fields removed, not just a small n.
    if (!fields.isEmpty())
        n = std::max(n, fields.lastKey() + 1);
    // Unset positions are written as null, so later fields keep their index. The given texts go in
    // unchecked, mistyped or malformed ones included.
    QByteArrayList parts(n, "null");
    for (auto it = fields.begin(); it != fields.end(); ++it)
        parts[it.key()] = it.value();
    return "[" + parts.join(',') + "]";
}

// The smallest listing that fills the nine fields of fieldsOf(). Latitude and longitude are
// elements 2 and 3 of the pin at index 9; the hexadecimal half after the colon at index 10 is the
// customer id, here 1629270299114224275 in decimal.
const QMap<int, QByteArray> BasicPlace = {
    {7, "[\"https://cafe.example/\",\"cafe.example\"]"},
    {9, "[null,null,37.9838,23.7275]"},
    {10, "\"0x14a1a32f316b15a1:0x169c54b46dcc3a93\""},
    {11, "\"Cafe Alpha\""},
    {13, "[\"Coffee shop\",\"Cafe\"]"},
    {39, "\"Odos 1, Athina\""},
    {178, "[[\"+30 21 0261 6578\"]]"},
};

QByteArray basicBody()
{
    return envelope(root64(itemsOf(place(BasicPlace))));
}

// Works on a copy, so the shared constant places stay as they are. A null json (a default
// QByteArray or {}) takes the element out, and place() then writes null in its position; an empty
// but non-null text would be pasted in as it is.
QMap<int, QByteArray> with(QMap<int, QByteArray> fields, int index, const QByteArray& json)
{
    if (json.isNull())
        fields.remove(index);
    else
        fields[index] = json;
    return fields;
}

// Turns a name from a test row into the value of that getter. Closure and Unclaimed become numbers
// so that they can be compared as text like the rest: closure 0 is open, 1 temporarily closed, 2
// permanently closed.
QString field(const Lead& r, const QString& name)
{
    static const QMap<QString, std::function<QString(const Lead&)>> getters = {
        {"Company", &Lead::Company},
        {"Website", &Lead::Website},
        {"Phone", &Lead::Phone},
        {"Address", &Lead::Address},
        {"Categories", &Lead::Categories},
        {"Longitude", &Lead::Longitude},
        {"Latitude", &Lead::Latitude},
        {"GoogleMapsUrl", &Lead::GoogleMapsUrl},
        {"UniqueId", &Lead::UniqueId},
        {"Rating", &Lead::Rating},
        {"ReviewCount", &Lead::ReviewCount},
        {"PriceLevel", &Lead::PriceLevel},
        {"ReviewsUrl", &Lead::ReviewsUrl},
        {"OpeningHours", &Lead::OpeningHours},
        {"StatusLine", &Lead::StatusLine},
        {"TimeZone", &Lead::TimeZone},
        {"PlaceId", &Lead::PlaceId},
        {"KgId", &Lead::KnowledgeGraphId},
        {"Street", &Lead::Street},
        {"City", &Lead::City},
        {"PostalCode", &Lead::PostalCode},
        {"State", &Lead::State},
        {"CountryCode", &Lead::CountryCode},
        {"IntlPhone", &Lead::InternationalPhone},
        {"MainCategory", &Lead::MainCategory},
        {"Closure", [](const Lead& l) { return QString::number(static_cast<int>(l.closure())); }},
        {"Unclaimed", [](const Lead& l) { return QString::number(l.unclaimed() ? 1 : 0); }},
    };
    // Ends the run on a misspelt name. Looking it up in the const map would give an empty function
    // instead, and calling that throws.
    if (!getters.contains(name))
        qFatal("unknown field %s", qPrintable(name));
    return getters[name](r);
}

// The order matters to callers: badInput() takes the first two or five entries with mid() and
// compares them by position.
QStringList fieldsOf(const Lead& r)
{
    QStringList out;
    for (const char* f : {"Company", "Website", "Phone", "Address", "Categories", "Longitude", "Latitude",
                          "GoogleMapsUrl", "UniqueId"})
        out << f + QStringLiteral("=") + field(r, QString::fromLatin1(f));
    return out;
}

// Drives both the comparison of the two readers and the per-field counts in athensDetails(), so a
// name added here needs a getter in field() and, where the recorded body has the value, a count
// there.
const QStringList DetailNames = {"Rating",       "ReviewCount", "PriceLevel", "ReviewsUrl",  "OpeningHours",
                                 "StatusLine",   "TimeZone",    "PlaceId",    "KgId",        "Street",
                                 "City",         "PostalCode",  "State",      "CountryCode", "IntlPhone",
                                 "MainCategory", "Closure",     "Unclaimed"};

// A null and an empty value both come out as "Name=", so tests that care about the difference ask
// isNull() on the record itself.
QStringList detailsOf(const Lead& r)
{
    QStringList out;
    for (const QString& f : DetailNames)
        out << f + QStringLiteral("=") + field(r, f);
    return out;
}

// One line per record in list order, so two lists match only with the same records in the same
// order. Fields outside the two name lists, such as the creation time, take no part in the
// comparison.
QStringList summary(const LeadList& records)
{
    QStringList out;
    for (const LeadPtr& r : records)
        out << (fieldsOf(*r) + detailsOf(*r)).join('|');
    return out;
}

using Fields = QMap<int, QByteArray>;

// A listing with every detail, hours in the older layout (P[34][1]).
const QMap<int, QByteArray> DetailPlace = [] {
    // Starts from BasicPlace, which must stay above this constant: objects at namespace scope are
    // initialised from top to bottom within one source file.
    QMap<int, QByteArray> p = BasicPlace;
    // Read by position: price level at [2], reviews link at [3][0], rating at [7], review count at
    // [8].
    p[4] =
        "[null,null,\"€€\",[\"https://search.example/local/reviews?placeid=ChIJx\"],null,null,null,4.5,120]";
    p[30] = "\"Europe/Athens\"";
    // Hours are at [1] as pairs of day and list of spans; the status text is at [4][4].
    p[34] = "[null,[[\"Monday\",[\"9 AM–5 PM\"]],[\"Tuesday\",[\"Closed\"]]],null,null,"
            "[null,1,1,0,\"Open ⋅ Closes 5 PM\"]]";
    p[78] = "\"ChIJx\"";
    p[89] = "\"/g/11abc\"";
    // The number beside each form of the phone tells its kind. The form marked 2 becomes
    // IntlPhone, while Phone is made from the text at [0][0].
    p[178] = "[[\"+30 21 0261 6578\",[[\"21 0261 6578\",1],[\"+30 21 0261 6578\",2]]]]";
    // Inside [1] the street is read from [1], the city from [3], postal code from [4], state from
    // [5] and country code from [6].
    p[183] = "[null,[null,\"Odos 1\",\"Odos 1\",\"Athina\",\"105 57\",\"Attica\",\"GR\"]]";
    return p;
}();

// The one-pass reading gives what reading the whole documents gives.
LeadList parseBoth(const QByteArray& body)
{
    // On disagreement both summaries go to the log and the result is an empty list, which makes
    // the caller's size check fail. A test that expects no records would not notice this, which is
    // why bodies() compares the summaries itself.
    const LeadList fast = MapResultParser::Instance().ProcessData(body);
    const LeadList full = ReferenceMapReader::Read(body);
    if (summary(fast) != summary(full))
        qWarning("one-pass and full readings differ:\n%s\n%s", qPrintable(summary(fast).join('\n')),
                 qPrintable(summary(full).join('\n')));
    return summary(fast) == summary(full) ? fast : LeadList();
}

// A single-place payload keeps the place at index 6 of its root. Unreadable JSON gives an empty
// array here rather than an error, so callers check a size afterwards.
QJsonArray placeOfPayload(const QString& name)
{
    return QJsonDocument::fromJson(TestSupport::readFixture("gmaps/" + name)).array().at(6).toArray();
}

// Wraps a place from a payload as the one item of a search body, so that the search parser can
// read it.
QByteArray bodyOfPlace(const QJsonArray& p)
{
    return envelope(root64("[[null," + QJsonDocument(p).toJson(QJsonDocument::Compact) + "]]"));
}

// Differs from the default site, so an expected link shows that the configured base was used.
const QString Base = QStringLiteral("https://maps.test");

} // namespace

// Qt Test runs the private slots as tests. A slot named X_data fills the table for X, and X reads
// a row with QFETCH, whose names and types must match the columns declared there.
class tst_MapResultParser : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, which undoes the base that helpers()
    // leaves behind.
    void init() { MapSite::SetBase(Base); }
    // Runs once after the last test.
    void cleanupTestCase() { MapSite::SetBase(QStringLiteral("https://www.google.com")); }

    // Reads a recorded body of 20 listings: first rules that hold for each record, then exact
    // values of chosen ones.
    void athensSearchBody()
    {
        const LeadList records =
            parseBoth(TestSupport::readFixture("gmaps/gosom_search_tbm-map_2024-12_coffee-athens.json"));
        QCOMPARE(records.size(), 20);

        const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        // The first digit may not be 0, so a link built from a zero or empty customer id does not
        // match.
        const QRegularExpression link(QStringLiteral("^https://maps\\.test/maps\\?cid=[1-9]\\d*$"));
        // Collects distinct links; ending with 20 shows that no two listings were given the same
        // customer id.
        QSet<QString> links;
        for (const LeadPtr& r : records) {
            QVERIFY(!r->Company().isEmpty() && r->Company() != "-");
            QVERIFY2(r->Categories() != "-", qPrintable(r->Company()));
            const double lat = r->Latitude().toDouble();
            const double lng = r->Longitude().toDouble();
            // A narrow box around Athens. Swapped coordinates fail it, since the two ranges do not
            // overlap, and so does the "-" marker, which converts to 0.
            QVERIFY2(lat > 38.0 && lat < 38.1 && lng > 23.6 && lng < 23.8, qPrintable(r->Company()));
            QVERIFY2(link.match(r->GoogleMapsUrl()).hasMatch(), qPrintable(r->GoogleMapsUrl()));
            links.insert(r->GoogleMapsUrl());
            QVERIFY(r->Phone().startsWith("+30"));
            // The unique id is company, a hyphen and the website. With no website the marker "-"
            // takes its place, so the id ends in two hyphens.
            QCOMPARE(r->UniqueId(), r->Company() + "-" + r->Website());
            QCOMPARE(r->status(), LeadStatus::Pending);
            QVERIFY(stamp.match(r->Createdon()).hasMatch());
            // These fields are set to an empty text that is not null, whereas the ones checked
            // after the loop stay null. Both look alike in a plain comparison, so isNull() is
            // asked.
            for (const QString& mined : {r->Email(), r->Phone2(), r->Whatsapp(), r->Facebook(), r->Linkedin(),
                                         r->Twitter(), r->Instagram()})
                QVERIFY(!mined.isNull() && mined.isEmpty());
            QVERIFY(r->Tiktok().isNull() && r->Updatedon().isNull() && r->Custom1().isNull());
            QCOMPARE(r->Id(), 0);
        }
        QCOMPARE(links.size(), 20);

        // Item order, and the fields of a listing that has all of them.
        QCOMPARE(records.first()->Company(), QStringLiteral("Dream Coffee"));
        QCOMPARE(records.last()->Company(), QStringLiteral("West Coffee Saloon"));
        const Lead& dream = *records.first();
        QCOMPARE(dream.Website(),
                 QStringLiteral("https://www.vrisko.gr/details/ag2e4fci67301a_44_3i4a4c_f341701"));
        QCOMPARE(dream.Phone(), QStringLiteral("+302102616578"));
        QCOMPARE(dream.Address(), QStringLiteral("Eakou 74, Ilion 131 22, Greece"));
        QCOMPARE(dream.Categories(), QStringLiteral("Coffee shop"));
        QCOMPARE(dream.Latitude(), QStringLiteral("38.0331931"));
        QCOMPARE(dream.Longitude(), QStringLiteral("23.7094475"));
        // The feature id and the claim link's fp name the same customer.
        QCOMPARE(dream.GoogleMapsUrl(), Base + "/maps?cid=1629270299114224275");

        const Lead& cocoza = *records.at(1);
        QCOMPARE(cocoza.Website(), QStringLiteral("-"));
        QCOMPARE(cocoza.UniqueId(), QStringLiteral("Cocoza Speciality Coffee--"));
        // Coordinates keep the digits needed to get the same double back, so the long tail is
        // expected and must not be rounded away.
        QCOMPARE(cocoza.Longitude(), QStringLiteral("23.677912199999998"));
        QCOMPARE(cocoza.GoogleMapsUrl(), Base + "/maps?cid=12104287731327876427"); // above 2^63
        QCOMPARE(records.at(2)->Categories(), QStringLiteral("Coffee shop , Cafe"));
        QCOMPARE(records.at(4)->Company(), QStringLiteral("Coffee Berry Ίλιον"));
    }

    // The place details on the public search body: how many of the 20 listings give each field,
    // and the values of the first.
    void athensDetails()
    {
        const LeadList records =
            parseBoth(TestSupport::readFixture("gmaps/gosom_search_tbm-map_2024-12_coffee-athens.json"));
        QCOMPARE(records.size(), 20);
        // A field counts when it is neither empty nor "0", since "0" is what closure and unclaimed
        // give by default. A name that no listing fills gets no key at all, so State and Closure
        // are absent from the expected map, and one listing with either would fail the comparison.
        QMap<QString, int> filled;
        for (const LeadPtr& r : records)
            for (const QString& f : DetailNames)
                if (const QString v = field(*r, f); !v.isEmpty() && v != "0")
                    ++filled[f];
        const QMap<QString, int> expected = {
            {"Rating", 20},       {"ReviewCount", 20}, {"PriceLevel", 5},    {"ReviewsUrl", 20},
            {"OpeningHours", 19}, {"StatusLine", 20},  {"TimeZone", 20},     {"PlaceId", 20},
            {"KgId", 20},         {"Street", 20},      {"City", 20},         {"PostalCode", 20},
            {"CountryCode", 20},  {"IntlPhone", 20},   {"MainCategory", 20}, {"Unclaimed", 1}};
        QCOMPARE(filled, expected);

        const Lead& dream = *records.first();
        QCOMPARE(dream.Rating(), QStringLiteral("4.8"));
        QCOMPARE(dream.ReviewCount(), QStringLiteral("48"));
        QVERIFY(dream.ReviewsUrl().startsWith(
            "https://search.google.com/local/reviews?placeid=ChIJoRVrMS-joRQRkzrMbbRUnBY"));
        // The times contain narrow no-break spaces (U+202F), which the parser keeps. The text
        // starts at Saturday, so the days are not rearranged to begin with Monday.
        QVERIFY2(dream.OpeningHours().startsWith(
                     QString::fromUtf8("Saturday: 7\u202fAM–8:30\u202fPM; Sunday: Closed; "
                                       "Monday: 7\u202fAM–8:30\u202fPM")),
                 qPrintable(dream.OpeningHours()));
        QCOMPARE(dream.StatusLine(), QString::fromUtf8("Open ⋅ Closes 8:30\u202fPM"));
        QCOMPARE(dream.closure(), PlaceClosure::Open);
        QCOMPARE(dream.TimeZone(), QStringLiteral("Europe/Athens"));
        QCOMPARE(dream.PlaceId(), QStringLiteral("ChIJoRVrMS-joRQRkzrMbbRUnBY"));
        QCOMPARE(dream.KnowledgeGraphId(), QStringLiteral("/g/11ghrv6fdh"));
        QCOMPARE(QStringList({dream.Street(), dream.City(), dream.PostalCode(), dream.CountryCode()}),
                 QStringList({"Eakou 74", "Ilion", "131 22", "GR"}));
        // An absent detail stays null; it does not get the "-" marker used for the basic fields.
        QVERIFY(dream.State().isNull());
        QCOMPARE(dream.InternationalPhone(), QStringLiteral("+30 21 0261 6578"));
        QCOMPARE(dream.MainCategory(), QStringLiteral("Coffee shop"));
        QVERIFY(dream.unclaimed());
        QVERIFY(!records.at(1)->unclaimed());
        QCOMPARE(records.at(4)->PriceLevel(), QStringLiteral("$"));
        // Race Coffee has no hours; its status comes from the second path.
        QVERIFY(records.at(7)->OpeningHours().isNull());
        QCOMPARE(records.at(7)->StatusLine(), QStringLiteral("Open now"));
    }

    void payloadDetails()
    {
        // The payload has a different root from a search body, so its place is taken out and
        // wrapped again. It adds a rating with a euro price level and hours written in the 24-hour
        // and "pm" styles.
        const LeadList records =
            parseBoth(bodyOfPlace(placeOfPayload("gosom_place_payload_2023-09_limassol_raw.json")));
        QCOMPARE(records.size(), 1);
        const Lead& r = *records[0];
        QCOMPARE(QStringList({r.Rating(), r.ReviewCount(), r.PriceLevel(), r.TimeZone(), r.PlaceId()}),
                 QStringList({"4.2", "396", "€€", "Asia/Nicosia", "ChIJDdnwdv0y5xQRRytw1ihZQeU"}));
        QCOMPARE(r.InternationalPhone(), QStringLiteral("+357 25 101555"));
        QCOMPARE(QStringList({r.Street(), r.City(), r.PostalCode(), r.CountryCode()}),
                 QStringList({"Old port", "Limassol", "3042", "CY"}));
        QCOMPARE(r.MainCategory(), QStringLiteral("Restaurant"));
        QVERIFY(r.OpeningHours().startsWith(QString::fromUtf8("Monday: 12:30–10\u202fpm; Tuesday: ")));
    }

    // Own bodies for what the samples lack, and the missing and mistyped elements.
    void details_data()
    {
        // The alias is needed because QFETCH is a macro: the comma in QMap<int, QByteArray> would
        // split its argument in two.
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QStringList>("expected");
        // Changes one element of the full listing. Rows that need two changes nest it in with().
        const auto w = [](int index, const QByteArray& json) { return with(DetailPlace, index, json); };

        QTest::newRow("every detail, older hours")
            << DetailPlace
            << QStringList{"Rating=4.5",
                           "ReviewCount=120",
                           "PriceLevel=€€",
                           "ReviewsUrl=https://search.example/local/reviews?placeid=ChIJx",
                           "OpeningHours=Monday: 9 AM–5 PM; Tuesday: Closed",
                           "StatusLine=Open ⋅ Closes 5 PM",
                           "TimeZone=Europe/Athens",
                           "PlaceId=ChIJx",
                           "KgId=/g/11abc",
                           "Street=Odos 1",
                           "City=Athina",
                           "PostalCode=105 57",
                           "State=Attica",
                           "CountryCode=GR",
                           "IntlPhone=+30 21 0261 6578",
                           "Phone=+302102616578",
                           "MainCategory=Coffee shop",
                           "Closure=0",
                           "Unclaimed=0"};
        // Current hours are at P[203][0]: the day name at [0] and the spans at [3], with the text
        // of a span at its [0]. Two spans are joined with a comma. The status works the other way
        // round: P[34][4][4] goes before P[203][1][4][0], so "Closes 5 PM" stays.
        QTest::newRow("current hours before older")
            << w(203, "[[[\"Monday\",1,[2024,1,1],[[\"8 AM–4 PM\",[[8],[16]]],[\"6 PM–9 PM\"]],0,1]],"
                      "[null,0,1,null,[\"Open ⋅ Closes 4 PM\"]]]")
            << QStringList{"OpeningHours=Monday: 8 AM–4 PM, 6 PM–9 PM", "StatusLine=Open ⋅ Closes 5 PM",
                           "Closure=0"};
        // With P[34] gone the status comes from P[203][1][4][0], and its wording also sets the
        // closure.
        QTest::newRow("permanently closed")
            << with(w(34, {}), 203, "[null,[null,null,null,null,[\"Permanently closed\"]]]")
            << QStringList{"Closure=2", "StatusLine=Permanently closed", "OpeningHours=", "Rating=4.5"};
        QTest::newRow("temporarily closed")
            << with(w(34, {}), 203, "[null,[null,null,null,null,[\"Temporarily closed\"]]]")
            << QStringList{"Closure=1", "StatusLine=Temporarily closed"};
        QTest::newRow("closed in the status line")
            << w(34, "[null,null,null,null,[0,0,0,0,\"Permanently closed\"]]")
            << QStringList{"Closure=2", "OpeningHours="};
        // The flag at P[88][0] is enough to mark a place closed, even though the status line still
        // says it is open.
        QTest::newRow("closed flag") << w(88, "[\"CLOSED\"]") << QStringList{"Closure=2"};
        QTest::newRow("other flag") << w(88, "[\"OPEN\",1]") << QStringList{"Closure=0"};
        // The array ends at index 7, so the rating is read and the count beyond the end is left
        // empty.
        QTest::newRow("review count missing")
            << w(4, "[null,null,null,null,null,null,null,4.5]")
            << QStringList{"Rating=4.5", "ReviewCount=", "PriceLevel=", "ReviewsUrl="};
        // The rating must be a JSON number and the count a whole one. A value of the wrong kind is
        // dropped, not converted.
        QTest::newRow("rating as text, count fractional")
            << w(4, "[null,null,null,null,null,null,null,\"4.5\",12.5]")
            << QStringList{"Rating=", "ReviewCount="};
        QTest::newRow("rating out of range, count negative")
            << w(4, "[null,null,null,null,null,null,null,7.5,-3]") << QStringList{"Rating=", "ReviewCount="};
        // Zero is a value here and gives "0", distinct from the empty text of a missing rating.
        QTest::newRow("rating of zero reviews")
            << w(4, "[null,null,null,null,null,null,null,0,0]") << QStringList{"Rating=0", "ReviewCount=0"};
        // A mistyped block costs its own details and leaves the rest of the record intact.
        QTest::newRow("rating block not an array")
            << w(4, "\"4.5\"") << QStringList{"Rating=", "ReviewCount=", "PriceLevel=", "Company=Cafe Alpha"};
        QTest::newRow("place id from the second path")
            << with(w(78, {}), 227, "[[null,null,null,null,\"ChIJy\"]]") << QStringList{"PlaceId=ChIJy"};
        QTest::newRow("place id mistyped") << w(78, "5") << QStringList{"PlaceId="};
        // An empty place id counts as missing, so the second path P[227][0][4] is still tried.
        QTest::newRow("place id empty, second path")
            << with(w(78, "\"\""), 227, "[[null,null,null,null,\"ChIJz\"]]") << QStringList{"PlaceId=ChIJz"};
        // The address parts and the full address come from different elements, so losing P[183]
        // leaves the text of P[39] untouched.
        QTest::newRow("address not an array")
            << w(183, "\"Odos 1\"")
            << QStringList{"Street=", "City=", "CountryCode=", "Address=Odos 1, Athina"};
        QTest::newRow("address short")
            << w(183, "[null,[null,\"Odos 1\"]]") << QStringList{"Street=Odos 1", "City=", "PostalCode="};
        QTest::newRow("no international entry")
            << w(178, "[[\"210 555\",[[\"210 555\",1]]]]") << QStringList{"IntlPhone=", "Phone=210555"};
        // The first entry has the right kind but a number as its text; the second has its kind
        // written as text. Neither is accepted.
        QTest::newRow("international entry mistyped")
            << w(178, "[[\"210\",[[5,2],[\"+30 210\",\"2\"]]]]") << QStringList{"IntlPhone="};
        // The claim link carries fp=1, yet the customer id still comes from the feature id, which
        // goes first.
        QTest::newRow("unclaimed by claim text")
            << w(49, "[\"https://b.example/create?fp=1\",\"Claim this business\"]")
            << QStringList{"Unclaimed=1", "GoogleMapsUrl=https://maps.test/maps?cid=1629270299114224275"};
        // The link counts when its path ends in setup/create; the query after it is ignored.
        QTest::newRow("unclaimed by setup link")
            << w(226, "[\"https://b.example/local/business/setup/create?fp=1&hl=en\"]")
            << QStringList{"Unclaimed=1"};
        // Here setup/create is in the middle of the path and at the end of the query, and neither
        // position counts.
        QTest::newRow("setup link not at the end")
            << w(226, "[\"https://b.example/setup/create/more?a=setup/create\"]")
            << QStringList{"Unclaimed=0"};
        // Stricter than the category list: the main category must be a text, while the list turns
        // the number 5 into "5".
        QTest::newRow("main category mistyped")
            << w(13, "[5,\"Cafe\"]") << QStringList{"MainCategory=", "Categories=5 , Cafe"};
        // One fault per entry: no day name, a span that is not text, and an entry that is not an
        // array. With none usable the hours are empty.
        QTest::newRow("hours without day names or texts")
            << w(34, "[null,[[null,[\"9 AM\"]],[\"Tuesday\",[5]],\"x\"]]") << QStringList{"OpeningHours="};
        // Mistyped blocks where the one-pass reader leaves parts out read as the full reading does.
        QTest::newRow("hours block an object")
            << w(203, "{\"0\":[[\"Monday\",1,2,[[\"1 AM\"]]]]}")
            << QStringList{"OpeningHours=Monday: 9 AM–5 PM; Tuesday: Closed",
                           "StatusLine=Open ⋅ Closes 5 PM"};
        // Unusable parts are skipped one by one: the object among the days and the "x" among the
        // spans go, and Sunday keeps its good span.
        QTest::newRow("hours block of odd parts")
            << w(203, "[[{\"a\":1},[\"Sunday\",7,null,[\"x\",[\"2 PM–3 PM\",1]]]],[1,2,3,4,\"x\"]]")
            << QStringList{"OpeningHours=Sunday: 2 PM–3 PM", "StatusLine=Open ⋅ Closes 5 PM"};
        // The member inside the object looks like an international entry, but an object in place
        // of the list is not searched.
        QTest::newRow("phone block of odd parts") << w(178, "[[\"+30 1\",{\"a\":[\"+30 2\",2]},3],\"x\"]")
                                                  << QStringList{"IntlPhone=", "Phone=+301"};
        QTest::newRow("time zone mistyped") << w(30, "[\"Europe/Athens\"]") << QStringList{"TimeZone="};
    }
    void details()
    {
        QFETCH(Fields, fields);
        QFETCH(QStringList, expected);
        const LeadList records = parseBoth(envelope(root64(itemsOf(place(fields)))));
        QCOMPARE(records.size(), 1);
        // Splitting at the first "=" keeps values that contain one whole, such as the reviews link
        // ending in placeid=ChIJx. Comparing the rebuilt text puts the field name into the failure
        // message.
        for (const QString& e : expected) {
            const qsizetype eq = e.indexOf('=');
            QCOMPARE(e.left(eq) + "=" + field(*records[0], e.left(eq)), e);
        }
    }

    // Places within the older item layout (place at item[14]) carry the details too.
    void olderLayoutDetails()
    {
        // The items are at root[0][1], after a header entry, and 14 nulls put the place at index
        // 14 of its item. The body has no envelope.
        const QByteArray body =
            "[[\"q\",[[\"header\"],[null,null,null,null,null,null,null,null,null,null,null,"
            "null,null,null," +
            place(DetailPlace) + "]]]]";
        const LeadList records = parseBoth(body);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0]->PlaceId(), QStringLiteral("ChIJx"));
        QCOMPARE(records[0]->Rating(), QStringLiteral("4.5"));
    }

    // The same listings in the browser's envelope (root[64] layout) read the same.
    void envelopedBodyMatchesBare()
    {
        const QByteArray enveloped = TestSupport::readFixture("gmaps/search_enveloped_coffee-athens.txt");
        // Guards the fixture: without this framing the comparison below would not exercise the
        // envelope.
        QVERIFY(enveloped.startsWith("{\"c\":0,\"d\":\")]}'\\n["));
        const LeadList a = parseBoth(enveloped);
        const LeadList b = parser().ProcessData(
            TestSupport::readFixture("gmaps/gosom_search_tbm-map_2024-12_coffee-athens.json"));
        QCOMPARE(a.size(), 20);
        // Must pass before the loop, which indexes both lists by the same i.
        QCOMPARE(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            QCOMPARE(fieldsOf(*a[i]), fieldsOf(*b[i]));
        // The QString overload reads the same text.
        QCOMPARE(parser().ProcessData(QString::fromUtf8(enveloped)).size(), 20);
    }

    void placePayloads_data()
    {
        // The pin and the photo coordinates are separate columns. They differ in the second row
        // alone, so that row shows which source was used; the third row has the same customer id
        // as the first with texts in Greek.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lng");
        QTest::addColumn<QString>("photoLat");
        QTest::addColumn<QString>("photoLng");
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("category");
        QTest::newRow("limassol") << "gosom_place_payload_2023-09_limassol_raw.json"
                                  << "Kipriakon"
                                  << "34.670595399999996"
                                  << "33.042456699999995"
                                  << "34.670595399999996"
                                  << "33.042456699999995"
                                  << "16519582940102929223"
                                  << "25101555"
                                  << "Restaurant";
        QTest::newRow("paphos, photo away from the pin") << "gosom_place_payload_2023-09_paphos_panic.json"
                                                         << "Happy Island Restaurant"
                                                         << "34.754666"
                                                         << "32.4197193"
                                                         << "34.7545663"
                                                         << "32.4195221"
                                                         << "516632626948386591"
                                                         << "26937077"
                                                         << "Restaurant";
        QTest::newRow("limassol in greek") << "gosom_place_payload_2024-10_limassol-el_raw2.json"
                                           << "Κυπριακόν"
                                           << "34.670595399999996"
                                           << "33.042456699999995"
                                           << "34.670595399999996"
                                           << "33.042456699999995"
                                           << "16519582940102929223"
                                           << "25101555"
                                           << "Εστιατόριο";
    }
    void placePayloads()
    {
        QFETCH(QString, file);
        QFETCH(QString, company);
        QFETCH(QString, lat);
        QFETCH(QString, lng);
        QFETCH(QString, photoLat);
        QFETCH(QString, photoLng);
        QFETCH(QString, cid);
        QFETCH(QString, phone);
        QFETCH(QString, category);

        QJsonArray p = placeOfPayload(file);
        // An unread fixture gives an empty array, so this stops the test before the getters run on
        // nothing.
        QVERIFY(p.size() > 200);
        // The getters are called on the JSON array directly here; further down the same values are
        // expected from a whole body.
        QCOMPARE(parser().GetLatitude(p), lat);
        QCOMPARE(parser().GetLongitude(p), lng);
        QCOMPARE(parser().GetCustomerId(p), cid);
        QCOMPARE(parser().GetPhone(p), phone);
        QCOMPARE(parser().GetCategory(p), category);
        QString domain;
        QCOMPARE(parser().GetWebsite(p, domain), QStringLiteral("-"));

        const LeadList records = parseBoth(bodyOfPlace(p));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0]->Company(), company);
        QCOMPARE(records[0]->Latitude(), lat);
        QCOMPARE(records[0]->GoogleMapsUrl(), Base + "/maps?cid=" + cid);
        QCOMPARE(records[0]->UniqueId(), company + "--");

        // Without a pin the photo location stands in; without a feature id nothing names the customer.
        p[9] = QJsonValue();
        // Set to null rather than removed, because removal would shift the elements after it, the
        // phone at 178 among them.
        p[10] = QJsonValue();
        const LeadList noPin = parseBoth(bodyOfPlace(p));
        QCOMPARE(noPin.size(), 1);
        QCOMPARE(noPin[0]->Latitude(), photoLat);
        QCOMPARE(noPin[0]->Longitude(), photoLng);
        // With the feature id gone no customer id is found, and the link falls back to the marker.
        QCOMPARE(noPin[0]->GoogleMapsUrl(), QStringLiteral("-"));
    }

    // Framing and layout: how many records a body gives, and which diagnostic line it writes.
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("diagnostic");

        const QByteArray p = place(BasicPlace);
        const QByteArray root = root64(itemsOf(p));
        QTest::newRow("envelope, prefix and trailer") << basicBody() << 1 << "";
        // The trailer is six characters long, so this cuts it off exactly.
        QTest::newRow("envelope without trailer") << basicBody().chopped(6) << 1 << "";
        QTest::newRow("envelope without prefix")
            << QJsonDocument(QJsonObject{{"c", 0}, {"d", QString::fromUtf8(root)}}).toJson() + "/*\"\"*/" << 1
            << "";
        QTest::newRow("prefix without line end")
            << QJsonDocument(QJsonObject{{"d", ")]}'" + QString::fromUtf8(root)}}).toJson() << 1 << "";
        QTest::newRow("bare prefixed array") << ")]}'\n" + root << 1 << "";
        QTest::newRow("bare array") << root << 1 << "";
        // The trailer also separates documents, so a bare document and an enveloped one in the
        // same body give a record each.
        QTest::newRow("two documents") << ")]}'\n" + root + "/*\"\"*/" + basicBody() << 2 << "";
        // A document that cannot be parsed is passed over without a diagnostic line and does not
        // stop the next one.
        QTest::newRow("unreadable document beside a good one") << "{oops}/*\"\"*/" + basicBody() << 1 << "";
        QTest::newRow("no d member") << QByteArray("{\"c\":0,\"e\":\"[]\"}/*\"\"*/") << 0 << "";
        QTest::newRow("d not text") << QByteArray("{\"c\":0,\"d\":[1,2]}") << 0 << "";
        // QJsonObject finds no "d" under a name that opens with a byte order mark, though its
        // key() shows the name without it.
        const QByteArray payload =
            QJsonDocument(QJsonArray{QString::fromUtf8(root)}).toJson(QJsonDocument::Compact);
        // The d is written as \x64 because a hexadecimal escape takes in as many hex digits as
        // follow, and \xBFd would be read as one number. sliced and chopped strip the array
        // brackets from payload and leave the quoted, escaped text.
        QTest::newRow("name d after a byte order mark")
            << "{\"\xEF\xBB\xBF\x64\":" + payload.sliced(1).chopped(1) + "}" << 0 << "";
        QTest::newRow("not JSON") << QByteArray("<html>captcha</html>") << 0 << "";
        QTest::newRow("empty") << QByteArray() << 0 << "";
        // Cutting the comma and bracket and closing the array again leaves indices 0 to 63, so
        // root[64] does not exist.
        QTest::newRow("root of 64 elements") << envelope(root64("").chopped(2) + "]") << 0 << "";
        QTest::newRow("root[64] not an array") << envelope(root64("7")) << 0 << "";
        // A place that is null or not an array gives no record and no diagnostic, unlike the item
        // in the next row, which is itself not an array.
        QTest::newRow("item with null place") << envelope(root64("[[null,null],[null,5]]")) << 0 << "";
        QTest::newRow("item that is a number")
            << envelope(root64("[5]")) << 0 << QStringLiteral("单个商家解析失败: ");
        // Unusable items do not end the list: the good ones before and after them are both read.
        QTest::newRow("bad item between good ones")
            << envelope(root64("[[null," + p + "],\"x\",[],[null," + p + "]]")) << 2
            << QStringLiteral("单个商家解析失败: ");
        // Counting 0 to 13 puts the place at index 14. The last item is too short to have one and
        // is skipped without a diagnostic.
        QTest::newRow("older layout, header item skipped")
            << envelope("[[\"q\",[[\"header\"],[0,1,2,3,4,5,6,7,8,9,10,11,12,13," + p + "],[0]]]]") << 1
            << "";
        // sliced(6) drops "[null,", so the older list takes the place of root[0] and the empty
        // list stays at root[64]. An empty list there still decides the layout, hence no records.
        QTest::newRow("older layout ignored when root[64] is a list")
            << envelope("[[\"q\",[[\"header\"],[0,1,2,3,4,5,6,7,8,9,10,11,12,13," + p + "]]]," +
                        root64("[]").sliced(6))
            << 0 << "";
    }
    void bodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(QString, diagnostic);
        LeadList records;
        // Each reader runs under its own capture, so the diagnostics can be compared as well as
        // the records.
        const QString out = captureStdout([&] { records = parser().ProcessData(body); });
        LeadList full;
        const QString fullOut = captureStdout([&] { full = ReferenceMapReader::Read(body); });
        QCOMPARE(summary(records), summary(full));
        QCOMPARE(out, fullOut);
        QCOMPARE(records.size(), count);
        // An empty expectation means that nothing at all may be printed. Otherwise the beginning
        // and the final line end are checked, since the rest of the message is not fixed by the
        // row.
        if (diagnostic.isEmpty())
            QCOMPARE(out, QString());
        else
            QVERIFY2(out.startsWith(diagnostic) && out.endsWith('\n'), qPrintable(out));
        for (const LeadPtr& r : records)
            QCOMPARE(r->Company(), QStringLiteral("Cafe Alpha"));
    }

    void documentsInOrder()
    {
        const QByteArray second = place(with(BasicPlace, 11, "\"Cafe Beta\""));
        // The first document is enveloped and has one listing; the second is bare, prefixed and
        // has two equal ones. The trailer that envelope() adds keeps them apart, and the result is
        // 1 + 2 records in body order.
        const QByteArray body = envelope(root64(itemsOf(place(BasicPlace)))) + ")]}'\n" +
                                root64("[[null," + second + "],[null," + second + "]]") + "/*\"\"*/";
        const LeadList records = parseBoth(body);
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0]->Company(), QStringLiteral("Cafe Alpha"));
        QCOMPARE(records[1]->Company(), QStringLiteral("Cafe Beta"));
        QCOMPARE(records[2]->Company(), QStringLiteral("Cafe Beta")); // duplicates pass through
    }

    // Escapes of the envelope's text and of the payload inside it.
    void escapesInEnvelope()
    {
        QByteArray body = basicBody();
        // If the escaped name were not found, the replacement would change nothing without a sign
        // of it.
        QVERIFY(body.contains("\\\"Cafe Alpha\\\""));
        body.replace("\\\"Cafe Alpha\\\"", "\\\"Caf\\u00e9 \\ud83d\\ude00 \\\\u00e9\\/ \\ud800x\\\"");
        const LeadList records = parseBoth(body);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0]->Company(), QStringLiteral("Café \U0001F600 é/ ?x"));
    }

    // One field rule per row: the place differs from the basic one in one element.
    void fields_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("json"); // null: the element is missing
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("basic") << 11 << QByteArray("\"Cafe Alpha\"")
                               << QStringList{"Company=Cafe Alpha",
                                              "Website=https://cafe.example/",
                                              "Phone=+302102616578",
                                              "Address=Odos 1, Athina",
                                              "Categories=Coffee shop , Cafe",
                                              "Latitude=37.9838",
                                              "Longitude=23.7275",
                                              "GoogleMapsUrl=https://maps.test/maps?cid=1629270299114224275",
                                              "UniqueId=Cafe Alpha-https://cafe.example/"};
        // A missing name gives the marker, so the id is "-", "-" and the website. The empty name
        // in the next row is kept as it is and leaves a single hyphen.
        QTest::newRow("no name") << 11 << QByteArray()
                                 << QStringList{"Company=-", "UniqueId=--https://cafe.example/"};
        QTest::newRow("empty name kept")
            << 11 << QByteArray("\"\"") << QStringList{"Company=", "UniqueId=-https://cafe.example/"};
        QTest::newRow("number as name") << 11 << QByteArray("12.5") << QStringList{"Company=12.5"};
        QTest::newRow("array as address") << 39 << QByteArray("[1]") << QStringList{"Address=-"};

        // The website is accepted only from an array with a second element, even though the link
        // itself is the first.
        QTest::newRow("website of one element") << 7 << QByteArray("[\"https://cafe.example/\"]")
                                                << QStringList{"Website=-", "UniqueId=Cafe Alpha--"};
        QTest::newRow("website not an array")
            << 7 << QByteArray("\"https://cafe.example/\"") << QStringList{"Website=-"};
        // The target is the q parameter up to the next plain &, percent-decoded: %3F, %3D and %26
        // become part of its own query, and %C3%A9 becomes é.
        QTest::newRow("website redirect, relative")
            << 7
            << QByteArray(
                   "[\"/url?q=https://caf%C3%A9.example/menu%3Fa%3D1%26b%3D2&opi=79508299&sa=U\",\"x\"]")
            << QStringList{"Website=https://café.example/menu?a=1&b=2"};
        QTest::newRow("website redirect, absolute")
            << 7 << QByteArray("[\"https://www.google.com/url?sa=t&q=http://shop.example/&usg=x\",\"x\"]")
            << QStringList{"Website=http://shop.example/", "UniqueId=Cafe Alpha-http://shop.example/"};
        // The path alone does not make a redirect; on another host the link is the business's own
        // and stays whole.
        QTest::newRow("website /url on another host kept")
            << 7 << QByteArray("[\"https://shop.example/url?q=http://other.example/\",\"x\"]")
            << QStringList{"Website=https://shop.example/url?q=http://other.example/"};
        // With an empty target there is nothing to unwrap, so the link is kept as written.
        QTest::newRow("website redirect without target kept")
            << 7 << QByteArray("[\"/url?q=&sa=U\",\"x\"]") << QStringList{"Website=/url?q=&sa=U"};

        QTest::newRow("categories empty") << 13 << QByteArray("[]") << QStringList{"Categories=-"};
        QTest::newRow("categories one")
            << 13 << QByteArray("[\"Bakery\"]") << QStringList{"Categories=Bakery"};
        QTest::newRow("categories not an array")
            << 13 << QByteArray("\"Bakery\"") << QStringList{"Categories=-"};

        QTest::newRow("phone with parentheses")
            << 178 << QByteArray("[[\"(210) 261-6578\"]]") << QStringList{"Phone=2102616578"};
        // Digits are kept and letters and blanks dropped, while a plus found further in moves to
        // the front: 210, 261 and 5 give +2102615.
        QTest::newRow("phone with plus in the middle")
            << 178 << QByteArray("[[\"210 261 ext +5\"]]") << QStringList{"Phone=+2102615"};
        QTest::newRow("phone of the marker") << 178 << QByteArray("[[\"-\"]]") << QStringList{"Phone=-"};
        // When no digit is left after the clean-up the result is the marker, not an empty text.
        // The rows below reach the same end from brackets and from a lone plus.
        QTest::newRow("phone of blanks") << 178 << QByteArray("[[\"   \"]]") << QStringList{"Phone=-"};
        QTest::newRow("phone of parentheses and blanks")
            << 178 << QByteArray("[[\"( ) \"]]") << QStringList{"Phone=-"};
        QTest::newRow("phone of a lone plus") << 178 << QByteArray("[[\"+ -\"]]") << QStringList{"Phone=-"};
        // Digits of other scripts count as digits and are not turned into ASCII ones.
        QTest::newRow("phone with arabic-indic digits")
            << 178 << QByteArray("[[\"+٢١٠ ٢٦١\"]]") << QStringList{"Phone=+٢١٠٢٦١"};
        // A JSON number is written out in full, without an exponent.
        QTest::newRow("phone as a number")
            << 178 << QByteArray("[[2102616578]]") << QStringList{"Phone=2102616578"};
        QTest::newRow("phone missing") << 178 << QByteArray() << QStringList{"Phone=-", "Company=Cafe Alpha"};

        // The photo location is longitude then latitude, here 1.5 and 2.5 at P[72][0][1][8][0].
        // Neither shows up, as the pin goes first.
        QTest::newRow("pin over photo location")
            << 72 << QByteArray("[[null,[0,0,0,0,0,0,0,0,[[3,1.5,2.5]]]]]")
            << QStringList{"Latitude=37.9838", "Longitude=23.7275"};
        // Values are printed as doubles with up to 17 significant digits, and negative zero loses
        // its sign.
        QTest::newRow("coordinates beyond 64-bit integers")
            << 9 << QByteArray("[null,null,123456789012345678901234567890,-0.0]")
            << QStringList{"Latitude=1.2345678901234568e+29", "Longitude=0"};

        // The second half is read as an unsigned 64-bit number; this is the largest one, 2^64 - 1.
        QTest::newRow("feature id above 2^63")
            << 10 << QByteArray("\"0x1:0xffffffffffffffff\"")
            << QStringList{"GoogleMapsUrl=https://maps.test/maps?cid=18446744073709551615"};
        QTest::newRow("feature id in capitals")
            << 10 << QByteArray("\"0X1:0XFF\"")
            << QStringList{"GoogleMapsUrl=https://maps.test/maps?cid=255"};
        // In order: no colon, a zero id, no 0x, one digit too many for 64 bits, digits that are
        // not hexadecimal, an empty first half, and a number instead of a text. BasicPlace has no
        // claim link to fall back on, so the marker is expected.
        for (const char* bad : {"\"0x12\"", "\"0x1:0x0\"", "\"0x1:12\"", "\"0x1:0x1ffffffffffffffff\"",
                                "\"0x1:0xzz\"", "\":0x5\"", "5"})
            QTest::newRow(qPrintable(QStringLiteral("bad feature id %1").arg(bad)))
                << 10 << QByteArray(bad) << QStringList{"GoogleMapsUrl=-"};
    }
    void fields()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        // A null json removes the element, so the "missing" rows go through the same path as the
        // replacing ones.
        const LeadList records = parseBoth(envelope(root64(itemsOf(place(with(BasicPlace, index, json))))));
        QCOMPARE(records.size(), 1);
        for (const QString& e : expected) {
            const qsizetype eq = e.indexOf('=');
            QCOMPARE(e.left(eq) + "=" + field(*records[0], e.left(eq)), e);
        }
    }

    // Coordinates without the pin, and the claim link where the feature id gives nothing.
    void fallbacks_data()
    {
        QTest::addColumn<QByteArray>("photo"); // P[72]
        QTest::addColumn<QByteArray>("claim"); // P[49]
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("photo location and claim link")
            << QByteArray("[[null,[0,0,0,0,0,0,0,0,[[3,33.04,34.67]]]]]")
            << QByteArray("[\"https://business.google.com/create?fp=1629&hl=en\"]")
            << QStringList{"Latitude=34.67", "Longitude=33.04",
                           "GoogleMapsUrl=https://maps.test/maps?cid=1629"};
        // The longitude is present, but without the third element neither coordinate is taken.
        QTest::newRow("photo location of two elements")
            << QByteArray("[[null,[0,0,0,0,0,0,0,0,[[3,33.04]]]]]") << QByteArray()
            << QStringList{"Latitude=-", "Longitude=-", "GoogleMapsUrl=-"};
        QTest::newRow("relative claim link")
            << QByteArray() << QByteArray("[\"/create?fp=1629&hl=en\"]") << QStringList{"GoogleMapsUrl=-"};
        // fp has no value, and a=b=c has two equals signs; neither yields an id.
        QTest::newRow("claim link without pairs")
            << QByteArray() << QByteArray("[\"https://b.example/create?fp&a=b=c\"]")
            << QStringList{"GoogleMapsUrl=-"};
        // Pieces without a value are skipped, and the fragment after # is not part of the query.
        // The value is not percent-decoded, unlike the target of a website redirect.
        QTest::newRow("claim value taken as written")
            << QByteArray() << QByteArray("[\"https://b.example/c?x&fp=a%20b&hl=en#f=g\"]")
            << QStringList{"GoogleMapsUrl=https://maps.test/maps?cid=a%20b"};
    }
    void fallbacks()
    {
        QFETCH(QByteArray, photo);
        QFETCH(QByteArray, claim);
        QFETCH(QStringList, expected);
        // Takes out the pin and the feature id, which would otherwise go first and hide the
        // fallbacks under test.
        QMap<int, QByteArray> p = with(with(BasicPlace, 9, {}), 10, {});
        if (!photo.isNull())
            p[72] = photo;
        if (!claim.isNull())
            p[49] = claim;
        const LeadList records = parseBoth(envelope(root64(itemsOf(place(p)))));
        QCOMPARE(records.size(), 1);
        for (const QString& e : expected) {
            const qsizetype eq = e.indexOf('=');
            QCOMPARE(e.left(eq) + "=" + field(*records[0], e.left(eq)), e);
        }
    }

    void shortPlaceKeepsTheRecord()
    {
        // 100 elements: the phone (index 178) is missing, the rest is read.
        QMap<int, QByteArray> p = BasicPlace;
        // Needed for the short array: with index 178 still set, place() would grow it to 179
        // elements whatever n says.
        p.remove(178);
        const LeadList records = parseBoth(envelope(root64(itemsOf(place(p, 100)))));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0]->Phone(), QStringLiteral("-"));
        QCOMPARE(records[0]->Company(), QStringLiteral("Cafe Alpha"));
        QCOMPARE(records[0]->Categories(), QStringLiteral("Coffee shop , Cafe"));

        // An empty place is still an array and gives a record of markers, whereas a null place
        // gives no record. The id is three hyphens: marker, separator, marker.
        const LeadList empty = parseBoth(envelope(root64(itemsOf("[]"))));
        QCOMPARE(empty.size(), 1);
        QCOMPARE(fieldsOf(*empty[0]),
                 QStringList({"Company=-", "Website=-", "Phone=-", "Address=-", "Categories=-", "Longitude=-",
                              "Latitude=-", "GoogleMapsUrl=-", "UniqueId=---"}));
    }

    void helpers()
    {
        // The fallback is used both when the getter throws and when it returns a null text.
        QCOMPARE(MapResultParser::SafeGet([]() -> QString { throw std::runtime_error("x"); }, "-"),
                 QStringLiteral("-"));
        QCOMPARE(MapResultParser::SafeGet([] { return QString(); }, "-"), QStringLiteral("-"));
        QCOMPARE(MapResultParser::SafeGet([] { return QStringLiteral("a"); }, "-"), QStringLiteral("a"));

        QCOMPARE(parser().GetFpFromUrl("https://b.example/c?fp=1&x=2"), QStringLiteral("1"));
        QCOMPARE(parser().GetFpFromUrl(""), QString());
        QCOMPARE(parser().GetFpFromUrl("https://b.example/c"), QString());
        // The unclosed bracket makes the address invalid, which gives an empty result, not an
        // exception.
        QCOMPARE(parser().GetFpFromUrl("http://[::1"), QString());

        QCOMPARE(parser().BuildGoogleMapsUrl(""), QStringLiteral("-"));
        // The trailing slash of the base must not be doubled in the link. This base stays in force
        // until the next init().
        MapSite::SetBase("http://127.0.0.1:8080/");
        QCOMPARE(parser().BuildGoogleMapsUrl("42"), QStringLiteral("http://127.0.0.1:8080/maps?cid=42"));

        // value(0) gives a default document if none was read, so a failure shows in the check
        // below instead of as an index out of range.
        const std::optional<QJsonArray> items =
            ReferenceMapReader::PlaceItems(ReferenceMapReader::Documents(basicBody()).value(0));
        QVERIFY(items && items->size() == 1);
        QVERIFY(!ReferenceMapReader::PlaceItems(QJsonDocument(QJsonObject())));
        QCOMPARE(ReferenceMapReader::Documents("{\"d\":5}").size(), 0);
    }

    // Whatever the bytes, the parser returns: no crash, no exception, no endless loop.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QByteArray broken = basicBody();
        // Put in after the envelope was built, since building it from such bytes would already
        // have replaced them.
        broken.replace("Cafe Alpha", "Cafe \xff\xfe Alpha");
        QTest::newRow("invalid UTF-8 in a name") << broken << 1;
        QTest::newRow("invalid UTF-8 everywhere")
            << QByteArray("\xff\xfe\xc0\x80[\x80]/*\"\"*/\xed\xa0\x80") << 0;
        QTest::newRow("nesting deeper than the reader allows")
            << QByteArray(200000, '[') + QByteArray(200000, ']') << 0;
        QTest::newRow("deep nesting inside d")
            << QJsonDocument(QJsonObject{{"d", QString(100000, '[')}}).toJson() << 0;
        // 500 levels are still read and 3000 in the next row are not, but either way the record is
        // kept.
        QTest::newRow("deep nesting inside a place")
            << envelope(
                   root64(itemsOf(place(with(BasicPlace, 13, QByteArray(500, '[') + QByteArray(500, ']'))))))
            << 1;
        QTest::newRow("nesting beyond the reader inside a place field")
            << envelope(root64(
                   itemsOf(place(with(BasicPlace, 13, QByteArray(3000, '[') + QByteArray(3000, ']'))))))
            << 1;
        // The full reader refuses the whole document; the one-pass reading loses only that field.
        QTest::newRow("number out of range")
            << envelope(root64(itemsOf(place(with(BasicPlace, 11, "1e400"))))) << 1;
        QTest::newRow("number out of range elsewhere")
            << envelope(root64(itemsOf(place(with(BasicPlace, 100, "[1e400,-1e999]"))))) << 1;
        // Each pair of slashes becomes a trailer, so the body is 50,000 separators with nothing
        // between them.
        QTest::newRow("only separators") << QByteArray(100000, '/').replace("//", "/*\"\"*/") << 0;
        QTest::newRow("NUL bytes") << QByteArray(1000, '\0') << 0;

        // 10 MB: one body of 1,800 listings, and the same size of an unterminated string.
        QByteArrayList many(1800,
                            "[null," + place(with(BasicPlace, 39, '"' + QByteArray(5000, 'a') + '"')) + "]");
        const QByteArray big = envelope(root64("[" + many.join(',') + "]"));
        // Makes sure the row really has the size its name promises if the listing text is changed.
        QVERIFY(big.size() > 10'000'000);
        QTest::newRow("10 MB body") << big << 1800;
        QTest::newRow("10 MB unterminated") << "{\"d\":\"" + QByteArray(10'000'000, 'x') << 0;
    }
    void badInput()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        LeadList records;
        // Runs the one-pass parser alone, because for numbers out of range the two readers differ
        // by design and parseBoth() would return nothing. The capture keeps diagnostics out of the
        // test log.
        captureStdout([&] { records = parser().ProcessData(body); });
        QCOMPARE(records.size(), count);
        const QByteArray tag = QTest::currentDataTag();
        // Each of the two invalid bytes becomes its own replacement character.
        if (tag == "invalid UTF-8 in a name")
            QCOMPARE(records[0]->Company(), QStringLiteral("Cafe \uFFFD\uFFFD Alpha"));
        // 1e400 does not fit a double, so the name is treated as missing while the website in the
        // same place is still read.
        if (tag == "number out of range")
            QCOMPARE(fieldsOf(*records[0]).mid(0, 2),
                     QStringList({"Company=-", "Website=https://cafe.example/"}));
        // Only the field holding the deep nesting is lost; phone and address are read as usual.
        if (tag == "nesting beyond the reader inside a place field")
            QCOMPARE(fieldsOf(*records[0]).mid(0, 5),
                     QStringList({"Company=Cafe Alpha", "Website=https://cafe.example/",
                                  "Phone=+302102616578", "Address=Odos 1, Athina", "Categories=-"}));
        if (tag == "number out of range elsewhere")
            QCOMPARE(records[0]->Company(), QStringLiteral("Cafe Alpha"));
    }
};

// Supplies main() with a core application and no GUI. The generated moc source is included below
// it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_MapResultParser)
#include "tst_MapResultParser.moc"
