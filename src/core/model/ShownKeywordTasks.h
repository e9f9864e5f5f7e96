#pragma once

#include "model/KeywordTask.h"
#include "model/ObservableList.h"

#include <atomic>
#include <memory>
#include <QSet>
#include <QString>

// The keyword list that the keyword window shows, and the keys of the stored pending tasks.
class ShownKeywordTasks
{
public:
    using List = ObservableList<KeywordTask>;

    static std::shared_ptr<List> Current();
    static void Load(const KeywordTaskList& list);

    // UI thread only.
    static inline QSet<QString> pendingSet;
    // Set by the search driver, read by its progress display.
    static inline std::atomic<int> current_keyword_count{0};

private:
    static std::shared_ptr<List> s_list;
};
