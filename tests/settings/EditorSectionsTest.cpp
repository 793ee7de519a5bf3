// The settings window's editor sections under the offscreen platform: the slider board and its
// preview, the rewrite sections, the language pickers, the speech input language and the
// favourite translation languages; with screenshots of each in the light and dark appearance.

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include "core/Localization.h"
#include "panel/RewritePanelScaleSettings.h"
#include "panel/ui/VerticalStepSlider.h"
#include "settings/CustomPromptsSection.h"
#include "settings/FavoriteTranslateLanguagesSection.h"
#include "settings/LanguagePicker.h"
#include "settings/RewriteSections.h"
#include "settings/RewriteSliderReorderBoard.h"
#include "settings/SettingsDisclosureSection.h"
#include "settings/SettingsEditorSections.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsSectionGroup.h"
#include "settings/SettingsSwitch.h"
#include "settings/SpeechInputLanguageSection.h"
#include "shared/AppSettings.h"
#include "shared/RewriteDefaults.h"
#include "shared/UserNotices.h"
#include "ui/LookAndFeel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using D = RewriteSliderDimension;

// Identifiers of the six rewrite sliders in their default order, as the settings store them. The
// test of an "everything hidden" list uses it as the stored value.
const QStringList sixInOrder = {"length", "professionalism", "tone", "emotion", "emoji", "structured"};

// Holds what an editor section depends on, and the page built from it. Members are constructed in
// declaration order, so db and notices must stand before settings, and appearance and clock before
// look. root comes after the objects its sections point to, so it is destroyed before them.
struct EditorHarness {
    EditorHarness()
        : db(std::make_shared<InMemoryDefaultsDatabase>()),
          settings(db, notices, false, QStringLiteral("com.quorvane.mac")), scale(db),
          look(appearance, clock, FrameTicker::Mode::Manual) {
        // Five favourites, with japanese at index 2: later tests rely on the count, on index 4
        // being the last row, and on japanese being the neighbour of row 1.
        settings.favoriteTranslateLanguageIDs.set({"en-US", "german", "japanese", "fr", "es"});
    }

    // A window like the settings window's page: the editor sections in their two groups.
    QWidget& page(ColorScheme scheme) {
        // The scheme is set before any widget exists, so the sections are built under it. A second
        // call to page() would destroy the earlier root and point the section members at the new
        // widgets.
        appearance.setColorScheme(scheme);
        root = std::make_unique<QWidget>();
        root->setFixedWidth(720);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(24, 18, 24, 24);
        layout->setSpacing(18);
        const auto factories = settingsEditorSections({&settings, &scale, &look});
        layout->addWidget(new SettingsSectionGroup(L("mac.settings.group.general"),
                                                   settingsRowColumn({factories.panelSize()})));
        remember = factories.rememberConfiguration();
        // static_cast checks nothing at run time: each factory must really return the section type
        // named here, or the later calls through these pointers are undefined.
        order = static_cast<RewriteOrderSection*>(factories.sliderOrder());
        speech = static_cast<SpeechInputLanguageSection*>(factories.speechInputLanguage());
        // The section gets the harness's own flag, so a test opens or closes it from outside with
        // expanded.set().
        favorites = static_cast<FavoriteTranslateLanguagesSection*>(factories.favoriteLanguages(expanded));
        layout->addWidget(new SettingsSectionGroup(L("mac.settings.group.rewrite_translate"),
                                                   settingsRowColumn({remember, order, speech, favorites})));
        layout->addStretch(1);
        SettingsLook::apply(root.get(), scheme);
        return *root;
    }

    // Runs 60 steps of 16 ms, 960 ms of fake time. The ticker is in manual mode, so an animation
    // moves on by these steps and not by real time; the clock must advance before each step. The
    // short spin then lets the real event loop deliver what is pending.
    void settle() {
        for (int i = 0; i < 60; ++i) {
            clock.advance(16);
            look.ticker().step();
        }
        spin(std::chrono::milliseconds(10));
    }

