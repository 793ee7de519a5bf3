/*
 * Checks the sidebar account summary, its avatar and menu, and the display-name editor against a
 * fake session. The fake holds the login flag and user as published values, so a test changes the
 * account by setting them and reads the result from the widgets. In the other direction it counts
 * logouts and records each name that an update sends. Parameterised tables cover naming, avatar
 * addresses and saving. Later tests drive the editor model alone, then the dialog that the summary
 * opens, where a save runs from the button through the model to the session.
 */
#include "session/AccountSession.h"
#include "session/DisplayNameEditorModel.h"
#include "session/ui/DisplayNameEditorDialog.h"
#include "session/ui/SidebarAccountSummary.h"
#include "session/ui/SidebarAvatarView.h"
#include "support/TestSupport.h"

#include "core/Async.h"
#include "core/Localization.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

// The session as the account views see it, with the calls they make recorded.
class FakeAccountSession final : public AccountSession {
public:
    // The overrides below hand out references to these same two objects, so setting one in a test
    // is the change that a view under test observes.
    Published<bool> loggedIn{false};
    Published<std::optional<User>> user{std::nullopt};
    int logoutCalls = 0;
    // Holds names as the session receives them, after any trimming by the editor, in call order.
    QStringList sentNames;
    // While set, an update waits for it to fire.
    AsyncSignal* holdUpdate = nullptr;

    Published<bool>& accountIsLoggedIn() override { return loggedIn; }
    Published<std::optional<User>>& accountUser() override { return user; }
    void logout() override { ++logoutCalls; }
    // The name is recorded before the wait, so a held update already shows in sentNames. With
    // holdUpdate null there is nothing to wait for and the update finishes within the call. The
    // signal is borrowed and has to outlive the waiting update.
    QCoro::Task<void> updateDisplayName(QString name) override {
        sentNames.append(name);
        if (holdUpdate) {
            co_await qCoro(holdUpdate, &AsyncSignal::fired);
        }
    }
};

// Absent and empty names are different inputs here: std::nullopt leaves the field unset, while
// QString() sets it to an empty text. The id and times are fixed, so users from two calls differ
// only in what the caller passes.
User makeUser(std::optional<QString> displayName, std::optional<QString> providerFullname,
              std::optional<QString> avatarUrl = std::nullopt) {
    User user;
    user.id = QStringLiteral("user-1");
    user.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    user.updatedAt = user.createdAt;
    user.displayName = std::move(displayName);
    user.providerFullname = std::move(providerFullname);
    user.avatarUrl = std::move(avatarUrl);
    return user;
}

// Reads the actions in menu order without opening the menu. Hidden entries are left out, because
// an action that does not apply stays in the menu and is only made invisible.
QStringList visibleMenuEntries(const SidebarAccountSummary& summary) {
    QStringList entries;
    for (QAction* action : summary.menu()->actions()) {
        if (action->isVisible()) {
            entries.append(action->text());
        }
    }
    return entries;
}

// The login flag and the user are given separately, so a case can pair a signed-out session with a
// leftover user, or a signed-in one with no user yet.
struct SummaryCase {
    const char* name;
    bool loggedIn;
    std::optional<User> user;
    QString expectedName;
    bool editOffered;
};

class SummaryStates : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryStates, NameAvatarAndMenuFollowTheSession) {
    const SummaryCase& c = GetParam();
    FakeAccountSession session;
    session.loggedIn.set(c.loggedIn);
    session.user.set(c.user);
    SidebarAccountSummary summary(session);
    summary.resize(240, 40);
    summary.show();

    EXPECT_EQ(summary.nameText(), c.expectedName);
    EXPECT_EQ(summary.avatar()->isLoggedIn(), c.loggedIn);
    EXPECT_EQ(summary.avatar()->placeholderIsFilled(), c.loggedIn);
    QStringList expectedMenu;
    // The edit entry, when offered, stands before the logout entry. The lists are compared whole,
    // so a wrong order or an extra entry fails as well.
    if (c.editOffered) {
        expectedMenu.append(L(QStringLiteral("mac.account.edit_display_name.menu_title")));
    }
    // Expected in each case, the signed-out ones included.
    expectedMenu.append(L(QStringLiteral("mac.account.logout")));
    EXPECT_EQ(visibleMenuEntries(summary), expectedMenu);
    EXPECT_EQ(summary.menuButton()->toolTip(), L(QStringLiteral("mac.common.more")));
}

