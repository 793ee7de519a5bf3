#pragma once

#include "core/Json.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace quorvane {

// The six stepped sliders that shape a rewrite. The raw value ("length", ..., "structured") is
// the slider's identifier in settings and the stem of its localization keys.
enum class RewriteSliderDimension { length, professionalism, tone, emotion, emoji, structured };

// Every dimension, in slider order.
const std::array<RewriteSliderDimension, 6>& allRewriteSliderDimensions();
QString rawValue(RewriteSliderDimension dimension);
// Exactly one of the six raw values (case-sensitive); anything else gives none.
std::optional<RewriteSliderDimension> rewriteSliderDimensionFromRawValue(const QString& raw);
// "rewrite.option.<raw>.label.<step>" for every step in ascending order; its length is the
// number of steps and so the one source of the valid range of the dimension.
QStringList valueLabelKeys(RewriteSliderDimension dimension);
int stepCount(RewriteSliderDimension dimension);
QStringList localizedValueLabels(RewriteSliderDimension dimension);
QString localizedTitle(RewriteSliderDimension dimension);

// The slider positions of one rewrite. Construction and decoding take any integer as it is;
// only setIndex (and clamped) keep a value inside its dimension's steps, so code reading a
// value from outside clamps it before use.
struct RewriteConfig {
    qint64 lengthIndex = 2;
    qint64 professionalismIndex = 2;
    qint64 toneIndex = 2;
    qint64 emotionIndex = 2;
    qint64 emojiIndex = 0;
    qint64 structuredIndex = 1;

    static RewriteConfig defaults() { return {}; }

    qint64 index(RewriteSliderDimension dimension) const;
    // Stores `step` in the dimension's field, clamped to 0 ... steps - 1.
    void setIndex(qint64 step, RewriteSliderDimension dimension);
    // `step` clamped to the dimension's range.
    static qint64 clampedIndex(qint64 step, RewriteSliderDimension dimension);
    // Every field clamped to its range.
    RewriteConfig clamped() const;

    // {"lengthIndex":..,"professionalismIndex":..,"toneIndex":..,"emotionIndex":..,
    //  "emojiIndex":..,"structuredIndex":..}, in that order.
    OrderedJson toOrderedJson() const;
    // All six keys required, exact integers, values kept as they are. Throws JsonDecodingError.
    static RewriteConfig fromJson(const QJsonObject& object);

    friend bool operator==(const RewriteConfig&, const RewriteConfig&) = default;
};

} // namespace quorvane