    // Saves a picture of the widget, with popup drawn over it if one is given, and returns the
    // path. It shows and settles the widget first, so the picture has a finished layout and no
    // half-run animation, unless the test holds a drag open.
    QString shot(QWidget& widget, const QString& name, ColorScheme scheme, QWidget* popup = nullptr) {
        widget.adjustSize();
        widget.show();
        settle();
        QImage image = widget.grab().toImage();
        if (popup) {
            // The list is a window of its own: drawn where it stands over the page.
            const QPoint at = widget.mapFromGlobal(popup->pos());
            const QImage list = popup->grab().toImage();
            // The canvas grows when the list reaches past the page. On a page 720 wide, a list at
            // x = 500 that is 300 wide needs 500 + 300 + 24 = 824; a list ending at 600 leaves the
            // width at 720.
            QImage combined(std::max(image.width(), at.x() + list.width() + 24),
                            std::max(image.height(), at.y() + list.height() + 24), image.format());
            // A QImage made from a size starts with undefined pixels, so the part beyond the page
            // has to be filled before drawing.
            combined.fill(SettingsLook::forScheme(scheme).windowBackground);
            QPainter painter(&combined);
            painter.drawImage(0, 0, image);
            painter.setPen(QPen(SettingsLook::forScheme(scheme).groupEdge, 1));
            painter.drawImage(at, list);
            // A one-pixel outline covers one pixel more than the rectangle's width and height, so
            // the rectangle shrinks by one to keep the frame on the list's own edge.
            painter.drawRect(QRect(at, list.size()).adjusted(0, 0, -1, -1));
            painter.end();
            image = combined;
        }
        // The build folder is fixed at compile time and the name has no counter, so another run
        // overwrites the earlier pictures. Names must differ between tests; the scheme suffix
        // separates the light and dark versions.
        const QString folder = QStringLiteral(QT_TESTCASE_BUILDDIR);
        const QString path =
            folder + QLatin1Char('/') + name +
            (scheme == ColorScheme::Dark ? QStringLiteral("_dark") : QStringLiteral("_light")) +
            QStringLiteral(".png");
        // A failed save is reported without ending the helper, so the test's remaining checks
        // still run.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        std::printf("screenshot: %s\n", qPrintable(path));
        EXPECT_GT(QFileInfo(path).size(), 0);
        return path;
    }

    std::shared_ptr<InMemoryDefaultsDatabase> db;
    UserNotices notices;
    AppSettings settings;
    RewritePanelScaleSettings scale;
    FakeClock clock;
    FakeAppearance appearance;
    LookAndFeel look;
    // Starts false, so the favourites section is closed and a test that needs its editor must set
    // this first.
    Published<bool> expanded{false};
    std::unique_ptr<QWidget> root;
    // These four pointers do not own their widgets, which belong to root's widget tree, and they
    // stay null until page() has run.
    QWidget* remember = nullptr;
    RewriteOrderSection* order = nullptr;
    SpeechInputLanguageSection* speech = nullptr;
    FavoriteTranslateLanguagesSection* favorites = nullptr;
};

// Opens the order section and returns its board, which still belongs to the section. It needs
// page() first and a closed section, because toggling an open one would close it. Showing and
// settling give the board its real geometry, which the drag tests measure in slot widths.
RewriteSliderReorderBoard* openBoard(EditorHarness& h) {
    h.order->disclosure()->toggleExpansion();
    h.root->show();
    h.settle();
    return h.order->preview()->board();
}

// Reads the identifiers from the row widgets themselves, so a test can compare what the editor
// shows with what is stored.
QStringList rowIDs(const FavoriteTranslateLanguagesEditor& editor) {
    QStringList ids;
    for (auto* row : editor.rows()) {
        ids.append(row->id());
    }
    return ids;
}

} // namespace

// --- Slider board ---

TEST(SliderBoard, AStillDropReplacesABadStoredOrderWithAllSix) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    // A damaged order: tone twice, an unknown volume, and four known sliders missing. The valid
    // rest is tone, then emoji, and the drop must keep these two in front.
    h.settings.rewriteSliderOrder.set({"tone", "tone", "volume", "emoji"});
    auto* board = openBoard(h);
    ASSERT_TRUE(board);
    // tone leads the stored order, so the drag starts 10 pixels into slot 0 and ends at 13, still
    // in the same slot. Even a drop that moves nothing has to write the repaired order.
    const double start = board->slotWidth() * 0 + 10;
    board->dragChanged(D::tone, start + board->slotWidth() * 0, start + 3);
    board->dragEnded();
    QStringList stored = h.settings.rewriteSliderOrder.get();
    EXPECT_EQ(stored.size(), 6);
    // removeDuplicates() returns how many entries it removed, so 0 means no repeats. It works on a
    // copy and leaves stored as it was.
    EXPECT_EQ(QStringList(stored).removeDuplicates(), 0);
    EXPECT_EQ(stored.first(), QStringLiteral("tone"));
    EXPECT_EQ(stored.at(1), QStringLiteral("emoji"));
    EXPECT_FALSE(stored.contains(QStringLiteral("volume")));
}

