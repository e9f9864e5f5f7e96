#pragma once

#include "model/KeyWordListModel.h"
#include "model/ObservableList.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

// The keyword list that the keyword window shows, and the keys of the stored pending tasks.
class KeyWordDataManager
{
public:
    using List = ObservableList<KeyWordListModel>;

    static std::shared_ptr<List> KeyWord_List();
    static void Load(const KeyWordList& list);

    // UI thread only.
    static inline QSet<QString> pendingSet;
    // Set by the search driver, read by its progress display.
    static inline std::atomic<int> current_keyword_count{0};

private:
    static std::shared_ptr<List> s_list;
};
