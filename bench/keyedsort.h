#pragma once

#include <QStringList>

/// The baseline sort: names ordered as the list orders them (the user's locale, letter case
/// ignored, the first of equal names kept) by precomputed collation keys. A locale whose keys
/// keep letter case apart whatever the collator is told (the "C" locale's) is sorted by keys
/// of the case-folded names, which order as that collator compares.
QStringList SortedByCollationKeys(const QStringList& names);
