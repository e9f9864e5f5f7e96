#pragma once

#include "model/LeadStatus.h"
#include "model/RecordProperty.h"

#include <memory>
#include <QList>
#include <QString>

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

private:
    bool m_Check = false;
    int m_Id = 0;
    LeadStatus m_status = LeadStatus::Pending; // a new lead waits for mining
};

using LeadPtr = std::shared_ptr<Lead>;
using LeadList = QList<LeadPtr>;