// The cases fix the order in which a name is chosen. Signed out wins over any user record; signed
// in without a user gives the logged-in text; then come the display name, the provider's name and
// the default name. Only an absent value falls through: an empty display name beside "Ann
// Provider" shows as empty. Markup is kept literally, so "<b>Ann</b>" is the expected text.
INSTANTIATE_TEST_SUITE_P(
    Accounts, SummaryStates,
    ::testing::Values(
        SummaryCase{"signed_out", false, std::nullopt, L(QStringLiteral("mac.account.signed_out")), false},
        SummaryCase{"signed_out_with_stale_user", false, makeUser(QStringLiteral("Ann"), std::nullopt),
                    L(QStringLiteral("mac.account.signed_out")), false},
        SummaryCase{"signed_in_loading", true, std::nullopt, L(QStringLiteral("mac.account.logged_in")),
                    true},
        SummaryCase{"display_name", true, makeUser(QStringLiteral("Ann"), QStringLiteral("Ann Provider")),
                    QStringLiteral("Ann"), true},
        SummaryCase{"empty_display_name_counts", true, makeUser(QString(), QStringLiteral("Ann Provider")),
                    QString(), true},
        SummaryCase{"provider_name", true, makeUser(std::nullopt, QStringLiteral("Ann Provider")),
                    QStringLiteral("Ann Provider"), true},
        SummaryCase{"default_name", true, makeUser(std::nullopt, std::nullopt),
                    L(QStringLiteral("user.default_name")), true},
        SummaryCase{"markup_stays_text", true, makeUser(QStringLiteral("<b>Ann</b>"), std::nullopt),
                    QStringLiteral("<b>Ann</b>"), true}),
    [](const ::testing::TestParamInfo<SummaryCase>& paramInfo) { return std::string(paramInfo.param.name); });

// The texts are read straight after each set, with no event loop run in between, so the summary
// has to update within the set call itself.
TEST(SummarySession, FollowsChangesAndLogsOutInEveryState) {
    FakeAccountSession session;
    SidebarAccountSummary summary(session);
    // Still signed out at this point; the summary passes the logout on regardless of the login
    // state.
    summary.logoutAction()->trigger();
    EXPECT_EQ(session.logoutCalls, 1);

    session.loggedIn.set(true);
    EXPECT_EQ(summary.nameText(), L(QStringLiteral("mac.account.logged_in")));
    session.user.set(makeUser(QStringLiteral("Bo"), std::nullopt));
    EXPECT_EQ(summary.nameText(), QStringLiteral("Bo"));
    summary.logoutAction()->trigger();
    EXPECT_EQ(session.logoutCalls, 2);
    session.loggedIn.set(false);
    session.user.set(std::nullopt);
    EXPECT_EQ(summary.nameText(), L(QStringLiteral("mac.account.signed_out")));
    EXPECT_FALSE(summary.editDisplayNameAction()->isVisible());
}

struct AvatarAddressCase {
    const char* name;
    std::optional<QString> stored;
    // Absent when the stored address must yield no URL at all.
    std::optional<QString> expected;
};

class AvatarAddresses : public ::testing::TestWithParam<AvatarAddressCase> {};