TEST(SliderBoard, RealPointerDragsReorderWithHysteresisAndDropOnce) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    auto* board = openBoard(h);
    const double w = board->slotWidth();
    // The moves below lie about 8 pixels past half a slot; the slots must be clearly wider than
    // that for the offsets to tell one target from the next.
    ASSERT_GT(w, 40);
    const QStringList storedBefore = h.settings.rewriteSliderOrder.get();
    QWidget* handle = board->handle(D::length);
    const QPoint pressAt = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, pressAt);
    // The press is kept in screen coordinates, and later positions are measured from it. Handle
    // coordinates would drift, since the handle travels with the column being dragged.
    const QPointF pressGlobal = handle->mapToGlobal(QPointF(pressAt));
    // The pointer moves on the screen; the handle moves with its column under it.
    auto moveBy = [&](double dx) {
        // The local position is worked out anew for each move, because the handle may have shifted
        // since the last one.
        const QPointF global = pressGlobal + QPointF(dx, 0);
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(global), global, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
    };
    // The column's centre crosses slot 0's border (at w) after half a slot.
    moveBy(w / 2 + 7.5);
    EXPECT_EQ(board->drag().targetIndex(), 0) << "within the hysteresis band";
    EXPECT_EQ(h.settings.rewriteSliderOrder.get(), storedBefore) << "nothing stored while dragging";
    moveBy(w / 2 + 8.5);
    EXPECT_EQ(board->drag().targetIndex(), 1);
    EXPECT_EQ(board->displayedIDs().first(), QStringLiteral("professionalism"));
    // The centre is now at 0.5w + 2.6w = 3.1w, just inside slot 3. With w = 100 that is 310, past
    // the border at 300.
    moveBy(w * 2.6);
    EXPECT_EQ(board->drag().targetIndex(), 3);
    h.settle();
    h.shot(*h.root, QStringLiteral("editors_slider_board_mid_drag"), ColorScheme::Light);
    // The release comes at the position of the last move, so the drop itself adds no further
    // movement.
    const QPointF releaseAt = pressGlobal + QPointF(w * 2.6, 0);
    QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(releaseAt), releaseAt,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    // length leaves index 0 and is put in at index 3; the three sliders it passed each move one
    // place forward.
    EXPECT_EQ(h.settings.rewriteSliderOrder.get(),
              (QStringList{"professionalism", "tone", "emotion", "length", "emoji", "structured"}));
    EXPECT_FALSE(board->drag().isDragging());
}

