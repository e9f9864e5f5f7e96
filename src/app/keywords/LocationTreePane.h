#pragma once

#include <QWidget>

class LocationTreeModel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTimer;
class QTreeView;

// The place tree of the keyword window with its search box (countries, states and cities). Shows a turning
// placeholder until the catalogue is loaded (built first when needed), then the countries, states and cities.
class LocationTreePane : public QWidget
{
    Q_OBJECT

public:
    explicit LocationTreePane(QWidget* parent = nullptr);

    LocationTreeModel* model() const { return m_model; }
    // The tree has been filled from the catalogue.
    bool isReady() const { return m_ready; }
    // The search box and its button.
    void setSearchEnabled(bool on);

    // Fills the tree; loads the catalogue on a pool thread first when it is not loaded yet.
    void loadCatalogue();
    // Shows only the countries, states and cities the words match, the found places opened;
    // empty words show all countries.
    void filterCountries(const QString& words);

signals:
    // The catalogue's load runs on the pool (from loadCatalogue) and has ended.
    void loadStarted();
    void loadFinished();
    void ready();

private:
    void showPlaceholder();
    void fillTree();
    void ensureCountryLoaded(const QModelIndex& country);

    QLineEdit* input_search = nullptr;
    QPushButton* button_search = nullptr;
    QTreeView* tree_location = nullptr;
    LocationTreeModel* m_model = nullptr;
    QStandardItemModel* m_placeholderModel = nullptr;
    QTimer* m_placeholderTimer = nullptr;
    bool m_ready = false;
};
