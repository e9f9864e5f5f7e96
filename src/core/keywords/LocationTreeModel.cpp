/*
 * Serves countries, states and cities to a Qt view as a tree of tickable nodes. A refresh builds
 * the countries from the caches; a country's states and cities are built together when it is first
 * loaded, unless a search has already placed the matching ones below it. Model indexes carry raw
 * Node pointers, so they hold only until the next reset. A tick runs down through setSubtree() and
 * up through updateAncestors(), and the walks that collect ticked places depend on the result:
 * below an unticked node nothing is ticked.
 */
#include "LocationTreeModel.h"

#include <algorithm>

// A node is owned by its parent's `children`, or by m_countries at the top, where `parent` is
// null. `row` has to match the position in that vector, because indexOf() builds model indexes
// from it.
struct LocationTreeModel::Node
{
    Kind kind = Kind::Country;
    int id = 0;
    QString text;
    QString name;
    QString code; // three-letter code of a country
    Node* parent = nullptr;
    int row = 0;
    bool loaded = false; // children built (always true below the country level)
    bool hasStates = false;
    bool path = false; // shows only the children a search matched
    Qt::CheckState check = Qt::Unchecked;
    std::vector<std::unique_ptr<Node>> children;
};

LocationTreeModel::LocationTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    setSortLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

void LocationTreeModel::setSortLocale(const QLocale& locale)
{
    // Affects only sorting done from now on; rows already built keep their order. Numeric mode
    // puts "Area 2" before "Area 10".
    m_collator = QCollator(locale);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(true);
}

template <typename Item>
QList<const Item*> LocationTreeModel::sorted(const QList<Item>& items, const QString& needle) const
{
    // The pointers lead into `items`, so that list has to outlive the result. Names that compare
    // equal keep the order they have in the catalogue.
    QList<const Item*> out;
    if (needle.isEmpty())
        out.reserve(items.size());
    for (const Item& i : items)
        if (needle.isEmpty() || i.Name.contains(needle, Qt::CaseInsensitive))
            out.append(&i);
    std::stable_sort(out.begin(), out.end(), [this](const Item* a, const Item* b) {
        return m_collator.compare(a->Name, b->Name) < 0;
    });
    return out;
}

// A state with its cities; with a city needle only the cities that contain it (a path node).
std::unique_ptr<LocationTreeModel::Node> LocationTreeModel::makeState(const StateItem& s, Node* country,
                                                                      const QString& cityNeedle) const
{
    auto sn = std::make_unique<Node>();
    sn->kind = Kind::State;
    sn->id = s.StateID;
    sn->text = s.DisplayText();
    sn->name = s.Name;
    sn->parent = country;
    sn->loaded = true;
    // States built after their country was ticked take over its tick. `row` stays 0 here; the
    // caller sets it when it adds the state.
    sn->check = country->check == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    sn->path = !cityNeedle.isEmpty();
    const auto cities = m_caches->citiesCache.constFind(s.StateID);
    if (cities == m_caches->citiesCache.cend())
        return sn;
    for (const CityItem* city : sorted(*cities, cityNeedle)) {
        auto cn = std::make_unique<Node>();
        cn->kind = Kind::City;
        cn->id = city->CityID;
        cn->text = city->DisplayText();
        cn->name = city->Name;
        cn->parent = sn.get();
        cn->row = static_cast<int>(sn->children.size());
        cn->loaded = true;
        cn->check = sn->check;
        sn->children.push_back(std::move(cn));
    }
    return sn;
}

LocationTreeModel::~LocationTreeModel() = default;

void LocationTreeModel::InitLocationTree(LocationCatalogue::CachesPtr caches)
{
    m_caches = std::move(caches);
    RefreshCountryTree(QString());
}

