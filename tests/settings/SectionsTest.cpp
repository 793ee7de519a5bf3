/*
 * Drives the settings window's About page, contact sheet, hot key rows, custom prompt editor and
 * microphone row as a user would, then checks both what the widgets show and what reached the
 * services behind them. The usual path is to set fields on a SettingsHarness, call build(), show
 * the view, let it settle, fetch one section and click or type in it. Fields that shape the page,
 * such as the languages, the stored device or a held save, are set before build(). Results are
 * read back from the widgets and from the harness, which records opened addresses, sent prompts
 * and refresh requests. Small widgets such as AboutLinkRow and PromptEditor are also built
 * directly, without a harness.
 */
#include "SettingsHarness.h"

#include "core/Localization.h"
#include "hotkeys/HotKeyRecorderView.h"
#include "settings/AboutPage.h"
#include "settings/AboutRowButton.h"
#include "settings/ConfigurationPage.h"
#include "settings/CustomPromptsSection.h"
#include "settings/DeveloperContactSheet.h"
#include "settings/ElidedText.h"
#include "settings/HotKeySection.h"
#include "settings/MicrophoneSection.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsScrollArea.h"
#include "ui/BusyIndicator.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using Id = HotKeyModifierIdentity;

// Virtual key codes.
constexpr std::uint32_t keyK = 40;
// The two modifier keys are here to be passed as the main key of a combination, which has to be
// refused even when a proper modifier accompanies them.
constexpr std::uint32_t keyLeftShift = 56;
constexpr std::uint32_t keyRightCommand = 54;

} // namespace

// --- About page ---

TEST(AboutPage, TheContactRowFollowsTheLocalization) {
    // `sheet` decides which of two behaviours is expected: a contact sheet opened inside the
    // window, or an address handed to the URL opener. A null `shot` means no picture is taken for
    // that case.
    struct Case {
        const char* name;
        QStringList localizations;
        bool sheet;
        const char* shot;
    };
    const Case cases[] = {
        {"english", {"en"}, false, "about-contact-community-link"},
        {"japanese", {"ja"}, false, nullptr},
        {"simplified chinese", {"zh-Hans"}, true, "about-contact-sheet-row"},
        {"traditional chinese", {"zh-Hant"}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case keeps the list of opened addresses empty at the start and
        // lets the languages be set before the page is built.
        SettingsHarness h;
        h.preferredLocalizations = c.localizations;
        h.account.signIn();
        auto& view = h.build(SettingsSection::about);
        view.show();
        h.settle();
        AboutPage* about = view.aboutPage();
        EXPECT_EQ(about->showsContactSheetRow(), c.sheet);
        ASSERT_EQ(about->supportRows().size(), 4);
        AboutRowButton* contact = about->contactRow();
        // The expected title goes through the same lookup as the page, so this checks which key is
        // used without pinning the wording of a language.
        EXPECT_EQ(contact->title(), L(QStringLiteral("support.contact_developer.title")));
        // The row that opens the sheet has no detail at all, which is different from an empty one.
        // The explicit std::optional gives both branches of the conditional a common type.
        EXPECT_EQ(contact->detail(),
                  c.sheet ? std::nullopt : std::optional<QString>(QStringLiteral("Discord")));
        contact->click();
        if (c.sheet) {
            EXPECT_TRUE(h.opener.opened.isEmpty());
            ASSERT_TRUE(view.developerContactSheet());
            EXPECT_TRUE(view.developerContactSheet()->isVisible());
            // Closes the sheet before windowShot() below, which runs for the simplified Chinese
            // case.
            view.developerContactSheet()->reject();
        } else {
            ASSERT_EQ(h.opener.opened.size(), 1);
            EXPECT_EQ(h.opener.opened.first().toString(), AboutPageLinks::build().communityInviteURL);
            // The two ways exclude each other: a click that opened the address must not have
            // created a sheet as well.
            EXPECT_FALSE(view.developerContactSheet());
        }
        if (c.shot) {
            h.windowShot(QString::fromLatin1(c.shot));
        }
    }
}

// Clicks the rows in a fixed order, because the opened addresses are compared as an ordered list
// further down.
TEST(AboutPage, ShowsItsGroupsInOrderAndOpensEachRow) {
    SettingsHarness h;
    auto& view = h.build(SettingsSection::about);
    view.show();
    h.settle();
    AboutPage* about = view.aboutPage();
    // No update section handed in: no update group.
    EXPECT_EQ(about->groupTitles(), (QStringList{L(QStringLiteral("mac.settings.tab.about")),
                                                 L(QStringLiteral("support.section.title"))}));
    EXPECT_EQ(about->header()->versionLabel()->text(), QStringLiteral("Version 1.4.2"));
    ASSERT_EQ(about->linkRows().size(), 2);
    EXPECT_EQ(about->linkRows()[0]->accessibleName(),
              L(QStringLiteral("mac.settings.about.website")) + QStringLiteral(", quorvane.app"));
    EXPECT_EQ(about->supportRows()[0]->accessibleName(), L(QStringLiteral("mac.menu.onboarding")));

    for (auto* row : about->linkRows()) {
        row->click();
    }
    // The first support row replays the onboarding instead of opening an address. The five clicks
    // in this test therefore give one replay and four addresses.
    about->supportRows()[0]->click();
    about->supportRows()[1]->click();
    about->supportRows()[2]->click();
    EXPECT_EQ(h.onboardingReplays, 1);
    QStringList opened;
    for (const auto& url : h.opener.opened) {
        opened << url.toString();
    }
    // Two addresses come from the link rows, then mail and the feedback form from support rows 1
    // and 2. The form's address is itself looked up by key, so a language can have its own form.
    EXPECT_EQ(opened,
              (QStringList{QStringLiteral("https://quorvane.app"), QStringLiteral("https://quorvane.app/ios"),
                           QStringLiteral("mailto:support@quorvane.app"),
                           L(QStringLiteral("support.feedback.form_url"))}));
    ASSERT_TRUE(about->legalLinks());
    EXPECT_EQ(about->copyrightLabel()->textFormat(), Qt::PlainText);
}

// The row filters by scheme before it calls the opener. A refused address leaves the opener
// untouched, so the count stays 0, and this also covers text with no scheme and an empty string.
TEST(AboutPage, ARowOpensOnlyHttpsHttpAndMailto) {
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"https://quorvane.app/help", true},
        {"http://example.org", true},
        {"mailto:someone@example.org", true},
        {"file:///home/user/.ssh/id_rsa", false},
        {"javascript:alert(document.cookie)", false},
        {"quorvane://auth/apple/callback?code=1", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Declared before the row so that it is destroyed after it; the row reports to this
        // object, and the count is read from it.
        RecordingUrlOpener opener;
        AboutLinkRow row(QStringLiteral("Row"), std::nullopt, QString::fromLatin1(c.address), opener);
        row.click();
        EXPECT_EQ(opener.opened.size(), c.opened ? 1 : 0);
    }
}

