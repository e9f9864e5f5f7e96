#include "LocationTreeModel.h"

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
    Qt::CheckState check = Qt::Unchecked;
    std::vector<std::unique_ptr<Node>> children;
};

LocationTreeModel::LocationTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
}

LocationTreeModel::~LocationTreeModel() = default;

void LocationTreeModel::InitLocationTree(LocationCatalogue::CachesPtr caches)
{
    m_caches = std::move(caches);
    RefreshCountryTree(QString());
}

void LocationTreeModel::RefreshCountryTree(const QString& keyword)
{
    const QString needle = keyword.trimmed().toLower();
    beginResetModel();
    m_countries.clear();
    if (m_caches) {
        m_countries.reserve(static_cast<size_t>(m_caches->countriesCache.size()));
        for (const CountryItem& c : m_caches->countriesCache) {
            if (!needle.isEmpty() && !c.Name.toLower().contains(needle) &&
                !c.Short3Name.toLower().contains(needle))
                continue;
            auto n = std::make_unique<Node>();
            n->kind = Kind::Country;
            n->id = c.CountryID;
            n->text = c.DisplayText();
            n->name = c.Name;
            n->code = c.Short3Name;
            n->row = static_cast<int>(m_countries.size());
            const auto states = m_caches->statesCache.constFind(c.CountryID);
            n->hasStates = states != m_caches->statesCache.cend() && !states->isEmpty();
            n->loaded = !n->hasStates;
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
    for (const auto& c : m_countries)
        if (c->check == Qt::Checked && !c->loaded)
            fill(c.get());
}

void LocationTreeModel::fill(Node* country)
{
    country->loaded = true;
    const auto states = m_caches->statesCache.constFind(country->id);
    if (states == m_caches->statesCache.cend() || states->isEmpty())
        return;
    std::vector<std::unique_ptr<Node>> built;
    built.reserve(static_cast<size_t>(states->size()));
    for (const StateItem& s : *states) {
        auto sn = std::make_unique<Node>();
        sn->kind = Kind::State;
        sn->id = s.StateID;
        sn->text = s.DisplayText();
        sn->name = s.Name;
        sn->parent = country;
        sn->row = static_cast<int>(built.size());
        sn->loaded = true;
        sn->check = country->check;
        const auto cities = m_caches->citiesCache.constFind(s.StateID);
        if (cities != m_caches->citiesCache.cend()) {
            sn->children.reserve(static_cast<size_t>(cities->size()));
            for (const CityItem& city : *cities) {
                auto cn = std::make_unique<Node>();
                cn->kind = Kind::City;
                cn->id = city.CityID;
                cn->text = city.DisplayText();
                cn->name = city.Name;
                cn->parent = sn.get();
                cn->row = static_cast<int>(sn->children.size());
                cn->loaded = true;
                cn->check = sn->check;
                sn->children.push_back(std::move(cn));
            }
        }
        built.push_back(std::move(sn));
    }
    beginInsertRows(indexOf(country), 0, static_cast<int>(built.size()) - 1);
    country->children = std::move(built);
    endInsertRows();
}

void LocationTreeModel::setSubtree(Node* node, Qt::CheckState state)
{
    node->check = state;
    if (node->children.empty())
        return;
    for (const auto& c : node->children)
        setSubtree(c.get(), state);
    const QModelIndex p = indexOf(node);
    emit dataChanged(index(0, 0, p), index(static_cast<int>(node->children.size()) - 1, 0, p),
                     {Qt::CheckStateRole});
}

void LocationTreeModel::updateAncestors(Node* node)
{
    for (Node* p = node->parent; p; p = p->parent) {
        bool any = false;
        bool all = true;
        for (const auto& c : p->children) {
            if (c->check != Qt::Unchecked)
                any = true;
            if (c->check != Qt::Checked)
                all = false;
        }
        const Qt::CheckState s = all ? Qt::Checked : (any ? Qt::PartiallyChecked : Qt::Unchecked);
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

QModelIndex LocationTreeModel::findCountry(const QString& short3Name) const
{
    for (const auto& c : m_countries)
        if (c->code.compare(short3Name, Qt::CaseInsensitive) == 0)
            return indexOf(c.get());
    return {};
}

LocationTreeModel::Node* LocationTreeModel::nodeOf(const QModelIndex& index) const
{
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
    setSubtree(n, s);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    updateAncestors(n);
    return true;
}

Qt::ItemFlags LocationTreeModel::flags(const QModelIndex& index) const
{
    if (!nodeOf(index))
        return Qt::NoItemFlags;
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