TEST_P(AvatarAddresses, AreNormalisedBeforeLoading) {
    const AvatarAddressCase& c = GetParam();
    const auto url = SidebarAccountSummary::avatarURL(makeUser(QStringLiteral("A"), std::nullopt, c.stored));
    // Presence is compared first and stops the test on a mismatch, so the dereferences below have
    // a value on both sides.
    ASSERT_EQ(url.has_value(), c.expected.has_value());
    if (url) {
        EXPECT_EQ(SidebarAccountSummary::normalizedAvatarAddress(*c.stored), *c.expected);
        EXPECT_EQ(*url, QUrl(*c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AvatarAddresses,
    ::testing::Values(
        AvatarAddressCase{"none", std::nullopt, std::nullopt},
        AvatarAddressCase{"https_kept", QStringLiteral("https://cdn.example.com/a.png"),
                          QStringLiteral("https://cdn.example.com/a.png")},
        AvatarAddressCase{"http_not_upgraded", QStringLiteral("http://cdn.example.com/a.png"),
                          QStringLiteral("http://cdn.example.com/a.png")},
        AvatarAddressCase{"no_scheme", QStringLiteral("cdn.example.com/a.png"),
                          QStringLiteral("https://cdn.example.com/a.png")},
        AvatarAddressCase{"blanks_trimmed", QStringLiteral(" \n https://cdn.example.com/a.png\t"),
                          QStringLiteral("https://cdn.example.com/a.png")},
        AvatarAddressCase{"capital_scheme_prefixed", QStringLiteral("HTTPS://cdn.example.com/a.png"),
                          QStringLiteral("https://HTTPS://cdn.example.com/a.png")},
        AvatarAddressCase{"unparsable", QStringLiteral("https://exa mple.com/a.png"), std::nullopt},
        AvatarAddressCase{"blank_becomes_bare_scheme", QStringLiteral("   "), QStringLiteral("https://")}),
    [](const ::testing::TestParamInfo<AvatarAddressCase>& paramInfo) {
        return std::string(paramInfo.param.name);
    });

TEST(AvatarAddressForSummary, StaysWithTheUserRecordWhileSignedOut) {
    FakeAccountSession session;
    session.user.set(makeUser(QStringLiteral("A"), std::nullopt, QStringLiteral("ftp://x/a.png")));
    SidebarAccountSummary summary(session);
    ASSERT_TRUE(summary.avatar()->url().has_value());
    EXPECT_EQ(summary.avatar()->url()->scheme(), QStringLiteral("https"));
}

// --- the display-name editor ---

struct SaveCase {
    const char* name;
    QString typed;
    std::optional<QString> sent; // absent: refused
};

class EditorSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(EditorSave, RefusesBlankNamesAndSendsTrimmedOnes) {
    const SaveCase& c = GetParam();
    FakeAccountSession session;
    session.loggedIn.set(true);
    auto model = std::make_shared<DisplayNameEditorModel>();
    model->present(QStringLiteral("Old"));
    // Replaces the "Old" that present() put into the draft, as typing would.
    model->draftName.set(c.typed);
    test::run(model->save(session));
    if (c.sent) {
        EXPECT_EQ(session.sentNames, QStringList{*c.sent});
        EXPECT_FALSE(model->isPresented.get());
        EXPECT_FALSE(model->validationMessage.get().has_value());
    } else {
        EXPECT_TRUE(session.sentNames.isEmpty());
        // A refused save leaves the model presented; closing and coming back with the error is the
        // dialog's behaviour, tested further down.
        EXPECT_TRUE(model->isPresented.get());
        EXPECT_EQ(model->validationMessage.get(),
                  L(QStringLiteral("mac.account.edit_display_name.error_empty")));
    }
    // Holds for both outcomes: trimming applies to the name that is sent, while the draft keeps "
    // Ann Lee \n" as typed.
    EXPECT_EQ(model->draftName.get(), c.typed);
}

// Only blanks at the ends are removed, so the three inside "Ann   Lee" stay. An unchanged "Old" is
// still sent, as the model does not skip a save that alters nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, EditorSave,
    ::testing::Values(SaveCase{"empty", QString(), std::nullopt},
                      SaveCase{"blanks", QStringLiteral(" \t\n  "), std::nullopt},
                      SaveCase{"surrounding_blanks", QStringLiteral("  Ann Lee \n"),
                               QStringLiteral("Ann Lee")},
                      SaveCase{"inner_blanks_kept", QStringLiteral("Ann   Lee"), QStringLiteral("Ann   Lee")},
                      SaveCase{"unchanged", QStringLiteral("Old"), QStringLiteral("Old")}),
    [](const ::testing::TestParamInfo<SaveCase>& paramInfo) { return std::string(paramInfo.param.name); });

// The draft stays empty until the last step, so each save brings the error back. Cancelling,
// hiding and presenting anew each clear it; setting the editor as presented does not.
TEST(EditorModel, PresentationClearsTheError) {
    FakeAccountSession session;
    auto model = std::make_shared<DisplayNameEditorModel>();
    model->present(std::nullopt);
    EXPECT_EQ(model->draftName.get(), QString());
    EXPECT_TRUE(model->isPresented.get());
    test::run(model->save(session));
    ASSERT_TRUE(model->validationMessage.get().has_value());

    model->cancel();
    EXPECT_FALSE(model->isPresented.get());
    EXPECT_FALSE(model->validationMessage.get().has_value());

    // The editor is closed by now, but save() still checks the draft and sets the error.
    test::run(model->save(session));
    ASSERT_TRUE(model->validationMessage.get().has_value());
    model->setPresented(false);
    EXPECT_FALSE(model->validationMessage.get().has_value());
    test::run(model->save(session));
    model->setPresented(true); // showing keeps the error
    EXPECT_TRUE(model->validationMessage.get().has_value());
    model->present(QStringLiteral("X"));
    EXPECT_FALSE(model->validationMessage.get().has_value());
}

TEST(EditorModel, ClosesOnlyWhenTheUpdateReturns) {
    FakeAccountSession session;
    AsyncSignal release;
    session.holdUpdate = &release;
    auto model = std::make_shared<DisplayNameEditorModel>();
    model->present(QStringLiteral("A"));
    // A QCoro task starts running when it is called, so the save has reached the held update
    // before the signal fires. Fired earlier, the signal would find nobody waiting and the save
    // would hang.
    auto saving = model->save(session);
    EXPECT_TRUE(model->isPresented.get());
    release.fire();
    test::run(std::move(saving));
    EXPECT_FALSE(model->isPresented.get());
}

TEST(EditorDialog, SummaryOpensItAndSaveGoesThroughTheSession) {
    FakeAccountSession session;
    session.loggedIn.set(true);
    session.user.set(makeUser(std::nullopt, std::nullopt));
    SidebarAccountSummary summary(session);
    summary.show();

    summary.editDisplayNameAction()->trigger();
    // The same dialog is used for each opening below, so this pointer serves the whole test.
    DisplayNameEditorDialog* dialog = summary.editorDialog();
    ASSERT_TRUE(dialog->isVisible());
    // A user without names starts from the default name.
    EXPECT_EQ(dialog->nameField()->text(), L(QStringLiteral("user.default_name")));
    EXPECT_EQ(dialog->messageLabel()->text(), L(QStringLiteral("mac.account.edit_display_name.message")));
    EXPECT_EQ(dialog->messageLabel()->textFormat(), Qt::PlainText);

    // Blank: the alert closes on the press and comes back with the error.
    dialog->nameField()->clear();
    dialog->nameField()->insert(QStringLiteral("   "));
    dialog->saveButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    // The dialog returns only once the event loop has run, hence the wait, while the closing above
    // is checked directly after the click.
    ASSERT_TRUE(test::waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->messageLabel()->text(), L(QStringLiteral("mac.account.edit_display_name.error_empty")));
    EXPECT_TRUE(session.sentNames.isEmpty());

    // Cancel clears the error; reopening shows the standard message.
    dialog->cancelButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    summary.editDisplayNameAction()->trigger();
    EXPECT_EQ(dialog->messageLabel()->text(), L(QStringLiteral("mac.account.edit_display_name.message")));

    // insert() replaces the selection; without selecting first, the new name would be added to the
    // text already there.
    dialog->nameField()->selectAll();
    dialog->nameField()->insert(QStringLiteral("  New Name "));
    dialog->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !session.sentNames.isEmpty(); }));
    EXPECT_EQ(session.sentNames, QStringList{QStringLiteral("New Name")});
    EXPECT_FALSE(dialog->isVisible());
}

// With no user record there is nothing to start from, so the field is empty. This differs from a
// user without names, who gets the default name.
TEST(EditorDialog, SignedInWithoutUserStartsEmpty) {
    FakeAccountSession session;
    session.loggedIn.set(true);
    SidebarAccountSummary summary(session);
    summary.editDisplayNameAction()->trigger();
    EXPECT_TRUE(summary.editorDialog()->isVisible());
    EXPECT_EQ(summary.editorDialog()->nameField()->text(), QString());
}

} // namespace
} // namespace quorvane
