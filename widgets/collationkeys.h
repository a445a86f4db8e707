#pragma once

#include <QCollator>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

/// The sort keys of many names side by side in one block, made by the collation library that
/// the list's collator itself uses. The collator's own keys take a small allocation each and
/// grow a million names by a hundred megabytes; these take two allocations in all.
class CollationKeys
{
public:
    /// Keys for `names` that order exactly as `collator` compares them, for a collator that
    /// ignores case. nullopt when that cannot be promised here: no collation library was built
    /// in, the locale is "C", or a probe of its order disagrees with the collator's.
    static std::optional<CollationKeys> Make(const QCollator& collator, const QStringList& names);

    /// Whether name `a` orders before name `b`. An empty name orders before every other, as
    /// the collator compares it.
    bool Less(int a, int b) const;

private:
    CollationKeys() = default;
    std::string_view key(int index) const;

    std::string m_bytes;
    std::vector<std::size_t> m_ends;
    std::vector<bool> m_empty;
};
