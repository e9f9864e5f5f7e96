#pragma once

#include "model/KeywordTask.h"

#include <QWidget>

class LocationTreePane;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The keyword box under the place tree: its typed keywords times the ticked places become new
// pending keyword tasks, built and stored on a pool thread. A refusal or failure says why.
class AddTasksPanel : public QWidget
{
    Q_OBJECT

public:
    AddTasksPanel(LocationTreePane* places, QWidget* parent = nullptr);

    void setAddEnabled(bool on);
    void focusKeywords();

    // The add button.
    void addTasks();
    // What an addition did, in the user's language ("12 tasks added").
    static QString AddedText(qsizetype added, int duplicates);

signals:
    // An addition begins (the window disables its commands), and its store work begins.
    void addingStarted();
    void workStarted();
    // The pending tasks as stored after an addition.
    void pendingTasksRead(const KeywordTaskList& tasks);
    // An addition has ended; a refused or stored one clears the task search, a failed one keeps all.
    void addingEnded(bool clearSearch);
    void workFinished();

private:
    void refuse(const QString& text, bool wasWorking);

    LocationTreePane* m_places;
    QLabel* label_addkeyword = nullptr;
    QPlainTextEdit* input_Searchtext_list = nullptr;
    QPushButton* button_add_list = nullptr;
};
