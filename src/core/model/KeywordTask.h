#pragma once

#include "model/RecordProperty.h"
#include "model/TaskStatus.h"

#include <memory>
#include <QList>
#include <QString>

// One keyword combined with a place: a search task of the map search.
class KeywordTask
{
public:
    // Task key: keyword, city, state and country joined with nothing between; absent parts are empty.
    static QString MakeUniqueid(const QString& keyword, const QString& city, const QString& state,
                                const QString& country);

    KeywordTask() = default;
    KeywordTask(const KeywordTask&) = delete;
    KeywordTask& operator=(const KeywordTask&) = delete;

    int Id() const { return m_Id; }
    void setId(int value) { m_Id = value; }
    bool Check() const { return m_Check; }
    void setCheck(bool value) { m_Check = value; }
    TaskStatus status() const { return m_status; }
    void setStatus(TaskStatus value) { m_status = value; }

    TREVASKO_TEXT_PROPERTY(Keyword)
    TREVASKO_TEXT_PROPERTY(City)
    TREVASKO_TEXT_PROPERTY(State)
    TREVASKO_TEXT_PROPERTY(Country)
    TREVASKO_TEXT_PROPERTY(Uniqueid)
    TREVASKO_TEXT_PROPERTY(Createdon)
    TREVASKO_TEXT_PROPERTY(Updatedon)
    TREVASKO_INT_PROPERTY(Errcount)
    // Map cells of a split search: settled and all (0 when the task was not split).
    TREVASKO_INT_PROPERTY(CellsDone)
    TREVASKO_INT_PROPERTY(CellsTotal)

private:
    int m_Id = 0;
    bool m_Check = false;
    TaskStatus m_status = TaskStatus::Pending;
};

using KeywordTaskPtr = std::shared_ptr<KeywordTask>;
using KeywordTaskList = QList<KeywordTaskPtr>;
