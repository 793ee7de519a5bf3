/*
 * Checks the widgets from which the settings pages are built: rows, the disclosure section, the
 * scroll area, the logo and the symbols. The layout tests show real widgets, let Qt process its
 * events and then compare positions and widths in pixels. The disclosure tests take look,
 * appearance and animation frames from the harness, so a spring can be stepped instead of waited
 * for. The logo and symbol tests compare names, tints, geometry and resources.
 */
#include "SettingsHarness.h"

#include "settings/ElidedText.h"
#include "settings/QuorvaneLogoView.h"
#include "settings/SettingsDisclosureSection.h"
#include "settings/SettingsLook.h"
#include "settings/SettingsPlainRow.h"
#include "settings/SettingsScrollArea.h"
#include "settings/SettingsSectionGroup.h"
#include "settings/SettingsSeparator.h"
#include "settings/SymbolView.h"

#include "core/Localization.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace quorvane;
using namespace quorvane::test;

TEST(SettingsRows, ARowWithoutASymbolStartsItsTitleAtThePadding) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* plain =
        new SettingsPlainRow(QStringLiteral("Plain"), std::nullopt, new QLabel(QStringLiteral("x")));
    auto* symbol = new SettingsPlainRow(QStringLiteral("With symbol"), QStringLiteral("mic"),
                                        new QLabel(QStringLiteral("x")));
    layout->addWidget(plain);
    layout->addWidget(symbol);
    host.resize(500, 200);
    host.show();
    // Positions and sizes are settled only once the show and layout events have been handled, so
    // they must not be read earlier.
    QApplication::processEvents();
    EXPECT_FALSE(plain->symbol());
    EXPECT_EQ(plain->titleText()->x(), 12);
    // Left padding 12, symbol 18 and gap 12 put the title at 42. Without a symbol both its width
    // and the gap disappear.
    EXPECT_EQ(symbol->titleText()->x(), 12 + 18 + 12);
    EXPECT_GE(plain->height(), SettingsPlainRow::minimumRowHeight);
}

TEST(SettingsRows, ALongTitleIsCutAtTheEndAndKeepsTheAccessoryWhole) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // Without margins the row gets the full 320 pixels of the host, which the fixed accessory and
    // the long title cannot share.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* accessory = new QLabel(QStringLiteral("Accessory"));
    accessory->setFixedWidth(120);
    const QString title = QStringLiteral("A very long row title that cannot possibly fit beside its control");
    auto* row = new SettingsPlainRow(title, QStringLiteral("mic"), accessory);
    layout->addWidget(row);
    host.resize(320, 60);
    host.show();
    QApplication::processEvents();
    // text() keeps the full title, while shownText() is the shortened form that is drawn.
    EXPECT_EQ(row->titleText()->text(), title);
    EXPECT_TRUE(row->titleText()->shownText().endsWith(QStringLiteral("…")));
    EXPECT_EQ(accessory->width(), 120);
    // The distance from the title's right edge to the accessory's left edge. Shortening must
    // respect this gap as well as the accessory's width.
    EXPECT_GE(accessory->x() - (row->titleText()->x() + row->titleText()->width()), 24);
}

TEST(SettingsRows, ADisclosureBoundToTrueShowsItsContentAtOnce) {
    SettingsHarness h;
    // The section receives only the address of this value. Declared before the section, it is
    // destroyed after it, as is the harness that owns the look.
    Published<bool> expanded{true};
    int built = 0;
    SettingsDisclosureSection section(
        QStringLiteral("Order"), QStringLiteral("list.bullet.rectangle"),
        [&] {
            ++built;
            return new QLabel(QStringLiteral("content"));
        },
        &expanded, &h.look);
    section.show();
    EXPECT_TRUE(section.isExpanded());
    ASSERT_TRUE(section.content());
    EXPECT_TRUE(section.content()->isVisible());
    // The builder ran once for the initial expansion. The same count at the end shows that closing
    // merely hides the content and reopening uses the same widget.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(section.header()->accessibleDescription(),
              LT(QStringLiteral("MacSettings"), QStringLiteral("mac.settings.disclosure.expanded")));
    EXPECT_EQ(section.chevronRotation(), 90.0);
    // A click writes the binding; anyone writing it opens or closes the section.
    section.header()->click();
    EXPECT_FALSE(expanded.get());
    EXPECT_FALSE(section.content()->isVisible());
    expanded.set(true);
    EXPECT_TRUE(section.content()->isVisible());
    EXPECT_EQ(built, 1);
}

