/*
 * Drives the two settings view models against in-memory settings and scripted backend calls.
 * ModelConfigViewModel loads the model list, reconciles it with the stored selections and applies
 * each model's reasoning rule to the stored switch; ProSettingsViewModel shows, edits and saves
 * the custom prompt. The scripted calls sleep briefly before they answer or throw, so results
 * arrive through the event loop and tests wait for them. Stored settings and the model list are
 * set before the view model is made, because loading starts with it.
 */
#include "AIServiceFixture.h"
#include "shared/UserNotices.h"

#include "ai/ModelConfigViewModel.h"
#include "ai/ProSettingsViewModel.h"
#include "core/Localization.h"
#include "shared/BackendAPIError.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using test::model;

struct SettingsFixture {
    SettingsFixture()
        : db(std::make_shared<test::InMemoryDefaultsDatabase>()),
          settings(db, notices, false, QStringLiteral("com.quorvane.mac")) {}

    std::unique_ptr<ModelConfigViewModel> makeModel() {
        // The coroutine reaches the fixture through this closure, so both closure and fixture must
        // live until the fetch has finished.
        auto vm = std::make_unique<ModelConfigViewModel>(
            [this](CancellationToken) -> QCoro::Task<std::vector<AvailableModel>> {
                // Counted before the wait and the possible throw, so a failed fetch counts too.
                ++fetches;
                // Suspending here makes the load finish on a later turn of the event loop, as a
                // network call would.
                co_await sleepFor(std::chrono::milliseconds(1));
                if (failure) {
                    std::rethrow_exception(failure);
                }
                co_return models;
            },
            settings);
        return vm;
    }
    // Waits for loading to end, then gives follow-up work 5 ms to run. It relies on isLoading
    // being set by the time the view model is returned; otherwise the wait would end at once.
    static void settle(ModelConfigViewModel& vm) {
        EXPECT_TRUE(test::waitUntil([&] { return !vm.isLoading.get(); }));
        test::spin(std::chrono::milliseconds(5));
    }

    // Declaration order matters: settings is built from db and notices, so both must come before
    // it, and it is destroyed before them.
    std::shared_ptr<test::InMemoryDefaultsDatabase> db;
    UserNotices notices;
    AppSettings settings;
    std::vector<AvailableModel> models;
    // Null means the fetch succeeds and returns models.
    std::exception_ptr failure;
    int fetches = 0;
};

// Selections stored before the load, the list it returns, and the selections expected afterwards.
// An empty id stands for no selection.
struct ReconcileCase {
    const char* name;
    const char* storedBasic;
    const char* storedAdvanced;
    std::vector<AvailableModel> models;
    const char* basic;
    const char* advanced;
};

class ModelSelectionReconciliation : public ::testing::TestWithParam<ReconcileCase> {};

TEST_P(ModelSelectionReconciliation, ChoosesAndWritesTheSelections) {
    const auto& c = GetParam();
    SettingsFixture f;
    f.settings.selectedBasicModelId.set(QString::fromLatin1(c.storedBasic));
    f.settings.selectedAdvancedModelId.set(QString::fromLatin1(c.storedAdvanced));
    f.models = c.models;
    auto vm = f.makeModel();
    f.settle(*vm);
    EXPECT_EQ(vm->selectedBasicModelId.get(), QString::fromLatin1(c.basic));
    EXPECT_EQ(vm->selectedAdvancedModelId.get(), QString::fromLatin1(c.advanced));
    // The settings are checked as well as the view model, since a replaced selection has to be
    // written back and not just shown.
    EXPECT_EQ(f.settings.selectedBasicModelId.get(), QString::fromLatin1(c.basic));
    EXPECT_EQ(f.settings.selectedAdvancedModelId.get(), QString::fromLatin1(c.advanced));
}

