/*
 * Builds one sort key per name up front, then sorts positions by key and copies out the names, so
 * the sort itself compares only finished keys.
 */
#include "keyedsort.h"

#include <QCollator>
#include <algorithm>
#include <numeric>
#include <vector>

namespace
{

// Needs keys[i] to belong to names[i]; empty input gives an empty list.
template <typename Key> QStringList sortedUnique(const QStringList& names, const std::vector<Key>& keys)
{
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Stability keeps equal keys in input order, which decides the spelling that survives below.
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[a] < keys[b]; });
    QStringList sorted;
    sorted.reserve(names.size());
    int previous = -1;
    for (int index : order) {
        // Equal keys are neighbours now, so checking the one before is enough: b, A, a gives order
        // 1, 2, 0 and the result A, b.
        if (previous < 0 || keys[previous] < keys[index])
            sorted.append(names.at(index));
        previous = index;
    }
    return sorted;
}

struct CollatorKey {
    QCollatorSortKey key;
    bool operator<(const CollatorKey& other) const { return key.compare(other.key) < 0; }
};

} // namespace

QStringList SortedByCollationKeys(const QStringList& names)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool keysIgnoreCase =
        collator.sortKey(QStringLiteral("a")).compare(collator.sortKey(QStringLiteral("A"))) == 0;
    if (!keysIgnoreCase) {
        // QString's < compares code units, without locale rules.
        std::vector<QString> keys;
        keys.reserve(static_cast<std::size_t>(names.size()));
        for (const QString& name : names)
            keys.push_back(name.toCaseFolded());
        return sortedUnique(names, keys);
    }
    std::vector<CollatorKey> keys;
    keys.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
        keys.push_back({collator.sortKey(name)});
    return sortedUnique(names, keys);
}
