/*
 * Pins down how the rewrite slider settings start, change, compare, are stored and are named. Most
 * tests walk allRewriteSliderDimensions(), so its order is what ties raw names, array positions
 * and the field order of RewriteConfig together. Numbers are brought into range by setIndex() and
 * clamped(), while direct initialisation and fromJson() let them through as they are, which the
 * tests use to give fields values no slider can reach. The tests share no state and can run in any
 * order.
 */
#include "shared/RewriteConfig.h"
#include "core/Localization.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace quorvane {
namespace {

using D = RewriteSliderDimension;

// Text that isn't a JSON object gives an empty QJsonObject and no error, so a literal has to be
// well formed for a case to test what it shows.
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(RewriteConfig, DefaultsAreTheStartingPositions) {
    const RewriteConfig config;
    EXPECT_EQ(config.lengthIndex, 2);
    EXPECT_EQ(config.professionalismIndex, 2);
    EXPECT_EQ(config.toneIndex, 2);
    EXPECT_EQ(config.emotionIndex, 2);
    EXPECT_EQ(config.emojiIndex, 0);
    EXPECT_EQ(config.structuredIndex, 1);
}

TEST(RewriteConfig, SetIndexClampsToTheDimensionAndTouchesOnlyItsField) {
    struct Case {
        D dimension;
        qint64 step;
        qint64 expected;
    };
    // The top index depends on the dimension: structured has three steps, so 9 and 4 both become
    // 2, while emoji has five, so 4 stays and 5 becomes 4. Anything below zero becomes 0, down to
    // the lowest qint64.
    const Case cases[] = {
        {D::tone, -3, 0},
        {D::structured, 9, 2},
        {D::structured, 4, 2},
        {D::structured, 2, 2},
        {D::structured, -1, 0},
        {D::emoji, 4, 4},
        {D::emoji, 5, 4},
        {D::length, 0, 0},
        {D::professionalism, 3, 3},
        {D::emotion, 1000, 4},
        {D::length, std::numeric_limits<qint64>::min(), 0},
    };
    for (const auto& c : cases) {
        RewriteConfig config;
        config.setIndex(c.step, c.dimension);
        EXPECT_EQ(config.index(c.dimension), c.expected)
            << rawValue(c.dimension).toStdString() << " " << c.step;
        // Each case starts from a new config, so the other dimensions must still hold their
        // defaults. A write that landed in a neighbouring field shows up here.
        for (const auto other : allRewriteSliderDimensions()) {
            if (other != c.dimension) {
                EXPECT_EQ(config.index(other), RewriteConfig().index(other)) << rawValue(other).toStdString();
            }
        }
    }
}

TEST(RewriteConfig, IndexReadsTheFieldOfEachDimension) {
    // Six different values, so two swapped fields can't cancel out. They also lie above every
    // slider's range, which shows that index() returns the field without clamping.
    const RewriteConfig config{10, 11, 12, 13, 14, 15};
    const qint64 expected[] = {10, 11, 12, 13, 14, 15};
    int i = 0;
    for (const auto dimension : allRewriteSliderDimensions()) {
        EXPECT_EQ(config.index(dimension), expected[i++]);
    }
    EXPECT_EQ(config.clamped(), (RewriteConfig{4, 4, 4, 4, 4, 2}));
    // Only the ends move: -1 rises to 0 and 7 drops to 2 in the three-step field, while 0, 1, 2
    // and 3 stay.
    EXPECT_EQ((RewriteConfig{-1, 0, 1, 2, 3, 7}).clamped(), (RewriteConfig{0, 0, 1, 2, 3, 2}));
}

TEST(RewriteConfig, EqualityTakesAllSixFields) {
    EXPECT_EQ(RewriteConfig(), RewriteConfig::defaults());
    for (const auto dimension : allRewriteSliderDimensions()) {
        RewriteConfig changed;
        // The new value must differ from the default and be valid for the dimension: emoji goes
        // from 0 to 1, the others go to 0. A fixed 0 would leave emoji unchanged and equal.
        changed.setIndex(RewriteConfig().index(dimension) == 0 ? 1 : 0, dimension);
        EXPECT_NE(changed, RewriteConfig()) << rawValue(dimension).toStdString();
    }
}

TEST(RewriteConfig, StoredFormKeepsKeyOrderAndValues) {
    // Compared as bytes, so key order and spacing count. A QJsonObject would sort the keys by name
    // and put emojiIndex first.
    EXPECT_EQ(RewriteConfig().toOrderedJson().serialize(),
              QByteArray(R"({"lengthIndex":2,"professionalismIndex":2,"toneIndex":2,"emotionIndex":2,)"
                         R"("emojiIndex":0,"structuredIndex":1})"));
    // Values outside the ranges must survive the round trip, so neither writing nor reading may
    // clamp them.
    const RewriteConfig odd{7, -1, 0, 4, 3, 9};
    EXPECT_EQ(RewriteConfig::fromJson(QJsonDocument::fromJson(odd.toOrderedJson().serialize()).object()),
              odd);
}

TEST(RewriteConfig, DecodingTakesValuesUnclamped) {
    const auto config =
        RewriteConfig::fromJson(parse(R"({"lengthIndex":7,"professionalismIndex":2,"toneIndex":2,
        "emotionIndex":2,"emojiIndex":0,"structuredIndex":1,"extra":"ignored"})"));
    EXPECT_EQ(config, (RewriteConfig{7, 2, 2, 2, 0, 1}));
}

TEST(RewriteConfig, DecodingFailsOnMissingOrNonIntegerKeys) {
    // In turn: emojiIndex missing, structuredIndex missing, a fraction, a number in quotes, null,
    // and no keys. The 7 in the first is not what makes it fail, since the test above decodes it.
    const char* bad[] = {
        R"({"lengthIndex":7,"professionalismIndex":2,"toneIndex":2,"emotionIndex":2,"structuredIndex":1})",
        R"({"lengthIndex":2,"professionalismIndex":2,"toneIndex":2,"emotionIndex":2,"emojiIndex":0})",
        R"({"lengthIndex":2.5,"professionalismIndex":2,"toneIndex":2,"emotionIndex":2,"emojiIndex":0,"structuredIndex":1})",
        R"({"lengthIndex":"2","professionalismIndex":2,"toneIndex":2,"emotionIndex":2,"emojiIndex":0,"structuredIndex":1})",
        R"({"lengthIndex":null,"professionalismIndex":2,"toneIndex":2,"emotionIndex":2,"emojiIndex":0,"structuredIndex":1})",
        R"({})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(RewriteConfig::fromJson(parse(text)), JsonDecodingError) << text;
    }
}

TEST(RewriteSliderDimension, RawValuesOrderAndParsing) {
    const QStringList expected{"length", "professionalism", "tone", "emotion", "emoji", "structured"};
    QStringList raws;
    for (const auto dimension : allRewriteSliderDimensions()) {
        raws.append(rawValue(dimension));
        EXPECT_EQ(rewriteSliderDimensionFromRawValue(rawValue(dimension)), dimension);
    }
    EXPECT_EQ(raws, expected);
    // Matching is exact: other case, a shortened name, surrounding spaces and empty text all give
    // no dimension.
    for (const char* text : {"Length", "structure", "", " tone", "tone ", "EMOJI"}) {
        EXPECT_FALSE(rewriteSliderDimensionFromRawValue(QString::fromUtf8(text)).has_value()) << text;
    }
    EXPECT_EQ(rewriteSliderDimensionFromRawValue(QStringLiteral("structured")), D::structured);
}

TEST(RewriteSliderDimension, LabelKeysDefineTheSteps) {
    EXPECT_EQ(valueLabelKeys(D::structured),
              (QStringList{"rewrite.option.structured.label.0", "rewrite.option.structured.label.1",
                           "rewrite.option.structured.label.2"}));
    EXPECT_EQ(valueLabelKeys(D::emotion).size(), 5);
    EXPECT_EQ(valueLabelKeys(D::emotion).last(), QStringLiteral("rewrite.option.emotion.label.4"));
    for (const auto dimension : allRewriteSliderDimensions()) {
        EXPECT_EQ(stepCount(dimension), dimension == D::structured ? 3 : 5);
    }
}

TEST(RewriteSliderDimension, EveryTitleAndLabelHasAnEnglishText) {
    for (const auto dimension : allRewriteSliderDimensions()) {
        const QString titleKey = QStringLiteral("rewrite.option.%1.title").arg(rawValue(dimension));
        EXPECT_TRUE(Localization::contains(titleKey)) << titleKey.toStdString();
        EXPECT_EQ(localizedTitle(dimension), L(titleKey));
        const auto keys = valueLabelKeys(dimension);
        const auto labels = localizedValueLabels(dimension);
        // Stops the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(labels.size(), keys.size());
        for (int i = 0; i < keys.size(); ++i) {
            EXPECT_TRUE(Localization::contains(keys[i])) << keys[i].toStdString();
            EXPECT_NE(labels[i], keys[i]);
        }
    }
    EXPECT_EQ(localizedTitle(D::length), QStringLiteral("Length"));
}

} // namespace
} // namespace quorvane
