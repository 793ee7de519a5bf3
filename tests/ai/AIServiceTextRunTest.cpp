/*
 * Checks rewrite and translate runs of the AI service against the scripted fakes: which fields a
 * request carries, how errors are mapped, what is reported to analytics and which wait phases an
 * observer sees. A run reports its start, chooses a model, streams the pieces and then reports
 * success or failure; a cancelled run reports nothing more. The user refresh follows success alone
 * and starts on a later turn, so tests wait for it, or let the loop spin before stating that none
 * came.
 */
#include "AIServiceFixture.h"

#include "shared/AIServiceError.h"
#include "shared/BackendAPIError.h"
#include "shared/NetworkError.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::AIServiceFixture;
using test::jsonObject;

// Runs the call to its end before returning, so the handler's reference to the local list stays
// valid for as long as pieces arrive.
QStringList collect(std::function<QCoro::Task<void>(PreviewHandler)> start) {
    QStringList pieces;
    test::run(start([&](const QString& piece) { pieces.append(piece); }));
    return pieces;
}

struct RequestCase {
    // Becomes part of the test's name, so it must be unique in its suite and hold just letters,
    // digits and underscores.
    const char* name;
    bool translate;
    // A rewrite case must set it, as the test dereferences it without a check; for a translation,
    // empty means a plain one.
    std::optional<RewriteConfig> configuration;
    VoiceInputRewriteContext context;
    std::optional<QStringList> reservedWords;
    const char* expected;
};

class TextRunRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(TextRunRequest, SendsExactlyTheFieldsOfItsKind) {
    const auto& c = GetParam();
    AIServiceFixture f;
    f.generateScript.pieces = {QStringLiteral("ok")};
    AIServiceGenerationOptions options;
    options.rewriteContext = c.context;
    options.reservedWords = c.reservedWords;
    // The blanks and the line break at the edges must reach the request untouched, so a run that
    // trimmed its text would fail here.
    const QString text = QStringLiteral("  Hello\n");
    if (c.translate) {
        test::run(f.service->translate(text, QStringLiteral("ja"), c.configuration, options, {}));
    } else {
        test::run(f.service->rewrite(text, *c.configuration, options, {}));
    }
    ASSERT_EQ(f.requests.size(), 1u);
    // Whole objects are compared, so a field that should have been left out fails the case. No
    // model is chosen in the settings, and accordingly no expected body has a model_id.
    EXPECT_EQ(f.requests[0], jsonObject(c.expected));
}

// In order: length 4, depth 3, tone 1, emotion 0, emoji 2, structured 1. The zero matters as well,
// since it must be sent and not dropped as if unset.
const RewriteConfig kConfig{4, 3, 1, 0, 2, 1};