// Counterpart of the test without an update section: once a factory is supplied, a further group
// appears and takes the first place, ahead of the About group.
TEST(AboutPage, AnUpdateSectionGetsItsGroup) {
    SettingsHarness h;
    h.sections.updates = [] { return new QLabel(QStringLiteral("updates here")); };
    auto& view = h.build(SettingsSection::about);
    // value(0) yields an empty string if the list is empty, so a page without groups fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(view.aboutPage()->groupTitles().value(0),
              L(QStringLiteral("mac.settings.update.section_title")));
}

// Titles and details can hold characters that look like HTML. They must come out unchanged both on
// screen and in the accessible name, which joins the two parts with a comma and a space.
TEST(AboutPage, RowTitlesAndDetailsAreNeverMarkup) {
    RecordingUrlOpener opener;
    AboutLinkRow row(QStringLiteral("<b>Bold</b> title"), QStringLiteral("<i>detail</i>"),
                     QStringLiteral("https://a.b"), opener);
    row.resize(400, 46);
    EXPECT_EQ(row.titleText()->text(), QStringLiteral("<b>Bold</b> title"));
    EXPECT_EQ(row.accessibleName(), QStringLiteral("<b>Bold</b> title, <i>detail</i>"));
    // A long detail is cut in the middle.
    AboutLinkRow longRow(QStringLiteral("Email support"),
                         QStringLiteral("a-very-long-address-for-support@quorvane.app"),
                         QStringLiteral("mailto:x@y.z"), opener);
    // Narrow enough that the 44-character address cannot fit beside the title, which forces the
    // detail to be shortened.
    longRow.resize(260, 46);
    longRow.show();
    // Lets pending show and layout events run first, since the shortened text depends on the width
    // the label finally gets.
    QApplication::processEvents();
    const QString shown = longRow.detailText()->shownText();
    // Read the two checks together: an ellipsis is present but does not come last, so the end of
    // the address, which tells the reader the domain, is still visible.
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_FALSE(shown.endsWith(QStringLiteral("…")));
}

