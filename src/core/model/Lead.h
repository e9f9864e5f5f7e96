#pragma once

#include "model/LeadStatus.h"
#include "model/RecordProperty.h"

#include <memory>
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

    TREVASKO_TEXT_PROPERTY(Company)
    TREVASKO_TEXT_PROPERTY(Website)
    TREVASKO_TEXT_PROPERTY(Phone)
    TREVASKO_TEXT_PROPERTY(Address)
    TREVASKO_TEXT_PROPERTY(Categories)
    TREVASKO_TEXT_PROPERTY(Longitude)
    TREVASKO_TEXT_PROPERTY(Latitude)
    TREVASKO_TEXT_PROPERTY(GoogleMapsUrl)
    TREVASKO_TEXT_PROPERTY(Email)
    TREVASKO_TEXT_PROPERTY(Phone2)
    TREVASKO_TEXT_PROPERTY(Whatsapp)
    TREVASKO_TEXT_PROPERTY(Facebook)
    TREVASKO_TEXT_PROPERTY(Linkedin)
    TREVASKO_TEXT_PROPERTY(Twitter)
    TREVASKO_TEXT_PROPERTY(Instagram)
    TREVASKO_TEXT_PROPERTY(Tiktok)
    TREVASKO_TEXT_PROPERTY(UniqueId)
    TREVASKO_TEXT_PROPERTY(Custom1)
    TREVASKO_TEXT_PROPERTY(Custom2)
    TREVASKO_TEXT_PROPERTY(Custom3)
    TREVASKO_TEXT_PROPERTY(Createdon)
    TREVASKO_TEXT_PROPERTY(Updatedon)
    TREVASKO_TEXT_PROPERTY(FailCause) // why mining failed, a FetchFailures code; null otherwise

    // Place details of the map listing; a null text is a field the listing did not give.
    TREVASKO_TEXT_PROPERTY(Rating)      // "4.8"
    TREVASKO_TEXT_PROPERTY(ReviewCount) // "396"
    TREVASKO_TEXT_PROPERTY(PriceLevel)
    TREVASKO_TEXT_PROPERTY(ReviewsUrl)
    TREVASKO_TEXT_PROPERTY(OpeningHours) // "Monday: 7 AM–8 PM; Tuesday: …"
    TREVASKO_TEXT_PROPERTY(StatusLine)   // "Open ⋅ Closes 8:30 PM"
    TREVASKO_TEXT_PROPERTY(TimeZone)
    TREVASKO_TEXT_PROPERTY(PlaceId)
    TREVASKO_TEXT_PROPERTY(KnowledgeGraphId)
    TREVASKO_TEXT_PROPERTY(Street)
    TREVASKO_TEXT_PROPERTY(City)
    TREVASKO_TEXT_PROPERTY(PostalCode)
    TREVASKO_TEXT_PROPERTY(State)
    TREVASKO_TEXT_PROPERTY(CountryCode)
    TREVASKO_TEXT_PROPERTY(InternationalPhone)
    TREVASKO_TEXT_PROPERTY(MainCategory)
    TREVASKO_TEXT_PROPERTY(SourceKeyword)
    TREVASKO_TEXT_PROPERTY(SourceCountry)
    TREVASKO_TEXT_PROPERTY(SourceState)
    TREVASKO_TEXT_PROPERTY(SourceCity)

public:
    PlaceClosure closure() const { return m_closure; }
    void setClosure(PlaceClosure value) { m_closure = value; }
    bool isClosed() const { return m_closure != PlaceClosure::Open; }
    bool unclaimed() const { return m_unclaimed; }
    void setUnclaimed(bool value) { m_unclaimed = value; }
    void setSource(const LeadSource& source)
    {
        setSourceKeyword(source.keyword);
        setSourceCountry(source.country);
        setSourceState(source.state);
        setSourceCity(source.city);
    }

private:
    bool m_Check = false;
    int m_Id = 0;
    LeadStatus m_status = LeadStatus::Pending; // a new lead waits for mining
    PlaceClosure m_closure = PlaceClosure::Open;
    bool m_unclaimed = false;
};

using LeadPtr = std::shared_ptr<Lead>;
using LeadList = QList<LeadPtr>;