TEST(SettingsRows, TheChevronSpringsUnlessMotionIsReduced) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        SettingsHarness h;
        // Set before the section exists, so the setting already holds when the toggle decides
        // whether to animate.
        h.appearance.setReduceMotion(reduce);
        SettingsDisclosureSection section(
            QStringLiteral("Order"), QStringLiteral("mic"), [] { return new QLabel(QStringLiteral("c")); },
            nullptr, &h.look);
        section.show();
        EXPECT_FALSE(section.isExpanded());
        // There is no binding here, so the section starts closed and keeps its own state. That
        // state flips at once in both runs; only the chevron's rotation may lag behind.
        section.toggleExpansion();
        EXPECT_TRUE(section.isExpanded());
        if (reduce) {
            EXPECT_EQ(section.chevronRotation(), 90.0);
        } else {
            // No frame has been stepped yet, so the spring is still near zero. The later checks
            // use wide margins, because a spring has no exact angle at a given frame.
            EXPECT_LT(section.chevronRotation(), 1.0);
            h.stepFrames(100);
            EXPECT_GT(section.chevronRotation(), 10.0);
            h.finishAnimations();
            EXPECT_NEAR(section.chevronRotation(), 90.0, 0.5);
        }
    }
}

TEST(SettingsRows, TheOverlayScrollerTakesNoRoomFromThePage) {
    auto* page = new QWidget;
    page->setMinimumHeight(2000);
    SettingsScrollArea area(page);
    area.resize(400, 300);
    area.show();
    QApplication::processEvents();
    // The page is as wide as the area although it is 2000 high and has to scroll. A scroll bar
    // that took up layout space would make it narrower.
    EXPECT_EQ(page->width(), 400);
    EXPECT_TRUE(area.overlayScroller()->isVisible());
    // Moving the overlay must move the ordinary scroll bar as well, since that is what shifts the
    // page.
    area.overlayScroller()->setValue(500);
    EXPECT_EQ(area.verticalScrollBar()->value(), 500);
}

TEST(QuorvaneLogo, LayersInDrawingOrderWithTheirTints) {
    const auto& layers = allQuorvaneLogoLayers();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(rawValue(layers[0]), QStringLiteral("system-gray"));
    EXPECT_EQ(rawValue(layers[1]), QStringLiteral("system-blue"));
    EXPECT_EQ(rawValue(layers[2]), QStringLiteral("thumb"));
    // The lookup is exact: neither case, nor a trailing space, nor a similar spelling is forgiven.
    for (const char* raw : {"", "thumb ", "Thumb", "system_gray", "gray"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(quorvaneLogoLayerFromRawValue(QString::fromLatin1(raw)));
    }
    EXPECT_EQ(quorvaneLogoLayerFromRawValue(QStringLiteral("thumb")), QuorvaneLogoLayer::thumb);
    // Only the thumb changes between light and dark, besides the system colours themselves.
    EXPECT_EQ(tint(QuorvaneLogoLayer::thumb, ColorScheme::Light), QColor::fromRgbF(1, 1, 1, 1));
    // QColor stores its components as 16-bit integers, so a fraction comes back slightly rounded
    // and needs a tolerance. The full value 1 above is exact.
    EXPECT_NEAR(tint(QuorvaneLogoLayer::thumb, ColorScheme::Dark).alphaF(), 0.2471, 1e-3);
    EXPECT_NEAR(tint(QuorvaneLogoLayer::systemGray, ColorScheme::Light).alphaF(), 0.35, 1e-3);
    for (const auto layer : layers) {
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/quorvane/settings/images/") + assetName(layer) +
                                  QStringLiteral(".svg")));
    }
}

TEST(QuorvaneLogo, FitsTheFrameKeepingItsRatio) {
    QuorvaneLogoView brand(132, 48);
    const QRectF box = brand.logoRect();
    EXPECT_NEAR(box.height(), 48.0, 1e-9);
    // Using the full width of 132 would need a height of about 50.8, more than the 48 available.
    // The height therefore decides, and the remaining 7.3 pixels of width are split between left
    // and right.
    EXPECT_NEAR(box.width(), 48.0 * 3116.0 / 1199.0, 1e-9); // about 124.7, height-limited
    EXPECT_NEAR(box.left(), (132.0 - box.width()) / 2.0, 1e-9);
    QuorvaneLogoView wide(100, 200);
    EXPECT_NEAR(wide.logoRect().width(), 100.0, 1e-9);
    // Here the width decides: 100 wide gives a height of about 38.5, so the logo starts about 80.8
    // from the top.
    EXPECT_NEAR(wide.logoRect().top(), (200.0 - 100.0 / QuorvaneLogoView::aspectRatio) / 2.0, 1e-9);
}

TEST(SettingsSymbols, EverySymbolTheWindowAsksForExists) {
    // The list is kept by hand, so a symbol newly used in the window has to be added here to be
    // checked.
    for (const char* name :
         {"slider.horizontal.3", "clock.arrow.circlepath", "info.circle", "keyboard", "mic", "mic.circle",
          "exclamationmark.triangle", "chevron.right", "chevron.up.chevron.down", "sparkles"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(SymbolView::exists(QString::fromLatin1(name)));
    }
}
