#include "widgets/collationkeys.h"

#ifdef SCRIVA_HAVE_ICU
#include <unicode/ucol.h>
#endif

#include <memory>

#ifdef SCRIVA_HAVE_ICU
namespace
{

struct CloseCollator {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CloseCollator>;

/// A collator set up as QCollator sets up its own for a locale, ignoring case: normalization
/// on, secondary strength, no numeric order, punctuation not ignored.
Collator openCollator(const QLocale& locale)
{
    const QByteArray name = locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open(name.constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    const std::pair<UColAttribute, UColAttributeValue> attributes[] = {
        {UCOL_NORMALIZATION_MODE, UCOL_ON},
        {UCOL_STRENGTH, UCOL_SECONDARY},
        {UCOL_NUMERIC_COLLATION, UCOL_OFF},
        {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
    };
    for (const auto& [attribute, value] : attributes) {
        ucol_setAttribute(collator.get(), attribute, value, &status);
        if (U_FAILURE(status))
            return nullptr;
    }
    return collator;
}

/// Appends the key of `name` to `bytes`, without the closing zero byte that every key ends with.
void appendKey(const UCollator* collator, const QString& name, std::string& bytes)
{
    const auto* text = reinterpret_cast<const UChar*>(name.utf16());
    const auto length = static_cast<int32_t>(name.size());
    const std::size_t at = bytes.size();
    // Most keys take little more room than the name has characters.
    std::size_t room = 16 + 2 * static_cast<std::size_t>(length);
    for (;;) {
        bytes.resize(at + room);
        const int32_t size =
            ucol_getSortKey(collator, text, length, reinterpret_cast<uint8_t*>(bytes.data() + at),
                            static_cast<int32_t>(room));
        if (size <= static_cast<int32_t>(room)) {
            bytes.resize(at + static_cast<std::size_t>(size > 0 ? size - 1 : 0));
            return;
        }
        room = static_cast<std::size_t>(size);
    }
}

} // namespace
#endif

std::optional<CollationKeys> CollationKeys::Make(const QCollator& collator, const QStringList& names)
{
#ifdef SCRIVA_HAVE_ICU
    if (collator.locale().language() == QLocale::C || collator.caseSensitivity() != Qt::CaseInsensitive ||
        collator.numericMode() || collator.ignorePunctuation())
        return std::nullopt;
    const Collator icu = openCollator(collator.locale());
    if (!icu)
        return std::nullopt;

    CollationKeys keys;
    auto fill = [&](const QStringList& from) {
        keys.m_bytes.clear();
        keys.m_ends.clear();
        keys.m_empty.clear();
        // Room for the keys at once: grown step by step, the block would be copied and held
        // twice over at each step. Room not written to takes no memory.
        std::size_t characters = 0;
        for (const QString& name : from)
            characters += static_cast<std::size_t>(name.size());
        keys.m_bytes.reserve(4 * characters + 16 * static_cast<std::size_t>(from.size()));
        keys.m_ends.reserve(static_cast<std::size_t>(from.size()));
        keys.m_empty.reserve(static_cast<std::size_t>(from.size()));
        for (const QString& name : from) {
            appendKey(icu.get(), name, keys.m_bytes);
            keys.m_ends.push_back(keys.m_bytes.size());
            keys.m_empty.push_back(name.isEmpty());
        }
    };

    // Should Qt's collator be set up otherwise than this one, the order of a few names that
    // differ by case, accents, folding and punctuation shows it, and its own keys are used.
    const QStringList probe{QStringLiteral("a"),      QStringLiteral("A"),       QStringLiteral("ä"),
                            QStringLiteral("b"),      QStringLiteral("ß"),       QStringLiteral("ss"),
                            QStringLiteral("a b"),    QStringLiteral("ab"),      QStringLiteral("a-c"),
                            QStringLiteral("10"),     QStringLiteral("9"),       QStringLiteral("ı"),
                            QStringLiteral("I"),      QStringLiteral("σ"),       QStringLiteral("ς"),
                            QStringLiteral("\u00C5"), QStringLiteral("A\u030A"), QStringLiteral("z")};
    fill(probe);
    for (int a = 0; a < probe.size(); ++a) {
        for (int b = 0; b < probe.size(); ++b) {
            const int theirs = collator.compare(probe[a], probe[b]);
            if (keys.Less(a, b) != (theirs < 0) || keys.Less(b, a) != (theirs > 0))
                return std::nullopt;
        }
    }
    fill(names);
    return keys;
#else
    Q_UNUSED(collator);
    Q_UNUSED(names);
    return std::nullopt;
#endif
}

std::string_view CollationKeys::key(int index) const
{
    const auto at = static_cast<std::size_t>(index);
    const std::size_t start = at == 0 ? 0 : m_ends[at - 1];
    return std::string_view(m_bytes).substr(start, m_ends[at] - start);
}

bool CollationKeys::Less(int a, int b) const
{
    const bool aEmpty = m_empty[static_cast<std::size_t>(a)];
    const bool bEmpty = m_empty[static_cast<std::size_t>(b)];
    if (aEmpty || bEmpty)
        return aEmpty && !bEmpty;
    // Keys hold no zero byte, and compare as unsigned bytes.
    return key(a) < key(b);
}
