#pragma once

#include "storage/LocationCatalogue.h"

#include <memory>
#include <QAbstractItemModel>
#include <QCollator>
#include <QList>
#include <QString>
#include <vector>

// The location tree: countries at the top, a country's states and their cities added only when the
// country is opened or used, so the first fill holds one node per country.
//
// Ticks (Qt::CheckStateRole) are three-state:
// - ticking or unticking a node does the same to every node below it, and children added later
//   inherit their parent's tick;
// - a parent whose children are all ticked is ticked, none ticked is unticked, otherwise partly
//   ticked; a partly ticked node is not a place of its own (Checked() skips it).
// So ticking a country and then unticking one state keeps the country's other states and their
// cities, drops that state with its cities, and drops the country-wide place.
//
// A search may show a country or state with only the children that match ("a path"). Such a node
// never stands for the whole place: with all its shown children ticked it is partly ticked.
// States and cities are sorted by name in the collation of setSortLocale(); countries keep the
// catalogue's order.
class LocationTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum class Kind
    {
        Country,
        State,
        City,
    };

    // One ticked place as the tree reports it.
    struct Place
    {
        Kind kind = Kind::Country;
        int id = 0;
        QString name;
    };

    explicit LocationTreeModel(QObject* parent = nullptr);
    ~LocationTreeModel() override;

    // Fills the tree with one node per country of the caches (InitLocationTree).
    void InitLocationTree(LocationCatalogue::CachesPtr caches);
    // Refills the tree with the countries whose name or three-letter code contains the text,
    // case-blind; an empty or blank text shows every country. From two characters on, states and
    // cities whose name contains it show too, under paths to them. Ticks are lost.
    void RefreshCountryTree(const QString& keyword);
    // The collation the levels are sorted by (the user's language); takes effect at the next fill.
    void setSortLocale(const QLocale& locale);
    // Adds a country's states and their cities unless they are there (EnsureCountryLoaded).
    // Answers whether children were added now.
    bool EnsureCountryLoaded(const QModelIndex& country);
    // Fills every ticked country that was never opened, so its ticks reach its states and cities.
    void EnsureCheckedCountriesLoaded();
    // Every ticked node at every level, in tree order (depth first).
    QList<Place> Checked() const;
    // Number of Checked() nodes, without building the list.
    int CheckedCount() const;

    Kind kindOf(const QModelIndex& index) const;
    int idOf(const QModelIndex& index) const;
    bool isLoaded(const QModelIndex& country) const;
    // The node shows only the children a search matched.
    bool isPath(const QModelIndex& index) const;
    QModelIndex findCountry(const QString& short3Name) const;
    LocationCatalogue::CachesPtr caches() const { return m_caches; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node) const;
    bool expandable(const Node* node) const;
    void fill(Node* country);
    std::unique_ptr<Node> makeState(const StateItem& s, Node* country, const QString& cityNeedle) const;
    // The items the needle is in (all for an empty needle), sorted by name.
    template <typename Item>
    QList<const Item*> sorted(const QList<Item>& items, const QString& needle = QString()) const;
    void setSubtree(Node* node, Qt::CheckState state);
    void updateAncestors(Node* node);

    LocationCatalogue::CachesPtr m_caches;
    std::vector<std::unique_ptr<Node>> m_countries;
    QCollator m_collator;
};