void LocationTreeModel::RefreshCountryTree(const QString& keyword)
{
    const QString needle = keyword.trimmed();
    // One letter would match nearly every state and city; countries only then.
    const bool findPlaces = needle.size() >= 2;
    beginResetModel();
    // The old nodes are destroyed here and their ticks with them: after a refresh or a search
    // every country starts unticked.
    m_countries.clear();
    if (m_caches) {
        m_countries.reserve(static_cast<size_t>(m_caches->countriesCache.size()));
        // Countries keep the catalogue's order (by name); states and cities are sorted here.
        for (const CountryItem& country : m_caches->countriesCache) {
            const CountryItem* c = &country;
            const bool countryMatches = needle.isEmpty() || c->Name.contains(needle, Qt::CaseInsensitive) ||
                                        c->Short3Name.contains(needle, Qt::CaseInsensitive);
            const auto states = m_caches->statesCache.constFind(c->CountryID);
            const bool hasStates = states != m_caches->statesCache.cend() && !states->isEmpty();
            auto n = std::make_unique<Node>();
            n->kind = Kind::Country;
            n->id = c->CountryID;
            n->text = c->DisplayText();
            n->name = c->Name;
            n->code = c->Short3Name;
            n->row = static_cast<int>(m_countries.size());
            n->hasStates = hasStates;
            n->loaded = !hasStates;
            if (!countryMatches) {
                if (!findPlaces || !hasStates)
                    continue;
                // The country as a path to its states and cities that match.
                for (const StateItem* st : sorted(*states)) {
                    // A state that matches by its own name gets all its cities; otherwise it gets
                    // only the matching ones, and is dropped if there are none. A search for york
                    // keeps a state New York whole, but another state only with its city York.
                    std::unique_ptr<Node> sn;
                    if (st->Name.contains(needle, Qt::CaseInsensitive))
                        sn = makeState(*st, n.get(), QString());
                    else if (sn = makeState(*st, n.get(), needle); sn->children.empty())
                        continue;
                    sn->row = static_cast<int>(n->children.size());
                    n->children.push_back(std::move(sn));
                }
                if (n->children.empty())
                    continue;
                // Marked as loaded, so that fetching cannot add the remaining states to the search
                // result.
                n->path = true;
                n->loaded = true;
            }
            m_countries.push_back(std::move(n));
        }
    }
    endResetModel();
}

bool LocationTreeModel::EnsureCountryLoaded(const QModelIndex& country)
{
    Node* n = nodeOf(country);
    if (!n || n->kind != Kind::Country || n->loaded)
        return false;
    fill(n);
    return true;
}

void LocationTreeModel::EnsureCheckedCountriesLoaded()
{
    // Until this runs, Checked() lists a ticked but unloaded country alone, without its states and
    // cities.
    for (const auto& c : m_countries)
        if (c->check == Qt::Checked && !c->loaded)
            fill(c.get());
}

void LocationTreeModel::fill(Node* country)
{
    // Set first, so that a country without states is not tried again and canFetchMore() is already
    // false when the insert signals go out.
    country->loaded = true;
    const auto states = m_caches->statesCache.constFind(country->id);
    if (states == m_caches->statesCache.cend() || states->isEmpty())
        return;
    // Built aside and moved in between the begin and end calls, so that rowCount() still says 0
    // when the insertion is announced. Moving the vector leaves the nodes at their addresses, so
    // the parent pointers of the cities stay valid.
    std::vector<std::unique_ptr<Node>> built;
    built.reserve(static_cast<size_t>(states->size()));
    for (const StateItem* s : sorted(*states)) {
        auto sn = makeState(*s, country, QString());
        sn->row = static_cast<int>(built.size());
        built.push_back(std::move(sn));
    }
    beginInsertRows(indexOf(country), 0, static_cast<int>(built.size()) - 1);
    country->children = std::move(built);
    endInsertRows();
}

void LocationTreeModel::setSubtree(Node* node, Qt::CheckState state)
{
    // A path node stands for the ticked places below it, never for its whole place.
    node->check = node->path && state == Qt::Checked ? Qt::PartiallyChecked : state;
    // An unloaded country stops here too; its states pick up the tick later in makeState().
    if (node->children.empty())
        return;
    for (const auto& c : node->children)
        setSubtree(c.get(), state);
    const QModelIndex p = indexOf(node);
    // One signal covers all direct children; the change of the topmost node itself is announced by
    // setData().
    emit dataChanged(index(0, 0, p), index(static_cast<int>(node->children.size()) - 1, 0, p),
                     {Qt::CheckStateRole});
}

void LocationTreeModel::updateAncestors(Node* node)
{
    // With one of three cities ticked, the state and its country become partly ticked. With all
    // three the state becomes ticked, unless it is a path node, which stays partly ticked.
    for (Node* p = node->parent; p; p = p->parent) {
        bool any = false;
        bool all = true;
        for (const auto& c : p->children) {
            if (c->check != Qt::Unchecked)
                any = true;
            if (c->check != Qt::Checked)
                all = false;
        }
        const Qt::CheckState s = all && !p->path ? Qt::Checked : (any ? Qt::PartiallyChecked : Qt::Unchecked);
        // A parent's state depends only on its direct children, so when it does not change,
        // nothing above it can.
        if (s == p->check)
            break;
        p->check = s;
        const QModelIndex i = indexOf(p);
        emit dataChanged(i, i, {Qt::CheckStateRole});
    }
}