TEST(SliderBoard, TheLastVisibleSliderCannotBeHiddenAndHiddenOnesComeBack) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    // Five of six are hidden, which leaves length as the last visible slider.
    h.settings.hiddenRewriteSliderIDs.set({"professionalism", "tone", "emotion", "emoji", "structured"});
    auto* board = openBoard(h);
    SliderBoardEyeButton* lengthEye = board->eyeButton(D::length);
    EXPECT_FALSE(lengthEye->isEnabled());
    EXPECT_DOUBLE_EQ(lengthEye->drawnOpacity(), 0.45);
    lengthEye->click();
    EXPECT_EQ(h.settings.hiddenRewriteSliderIDs.get().size(), 5) << "a disabled eye writes nothing";
    // Calls the action without the button, so the rule must hold in the action too and not just
    // through the disabled eye.
    board->toggleVisibility(D::length, false);
    EXPECT_EQ(h.settings.hiddenRewriteSliderIDs.get().size(), 5) << "nor does the action itself";

    auto* toneEye = board->eyeButton(D::tone);
    EXPECT_TRUE(toneEye->isEnabled());
    EXPECT_TRUE(toneEye->showsHidden());
    auto* faint = qobject_cast<QGraphicsOpacityEffect*>(board->picture(D::tone)->graphicsEffect());
    ASSERT_TRUE(faint);
    EXPECT_DOUBLE_EQ(faint->opacity(), RewriteSliderSettingsPreview::hiddenOpacity);
    toneEye->click();
    EXPECT_EQ(h.settings.hiddenRewriteSliderIDs.get(),
              (QStringList{"professionalism", "emotion", "emoji", "structured"}));
    // The effect is fetched again after the click instead of reusing faint, which may no longer be
    // the picture's effect. No fake time has passed yet, so the fade still stands at its starting
    // opacity.
    auto* fading = qobject_cast<QGraphicsOpacityEffect*>(board->picture(D::tone)->graphicsEffect());
    ASSERT_TRUE(fading) << "it fades in";
    EXPECT_NEAR(fading->opacity(), RewriteSliderSettingsPreview::hiddenOpacity, 0.01);
    h.settle();
    EXPECT_FALSE(board->picture(D::tone)->graphicsEffect()) << "shown again at full opacity";
    // With tone back there are two visible sliders, so length may be hidden again.
    EXPECT_TRUE(lengthEye->isEnabled());

    // All six stored as hidden: the store shows all six; hiding one stores just that one.
    h.settings.hiddenRewriteSliderIDs.set(sixInOrder);
    EXPECT_FALSE(board->eyeButton(D::emoji)->showsHidden());
    // The write starts from what is shown, with nothing hidden, so the result is emoji alone and
    // not the old list of six with one entry changed.
    board->eyeButton(D::emoji)->click();
    EXPECT_EQ(h.settings.hiddenRewriteSliderIDs.get(), QStringList{"emoji"});
}

TEST(SliderPreview, SlidersShowTheRememberedOrTheDefaultPositionsAndTakeNoInput) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    h.settings.rememberLastRewriteConfig.set(true);
    h.db->setInteger(4, rewriteDefaultKey(D::length));
    h.db->setInteger(2, rewriteDefaultKey(D::emoji));
    auto* board = openBoard(h);
    // Reads the slider's position afresh on each call, so the same lambda shows the effect of
    // every settings change. The cast is unchecked and relies on the picture being a
    // VerticalStepSlider for the dimensions asked about.
    auto index = [&](D d) { return static_cast<VerticalStepSlider*>(board->picture(d))->selectedIndex(); };
    // With remembering off the sliders show the defaults 2, 0 and 1, although 4 and 2 were written
    // for length and emoji above.
    h.settings.rememberLastRewriteConfig.set(false);
    EXPECT_EQ(index(D::length), 2);
    EXPECT_EQ(index(D::emoji), 0);
    EXPECT_EQ(index(D::structured), 1);
    // Both values are written again before the flag goes on, so the check holds whether or not
    // switching off kept the earlier ones.
    h.db->setInteger(4, rewriteDefaultKey(D::length));
    h.db->setInteger(2, rewriteDefaultKey(D::emoji));
    h.settings.rememberLastRewriteConfig.set(true);
    EXPECT_EQ(index(D::length), 4) << "switched at once";
    EXPECT_EQ(index(D::emoji), 2);
    QWidget* slider = board->picture(D::length);
    EXPECT_TRUE(slider->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, 4));
    EXPECT_EQ(index(D::length), 4);
}

// --- Rewrite sections ---