// --- Developer contact sheet ---

TEST(DeveloperContactSheet, CopiesTheContactIdAndStaysCopiedUntilClosed) {
    SettingsHarness h;
    h.preferredLocalizations = {QStringLiteral("zh-Hans")};
    auto& view = h.build(SettingsSection::about);
    view.show();
    h.settle();
    // Puts unrelated text on the clipboard first, so that finding the contact ID later proves the
    // button wrote it and that it was not left over from another test.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    view.aboutPage()->contactRow()->click();
    DeveloperContactSheet* sheet = view.developerContactSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(500, 610));
    ASSERT_TRUE(sheet->codeImage()); // our placeholder picture is there
    EXPECT_FALSE(sheet->imageFailureLabel());
    EXPECT_EQ(sheet->copyButton()->text(), L(QStringLiteral("cocreation.copy_wechat")));
    h.screenshot(*sheet, QStringLiteral("contact-sheet-before-copy"));

    sheet->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), AboutPageLinks::build().developerContactID);
    EXPECT_EQ(sheet->copyButton()->text(), L(QStringLiteral("cocreation.copied")));
    // The button keeps its copied label after the first click but must still work. Changing the
    // clipboard in between shows that a second click really writes again.
    QGuiApplication::clipboard()->setText(QStringLiteral("changed meanwhile"));
    sheet->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), AboutPageLinks::build().developerContactID);
    EXPECT_EQ(sheet->copyButton()->text(), L(QStringLiteral("cocreation.copied")));
    h.screenshot(*sheet, QStringLiteral("contact-sheet-after-copy"));

    // Escape closes it; the next one starts uncopied.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Polled rather than checked at once, because the view may let go of the closed sheet only
    // after further events have run.
    EXPECT_TRUE(waitUntil([&] { return !view.developerContactSheet(); }));
    view.aboutPage()->contactRow()->click();
    ASSERT_TRUE(view.developerContactSheet());
    // The copied state belongs to one sheet, not to the view, so a reopened sheet offers the copy
    // button with its first label again.
    EXPECT_FALSE(view.developerContactSheet()->didCopyContactID());
    EXPECT_EQ(view.developerContactSheet()->copyButton()->text(),
              L(QStringLiteral("cocreation.copy_wechat")));
}

// The picture and the ID are independent. With a resource path that does not exist there is no
// image, a failure text takes its place, and copying the ID still works.
TEST(DeveloperContactSheet, AMissingPictureShowsTheFailureText) {
    DeveloperContactSheet sheet(QStringLiteral("id"), QStringLiteral(":/nothing/here.JPG"));
    EXPECT_FALSE(sheet.codeImage());
    ASSERT_TRUE(sheet.imageFailureLabel());
    EXPECT_EQ(sheet.imageFailureLabel()->text(), L(QStringLiteral("cocreation.qr_failed")));
    sheet.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("id"));
}

// --- Hot keys ---

