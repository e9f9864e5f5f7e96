/*
 * Shows the places in a tree under a search box, with a turning placeholder until the catalogue is
 * there. loadCatalogue() prepares and reads the catalogue on the thread pool, unless it is already
 * in memory, and fillTree() then swaps the real model in and emits ready(). Until that moment
 * m_ready is false, and searching or opening nodes has no effect. Countries can be filled as late
 * as the moment they are opened, which the search relies on when it opens its matches.
 */
#include "LocationTreePane.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "keywords/KeywordIcons.h"
#include "keywords/LocationTreeModel.h"
#include "storage/CatalogueBuilder.h"
#include "storage/LocationCatalogue.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

LocationTreePane::LocationTreePane(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* searchRow = new QHBoxLayout;
    input_search = new QLineEdit(this);
    input_search->setObjectName(QStringLiteral("input_search"));
    input_search->setPlaceholderText(Lang::T(QStringLiteral("FormKeyWords.input_search_placeholder"),
                                             QStringLiteral("Find a country, state or city")));
    input_search->setClearButtonEnabled(true);
    // No language key names this button: it shows a magnifier, in every language.
    button_search = new QPushButton(this);
    button_search->setObjectName(QStringLiteral("button_search"));
    button_search->setIcon(KeywordIcons::Icon("search"));
    // In a dialog an auto-default button may also be pressed by Return, which would run the filter
    // a second time beside returnPressed().
    button_search->setAutoDefault(false);
    searchRow->addWidget(input_search, 1);
    searchRow->addWidget(button_search);
    lay->addLayout(searchRow);
    tree_location = new QTreeView(this);
    tree_location->setObjectName(QStringLiteral("tree_location"));
    tree_location->setHeaderHidden(true);
    tree_location->setUniformRowHeights(true);
    tree_location->setSelectionMode(QAbstractItemView::SingleSelection);
    lay->addWidget(tree_location);

    m_model = new LocationTreeModel(this);
    m_placeholderModel = new QStandardItemModel(this);
    showPlaceholder();

    connect(button_search, &QPushButton::clicked, this, [this] { filterCountries(input_search->text()); });
    connect(input_search, &QLineEdit::returnPressed, this, [this] { filterCountries(input_search->text()); });
    // The clear button of the box empties it at once; that is when all countries come back.
    connect(input_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.isEmpty())
            filterCountries(QString());
    });
    connect(tree_location, &QTreeView::expanded, this, &LocationTreePane::ensureCountryLoaded);
}

void LocationTreePane::setSearchEnabled(bool on)
{
    input_search->setEnabled(on);
    button_search->setEnabled(on);
}

void LocationTreePane::showPlaceholder()
{
    m_placeholderModel->clear();
    auto* item =
        new QStandardItem(KeywordIcons::SpinnerFrame(0),
                          Lang::T(QStringLiteral("MesageText_Loading"), QStringLiteral("加载中...")));
    item->setEditable(false);
    item->setSelectable(false);
    m_placeholderModel->appendRow(item);
    tree_location->setModel(m_placeholderModel);
    m_placeholderTimer = new QTimer(this);
    m_placeholderTimer->setInterval(100);
    // The lambda keeps its own step, which runs from 0 to 7 and starts again. Each step turns the
    // picture by 45 degrees, so at 100 ms a full turn takes 800 ms.
    connect(m_placeholderTimer, &QTimer::timeout, this, [this, step = 0]() mutable {
        step = (step + 1) % 8;
        if (auto* it = m_placeholderModel->item(0))
            it->setIcon(KeywordIcons::SpinnerFrame(step));
    });
    m_placeholderTimer->start();
}

void LocationTreePane::loadCatalogue()
{
    // With the catalogue in memory the tree is filled at once; ready() is emitted, but not
    // loadStarted() or loadFinished().
    if (LocationCatalogue::IsLoaded()) {
        fillTree();
        return;
    }
    emit loadStarted();
    QtConcurrent::run([] {
        QString buildError;
        // Country.db is built from the delivered data at first use and whenever that data changes.
        if (CatalogueBuilder::EnsureCatalogue(&buildError) == CatalogueBuilder::Outcome::Failed)
            Diag::Line(QStringLiteral("FormKeyWords_Shown异常") + buildError);
        // A failed build is only logged and the load is tried all the same, as a catalogue from an
        // earlier build may still be readable. The text returned here decides the outcome, and an
        // empty one means success.
        return LocationCatalogue::LoadAllLocationData();
    }).then(this, [this](const QString& error) {
        // After a failed load the placeholder stays and m_ready remains false. loadFinished() is
        // emitted in both cases, because the window lowers its busy count on it.
        if (error.isEmpty())
            fillTree();
        else
            Diag::Line(QStringLiteral("FormKeyWords_Shown异常") + error);
        emit loadFinished();
    });
}

void LocationTreePane::fillTree()
{
    // Repainting is held back while the model is filled and swapped, so no half-built tree is
    // drawn.
    tree_location->setUpdatesEnabled(false);
    // Set before InitLocationTree(), so the sort locale is in place when the rows are made. Every
    // culture other than zh-CN gets the English one.
    m_model->setSortLocale(Lang::CurrentCulture() == QLatin1String("zh-CN")
                               ? QLocale(QLocale::Chinese, QLocale::China)
                               : QLocale(QLocale::English, QLocale::UnitedStates));
    m_model->InitLocationTree(LocationCatalogue::Current());
    tree_location->setModel(m_model);
    if (m_placeholderTimer)
        m_placeholderTimer->stop();
    tree_location->setUpdatesEnabled(true);
    // Set before the signal, so a listener that filters straight away is not turned back by
    // filterCountries().
    m_ready = true;
    emit ready();
}

// An index is valid only for the model that made it, so one from the placeholder model is not
// passed on to m_model.
void LocationTreePane::ensureCountryLoaded(const QModelIndex& country)
{
    // The view has usually filled the node already (fetchMore); this covers any other path.
    if (m_ready && country.model() == m_model)
        m_model->EnsureCountryLoaded(country);
}

void LocationTreePane::filterCountries(const QString& words)
{
    // Before the tree is filled there is nothing to filter; the words are dropped, not kept for
    // later.
    if (!m_ready)
        return;
    m_model->RefreshCountryTree(words);
    // A found state or city shows under its opened country and state.
    if (!words.trimmed().isEmpty())
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QModelIndex country = m_model->index(row, 0);
            if (!m_model->isPath(country))
                continue;
            // The country is opened before its states are counted, because opening it is what gets
            // them loaded. Counted first, a country not yet filled could report 0 rows and its
            // matching states would stay closed.
            tree_location->expand(country);
            for (int s = 0; s < m_model->rowCount(country); ++s)
                if (const QModelIndex state = m_model->index(s, 0, country); m_model->isPath(state))
                    tree_location->expand(state);
        }
}