// The pairs differ in what is optional. The bare rewrite shows that missing context and reserved
// words leave no empty fields behind, and the first translation that a context with one side sends
// just that side.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TextRunRequest,
    ::testing::Values(
        RequestCase{
            "rewrite_with_context",
            false,
            kConfig,
            {QStringLiteral("before"), QStringLiteral("after")},
            QStringList{QStringLiteral("Quorvane")},
            R"({"type":"rewrite","text":"  Hello\n","config":{"length":4,"depth":3,"tone":1,"emotion":0,
                        "emoji":2,"structured":1},"contextBefore":"before","contextAfter":"after",
                        "reservedWords":["Quorvane"]})"},
        RequestCase{
            "rewrite_bare",
            false,
            kConfig,
            {},
            std::nullopt,
            R"({"type":"rewrite","text":"  Hello\n","config":{"length":4,"depth":3,"tone":1,"emotion":0,
                        "emoji":2,"structured":1}})"},
        RequestCase{
            "translate_with_configuration",
            true,
            kConfig,
            {QStringLiteral("b"), std::nullopt},
            QStringList{QStringLiteral("X")},
            R"({"type":"translate","text":"  Hello\n","target_language":"ja","config":{"length":4,"depth":3,
                        "tone":1,"emotion":0,"emoji":2,"structured":1},"contextBefore":"b","reservedWords":["X"]})"},
        // Context and reserved words travel only with a configuration.
        RequestCase{"translate_without_configuration",
                    true,
                    std::nullopt,
                    {QStringLiteral("b"), QStringLiteral("a")},
                    QStringList{QStringLiteral("X")},
                    R"({"type":"translate","text":"  Hello\n","target_language":"ja"})"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(TextRun, StreamsPiecesInOrderAndReportsStartAndSuccess) {
    AIServiceFixture f;
    f.generateScript.pieces = {QStringLiteral("One "), QStringLiteral("two "), QStringLiteral("three")};
    // The fake moves the clock by this much after the last piece, so the success event must report
    // exactly 1234 ms, however long the test really takes.
    f.generateScript.advanceClockMs = 1234;
    AIServiceGenerationOptions options;
    options.analyticsEntryPoint = AnalyticsGenerationEntryPoint::macPanel;
    const auto pieces = collect([&](PreviewHandler preview) {
        return f.service->rewrite(QStringLiteral("Some text"), RewriteConfig{}, options, preview);
    });
    EXPECT_EQ(pieces, (QStringList{QStringLiteral("One "), QStringLiteral("two "), QStringLiteral("three")}));
    ASSERT_EQ(f.eventNames(), (std::vector<QString>{QStringLiteral("generation_started"),
                                                    QStringLiteral("generation_succeeded")}));
    const auto events = f.events();
    EXPECT_EQ(events[0].properties.value(QStringLiteral("action")).toString(), QStringLiteral("rewrite"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("entryPoint")).toString(),
              QStringLiteral("mac_panel"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("hasSelection")).toBool(), true);
    // "Some text" has 9 characters, which falls in the bucket from 1 to 20.
    EXPECT_EQ(events[0].properties.value(QStringLiteral("textLengthBucket")).toString(),
              QStringLiteral("1_20"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("modelTier")).toString(), QStringLiteral("basic"));
    // The duration is known at the end of a run, so the start event must not have the property at
    // all, not even as 0.
    EXPECT_FALSE(events[0].properties.contains(QStringLiteral("durationMs")));
    EXPECT_EQ(events[1].properties.value(QStringLiteral("durationMs")).toLongLong(), 1234);
    // The refresh starts after the run has returned, on a later turn.
    EXPECT_EQ(f.refreshes, 0);
    EXPECT_TRUE(test::waitUntil([&] { return f.refreshes == 1; }));
}

TEST(TextRun, BlankSelectionIsSentButReportedWithoutSelection) {
    AIServiceFixture f;
    // Replaces the surface set by the fixture before the run starts, because the events take their
    // entry point from it when the options name none.
    f.analytics.configure(AnalyticsPlatform::mac, AnalyticsSurface::macMenuBar);
    const QString blank = QStringLiteral(" \n\t ");
    test::run(f.service->translate(blank, QStringLiteral("de"), std::nullopt, {}, {}));
    // The blank text is sent as it is: having no selection is a matter of reporting and does not
    // stop the run.
    EXPECT_EQ(f.requests.at(0).value(QStringLiteral("text")).toString(), blank);
    const auto started = f.events().at(0).properties;
    EXPECT_FALSE(started.value(QStringLiteral("hasSelection")).toBool());
    // The length counts the characters without trimming: the space, line break, tab and space make
    // 4, so the bucket is not an empty one although hasSelection is false.
    EXPECT_EQ(started.value(QStringLiteral("textLengthBucket")).toString(), QStringLiteral("1_20"));
    EXPECT_EQ(started.value(QStringLiteral("targetLanguage")).toString(), QStringLiteral("de"));
    // No entry point of its own on the menu-bar surface: "unknown".
    EXPECT_EQ(started.value(QStringLiteral("entryPoint")).toString(), QStringLiteral("unknown"));
    // Same millisecond: 0, not negative or absent.
    EXPECT_EQ(f.events().at(1).properties.value(QStringLiteral("durationMs")).toLongLong(), 0);
}

struct FailureCase {
    const char* name;
    // A function and not a ready exception, so the error is made when its case runs.
    std::function<std::exception_ptr()> thrown;
    AIServiceError::Kind expectedKind;
    const char* failureCode;
    // Only a refused credential ends the session.
    int sessionsEnded = 0;
};

class TextRunFailure : public ::testing::TestWithParam<FailureCase> {};

// A piece arrives before the error, so this covers a stream that breaks in the middle. Whatever
// the backend layer throws has to reach the caller as an AIServiceError, while analytics gets a
// code that is finer than its kind: four of the cases share the kind backend but report different
// codes.
TEST_P(TextRunFailure, MapsTheErrorAndReportsItsCode) {
    const auto& c = GetParam();
    AIServiceFixture f;
    f.generateScript.pieces = {QStringLiteral("partial")};
    f.generateScript.failure = c.thrown();
    auto error =
        test::thrownBy([&] { test::run(f.service->rewrite(QStringLiteral("x"), RewriteConfig{}, {}, {})); });
    const auto* ai = errorAs<AIServiceError>(error);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->kind(), c.expectedKind);
    ASSERT_EQ(f.eventNames(), (std::vector<QString>{QStringLiteral("generation_started"),
                                                    QStringLiteral("generation_failed")}));
    EXPECT_EQ(f.events()[1].properties.value(QStringLiteral("errorCode")).toString(),
              QString::fromLatin1(c.failureCode));
    // Time for a refresh that should not come; without it the count would be 0 in any case.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.refreshes, 0);
    EXPECT_EQ(f.sessionsEnded, c.sessionsEnded);
}

