/*
 * Pins down the vocabulary of analytics events: the raw names of the enums, the bucket that stands
 * for a text length, the properties built for a generation, the key lists and the category given
 * to an error. The checks call free functions and one plain struct, with no client, store or
 * server, so they share no state and can run in any order. Most are tables of input and expected
 * text, and a changed spelling fails here before it reaches reported data.
 */
#include "shared/AnalyticsEvent.h"
#include "core/Error.h"
#include "shared/AnalyticsErrorCategory.h"
#include "shared/BackendAPIError.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The table holds both sides of each boundary: 20 is still "1_20" and 21 is already "21_100", up
// to 2000 against 2001. A negative length counts as zero.
TEST(AnalyticsEvent, TextLengthBucketsAreInclusive) {
    const std::vector<std::pair<qint64, const char*>> cases{
        {-5, "0"},         {0, "0"},           {1, "1_20"},         {20, "1_20"},
        {21, "21_100"},    {100, "21_100"},    {101, "101_500"},    {500, "101_500"},
        {501, "501_2000"}, {2000, "501_2000"}, {2001, "2000_plus"}, {1'000'000, "2000_plus"},
    };
    for (const auto& [length, bucket] : cases) {
        EXPECT_EQ(textLengthBucket(length), QString::fromLatin1(bucket)) << length;
    }
}

// Raw values are matched letter for letter when read back. "Mac" and " mac" give no value, so
// callers must not expect case folding or trimming. "oauth" stays one word although the case is
// spelt OAuth, so a name can't be derived from its case by rule.
TEST(AnalyticsEvent, RawValuesRoundTripExactly) {
    EXPECT_EQ(rawValue(AnalyticsEvent::authWebOAuthCallbackReceived), "auth_web_oauth_callback_received");
    EXPECT_EQ(rawValue(AnalyticsEvent::macTextReplacementFailed), "mac_text_replacement_failed");
    EXPECT_EQ(rawValue(AnalyticsSurface::macMenuBar), "mac_menu_bar");
    EXPECT_EQ(rawValue(AnalyticsSessionResetReason::loginFailureCleanup), "login_failure_cleanup");
    EXPECT_EQ(analyticsFromRawValue<AnalyticsPlatform>("mac"), AnalyticsPlatform::mac);
    EXPECT_EQ(analyticsFromRawValue<AnalyticsPlatform>("Mac"), std::nullopt);
    EXPECT_EQ(analyticsFromRawValue<AnalyticsPlatform>(" mac"), std::nullopt);
    EXPECT_EQ(analyticsFromRawValue<AnalyticsEvent>("generation_failed"), AnalyticsEvent::generationFailed);
    EXPECT_EQ(analyticsFromRawValue<AnalyticsGenerationEntryPoint>("mac_onboarding"),
              AnalyticsGenerationEntryPoint::macOnboarding);
    // Every event name is unique and reads back as its own case.
    for (int i = 0; i <= static_cast<int>(AnalyticsEvent::reviewRequestCalled); ++i) {
        const auto event = static_cast<AnalyticsEvent>(i);
        EXPECT_EQ(analyticsFromRawValue<AnalyticsEvent>(rawValue(event)), event) << i;
    }
}

TEST(AnalyticsEvent, GenerationPropertiesOmitEmptyValues) {
    AnalyticsGenerationProperties translate;
    translate.action = AnalyticsGenerationAction::translate;
    translate.entryPoint = AnalyticsGenerationEntryPoint::macPanel;
    translate.hasSelection = true;
    translate.textLength = 2000;
    // An empty string counts as no value, so its key is left out and no blank text is reported.
    translate.targetLanguage = QString();
    translate.modelTier = AnalyticsModelTier::advanced;
    // Zero is a real duration, not a missing one, so durationMs must still appear. Only an unset
    // optional removes the key, as the second half shows.
    translate.durationMs = 0;
    translate.errorCode = QString();
    const auto properties = translate.eventProperties();
    EXPECT_EQ(properties.value("action").toString(), "translate");
    EXPECT_EQ(properties.value("entryPoint").toString(), "mac_panel");
    EXPECT_EQ(properties.value("hasSelection").toBool(), true);
    EXPECT_EQ(properties.value("textLengthBucket").toString(), "501_2000");
    EXPECT_EQ(properties.value("modelTier").toString(), "advanced");
    EXPECT_FALSE(properties.contains("targetLanguage"));
    EXPECT_FALSE(properties.contains("errorCode"));
    ASSERT_TRUE(properties.contains("durationMs"));
    EXPECT_EQ(properties.value("durationMs").toLongLong(), 0);
    // The exact length stays behind: 2000 is reported only as the bucket "501_2000".
    EXPECT_FALSE(properties.contains("textLength"));

    translate.targetLanguage = QStringLiteral("de");
    translate.errorCode = QStringLiteral("network_error");
    // The same struct is reused with its gaps swapped: the two strings are now filled and the
    // duration is unset.
    translate.durationMs.reset();
    const auto failed = translate.eventProperties();
    EXPECT_EQ(failed.value("targetLanguage").toString(), "de");
    EXPECT_EQ(failed.value("errorCode").toString(), "network_error");
    EXPECT_FALSE(failed.contains("durationMs"));
}

