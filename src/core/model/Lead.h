#pragma once

#include "model/LeadStatus.h"

#include <memory>
#include <QByteArray>
#include <QList>
#include <QString>

// The keyword task whose search found a record; empty for records stored before it was kept.
struct LeadSource
{
    QString keyword, country, state, city;
};

// Whether a place has closed; the stored numbers of the closed column.
enum class PlaceClosure
{
    Open = 0,
    Temporarily = 1,
    Permanently = 2,
};

// One business lead. A null QString is an absent value; "-" is the no-value marker of a listing.
class Lead
{
public:
    static constexpr const char* NoValue = "-";

    Lead() = default;
    Lead(const Lead&) = delete;
    Lead& operator=(const Lead&) = delete;

    bool Check() const { return m_Check; }
    void setCheck(bool value) { m_Check = value; }
    int Id() const { return m_Id; }
    void setId(int value) { m_Id = value; }
    LeadStatus status() const { return m_status; }
    void setStatus(LeadStatus value) { m_status = value; }

    // The text fields, in the order the store reads them: a record read from the store is built by
    // appending each field to its buffer. Rating .. SourceCity are place details of the map
    // listing, null when the listing did not give them.
#define TREVASKO_LEAD_TEXT_FIELDS(X)                                                                         \
    X(Company)                                                                                               \
    X(Website)                                                                                               \
    X(Phone)                                                                                                 \
    X(Address)                                                                                               \
    X(Categories)                                                                                            \
    X(Longitude)                                                                                             \
    X(Latitude)                                                                                              \
    X(GoogleMapsUrl)                                                                                         \
    X(UniqueId)                                                                                              \
    X(Email)                                                                                                 \
    X(Facebook)                                                                                              \
    X(Tiktok)                                                                                                \
    X(Instagram)                                                                                             \
    X(Linkedin)                                                                                              \
    X(Whatsapp)                                                                                              \
    X(Phone2)                                                                                                \
    X(Twitter)                                                                                               \
    X(Createdon)                                                                                             \
    X(Updatedon)                                                                                             \
    X(Rating)      /* "4.8" */                                                                               \
    X(ReviewCount) /* "396" */                                                                               \
    X(PriceLevel)                                                                                            \
    X(ReviewsUrl)                                                                                            \
    X(OpeningHours) /* "Monday: 7 AM–8 PM; Tuesday: …" */                                                \
    X(StatusLine)   /* "Open ⋅ Closes 8:30 PM" */                                                          \
    X(TimeZone)                                                                                              \
    X(PlaceId)                                                                                               \
    X(KnowledgeGraphId)                                                                                      \
    X(Street)                                                                                                \
    X(City)                                                                                                  \
    X(PostalCode)                                                                                            \
    X(State)                                                                                                 \
    X(CountryCode)                                                                                           \
    X(InternationalPhone)                                                                                    \
    X(MainCategory)                                                                                          \
    X(SourceKeyword)                                                                                         \
    X(SourceCountry)                                                                                         \
    X(SourceState)                                                                                           \
    X(SourceCity)                                                                                            \
    X(FailCause) /* why mining failed, a FetchFailures code; null otherwise */                               \
    X(Custom1)                                                                                               \
    X(Custom2)                                                                                               \
    X(Custom3)

    enum class TextField
    {
#define TREVASKO_LEAD_FIELD_NAME(Name) Name,
        TREVASKO_LEAD_TEXT_FIELDS(TREVASKO_LEAD_FIELD_NAME)
#undef TREVASKO_LEAD_FIELD_NAME
            Count
    };
    static constexpr int TextFieldCount = static_cast<int>(TextField::Count);
    static_assert(TextFieldCount <= 64, "one presence bit per field");

#define TREVASKO_LEAD_ACCESSORS(Name)                                                                        \
    QString Name() const                                                                                     \
    {                                                                                                        \
        return text(TextField::Name);                                                                        \
    }                                                                                                        \
    void set##Name(const QString& value)                                                                     \
    {                                                                                                        \
        setText(TextField::Name, value);                                                                     \
    }
    TREVASKO_LEAD_TEXT_FIELDS(TREVASKO_LEAD_ACCESSORS)
#undef TREVASKO_LEAD_ACCESSORS

    QString text(TextField field) const;
    void setText(TextField field, const QString& value);
    // Gives back the spare room of the text buffer once a record is built.
    void squeeze()
    {
        m_texts.squeeze();
    }

public:
    PlaceClosure closure() const
    {
        return m_closure;
    }
    void setClosure(PlaceClosure value)
    {
        m_closure = value;
    }
    bool isClosed() const
    {
        return m_closure != PlaceClosure::Open;
    }
    bool unclaimed() const
    {
        return m_unclaimed;
    }
    void setUnclaimed(bool value)
    {
        m_unclaimed = value;
    }
    void setSource(const LeadSource& source)
    {
        setSourceKeyword(source.keyword);
        setSourceCountry(source.country);
        setSourceState(source.state);
        setSourceCity(source.city);
    }

private:
    // The texts live in one buffer, not in a string per field: a million shown records would
    // otherwise take gigabytes. Each field that is not null has its bit in m_present and, in field
    // order, a varint byte count and its UTF-8 bytes in m_texts.
    quint64 m_present = 0;
    QByteArray m_texts;
    bool m_Check = false;
    int m_Id = 0;
    LeadStatus m_status = LeadStatus::Pending; // a new lead waits for mining
    PlaceClosure m_closure = PlaceClosure::Open;
    bool m_unclaimed = false;
};

using LeadPtr = std::shared_ptr<Lead>;
using LeadList = QList<LeadPtr>;
