/*
 * Checks how the AI service picks a model for a request and how it loads the list it picks from.
 * Each test builds its own fixture, whose settings and server answers feed the service and whose
 * fetch counter shows how often the list was requested. The table-driven cases run settings
 * through resolveModel and compare model, reasoning, tier and fetch count. The later tests cover
 * shared and failed reloads of the list, then the decoding of the server's JSON. Since the counter
 * runs on within a fixture, an expected count depends on the order of calls before it.
 */
#include "AIServiceFixture.h"

#include "shared/AIServiceError.h"
#include "shared/NetworkError.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::AIServiceFixture;
using test::model;

// One row of the choice table. Rows are filled by position, so a new or moved field means editing
// every row below.
struct ChoiceCase {
    const char* name;
    std::vector<AvailableModel> known;  // the service's list before the choice
    std::vector<AvailableModel> server; // what "/api/models" answers
    bool advanced;
    const char* basicID;
    const char* advancedID;
    // Empty when the request should name no model, which differs from naming an unknown one.
    std::optional<QString> modelID;
    // Three outcomes: empty when the chosen model lists no reasoning mode or no model is chosen,
    // otherwise the value to send.
    std::optional<bool> reasoning;
    // Follows the model that was picked, not the advanced switch: pro-a picked with the switch off
    // still counts as advanced, and no model at all counts as basic.
    AnalyticsModelTier tier;
    // Requests made by the choice itself; the preload is not counted.
    int fetches;
};

class ModelChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Runs one row: fill the list if the row has one, set the choices, resolve, then compare all four
// results.
TEST_P(ModelChoice, PicksModelReasoningAndTier) {
    const auto& c = GetParam();
    AIServiceFixture f;
    f.serverModels = c.server;
    if (!c.known.empty()) {
        // Preload the service's list through one fetch, then answer the case's list.
        f.serverModels = c.known;
        // The list is still empty here, so this reload does send a request and leaves the row's
        // known models in the service.
        test::run(f.service->reloadModels());
        f.serverModels = c.server;
        // Drops the preload's request from the count; otherwise a row that expects 0 would see 1.
        f.fetches = 0;
    }
    // Decides which of the two selected ids counts. With it on, an empty basic id does not matter,
    // as the "thinker" row shows.
    f.settings.isAdvancedModelEnabled.set(c.advanced);
    f.settings.selectedBasicModelId.set(QString::fromLatin1(c.basicID));
    f.settings.selectedAdvancedModelId.set(QString::fromLatin1(c.advancedID));
    // The two switches are set to opposite values so that the result reveals which one was read:
    // basic-a gives false, pro-b gives true.
    f.settings.basicModelReasoningEnabled.set(false);
    f.settings.advancedModelReasoningEnabled.set(true);
    const auto choice = test::run(f.service->resolveModel());
    EXPECT_EQ(choice.modelID, c.modelID);
    EXPECT_EQ(choice.reasoningEnabled, c.reasoning);
    EXPECT_EQ(choice.modelTier, c.tier);
    EXPECT_EQ(f.fetches, c.fetches);
}

// In both kinds the default comes second, after a model without the default flag. A fallback that
// took the first match would give basic-a or pro-a instead of basic-b or pro-b, and the rows would
// fail.
const std::vector<AvailableModel> kMixed = {model("basic-a", false, false, QStringLiteral("optional")),
                                            model("basic-b", false, true), model("pro-a", true, false),
                                            model("pro-b", true, true, QStringLiteral("optional")),
                                            model("thinker", true, false, QStringLiteral("true"))};
// No basic model and no default flag given, so a basic choice of an unknown id ends at the first
// entry, pro-a.
const std::vector<AvailableModel> kProOnly = {model("pro-a", true), model("pro-b", true)};