TEST(AnalyticsEvent, EntryPointBySurface) {
    EXPECT_EQ(analyticsEntryPoint(AnalyticsSurface::containerApp),
              AnalyticsGenerationEntryPoint::iosTutorial);
    EXPECT_EQ(analyticsEntryPoint(AnalyticsSurface::keyboardExtension),
              AnalyticsGenerationEntryPoint::keyboardToolbar);
    // The menu bar has no entry point of its own and falls back to unknown, unlike the panel.
    EXPECT_EQ(analyticsEntryPoint(AnalyticsSurface::macMenuBar), AnalyticsGenerationEntryPoint::unknown);
    EXPECT_EQ(analyticsEntryPoint(AnalyticsSurface::macPanel), AnalyticsGenerationEntryPoint::macPanel);
}

TEST(AnalyticsEvent, KeySetsHaveTheirSizesAndNoAllowedKeyIsBlocked) {
    // The fixed sizes make any key added to or removed from either list fail here, so the change
    // has to be made on purpose.
    EXPECT_EQ(analyticsAllowedPropertyKeys().size(), 32);
    EXPECT_EQ(analyticsBlockedPropertyKeys().size(), 17);
    EXPECT_FALSE(analyticsAllowedPropertyKeys().contains("textLength"));
    for (const auto& key : analyticsAllowedPropertyKeys()) {
        QString normalized = key;
        // Blocked keys are compared without underscores and in lower case, so "durationMs" is
        // looked up as "durationms". An allowed key that matched a blocked one after this step
        // would contradict the allow list.
        normalized.remove('_');
        EXPECT_FALSE(analyticsBlockedPropertyKeys().contains(normalized.toLower())) << key.toStdString();
    }
}

TEST(AnalyticsEvent, ErrorCategoryByBackendError) {
    // Codes are compared exactly: "RATE_LIMITED" and "TOO_MANY_REQUESTS" share one category, while
    // the lower-case form and the one with a leading space fall back to the server error.
    // Exceptions that are not backend errors, including a cancellation, end as
    // "backend_unknown_error".
    const std::vector<std::pair<std::exception_ptr, const char*>> cases{
        {std::make_exception_ptr(BackendAPIError::coded("RATE_LIMITED")), "backend_rate_limited"},
        {std::make_exception_ptr(BackendAPIError::coded("TOO_MANY_REQUESTS")), "backend_rate_limited"},
        {std::make_exception_ptr(BackendAPIError::coded("rate_limited")), "backend_server_error"},
        {std::make_exception_ptr(BackendAPIError::coded(" RATE_LIMITED")), "backend_server_error"},
        {std::make_exception_ptr(BackendAPIError::networkError("x")), "network_error"},
        {std::make_exception_ptr(BackendAPIError::serverError("x")), "backend_server_error"},
        {std::make_exception_ptr(BackendAPIError::unknownError("x")), "backend_unknown_error"},
        {std::make_exception_ptr(BackendAPIError::invalidRequest()), "backend_invalid_request"},
        {std::make_exception_ptr(BackendAPIError::authenticationRequired()),
         "backend_authentication_required"},
        {std::make_exception_ptr(BackendAPIError::permissionDenied()), "backend_permission_denied"},
        {std::make_exception_ptr(BackendAPIError::modelNotAvailable()), "backend_model_not_available"},
        {std::make_exception_ptr(CancellationError()), "backend_unknown_error"},
        {std::make_exception_ptr(std::runtime_error("x")), "backend_unknown_error"},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(rawValue(analyticsErrorCategory(error)), QString::fromLatin1(expected)) << expected;
    }
}

} // namespace
} // namespace quorvane
