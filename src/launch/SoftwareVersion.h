#pragma once

// A release version as the release feed and the build state it: one to four dot-separated
// numbers ("2", "1.4", "1.4.2", "1.4.2.7"), each of one to nine decimal digits without a leading
// zero (except "0" itself). Nothing else is a version: no blanks, no "v", no suffix such as
// "-beta", no empty part. Missing trailing parts count as zero, so "1.4" equals "1.4.0".
//
// Plain value; any thread; nothing throws (parse gives none for text that is not a version).

#include <QString>
#include <compare>
#include <optional>
#include <vector>

namespace quorvane {

class SoftwareVersion {
public:
    static std::optional<SoftwareVersion> parse(const QString& text);

    const QString& text() const { return m_text; }

    std::strong_ordering operator<=>(const SoftwareVersion& other) const;
    bool operator==(const SoftwareVersion& other) const { return std::is_eq(*this <=> other); }

private:
    SoftwareVersion(QString text, std::vector<int> parts)
        : m_text(std::move(text)), m_parts(std::move(parts)) {}

    QString m_text;
    std::vector<int> m_parts;
};

} // namespace quorvane