// TOO_MANY_REQUESTS has a code of its own in analytics, while another backend code such as
// QUOTA_USED falls back to backend_server_error. The last case throws the network client's error
// directly, without the backend error around it, and must end up as the same kind and code as the
// first.
INSTANTIATE_TEST_SUITE_P(
    Errors, TextRunFailure,
    ::testing::Values(
        FailureCase{"network",
                    [] { return std::make_exception_ptr(BackendAPIError::networkError("offline")); },
                    AIServiceError::Kind::networkError, "network_error"},
        FailureCase{"too_many_requests",
                    [] { return std::make_exception_ptr(BackendAPIError::coded("TOO_MANY_REQUESTS")); },
                    AIServiceError::Kind::backend, "backend_rate_limited"},
        FailureCase{"other_code",
                    [] { return std::make_exception_ptr(BackendAPIError::coded("QUOTA_USED")); },
                    AIServiceError::Kind::backend, "backend_server_error"},
        FailureCase{"model_unavailable",
                    [] { return std::make_exception_ptr(BackendAPIError::modelNotAvailable()); },
                    AIServiceError::Kind::backend, "backend_model_not_available"},
        FailureCase{"authentication",
                    [] { return std::make_exception_ptr(BackendAPIError::authenticationRequired()); },
                    AIServiceError::Kind::backend, "backend_authentication_required", 1},
        FailureCase{"foreign_error", [] { return std::make_exception_ptr(NetworkError::invalidResponse()); },
                    AIServiceError::Kind::networkError, "network_error"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The handler cancels on "a", and the fake notices it in the sleep before "b", so neither "b" nor
// "c" is delivered. The error must still be recognised as a cancellation and not be turned into a
// failure with an event of its own.
TEST(TextRun, CancelledStreamReportsOnlyTheStart) {
    AIServiceFixture f;
    f.generateScript.pieces = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    CancellationToken token;
    QStringList pieces;
    auto error = test::thrownBy([&] {
        test::run(f.service->rewrite(
            QStringLiteral("x"), RewriteConfig{}, {},
            [&](const QString& piece) {
                pieces.append(piece);
                token.cancel();
            },
            token));
    });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(pieces, QStringList{QStringLiteral("a")});
    EXPECT_EQ(f.eventNames(), std::vector<QString>{QStringLiteral("generation_started")});
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.refreshes, 0);
}

TEST(TextRun, FailedModelChoiceIsReportedAndThrownAsTheChoiceThrewIt) {
    AIServiceFixture f;
    // Without a chosen model the run would have no need of the list, and the failure set on the
    // next line might not be met.
    f.settings.selectedBasicModelId.set(QStringLiteral("m1"));
    f.fetchFailure = std::make_exception_ptr(NetworkError::httpError(503));
    auto error =
        test::thrownBy([&] { test::run(f.service->rewrite(QStringLiteral("x"), RewriteConfig{}, {}, {})); });
    const auto* ai = errorAs<AIServiceError>(error);
    ASSERT_NE(ai, nullptr);
    // Mapped once, by the model choice: the network error still carries the client's error.
    EXPECT_EQ(ai->kind(), AIServiceError::Kind::networkError);
    // A second mapping would wrap the AIServiceError again and hide the network error one level
    // deeper, where this check would not find it.
    EXPECT_NE(errorAs<NetworkError>(ai->underlying()), nullptr);
    // The choice comes before the request, so nothing may have been sent.
    EXPECT_TRUE(f.requests.empty());
    ASSERT_EQ(f.eventNames(), (std::vector<QString>{QStringLiteral("generation_started"),
                                                    QStringLiteral("generation_failed")}));
    // The start event is reported before the model is settled, so it has its tier even though the
    // choice then fails.
    EXPECT_EQ(f.events()[0].properties.value(QStringLiteral("modelTier")).toString(),
              QStringLiteral("basic"));
    EXPECT_EQ(f.events()[1].properties.value(QStringLiteral("errorCode")).toString(),
              QStringLiteral("network_error"));
}

struct WaitCase {
    const char* name;
    // The model's support as the server words it, compared as exact text.
    std::optional<QString> reasoning;
    bool basicSwitch;
    bool withObserver;
    int thinkingLines;
    // Empty means that the request must not have the field, which is different from sending false.
    std::optional<bool> sentReasoning;
    std::vector<GenerationWaitPhase> phases;
};

class TextRunWaitPhases : public ::testing::TestWithParam<WaitCase> {};

// The model's support and the user's switch together decide the reasoning flag. The flag decides
// whether the run announces waiting, while thinking is announced for the lines the stream really
// brings.
TEST_P(TextRunWaitPhases, FollowTheReasoningFlagAndTheStream) {
    const auto& c = GetParam();
    AIServiceFixture f;
    // The list has to contain the model chosen in the settings, since its reasoning value is read
    // from there.
    f.serverModels = {test::model(QStringLiteral("m1"), false, true, c.reasoning)};
    f.settings.selectedBasicModelId.set(QStringLiteral("m1"));
    f.settings.basicModelReasoningEnabled.set(c.basicSwitch);
    f.generateScript.thinkingLines = c.thinkingLines;
    std::vector<GenerationWaitPhase> phases;
    AIServiceGenerationOptions options;
    if (c.withObserver) {
        options.onWaitPhase = [&](GenerationWaitPhase phase) { phases.push_back(phase); };
    }
    test::run(f.service->rewrite(QStringLiteral("x"), RewriteConfig{}, options, {}));
    const QJsonObject request = f.requests.at(0);
    EXPECT_EQ(request.value(QStringLiteral("model_id")).toString(), QStringLiteral("m1"));
    // toBool() gives false for a missing field too, so the absent case is checked with contains().
    if (c.sentReasoning) {
        EXPECT_EQ(request.value(QStringLiteral("reasoning_enabled")).toBool(), *c.sentReasoning);
    } else {
        EXPECT_FALSE(request.contains(QStringLiteral("reasoning_enabled")));
    }
    EXPECT_EQ(phases, c.phases);
}

using P = GenerationWaitPhase;
// With "true" the flag is sent as true although the switch is off, and two thinking lines give
// waiting, thinking, thinking. With "optional" the switch decides: on gives waiting, off sends
// false and skips waiting, yet one thinking line is still passed on. "false" and "True" both leave
// the field out and announce nothing, even with the switch on. The last case has three thinking
// lines and no observer: the run must cope with that and still send the flag.
INSTANTIATE_TEST_SUITE_P(
    Reasoning, TextRunWaitPhases,
    ::testing::Values(
        WaitCase{"always_on",
                 QStringLiteral("true"),
                 false,
                 true,
                 2,
                 true,
                 {P::waiting, P::thinking, P::thinking}},
        WaitCase{"optional_on", QStringLiteral("optional"), true, true, 0, true, {P::waiting}},
        WaitCase{"optional_off", QStringLiteral("optional"), false, true, 1, false, {P::thinking}},
        WaitCase{"unsupported", QStringLiteral("false"), true, true, 0, std::nullopt, {}},
        WaitCase{"letter_case_is_not_true", QStringLiteral("True"), true, true, 0, std::nullopt, {}},
        WaitCase{"no_observer", QStringLiteral("true"), false, false, 3, true, {}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
} // namespace quorvane
