#pragma once

#include "keywords/LocationTreeModel.h"
#include "model/KeywordTask.h"
#include "storage/StoreResult.h"

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <optional>

class DateRangePicker;
class KeywordTableModel;
class LoadingOverlay;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStandardItemModel;
class QTableView;
class QTimer;
class QTreeView;

// The keyword task window: ticks places in the location tree, combines them with typed keywords
// into keyword tasks, and lists, searches, resets and deletes the stored tasks.
class KeywordWindow : public QDialog
{
    Q_OBJECT

public:
    // The four control states of SetSearchUIs_EnabledByType.
    static inline const QString StateAdding = QStringLiteral("adding");
    static inline const QString StateAddingEnded = QStringLiteral("adding_end");
    static inline const QString StateSearching = QStringLiteral("searching");
    static inline const QString StateSearchingEnded = QStringLiteral("searching_end");

    explicit KeywordWindow(QWidget* parent = nullptr);
    ~KeywordWindow() override;

    // Search values of the task search bar, as SearchMain reads them.
    struct SearchArgs
    {
        std::optional<QDateTime> start, end;
        QString keyword, country;
        std::optional<TaskStatus> status; // none: every status
    };
    SearchArgs CurrentSearchArgs() const;

    void SetSearchUIs_EnabledByType(const QString& type1);
    void Update_total();

    // True while a command's pool work runs; commandFinished() when one ends.
    bool isBusy() const { return m_busy > 0; }
    // The tree has been filled from the catalogue.
    bool isTreeReady() const { return m_treeReady; }
    LocationTreeModel* locationModel() const { return m_locationModel; }
    KeywordTableModel* taskModel() const { return m_taskModel; }

public slots:
    void button_add_list_Click();
    void button_key_search_Click();
    void button_search_Click();
    void input_search_ClearClick();
    // Right-click menu commands, by the word of their item.
    void RunTableCommand(const QString& command);
    // Exports the shown tasks to a workbook (FormKeyWords_Export.cpp).
    void Excel_Save_keyword();

signals:
    void commandFinished();
    void treeReady();
    // The Export item of the right-click menu.
    void exportRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void FormKeyWords_Load();
    void FormKeyWords_Shown();
    void InitLocationTree();
    void tree_location_BeforeExpand(const QModelIndex& index);
    void RefreshCountryTree(const QString& keyword);
    void EnsureCountryLoaded(const QModelIndex& country);
    void Load_keyword_toTable_type_pending(std::function<void()> then);
    void SearchMain(std::function<void(const QString& error)> then);
    void table_keyword_MouseClick(QMouseEvent* e);
    void resetRows(const KeywordTaskList& rows);
    void deleteRows(const KeywordTaskList& rows);
    void runRowCommand(const KeywordTaskList& rows, StoreResult (*command)(const QList<int>&),
                       const QString& successText, const QString& diagPrefix, const QString& failPrefix);
    void finishAdding();
    void bindAndCount(const KeywordTaskList& list);
    void rebuildPendingSet();
    void ShowLoading_data(bool visible);
    void beginBusy();
    void endBusy();
    void showLoadingPlaceholder();

    QSplitter* splitter_keyword = nullptr;
    QLineEdit* input_search = nullptr;
    QPushButton* button_search = nullptr;
    QTreeView* tree_location = nullptr;
    QLabel* label_addkeyword = nullptr;
    QPlainTextEdit* input_Searchtext_list = nullptr;
    QPushButton* button_add_list = nullptr;
    QLabel* label_keyword = nullptr;
    QLineEdit* input_keyword = nullptr;
    QLabel* label_country = nullptr;
    QLineEdit* input_country = nullptr;
    QLabel* label_Country_demo = nullptr;
    QLabel* label_Status = nullptr;
    QComboBox* select_zt = nullptr;
    QLabel* label_date = nullptr;
    DateRangePicker* datePickerRange_date = nullptr;
    QPushButton* button_key_search = nullptr;
    QTableView* table_keyword = nullptr;
    QLabel* label_Total = nullptr;
    QLabel* label_Total_Num = nullptr;
    QPushButton* btn_ok = nullptr;
    QMenu* menu_table = nullptr;
    LoadingOverlay* paneldata_Loading = nullptr;

    LocationTreeModel* m_locationModel = nullptr;
    QStandardItemModel* m_placeholderModel = nullptr;
    QTimer* m_placeholderTimer = nullptr;
    KeywordTableModel* m_taskModel = nullptr;
    bool m_shownOnce = false;
    bool m_treeReady = false;
    int m_busy = 0;
};
