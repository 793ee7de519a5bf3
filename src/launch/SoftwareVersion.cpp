/*
 * Parses a dotted version into integers and orders versions by them, part by part. The text is
 * kept as given beside the numbers, so equal versions can have different texts.
 */
#include "launch/SoftwareVersion.h"

#include <QStringList>

namespace quorvane {

std::optional<SoftwareVersion> SoftwareVersion::parse(const QString& text) {
    // Empty pieces are kept, so "1..2", "1." and an empty text each yield one and are refused
    // below.
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() > 4) {
        return std::nullopt;
    }
    std::vector<int> parts;
    for (const QString& piece : pieces) {
        // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot
        // overflow.
        if (piece.isEmpty() || piece.size() > 9 || (piece.size() > 1 && piece.front() == QLatin1Char('0'))) {
            return std::nullopt;
        }
        int value = 0;
        for (QChar c : piece) {
            // Only ASCII digits: QChar::isDigit() would let other scripts' digits through.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        parts.push_back(value);
    }
    return SoftwareVersion(text, std::move(parts));
}

std::strong_ordering SoftwareVersion::operator<=>(const SoftwareVersion& other) const {
    const std::size_t count = std::max(m_parts.size(), other.m_parts.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Compared as numbers, so 1.10 is above 1.9; padding with zero puts 1.4 below 1.4.0.1.
        const int mine = i < m_parts.size() ? m_parts[i] : 0;
        const int theirs = i < other.m_parts.size() ? other.m_parts[i] : 0;
        if (mine != theirs) {
            return mine <=> theirs;
        }
    }
    return std::strong_ordering::equal;
}

} // namespace quorvane