TEST(HotKeySection, ARecordedCombinationNeedsAModifierAndAKeyThatIsNotOne) {
    struct Case {
        const char* name;
        // Built from a key code, modifier flags and modifier identities. No key code means a lone
        // modifier, which is accepted. Flags of 0 with no identities mean a bare key, which is
        // not, while non-zero flags are enough even when the identities are empty.
        HotKeyConfiguration captured;
        bool voice;
        bool accepted;
    };
    const Case cases[] = {
        {"bare K", HotKeyConfiguration(keyK, 0, {}), false, false},
        {"bare K for voice", HotKeyConfiguration(keyK, 0, {}), true, false},
        {"Left Shift as the key", HotKeyConfiguration(keyLeftShift, 0x100, {Id::leftCommand}), false, false},
        {"Right Command as the key", HotKeyConfiguration(keyRightCommand, 0x200, {Id::leftShift}), true,
         false},
        {"Command + Shift + K", HotKeyConfiguration(keyK, 0x300, {Id::leftCommand, Id::leftShift}), false,
         true},
        {"Right Command alone", HotKeyConfiguration(std::nullopt, 0x100, {Id::rightCommand}), true, true},
        {"flags without identities", HotKeyConfiguration(keyK, 0x800, {}), false, true},
        // The section passes it on; the service refuses the other hot key's combination.
        {"the rewrite hot key for voice", HotKeyConfiguration::defaultMain(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsHarness h;
        auto& view = h.build();
        view.show();
        h.settle();
        HotKeySection* section = view.configurationPage()->hotKeySection();
        // Both values are copied before the capture so that the hot key that was not being
        // recorded can be compared with its earlier value.
        const auto main = h.hotKeys.configuration.get();
        const auto voice = h.hotKeys.voiceInputConfiguration.get();
        section->applyCapturedConfiguration(c.captured, c.voice);
        h.settle();
        const auto& changed =
            c.voice ? h.hotKeys.voiceInputConfiguration.get() : h.hotKeys.configuration.get();
        // Compares two truth values: an accepted capture must now be the stored one, and a refused
        // one must not be. This works because no refused case equals the value already stored.
        EXPECT_EQ(changed == c.captured, c.accepted);
        // Recording one hot key must leave the other alone, whether the capture was accepted or
        // refused.
        EXPECT_EQ(c.voice ? h.hotKeys.configuration.get() : h.hotKeys.voiceInputConfiguration.get(),
                  c.voice ? main : voice);
        auto* recorder = c.voice ? section->voiceRecorder() : section->rewriteRecorder();
        // The recorder has to show what is stored, so after a refusal it must not go on showing
        // the rejected combination.
        EXPECT_EQ(recorder->configuration(), changed);
        // The capture rule alone, without the check against the other hot key.
        if (QString::fromLatin1(c.name) != QStringLiteral("the rewrite hot key for voice")) {
            EXPECT_EQ(GlobalHotKeyService::isAcceptableHotKey(c.captured), c.accepted);
        }
    }
}

TEST(HotKeySection, ABareKeyTypedIntoTheRecorderChangesNothing) {
    SettingsHarness h;
    auto& view = h.build();
    view.show();
    h.settle();
    auto* recorder = view.configurationPage()->hotKeySection()->rewriteRecorder();
    const QString before = recorder->labelText();
    recorder->button()->click();
    EXPECT_TRUE(recorder->isRecording());
    // The service has to know about the recording as well as the widget; the end of the test
    // checks that this state is cleared again.
    EXPECT_TRUE(h.hotKeys.isRecordingSessionActive());
    // The 45 is Qt's native scan code argument, which uses a different numbering from the virtual
    // key code in keyK.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, 45, 0, 0, QStringLiteral("k"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, 45, 0, 0, QStringLiteral("k"));
    QApplication::sendEvent(recorder->captureView(), &press);
    QApplication::sendEvent(recorder->captureView(), &release);
    h.settle();
    EXPECT_EQ(h.hotKeys.configuration.get(), HotKeyConfiguration::defaultMain());
    // The test accepts either behaviour after a bare key: recording may have ended by itself or
    // still be waiting. In the second case Escape cancels it, and the checks below hold for both.
    if (recorder->isRecording()) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0);
        QApplication::sendEvent(recorder->captureView(), &escape);
    }
    h.settle();
    EXPECT_EQ(h.hotKeys.configuration.get(), HotKeyConfiguration::defaultMain());
    EXPECT_EQ(recorder->labelText(), before);
    EXPECT_FALSE(h.hotKeys.isRecordingSessionActive());
}