TEST(RewriteSections, TheSizeSnapsNearOneAndAdjustingFollowsTheSlider) {
    EditorHarness h;
    // Set before the page is built so that the read-out uses a decimal comma. The default locale
    // belongs to the whole process, so the test ends by setting US English for those that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    h.page(ColorScheme::Light);
    auto* size = h.root->findChild<RewritePanelSizeSection*>();
    ASSERT_TRUE(size);
    QList<bool> adjusting;
    // Records changes without the starting value. The exact list expected later also proves that
    // applyScale() does not report an adjustment: only the press and the release do.
    auto watch = h.scale.isAdjusting.subscribe([&](bool on) { adjusting.append(on); },
                                               Published<bool>::Delivery::ChangesOnly);
    struct Case {
        double value;
        double stored;
        const char* label;
    };
    // 1.01 is close enough to 1 to snap, while 1.03 is kept as it is, so the snap range ends
    // between them. 0.5 and 1.5 pass through unchanged.
    const Case cases[] = {
        {1.01, 1.0, "1,00×"}, {1.03, 1.03, "1,03×"}, {0.5, 0.5, "0,50×"}, {1.5, 1.5, "1,50×"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        size->applyScale(c.value);
        EXPECT_EQ(h.scale.scale().get(), c.stored);
        EXPECT_EQ(h.db->object(RewritePanelScaleSettings::defaultSettingsKey).toDouble(), c.stored);
        EXPECT_EQ(size->readOut()->text(), QString::fromUtf8(c.label));
    }
    h.root->show();
    h.settle();
    auto* slider = size->slider();
    // One pixel right of the middle is slightly off 1, so the snap has to bring it back. The last
    // case left the scale at 1.5, so the 1.0 checked below must come from this press.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2 + 1, slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2 + 1, slider->height() / 2));
    EXPECT_EQ(adjusting, (QList<bool>{true, false}));
    EXPECT_EQ(h.scale.scale().get(), 1.0) << "the middle is the natural size";
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(RewriteSections, TheRememberSwitchIsTheStoredFlag) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    auto* toggle = h.root->findChild<RememberRewriteConfigurationSection*>()->toggle();
    EXPECT_EQ(toggle->isChecked(), h.settings.rememberLastRewriteConfig.get());
    // The starting state is read instead of assumed, so the test holds for either default. The
    // click checks the way from switch to store, and the set() after it the way back.
    const bool before = toggle->isChecked();
    toggle->click();
    EXPECT_EQ(h.settings.rememberLastRewriteConfig.get(), !before);
    h.settings.rememberLastRewriteConfig.set(before);
    EXPECT_EQ(toggle->isChecked(), before);
}

// --- Speech input language and the pickers ---

TEST(SpeechInputLanguage, TheListSearchesNavigatesAndStoresAChoice) {
    // The searches below match displayed names such as "Detect", so the language is fixed before
    // the section is built.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EditorHarness h;
    h.page(ColorScheme::Light);
    h.root->show();
    h.settle();
    LanguagePopUpButton* button = h.speech->button();
    EXPECT_EQ(button->choice().id, QStringLiteral("auto"));
    EXPECT_EQ(button->width(), SpeechInputLanguageSection::buttonWidth);
    button->click();
    LanguageSearchList* list = button->list();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->highlightedID(), std::optional<QString>("auto"));
    EXPECT_EQ(list->visibleIDs().first(), QStringLiteral("auto"));
    EXPECT_TRUE(list->showsDivider());
    EXPECT_EQ(list->visibleIDs().size(), 75);

    struct Case {
        const char* query;
        QStringList visible;
        bool divider;
        bool empty;
    };
    // A language is found by its identifier (yue) or its displayed name (Detect), and the last
    // query finds nothing. The divider goes away in all three cases. The highlight moves to the
    // first match, or to none when the list is empty.
    const Case cases[] = {
        {"yue", {"yue"}, false, false},
        {"Detect", {"auto"}, false, false},
        {"zzzz", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        list->setQuery(QString::fromLatin1(c.query));
        EXPECT_EQ(list->visibleIDs(), c.visible);
        EXPECT_EQ(list->showsDivider(), c.divider);
        EXPECT_EQ(list->showsEmptyPlaceholder(), c.empty);
        EXPECT_EQ(list->highlightedID(),
                  c.visible.isEmpty() ? std::nullopt : std::optional<QString>(c.visible.first()));
    }
    list->setQuery(QStringLiteral("   "));
    EXPECT_EQ(list->highlightedID(), std::optional<QString>("auto")) << "blank is empty: back to the current";

    // Keys in the search field: arrows move and clamp, Return chooses.
    list->setQuery(QStringLiteral("an"));
    const QStringList visible = list->visibleIDs();
    ASSERT_GE(visible.size(), 3);
    QTest::keyClick(list->searchField(), Qt::Key_Down);
    EXPECT_EQ(list->highlightedID(), std::optional<QString>(visible.at(1)));
    QTest::keyClick(list->searchField(), Qt::Key_Up);
    QTest::keyClick(list->searchField(), Qt::Key_Up);
    EXPECT_EQ(list->highlightedID(), std::optional<QString>(visible.at(0))) << "no wrap-around";
    list->setQuery(QStringLiteral("port"));
    h.shot(*h.root, QStringLiteral("editors_speech_picker_search"), ColorScheme::Light, list);
    // Return takes the highlighted row, which after a search is the first match. Here that is yue,
    // whose identifier does not contain the query.
    list->setQuery(QStringLiteral("cant"));
    QTest::keyClick(list->searchField(), Qt::Key_Return);
    EXPECT_EQ(h.settings.speechInputLanguageCode.get(), QStringLiteral("yue"));
    EXPECT_FALSE(button->isPresented()) << "the section closes the list after a choice";
    EXPECT_EQ(button->choice().id, QStringLiteral("yue"));
    EXPECT_EQ(button->accessibleName(), L("settings.speech_input_language.title"));
    EXPECT_EQ(button->accessibleDescription(), button->choice().localizedName);

    // Escape closes without a choice.
    button->click();
    ASSERT_TRUE(button->list());
    QTest::keyClick(button->list()->searchField(), Qt::Key_Escape);
    // Lets the event loop run before the check, so a close that is not immediate is also seen.
    spin();
    EXPECT_FALSE(button->isPresented());
    EXPECT_EQ(h.settings.speechInputLanguageCode.get(), QStringLiteral("yue"));
}

TEST(LanguagePicker, AListNeverClosesItselfOnAChoice) {
    QWidget host;
    QStringList chosen;
    // A button outside any section, whose callback just records the choice; closing is thus shown
    // to be the owner's task. It is declared after host and chosen and so destroyed before them.
    // In the other order host would delete a child that lives on the stack.
    LanguagePopUpButton button(
        automaticSpeechInputChoice(), {}, [] { return translateLanguageChoices(); },
        [&](const QString& id) { chosen.append(id); }, &host);
    host.show();
    button.click();
    ASSERT_TRUE(button.list());
    button.list()->setQuery(QStringLiteral("deutsch"));
    QTest::keyClick(button.list()->searchField(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{"german"});
    EXPECT_TRUE(button.isPresented());
    auto* row = button.list()->row(QStringLiteral("german"));
    ASSERT_TRUE(row);
    // The open list accepts a second choice, and picking the same language again is reported
    // again.
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(chosen, (QStringList{"german", "german"}));
}

// --- Favourite translation languages ---

TEST(FavoriteLanguages, DragsMoveByHalfRowsStopAtTheEndsAndWriteOnce) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    // The editor is available once the section is open, so the flag is set before editor() is
    // read.
    h.expanded.set(true);
    h.root->show();
    h.settle();
    auto* editor = h.favorites->editor();
    ASSERT_TRUE(editor);
    const QStringList stored = h.settings.favoriteTranslateLanguageIDs.get();
    ASSERT_EQ(stored.size(), 5);
    int writes = 0;
    auto watch = h.settings.favoriteTranslateLanguageIDs.subscribe(
        [&](const QStringList&) { ++writes; }, Published<QStringList>::Delivery::ChangesOnly);
    // Opens the language list of the second row, so that the first drag step has an open list to
    // close.
    editor->rows()[1]->button()->setPresented(true);
    ASSERT_EQ(editor->replacingID(), std::optional<QString>(stored.at(1)));

    // Rows are 38 pixels apart, so half a row is 19: a drag of 18 changes nothing, and one of 19
    // moves the first row down by one.
    editor->dragChanged(0, 18);
    EXPECT_FALSE(editor->replacingID()) << "a drag closes an open list";
    EXPECT_EQ(editor->draftIDs(), stored);
    EXPECT_FALSE(editor->rows()[2]->button()->isEnabled());
    editor->dragChanged(0, 19);
    EXPECT_EQ(editor->draftIDs().at(1), stored.at(0));
    // rows() keeps its order during the drag while draftIDs() already has the new one. Index 1 is
    // therefore still the row that was second, now numbered 1.
    EXPECT_EQ(editor->rows()[1]->number()->text(), QStringLiteral("1")) << "numbers follow at once";
    // The first of five rows can go down four places, so 500 is cut to 4 * 38 = 152.
    editor->dragChanged(0, 500);
    EXPECT_DOUBLE_EQ(editor->dragTranslation(), 4 * 38);
    EXPECT_EQ(editor->draftIDs().last(), stored.at(0));
    h.settle();
    h.shot(*h.root, QStringLiteral("editors_favorites_mid_drag"), ColorScheme::Light);
    EXPECT_EQ(writes, 0);
    editor->dragEnded();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(h.settings.favoriteTranslateLanguageIDs.get(),
              (QStringList{stored.at(1), stored.at(2), stored.at(3), stored.at(4), stored.at(0)}));
    // After the drop the rows themselves are in the stored order again.
    EXPECT_EQ(rowIDs(*editor), h.settings.favoriteTranslateLanguageIDs.get());
    EXPECT_TRUE(editor->rows()[2]->button()->isEnabled());

    // Dragging the first row up: nothing moves, the same order is written.
    editor->dragChanged(0, -60);
    EXPECT_DOUBLE_EQ(editor->dragTranslation(), 0);
    const QStringList before = h.settings.favoriteTranslateLanguageIDs.get();
    editor->dragEnded();
    EXPECT_EQ(h.settings.favoriteTranslateLanguageIDs.get(), before);
}

TEST(FavoriteLanguages, ReplacingSwapsAndTheMenuAndAccessibilityMoveRows) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    h.expanded.set(true);
    h.root->show();
    h.settle();
    auto* editor = h.favorites->editor();
    ASSERT_TRUE(editor);
    const QStringList stored = h.settings.favoriteTranslateLanguageIDs.get();

    // Choosing another favourite's language swaps the two rows.
    auto* second = editor->rows()[1];
    second->button()->click();
    ASSERT_TRUE(second->button()->list());
    // Searches by the language's own name. It finds japanese, already a favourite at index 2, so
    // choosing it for row 1 must swap the two: no language may appear twice.
    second->button()->list()->setQuery(QStringLiteral("日本語"));
    QTest::keyClick(second->button()->list()->searchField(), Qt::Key_Return);
    EXPECT_FALSE(second->button()->isPresented());
    QStringList swapped = stored;
    swapped.swapItemsAt(1, 2);
    EXPECT_EQ(h.settings.favoriteTranslateLanguageIDs.get(), swapped);
    EXPECT_EQ(editor->rows()[1]->button()->choice().id, stored.at(2));
    EXPECT_EQ(editor->rows()[1]->button()->accessibleName(),
              editor->rows()[1]->button()->choice().localizedName)
        << "the button reads its current language";
    EXPECT_EQ(editor->rows()[1]->button()->accessibleDescription(),
              LT("MacSettings", "mac.settings.favorite_translate_languages.change"));

    // The context menu: move up is off on the first row, move down on the last.
    std::unique_ptr<QMenu> first(editor->buildContextMenu(0, nullptr));
    std::unique_ptr<QMenu> last(editor->buildContextMenu(4, nullptr));
    ASSERT_EQ(first->actions().size(), 4);
    EXPECT_FALSE(first->actions().at(2)->isEnabled());
    EXPECT_TRUE(first->actions().at(3)->isEnabled());
    EXPECT_TRUE(last->actions().at(2)->isEnabled());
    EXPECT_FALSE(last->actions().at(3)->isEnabled());
    first->actions().at(3)->trigger();
    QStringList movedDown = swapped;
    movedDown.swapItemsAt(0, 1);
    EXPECT_EQ(h.settings.favoriteTranslateLanguageIDs.get(), movedDown);

    // The handle's accessible actions: decrease on the first row does nothing, increase moves down.
    QAccessibleInterface* handle = QAccessible::queryAccessibleInterface(editor->rows()[0]->handle());
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->actionInterface());
    EXPECT_TRUE(
        handle->actionInterface()->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    handle->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(h.settings.favoriteTranslateLanguageIDs.get(), movedDown);
    // Increase raises the row's position number, which moves it down the list.
    handle->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    QStringList again = movedDown;
    again.swapItemsAt(0, 1);
    EXPECT_EQ(h.settings.favoriteTranslateLanguageIDs.get(), again);
}