// A selected id missing from a filled list costs one request, but a list that was just fetched is
// not fetched again: "gone" with an empty starting list expects 1, not 2. The row names become
// part of the test names, so they must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ModelChoice,
                         ::testing::Values(
                             // An empty selection names no model; the backend chooses.
                             ChoiceCase{"empty_selection",
                                        {},
                                        kMixed,
                                        false,
                                        "",
                                        "",
                                        std::nullopt,
                                        std::nullopt,
                                        AnalyticsModelTier::basic,
                                        0},
                             ChoiceCase{"known_basic_with_optional_reasoning_off",
                                        kMixed,
                                        {},
                                        false,
                                        "basic-a",
                                        "",
                                        QStringLiteral("basic-a"),
                                        false,
                                        AnalyticsModelTier::basic,
                                        0},
                             // The list is empty: fetched first.
                             ChoiceCase{"fetches_an_empty_list_first",
                                        {},
                                        kMixed,
                                        false,
                                        "basic-b",
                                        "",
                                        QStringLiteral("basic-b"),
                                        std::nullopt,
                                        AnalyticsModelTier::basic,
                                        1},
                             // A basic choice may name an advanced model.
                             ChoiceCase{"basic_choice_of_advanced_model",
                                        kMixed,
                                        {},
                                        false,
                                        "pro-a",
                                        "",
                                        QStringLiteral("pro-a"),
                                        std::nullopt,
                                        AnalyticsModelTier::advanced,
                                        0},
                             // An advanced choice of a basic model takes the advanced default.
                             ChoiceCase{"advanced_choice_of_basic_model",
                                        kMixed,
                                        {},
                                        true,
                                        "",
                                        "basic-a",
                                        QStringLiteral("pro-b"),
                                        true,
                                        AnalyticsModelTier::advanced,
                                        0},
                             ChoiceCase{"advanced_always_on",
                                        kMixed,
                                        {},
                                        true,
                                        "",
                                        "thinker",
                                        QStringLiteral("thinker"),
                                        true,
                                        AnalyticsModelTier::advanced,
                                        0},
                             // Unknown even after a fresh fetch: the default of the kind.
                             ChoiceCase{"unknown_id_refetches_then_defaults", kMixed, kMixed, false, "gone",
                                        "", QStringLiteral("basic-b"), std::nullopt,
                                        AnalyticsModelTier::basic, 1},
                             ChoiceCase{"only_advanced_models_for_a_basic_choice",
                                        {},
                                        kProOnly,
                                        false,
                                        "gone",
                                        "",
                                        QStringLiteral("pro-a"),
                                        std::nullopt,
                                        AnalyticsModelTier::advanced,
                                        1},
                             ChoiceCase{"empty_list_after_fetch",
                                        {},
                                        {},
                                        true,
                                        "",
                                        "gone",
                                        std::nullopt,
                                        std::nullopt,
                                        AnalyticsModelTier::basic,
                                        1}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(ModelList, ConcurrentReloadsSendOneRequestAndFailuresKeepTheList) {
    AIServiceFixture f;
    f.serverModels = {model("m1", false, true)};
    // Both reloads are started before either is run to its end, so the second meets a request
    // still under way and has to share it.
    auto first = f.service->reloadModels();
    auto second = f.service->reloadModels();
    // Already true before the tasks are run, so the call itself marks the list as loading.
    EXPECT_TRUE(f.service->isLoadingModels());
    test::run(std::move(first));
    test::run(std::move(second));
    EXPECT_EQ(f.fetches, 1);
    ASSERT_EQ(f.service->availableModels().size(), 1u);
    EXPECT_FALSE(f.service->isLoadingModels());

    // A full list is never refreshed by a reload.
    test::run(f.service->reloadModels());
    EXPECT_EQ(f.fetches, 1);
}

TEST(ModelList, FailedReloadIsDroppedAndTheNextChoiceFetchesAgain) {
    AIServiceFixture f;
    f.fetchFailure = std::make_exception_ptr(NetworkError::httpError(500));
    // The HTTP 500 does not come out of the reload: an exception here would fail the test. What
    // remains is an empty list and a cleared loading flag.
    test::run(f.service->reloadModels());
    EXPECT_TRUE(f.service->availableModels().empty());
    EXPECT_FALSE(f.service->isLoadingModels());

    f.fetchFailure = nullptr;
    f.serverModels = {model("m1", false, true)};
    f.settings.selectedBasicModelId.set(QStringLiteral("m1"));
    EXPECT_EQ(test::run(f.service->resolveModel()).modelID, QStringLiteral("m1"));
    // One request that failed and one made by the choice, which found the list empty. The earlier
    // failure does not block the new attempt.
    EXPECT_EQ(f.fetches, 2);
}

// A missing "pro_only" or "reasoning" has a fallback, while a missing "is_default" is an error.
TEST(ModelList, DecodesTheProFlagAndRefusesABadEntry) {
    const auto models = decodeAvailableModels(
        R"({"models":[{"id":"a","name":"A","provider":"p","is_default":true,"pro_only":true,"reasoning":"true"},
                      {"id":"b","name":"B","provider":"p","is_default":false}]})");
    ASSERT_EQ(models.size(), 2u);
    EXPECT_TRUE(models[0].proOnly);
    // The JSON carries the string "true", not a boolean, and it means reasoning cannot be switched
    // off.
    EXPECT_EQ(reasoningMode(models[0].reasoning()), ModelReasoningMode::alwaysOn);
    EXPECT_FALSE(models[1].proOnly);
    EXPECT_EQ(reasoningMode(models[1].reasoning()), ModelReasoningMode::unsupported);
    // The entry lacks "is_default". Decoding throws for the whole answer instead of leaving that
    // entry out and returning a shorter list.
    EXPECT_NE(errorAs<JsonDecodingError>(test::thrownBy(
                  [] { decodeAvailableModels(R"({"models":[{"id":"a","name":"A","provider":"p"}]})"); })),
              nullptr);
}

} // namespace
} // namespace quorvane