// In model() the second argument marks an advanced model and the third the default. In
// default_of_each_list the stored "gone" is not listed, so the basic choice becomes the default b2
// although b1 comes first, and the empty advanced id becomes p2. An empty list clears both
// selections.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelSelectionReconciliation,
    ::testing::Values(
        ReconcileCase{"kept_when_listed",
                      "b2",
                      "p1",
                      {model("b1", false, true), model("b2", false), model("p1", true)},
                      "b2",
                      "p1"},
        ReconcileCase{
            "default_of_each_list",
            "gone",
            "",
            {model("b1", false), model("b2", false, true), model("p1", true), model("p2", true, true)},
            "b2",
            "p2"},
        // No model is marked default: the first of each list.
        ReconcileCase{"first_without_default",
                      "",
                      "",
                      {model("b1", false), model("p1", true), model("p2", true)},
                      "b1",
                      "p1"},
        // An advanced model is not a basic selection.
        ReconcileCase{
            "advanced_id_as_basic", "p1", "p1", {model("b1", false), model("p1", true)}, "b1", "p1"},
        ReconcileCase{"empty_list", "b1", "p1", {}, "", ""}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(ModelConfigViewModel, AlwaysOnModelsForceTheSwitchAndOptionalOnesLetTheUserChoose) {
    SettingsFixture f;
    f.settings.basicModelReasoningEnabled.set(false);
    // The last argument decides the mode: "false" gives unsupported, "true" always on, and
    // "optional" leaves the choice to the user.
    f.models = {model("plain", false, true, QStringLiteral("false")),
                model("thinker", false, false, QStringLiteral("true")),
                model("maybe", false, false, QStringLiteral("optional"))};
    auto vm = f.makeModel();
    f.settle(*vm);
    EXPECT_EQ(vm->basicReasoningMode(), ModelReasoningMode::unsupported);
    // Turning reasoning on for a model without it must have no effect on the stored switch.
    vm->setEffectiveBasicModelReasoningEnabled(true);
    EXPECT_FALSE(f.settings.basicModelReasoningEnabled.get());

    vm->setSelectedBasicModelId(QStringLiteral("thinker"));
    EXPECT_EQ(vm->basicReasoningMode(), ModelReasoningMode::alwaysOn);
    EXPECT_TRUE(vm->effectiveBasicModelReasoningEnabled());
    // Selecting the model is enough to write true to the settings, although the user had the
    // switch off.
    EXPECT_TRUE(f.settings.basicModelReasoningEnabled.get());
    // The opposite request is ignored too, as this model cannot run without reasoning.
    vm->setEffectiveBasicModelReasoningEnabled(false);
    EXPECT_TRUE(f.settings.basicModelReasoningEnabled.get());

    // After an always-on model the switch stays on until the user turns it off.
    vm->setSelectedBasicModelId(QStringLiteral("maybe"));
    EXPECT_EQ(vm->basicReasoningMode(), ModelReasoningMode::configurable);
    EXPECT_TRUE(vm->effectiveBasicModelReasoningEnabled());
    vm->setEffectiveBasicModelReasoningEnabled(false);
    EXPECT_FALSE(vm->effectiveBasicModelReasoningEnabled());
    EXPECT_FALSE(f.settings.basicModelReasoningEnabled.get());
    EXPECT_EQ(f.settings.selectedBasicModelId.get(), QStringLiteral("maybe"));
}

TEST(ModelConfigViewModel, FollowsSettingsChangedElsewhere) {
    SettingsFixture f;
    f.settings.basicModelReasoningEnabled.set(false);
    f.models = {model("plain", false, true), model("thinker", false, false, QStringLiteral("true"))};
    auto vm = f.makeModel();
    f.settle(*vm);
    // Written straight to the settings, not through the view model, as another part of the program
    // would do it.
    f.settings.selectedBasicModelId.set(QStringLiteral("thinker"));
    EXPECT_TRUE(test::waitUntil([&] { return vm->selectedBasicModelId.get() == QStringLiteral("thinker"); }));
    // The always-on rule must hold for a selection made elsewhere too, so the switch changes from
    // false to true in the settings and in the view model.
    EXPECT_TRUE(f.settings.basicModelReasoningEnabled.get());
    EXPECT_TRUE(vm->basicModelReasoningEnabled.get());
}

TEST(ModelConfigViewModel, FailedLoadShowsTheMessageAndDoesNotRetry) {
    SettingsFixture f;
    // This id is in no list. A failed load must leave it alone, unlike a successful load of an
    // empty list, which clears it.
    f.settings.selectedBasicModelId.set(QStringLiteral("kept"));
    f.failure = std::make_exception_ptr(BackendAPIError::serverError(QStringLiteral("down")));
    auto vm = f.makeModel();
    f.settle(*vm);
    EXPECT_EQ(vm->errorMessage.get(), L(QStringLiteral("pro_settings.model_config.load_failed")));
    // Makes sure the text shown is a real message and not the bare lookup key.
    EXPECT_NE(vm->errorMessage.get(), QStringLiteral("pro_settings.model_config.load_failed"));
    EXPECT_TRUE(vm->basicModels.get().empty());
    EXPECT_TRUE(vm->advancedModels.get().empty());
    EXPECT_EQ(f.settings.selectedBasicModelId.get(), QStringLiteral("kept"));
    // Twenty times the fetch's own delay, long enough for an immediate second fetch to raise the
    // count to 2.
    test::spin(std::chrono::milliseconds(20));
    EXPECT_EQ(f.fetches, 1);
}

// --- Custom prompt ---

struct PromptCase {
    const char* name;
    // Absent and empty are kept apart: nullopt means that no prompt is stored.
    std::optional<QString> stored;
    QString shown;
};

class CustomPromptLoading : public ::testing::TestWithParam<PromptCase> {};

TEST_P(CustomPromptLoading, ShowsTheContentOrTheStoredText) {
    EXPECT_EQ(ProSettingsViewModel::promptContent(GetParam().stored), GetParam().shown);
}

// Just an object whose "content" is a string gets unwrapped. Other text is shown as stored, even
// when it is valid JSON: {"content":3} and ["content"] come back unchanged, and an absent prompt
// gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomPromptLoading,
    ::testing::Values(PromptCase{"object", QStringLiteral(R"({"id":"custom1","content":"Be brief"})"),
                                 "Be brief"},
                      PromptCase{"plain_text", QStringLiteral("Just text"), "Just text"},
                      PromptCase{"empty_object", QStringLiteral("{}"), "{}"},
                      PromptCase{"array", QStringLiteral(R"(["content"])"), R"(["content"])"},
                      PromptCase{"content_not_text", QStringLiteral(R"({"content":3})"), R"({"content":3})"},
                      PromptCase{"absent", std::nullopt, ""}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

struct PromptFixture : SettingsFixture {
    PromptFixture() {
        User user;
        user.id = QStringLiteral("u1");
        user.customRewritePrompts = QStringLiteral(R"({"id":"custom1","content":"Old"})");
        // Set before the view model is made, so that it starts out showing "Old", the content
        // inside the stored object.
        currentUser.set(user);
        ProSettingsViewModel::Dependencies deps;
        // The view model gets a pointer, so currentUser has to outlive it. As vm is the last
        // member, it is destroyed first.
        deps.currentUser = &currentUser;
        deps.applyUpdatedUser = [this](const BackendUser& updated) { applied.push_back(updated); };
        // The request is taken by value, so the coroutine still owns it after the sleep, when the
        // answer is built from it.
        deps.updateProfile = [this](BackendUpdateProfileRequest request) -> QCoro::Task<BackendUser> {
            // Recorded before the wait, so sent counts attempts, while applied counts updates
            // handed back to the program.
            sent.push_back(request);
            co_await sleepFor(std::chrono::milliseconds(5));
            if (updateFailure) {
                std::rethrow_exception(updateFailure);
            }
            BackendUser answer;
            answer.id = QStringLiteral("u1");
            answer.customRewritePrompts = request.customRewritePrompts;
            co_return answer;
        };
        vm = std::make_unique<ProSettingsViewModel>(
            std::move(deps), makeModel(),
            ProSettingsViewModel::Messages{QStringLiteral("invalid"), QStringLiteral("Saved"),
                                           QStringLiteral("Could not save: %@")});
    }
    Published<std::optional<User>> currentUser;
    std::vector<BackendUpdateProfileRequest> sent;
    std::vector<BackendUser> applied;
    std::exception_ptr updateFailure;
    std::unique_ptr<ProSettingsViewModel> vm;
};

TEST(ProSettingsViewModel, SavesOnceAsTheStoredObjectAndClearsTheConfirmation) {
    PromptFixture f;
    EXPECT_EQ(f.vm->customPrompts.get(), QStringLiteral("Old"));
    f.vm->setCustomPrompts(QStringLiteral("Write \"warmly\""));
    auto first = f.vm->saveCustomPrompts();
    // QCoro tasks start when called, so the first save is still in its 5 ms wait when this one
    // begins. The second must finish without sending another request.
    auto second = f.vm->saveCustomPrompts();
    test::run(std::move(first));
    test::run(std::move(second));
    ASSERT_EQ(f.sent.size(), 1u);
    // Name and avatar stay unset, so the request carries the prompt alone.
    EXPECT_FALSE(f.sent[0].displayName);
    EXPECT_FALSE(f.sent[0].avatarUrl);
    // Compared as parsed objects, so key order and spacing don't matter, while the quotes in the
    // text must survive the escaping.
    EXPECT_EQ(json::parseObject(f.sent[0].customRewritePrompts->toUtf8()),
              test::jsonObject(R"({"id":"custom1","content":"Write \"warmly\""})"));
    EXPECT_EQ(f.applied.size(), 1u);
    EXPECT_EQ(f.vm->savedCustomPrompts(), QStringLiteral("Write \"warmly\""));
    EXPECT_EQ(f.vm->saveMessage.get(), QStringLiteral("Saved"));
    EXPECT_FALSE(f.vm->isSaving.get());
    // The confirmation goes away by itself. The limit of four seconds leaves room for the time it
    // stays visible.
    EXPECT_TRUE(test::waitUntil([&] { return !f.vm->saveMessage.get(); }, std::chrono::seconds(4)));
}

TEST(ProSettingsViewModel, FailedSaveKeepsTheEditsAndShowsTheError) {
    PromptFixture f;
    f.updateFailure = std::make_exception_ptr(BackendAPIError::permissionDenied());
    f.vm->setCustomPrompts(QStringLiteral("New"));
    test::run(f.vm->saveCustomPrompts());
    EXPECT_EQ(f.vm->errorMessage.get(), QStringLiteral("Could not save: ") +
                                            BackendAPIError::permissionDenied().localizedDescription());
    EXPECT_EQ(f.vm->customPrompts.get(), QStringLiteral("New"));
    // The saved text must not move on to "New", or the edit would no longer count as unsaved.
    EXPECT_EQ(f.vm->savedCustomPrompts(), QStringLiteral("Old"));
    EXPECT_TRUE(f.applied.empty());
}

TEST(ProSettingsViewModel, AnotherUserReplacesThePromptOnlyWithoutUnsavedEdits) {
    PromptFixture f;
    User other;
    other.id = QStringLiteral("u2");
    other.customRewritePrompts = QStringLiteral("Theirs");
    f.vm->setCustomPrompts(QStringLiteral("Mine, unsaved"));
    f.currentUser.set(other);
    // Nothing should change here, so there is no condition to wait for; the pause gives a wrong
    // replacement time to appear.
    test::spin(std::chrono::milliseconds(10));
    EXPECT_EQ(f.vm->customPrompts.get(), QStringLiteral("Mine, unsaved"));

    // Putting the saved text back ends the unsaved state without a save, so the next user change
    // may replace the prompt.
    f.vm->setCustomPrompts(f.vm->savedCustomPrompts());
    other.customRewritePrompts = QStringLiteral(R"({"id":"custom1","content":"Theirs too"})");
    f.currentUser.set(other);
    EXPECT_TRUE(test::waitUntil([&] { return f.vm->customPrompts.get() == QStringLiteral("Theirs too"); }));
}

} // namespace
} // namespace quorvane