TEST(FavoriteLanguages, ARevealOpensTheSectionThroughTheSharedFlag) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    EXPECT_FALSE(h.favorites->disclosure()->isExpanded());
    h.expanded.set(true);
    // The checks follow without settle(): both the expanded state and the editor must be there as
    // soon as the flag changes.
    EXPECT_TRUE(h.favorites->disclosure()->isExpanded());
    EXPECT_TRUE(h.favorites->editor());
}

// --- Screenshots ---

TEST(EditorScreenshots, EverySectionInTheLightAndDarkAppearance) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (auto scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        // A new harness for each scheme, so that the order stored by the drag below does not carry
        // over into the next round.
        EditorHarness h;
        h.settings.hiddenRewriteSliderIDs.set({"emoji"});
        h.page(scheme);
        h.shot(*h.root, QStringLiteral("editors_sections"), scheme);
        h.order->disclosure()->toggleExpansion();
        h.expanded.set(true);
        h.shot(*h.root, QStringLiteral("editors_sections_open"), scheme);

        auto* board = h.order->preview()->board();
        // tone is third by default, so 2.5 slots is its column's centre. Moving to 1.2 puts it in
        // slot 1, and the picture is taken before the drop.
        board->dragChanged(D::tone, board->slotWidth() * 2.5, board->slotWidth() * 1.2);
        h.shot(*h.root, QStringLiteral("editors_slider_board_dragging"), scheme);
        board->dragEnded();

        auto* row = h.favorites->editor()->rows()[0];
        row->button()->click();
        row->button()->list()->setQuery(QStringLiteral("port"));
        h.shot(*h.root, QStringLiteral("editors_favorite_picker_search"), scheme, row->button()->list());
        // Closes this list before the speech list opens, so the following pictures show one popup
        // at a time.
        row->button()->setPresented(false);

        h.speech->button()->click();
        h.shot(*h.root, QStringLiteral("editors_speech_picker_open"), scheme, h.speech->button()->list());
        // Matches no language, so the picture shows the empty placeholder.
        h.speech->button()->list()->setQuery(QStringLiteral("Klingon"));
        h.shot(*h.root, QStringLiteral("editors_speech_picker_no_results"), scheme,
               h.speech->button()->list());
        h.speech->button()->setPresented(false);
    }
}