QList<LocationTreeModel::Place> LocationTreeModel::Checked() const
{
    QList<Place> out;
    auto walk = [&out](const auto& self, const Node* n) -> void {
        // A ticked node is listed and its children are walked as well, so a ticked and loaded
        // country yields itself, its states and its cities.
        if (n->check == Qt::Checked)
            out.append({n->kind, n->id, n->name});
        if (n->check == Qt::Unchecked)
            return; // nothing below is ticked
        for (const auto& c : n->children)
            self(self, c.get());
    };
    for (const auto& c : m_countries)
        walk(walk, c.get());
    return out;
}

int LocationTreeModel::CheckedCount() const
{
    // Counts the nodes Checked() would list, without building the list: a ticked country with two
    // ticked states that have no cities counts as 3.
    int count = 0;
    auto walk = [&count](const auto& self, const Node* n) -> void {
        if (n->check == Qt::Unchecked)
            return;
        if (n->check == Qt::Checked)
            ++count;
        for (const auto& c : n->children)
            self(self, c.get());
    };
    for (const auto& c : m_countries)
        walk(walk, c.get());
    return count;
}

LocationTreeModel::Kind LocationTreeModel::kindOf(const QModelIndex& index) const
{
    const Node* n = nodeOf(index);
    return n ? n->kind : Kind::Country;
}

int LocationTreeModel::idOf(const QModelIndex& index) const
{
    const Node* n = nodeOf(index);
    return n ? n->id : 0;
}

bool LocationTreeModel::isLoaded(const QModelIndex& country) const
{
    const Node* n = nodeOf(country);
    return n && n->loaded;
}

bool LocationTreeModel::isPath(const QModelIndex& index) const
{
    const Node* n = nodeOf(index);
    return n && n->path;
}

QModelIndex LocationTreeModel::findCountry(const QString& short3Name) const
{
    // Looks only at the countries now in the tree, so one hidden by a search is not found.
    for (const auto& c : m_countries)
        if (c->code.compare(short3Name, Qt::CaseInsensitive) == 0)
            return indexOf(c.get());
    return {};
}

LocationTreeModel::Node* LocationTreeModel::nodeOf(const QModelIndex& index) const
{
    // The pointer in another model's index is not a Node, so such an index is rejected before the
    // cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex LocationTreeModel::indexOf(Node* node) const
{
    return node ? createIndex(node->row, 0, node) : QModelIndex();
}

QModelIndex LocationTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(m_countries.size()))
            return {};
        return createIndex(row, 0, m_countries[static_cast<size_t>(row)].get());
    }
    const Node* p = nodeOf(parent);
    if (!p || row >= static_cast<int>(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex LocationTreeModel::parent(const QModelIndex& child) const
{
    const Node* n = nodeOf(child);
    return n ? indexOf(n->parent) : QModelIndex();
}

int LocationTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_countries.size());
    if (parent.column() != 0)
        return 0;
    const Node* n = nodeOf(parent);
    return n ? static_cast<int>(n->children.size()) : 0;
}

int LocationTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool LocationTreeModel::expandable(const Node* node) const
{
    // A country answers from the flag set at refresh, before its states are built: hasChildren()
    // is true while rowCount() is still 0, so a view offers to expand it and can then call
    // fetchMore().
    return node->kind == Kind::Country ? node->hasStates : !node->children.empty();
}

bool LocationTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_countries.empty();
    const Node* n = nodeOf(parent);
    return n && expandable(n);
}

QVariant LocationTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* n = nodeOf(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return n->text;
    case Qt::CheckStateRole:
        return static_cast<int>(n->check);
    default:
        return {};
    }
}

bool LocationTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Node* n = nodeOf(index);
    if (!n || role != Qt::CheckStateRole)
        return false;
    // A click on a partly ticked node ticks it; only the user's two states are accepted here.
    const auto requested = static_cast<Qt::CheckState>(value.toInt());
    const Qt::CheckState s = requested == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
    // The subtree goes first and the ancestors last, since updateAncestors() reads the finished
    // states of the level below.
    setSubtree(n, s);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    updateAncestors(n);
    return true;
}

Qt::ItemFlags LocationTreeModel::flags(const QModelIndex& index) const
{
    if (!nodeOf(index))
        return Qt::NoItemFlags;
    // Without ItemIsUserTristate a click asks only for ticked or unticked; the partly ticked state
    // is set by the model itself.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

bool LocationTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* n = nodeOf(parent);
    return n && n->kind == Kind::Country && !n->loaded;
}

void LocationTreeModel::fetchMore(const QModelIndex& parent)
{
    EnsureCountryLoaded(parent);
}
