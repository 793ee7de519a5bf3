/*
 * Keeps the six slider positions of a rewrite within range and converts them to and from JSON. One
 * table ties each dimension to its raw name, step count, JSON key and struct field, and the
 * lookups, clamping and JSON code all go through it. Step counts reach the clamping by way of the
 * label keys, so labels and valid range can't drift apart. Decoding doesn't clamp; a caller does
 * that with clamped() or setIndex().
 */
#include "RewriteConfig.h"

#include "core/Localization.h"

#include <algorithm>

namespace quorvane {
namespace {

struct DimensionInfo {
    RewriteSliderDimension dimension;
    const char* raw;
    int steps;
    const char* field;
    // A pointer to member lets one loop or accessor read and write the right field of any
    // RewriteConfig without a switch.
    qint64 RewriteConfig::*member;
};

// Rows must stand in the order of the enum, because info() uses the enum value as the row number.
// The row order is also the key order of the JSON output.
constexpr std::array<DimensionInfo, 6> dimensionTable{{
    {RewriteSliderDimension::length, "length", 5, "lengthIndex", &RewriteConfig::lengthIndex},
    {RewriteSliderDimension::professionalism, "professionalism", 5, "professionalismIndex",
     &RewriteConfig::professionalismIndex},
    {RewriteSliderDimension::tone, "tone", 5, "toneIndex", &RewriteConfig::toneIndex},
    {RewriteSliderDimension::emotion, "emotion", 5, "emotionIndex", &RewriteConfig::emotionIndex},
    {RewriteSliderDimension::emoji, "emoji", 5, "emojiIndex", &RewriteConfig::emojiIndex},
    {RewriteSliderDimension::structured, "structured", 3, "structuredIndex", &RewriteConfig::structuredIndex},
}};

// The index is not checked, so a dimension added to the enum needs its row here too.
const DimensionInfo& info(RewriteSliderDimension dimension) {
    return dimensionTable[static_cast<size_t>(dimension)];
}

QString keyPrefix(RewriteSliderDimension dimension) {
    return QStringLiteral("rewrite.option.") + QLatin1String(info(dimension).raw);
}

} // namespace

const std::array<RewriteSliderDimension, 6>& allRewriteSliderDimensions() {
    static const std::array<RewriteSliderDimension, 6> all{
        RewriteSliderDimension::length, RewriteSliderDimension::professionalism,
        RewriteSliderDimension::tone,   RewriteSliderDimension::emotion,
        RewriteSliderDimension::emoji,  RewriteSliderDimension::structured};
    return all;
}

QString rawValue(RewriteSliderDimension dimension) {
    return QLatin1String(info(dimension).raw);
}

std::optional<RewriteSliderDimension> rewriteSliderDimensionFromRawValue(const QString& raw) {
    for (const auto& entry : dimensionTable) {
        if (raw == QLatin1String(entry.raw)) {
            return entry.dimension;
        }
    }
    return std::nullopt;
}

QStringList valueLabelKeys(RewriteSliderDimension dimension) {
    QStringList keys;
    const QString prefix = keyPrefix(dimension) + QStringLiteral(".label.");
    for (int step = 0; step < info(dimension).steps; ++step) {
        keys.append(prefix + QString::number(step));
    }
    return keys;
}

int stepCount(RewriteSliderDimension dimension) {
    // Counts the label keys: structured has labels 0, 1 and 2, so its count is 3.
    return static_cast<int>(valueLabelKeys(dimension).size());
}

QStringList localizedValueLabels(RewriteSliderDimension dimension) {
    QStringList labels;
    for (const auto& key : valueLabelKeys(dimension)) {
        labels.append(L(key));
    }
    return labels;
}

QString localizedTitle(RewriteSliderDimension dimension) {
    return L(keyPrefix(dimension) + QStringLiteral(".title"));
}

qint64 RewriteConfig::index(RewriteSliderDimension dimension) const {
    return this->*info(dimension).member;
}

qint64 RewriteConfig::clampedIndex(qint64 step, RewriteSliderDimension dimension) {
    // The highest index is one less than the count: for length with 5 steps, 7 becomes 4 and -3
    // becomes 0. A dimension needs at least one step, since std::clamp is undefined when the upper
    // bound is below the lower.
    return std::clamp<qint64>(step, 0, stepCount(dimension) - 1);
}

void RewriteConfig::setIndex(qint64 step, RewriteSliderDimension dimension) {
    this->*info(dimension).member = clampedIndex(step, dimension);
}

RewriteConfig RewriteConfig::clamped() const {
    RewriteConfig result = *this;
    for (const auto dimension : allRewriteSliderDimensions()) {
        // Reads from this object and writes to the copy, so the original stays unchanged.
        result.setIndex(index(dimension), dimension);
    }
    return result;
}

OrderedJson RewriteConfig::toOrderedJson() const {
    auto out = OrderedJson::object();
    for (const auto& entry : dimensionTable) {
        out.insert(QLatin1String(entry.field), OrderedJson(this->*entry.member));
    }
    return out;
}

RewriteConfig RewriteConfig::fromJson(const QJsonObject& object) {
    RewriteConfig config;
    for (const auto& entry : dimensionTable) {
        // A throw here leaves the function before anything is returned, so callers never see a
        // half-filled configuration.
        config.*entry.member = json::requireInt(object, QLatin1String(entry.field));
    }
    return config;
}

} // namespace quorvane