TEST(FavoriteLanguages, ADragCutShortByClosingTheSectionWritesNothing) {
    EditorHarness h;
    h.page(ColorScheme::Light);
    h.expanded.set(true);
    h.root->show();
    h.settle();
    auto* editor = h.favorites->editor();
    ASSERT_TRUE(editor);
    const QStringList stored = h.settings.favoriteTranslateLanguageIDs.get();
    // 80 pixels are a little over two rows of 38, so a drop here would change the order.
    editor->dragChanged(0, 80);
    ASSERT_TRUE(editor->draggingID());
    // Closing in mid-drag must discard the draft, not save it. The editor is still read
    // afterwards, so the section has to keep it alive when it collapses.
    h.expanded.set(false);
    EXPECT_FALSE(editor->draggingID());
    EXPECT_TRUE(editor->draftIDs().isEmpty());
    EXPECT_EQ(h.settings.favoriteTranslateLanguageIDs.get(), stored);
    EXPECT_TRUE(editor->rows()[0]->button()->isEnabled());
}

TEST(CustomPromptEditor, CopyKeepsTheUsersCharacters) {
    PromptEditor editor;
    // The text holds a no-break space, a line separator and a character outside the basic plane.
    // Qt's plain-text conversion turns the first two into an ordinary space and a newline, so
    // exactText() and copy() must not rely on it.
    const QString prompt = QString::fromUtf8("Keep\xC2\xA0units\xE2\x80\xA8together \xF0\x9F\x91\x8B");
    editor.setText(prompt);
    EXPECT_EQ(editor.exactText().toUtf8(), prompt.toUtf8());
    editor.selectAll();
    editor.copy();
    EXPECT_EQ(QApplication::clipboard()->text().toUtf8(), prompt.toUtf8());
    // All the text is still selected here, so a paste that did not stop at null data could replace
    // the whole prompt.
    editor.insertFromMimeData(nullptr);
    EXPECT_EQ(editor.exactText().toUtf8(), prompt.toUtf8());
}