// Where the desktop binds a chord on either side's modifier, the row shows the chord without the
// side and a note under it says so; a lone modifier keeps its side and gets no note. A desktop of
// chords only (GNOME) shows the voice chord that stands in for the lone Right Ctrl, noted too.
// Writes settings-hotkeys-<case>.png beside the binary.
TEST(HotKeySection, ANoteSaysWhereTheDesktopAnswersEitherSide) {
    struct Case {
        const char* name;
        // Empty braces keep the type's defaults, the case where sides can be told apart. The other
        // two rows differ from each other in the third flag alone, and that flag decides whether
        // the lone Right Ctrl survives for voice input.
        HotKeyEventSourceTraits traits;
        QString shown;
        bool noted;
        QString voiceShown;
        bool voiceNoted;
        const char* screenshot; // noted cases only
    };
    const Case cases[] = {
        {"every key seen",
         {},
         QStringLiteral("Right Ctrl + K"),
         false,
         QStringLiteral("Right Ctrl"),
         false,
         nullptr},
        {"either side",
         {false, false, true, false},
         QStringLiteral("Ctrl + K"),
         true,
         QStringLiteral("Right Ctrl"),
         false,
         "settings-hotkeys-either-side.png"},
        {"chords only",
         {false, false, false, false},
         QStringLiteral("Ctrl + K"),
         true,
         QStringLiteral("Ctrl + M"),
         true,
         "settings-hotkeys-chords-only.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The traits go in through the constructor, so they are in place before the view and its
        // labels are built.
        SettingsHarness h(c.traits);
        auto& view = h.build();
        view.show();
        h.settle();
        HotKeySection* section = view.configurationPage()->hotKeySection();
        EXPECT_EQ(section->rewriteRecorder()->labelText(), c.shown);
        EXPECT_EQ(section->voiceRecorder()->labelText(), c.voiceShown);
        // isVisible() is true only if the parents are shown too, which is why the view is shown
        // before the notes are checked.
        EXPECT_EQ(section->rewriteNote()->isVisible(), c.noted);
        EXPECT_EQ(section->voiceNote()->isVisible(), c.voiceNoted);
        if (c.voiceNoted) {
            EXPECT_EQ(section->voiceNote()->text(),
                      QStringLiteral("Ctrl + M answers either Ctrl key on this desktop."));
        }
        // Also guards the picture's file name, which is null in the one case without a note.
        if (c.noted) {
            EXPECT_EQ(section->rewriteNote()->text(),
                      QStringLiteral("Ctrl + K answers either Ctrl key on this desktop."));
            const QImage image = section->grab().toImage();
            EXPECT_TRUE(image.save(QDir(QCoreApplication::applicationDirPath()).filePath(c.screenshot)));
            // A chord without a side needs no note.
            section->applyCapturedConfiguration(HotKeyConfiguration(keyK, 0x100, {Id::command}), false);
            h.settle();
            EXPECT_FALSE(section->rewriteNote()->isVisible());
        }
    }
}

// The warning row exists only while the service reports a problem: the accessor returns null
// before the error is set and again after it is cleared.
TEST(HotKeySection, TheWarningRowShowsTheServicesProblemAsPlainText) {
    SettingsHarness h;
    auto& view = h.build();
    view.show();
    h.settle();
    HotKeySection* section = view.configurationPage()->hotKeySection();
    EXPECT_FALSE(section->warningRow());
    h.hotKeys.registrationError.set(QStringLiteral("Another program holds <b>Ctrl+K</b>."));
    // Nothing settles between set() and this check, so the row has to be created during the call
    // itself.
    ASSERT_TRUE(section->warningRow());
    EXPECT_TRUE(section->warningRow()->isVisible());
    EXPECT_EQ(section->warningLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(section->warningLabel()->text(), QStringLiteral("Another program holds <b>Ctrl+K</b>."));
    // Counts from the present value, because showing the page may already have asked for
    // refreshes.
    const int before = h.permissionRefreshes;
    section->refreshButton()->click();
    EXPECT_EQ(h.permissionRefreshes, before + 1);
    EXPECT_TRUE(section->warningRow()); // still there while the problem lasts
    h.windowShot(QStringLiteral("window-configuration-hotkey-warning"));
    h.hotKeys.registrationError.set(std::nullopt);
    EXPECT_FALSE(section->warningRow());
}

// --- Custom prompt ---

TEST(CustomPromptsSection, PlaceholderSaveAndResetFollowTheEdits) {
    SettingsHarness h;
    h.account.signIn(QStringLiteral("Be brief."));
    auto& view = h.build();
    view.show();
    h.settle();
    CustomPromptsSection* section = view.configurationPage()->customPrompts();
    EXPECT_FALSE(section->placeholder()->isVisible());
    EXPECT_FALSE(section->saveButton()->isEnabled());

    section->editor()->setPlainText(QString());
    EXPECT_TRUE(section->placeholder()->isVisible());
    EXPECT_TRUE(section->saveButton()->isEnabled()); // saving an empty prompt is allowed
    QTest::keyClicks(section->editor(), QStringLiteral("x"));
    EXPECT_FALSE(section->placeholder()->isVisible());
    section->editor()->setPlainText(QStringLiteral("Be brief."));
    EXPECT_FALSE(section->saveButton()->isEnabled());

    // Qt's toPlainText() turns a no-break space into an ordinary one. The model has to receive
    // U+00A0 unchanged, or the prompt would be altered merely by passing through the editor.
    section->editor()->setPlainText(QStringLiteral("Be brief\u00a0and kind."));
    EXPECT_EQ(view.proSettings().customPrompts.get(), QStringLiteral("Be brief\u00a0and kind."));
    // Plants an error from an earlier save, so the checks after the click show that a reset clears
    // the message as well as restoring the text.
    view.proSettings().errorMessage.set(QStringLiteral("old failure"));
    section->resetButton()->click();
    EXPECT_EQ(section->editor()->exactText(), QStringLiteral("Be brief."));
    EXPECT_EQ(view.proSettings().errorMessage.get(), std::nullopt);
    EXPECT_TRUE(section->statusLabel()->text().isEmpty());
    EXPECT_FALSE(section->saveButton()->isEnabled());
}

TEST(CustomPromptsSection, SavingShowsProgressThenTheOutcome) {
    SettingsHarness h;
    h.account.signIn(QStringLiteral("Be brief."));
    // Keeps the save pending until releaseSave fires. Without it the save could finish before the
    // busy state is checked.
    h.holdSave = true;
    auto& view = h.build();
    view.show();
    h.settle();
    CustomPromptsSection* section = view.configurationPage()->customPrompts();
    section->editor()->setPlainText(QStringLiteral("Answer like a pirate <arr>."));
    ASSERT_TRUE(section->saveButton()->isEnabled());
    section->saveButton()->click();
    spin();
    EXPECT_TRUE(view.proSettings().isSaving.get());
    EXPECT_TRUE(section->savingIndicator()->isVisible());
    // The text is locked during a save, so what was sent and what is in the editor cannot drift
    // apart.
    EXPECT_FALSE(section->editor()->isEnabled());
    EXPECT_FALSE(section->resetButton()->isEnabled());
    EXPECT_FALSE(section->saveButton()->isEnabled());
    h.screenshot(*section, QStringLiteral("custom-prompt-saving"));
    h.releaseSave.fire();
    EXPECT_TRUE(waitUntil([&] { return !view.proSettings().isSaving.get(); }));
    // The model has finished at this point; one more turn of the event loop lets the widgets catch
    // up with it.
    spin();
    EXPECT_EQ(h.sentPrompts.size(), 1);
    EXPECT_EQ(section->statusLabel()->text(), L(QStringLiteral("mac.settings.custom_prompts.saved")));
    EXPECT_EQ(section->statusLabel()->property("textRole").toString(), QStringLiteral("secondary"));
    // Disabled for a different reason than during the save: the text in the editor is now the
    // saved prompt, so there is nothing left to save.
    EXPECT_FALSE(section->saveButton()->isEnabled());
    EXPECT_TRUE(section->editor()->isEnabled());
    h.screenshot(*section, QStringLiteral("custom-prompt-saved"));
}

// After a failure the saved prompt is still the old one. The edit therefore counts as unsaved, and
// the button stays enabled so the user can try again without retyping.
TEST(CustomPromptsSection, AFailedSaveKeepsTheEditAndShowsTheErrorInOrange) {
    SettingsHarness h;
    h.account.signIn(QStringLiteral("Be brief."));
    h.saveFails = true;
    auto& view = h.build();
    view.show();
    h.settle();
    CustomPromptsSection* section = view.configurationPage()->customPrompts();
    section->editor()->setPlainText(QStringLiteral("New <b>prompt</b>"));
    section->saveButton()->click();
    // Waits for the error itself rather than for the end of saving, since the message is what the
    // status label is about to show.
    EXPECT_TRUE(waitUntil([&] { return view.proSettings().errorMessage.get().has_value(); }));
    spin();
    EXPECT_EQ(section->statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(section->statusLabel()->property("textRole").toString(), QStringLiteral("warning"));
    EXPECT_TRUE(section->saveButton()->isEnabled());
    EXPECT_EQ(section->editor()->exactText(), QStringLiteral("New <b>prompt</b>"));
}

// The height starts at the minimum of 130, grows with 30 lines and must shrink back to exactly 130
// for a short text, so it cannot simply keep the largest height reached.
TEST(CustomPromptsSection, TheEditorGrowsWithItsTextButNeverBelowTheMinimum) {
    SettingsHarness h;
    auto& view = h.build();
    view.show();
    h.settle();
    CustomPromptsSection* section = view.configurationPage()->customPrompts();
    EXPECT_EQ(section->editorHeight(), 130);
    QStringList lines;
    for (int i = 0; i < 30; ++i) {
        lines << QStringLiteral("Line %1 of a long prompt").arg(i);
    }
    section->editor()->setPlainText(lines.join(QLatin1Char('\n')));
    spin();
    // Over 30 lines this asks for little more than 10 pixels a line, which leaves room for
    // different fonts while still being far above the minimum.
    EXPECT_GT(section->editorHeight(), 300);
    EXPECT_EQ(section->editor()->height(), section->editorHeight());
    section->editor()->setPlainText(QStringLiteral("short"));
    spin();
    EXPECT_EQ(section->editorHeight(), 130);
}

// The clipboard can return null instead of mime data, and a paste then passes that null on to the
// editor. Both overrides have to cope with it and leave the text alone.
TEST(CustomPromptsSection, APasteWithoutClipboardContentsIsIgnored) {
    PromptEditor editor;
    editor.setPlainText(QStringLiteral("kept"));
    EXPECT_FALSE(editor.canInsertFromMimeData(nullptr));
    editor.insertFromMimeData(nullptr);
    EXPECT_EQ(editor.exactText(), QStringLiteral("kept"));
}

// --- Microphone ---

TEST(MicrophoneSection, TheMenuListsTheDefaultAMissingChoiceAndTheDevices) {
    SettingsHarness h;
    // Stores a device ID that matches none of the listed microphones. The choice is kept and shown
    // as disconnected, not silently replaced by the default.
    h.db->setObject(QStringLiteral("gone-mic"), QStringLiteral("mac.settings.microphoneDeviceUID"));
    h.microphones.devices.push_back(device(3, "usb-2", "USB Podcast Mic")); // same name, another device
    h.microphones.devices.push_back(device(4, "rca", "Mixer & Preamp <1>"));
    auto& view = h.build();
    view.show();
    h.settle();
    MicrophoneSection* section = view.configurationPage()->microphoneSection();
    const QString disconnected =
        LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.microphone.disconnected"));
    EXPECT_EQ(section->buttonText(), disconnected);
    using Entry = MicrophoneSection::Entry;
    const QString systemDefault =
        Localization::format(QStringLiteral("mac.settings.microphone.system_default_format"),
                             {QStringLiteral("Built-in Microphone")}, QStringLiteral("MacSettings"));
    // Each entry holds its text, device ID and check mark. The order is the system default with an
    // empty ID, the missing choice, then the devices as listed. Two entries share the name USB
    // Podcast Mic, so the ID alone tells them apart.
    EXPECT_EQ(section->entries(),
              (std::vector<Entry>{
                  {systemDefault, QString(), false},
                  {disconnected, QStringLiteral("gone-mic"), true},
                  {QStringLiteral("Built-in Microphone"), QStringLiteral("alsa_input.builtin"), false},
                  {QStringLiteral("USB Podcast Mic"), QStringLiteral("usb-mic-7"), false},
                  {QStringLiteral("USB Podcast Mic"), QStringLiteral("usb-2"), false},
                  {QStringLiteral("Mixer & Preamp <1>"), QStringLiteral("rca"), false}}));
    section->choose(QStringLiteral("usb-2"));
    h.settle();
    EXPECT_EQ(h.db->object(QStringLiteral("mac.settings.microphoneDeviceUID")).toString(),
              QStringLiteral("usb-2"));
    EXPECT_EQ(section->entries().size(), 5u); // the disconnected entry went away
    // With the disconnected entry gone, index 0 is the default, 1 the built-in microphone, 2 the
    // first USB one and 3 the newly chosen usb-2.
    EXPECT_TRUE(section->entries()[3].checked);
    // An empty ID means the system default. Choosing it removes the stored key altogether instead
    // of saving an empty string.
    section->choose(QString());
    h.settle();
    EXPECT_FALSE(
        h.db->dictionaryRepresentation().contains(QStringLiteral("mac.settings.microphoneDeviceUID")));
    EXPECT_EQ(section->buttonText(), systemDefault);

    section->menuButton()->click();
    spin(std::chrono::milliseconds(50));
    ASSERT_TRUE(section->menu()->isVisible());
    section->menu()->grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR) +
                                 QStringLiteral("/microphone-menu.png"));
    // Closes the popup before the view is torn down.
    section->menu()->hide();
}

// A device that is listed but cannot be heard is named as not working, as a missing one is:
// on the button when voice input would record from it (the chosen one, or the system default),
// with the reason in the tool tip, and in the menu; it follows the device's changes.
TEST(MicrophoneSection, ADeviceThatCannotBeHeardIsNamedAsNotWorking) {
    struct Case {
        const char* name;
        MicrophoneCondition condition;
        const char* detail;
    };
    const Case cases[] = {
        {"muted", MicrophoneCondition::muted, "mac.settings.microphone.muted_detail"},
        {"unplugged", MicrophoneCondition::unplugged, "mac.settings.microphone.unplugged_detail"},
        {"failed", MicrophoneCondition::failed, "mac.settings.microphone.failed_detail"},
    };
    const QString table = QStringLiteral("MacSettings");
    auto notWorking = [&](const char* name) {
        return Localization::format(QStringLiteral("mac.settings.microphone.not_working_format"),
                                    {QString::fromUtf8(name)}, table);
    };
    for (const Case& c : cases) {
        // Each condition runs twice, once on the system default and once on an explicitly chosen
        // device, because the button takes its label from a different place in each.
        for (const bool chosen : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (chosen ? ", chosen" : ", the system default"));
            SettingsHarness h;
            // The default is the built-in microphone; the chosen one is the USB one.
            MicrophoneDevice& broken = h.microphones.devices[chosen ? 1 : 0];
            if (chosen) {
                h.db->setObject(broken.uid, QStringLiteral("mac.settings.microphoneDeviceUID"));
            }
            const QString workingLabel =
                chosen ? broken.name
                       : Localization::format(QStringLiteral("mac.settings.microphone.system_default_format"),
                                              {broken.name}, table);
            auto& view = h.build();
            view.show();
            h.settle();
            MicrophoneSection* section = view.configurationPage()->microphoneSection();
            // Checks the label and the empty tool tip while the device still works, so the later
            // differences can be put down to the changed condition.
            EXPECT_EQ(section->buttonText(), workingLabel);
            EXPECT_TRUE(section->menuButton()->toolTip().isEmpty());

            // `broken` refers to the element inside the harness's list, so this changes the live
            // device. The list must not grow while the reference is in use, as that could move its
            // elements.
            broken.condition = c.condition;
            // Changing the field alone tells nobody; the section learns of it through this
            // announcement to its listeners.
            h.microphones.announce();
            h.settle();
            const QString label = notWorking(chosen ? "USB Podcast Mic" : "Built-in Microphone");
            EXPECT_EQ(section->buttonText(), label);
            EXPECT_EQ(section->menuButton()->toolTip(), LT(table, QString::fromLatin1(c.detail)));
            const auto entries = section->entries();
            ASSERT_EQ(entries.size(), 3u);
            // Index 0 is the system default entry, so the built-in microphone is at 1 and the USB
            // one at 2. The broken one carries the notice, and the other keeps its plain name.
            EXPECT_EQ(entries[chosen ? 2 : 1].text, label);
            EXPECT_EQ(entries[chosen ? 1 : 2].text,
                      QString::fromUtf8(chosen ? "Built-in Microphone" : "USB Podcast Mic"));
            if (!chosen && c.condition == MicrophoneCondition::muted) {
                section->grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR) +
                                     QStringLiteral("/microphone-row-muted.png"));
            }

            // Choosing the other one, which works: the button names it plainly.
            section->choose(entries[chosen ? 1 : 2].uid);
            h.settle();
            EXPECT_EQ(section->buttonText(), entries[chosen ? 1 : 2].text);
            EXPECT_TRUE(section->menuButton()->toolTip().isEmpty());
        }
    }
}

// The section subscribes when it becomes visible and unsubscribes when it is hidden, either by
// switching to another section or by hiding the whole view. Building alone adds no listener, and
// coming back must bring the count to 1, not 2.
TEST(MicrophoneSection, ListensOnlyWhileShown) {
    SettingsHarness h;
    auto& view = h.build();
    EXPECT_EQ(h.microphones.listenerCount(), 0u);
    view.show();
    h.settle();
    EXPECT_EQ(h.microphones.listenerCount(), 1u);
    view.selectSection(SettingsSection::about);
    // Checked without settling, so the listener has to be gone by the time selectSection()
    // returns.
    EXPECT_EQ(h.microphones.listenerCount(), 0u);
    view.selectSection(SettingsSection::configuration);
    EXPECT_EQ(h.microphones.listenerCount(), 1u);
    view.hide();
    EXPECT_EQ(h.microphones.listenerCount(), 0u);
}
