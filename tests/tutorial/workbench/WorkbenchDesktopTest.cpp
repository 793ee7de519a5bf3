// On a real X server with the accessibility bus: the mail practice text of a shown workbench is
// found over the bus by its accessible name, as a screen reader or a desktop test finds it, and a
// selection made through the bus's text interface reaches the workbench's selection report.
// Scenery is not found by name.

#include "tutorial/PracticeWorkbench.h"

#include "WorkbenchTestSupport.h"

#include "core/Localization.h"
#include "support/TestServices.h"
#include "support/TestSupport.h"
#include "support/atspi/AtSpiClient.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;

TEST(WorkbenchDesktop, TheMailTextIsFoundByNameAndSelectedOverTheAccessibilityBus) {
    QUORVANE_SKIP_WITHOUT(.services = true);
    ManualLook env;
    PracticeTexts texts;
    OnboardingTutorialWorkbench workbench(env.look, texts.bindings(), {});
    workbench.resize(800, 640);
    workbench.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&workbench));

    AtSpiClient lookup;
    ASSERT_TRUE(lookup.isConnected());
    const auto mail = lookup.waitFor(QCoreApplication::applicationPid(),
                                     L("tutorial.workbench.email.body.accessibility_label"), 5s);
    ASSERT_TRUE(mail.has_value()) << "the mail text is on the bus under its name";
    EXPECT_GT(mail->extents.width(), 300);

    const QVariantList text = lookup.call(mail->object, "org.a11y.atspi.Text", "GetText", {0, -1});
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(text.front().toString(), texts.email);

    texts.selections.clear();
    const QVariantList added = lookup.call(mail->object, "org.a11y.atspi.Text", "AddSelection", {3, 7});
    ASSERT_FALSE(added.isEmpty());
    EXPECT_TRUE(added.front().toBool());
    ASSERT_TRUE(waitUntil([&] { return !texts.selections.empty() && texts.selections.back().range; }));
    EXPECT_EQ(texts.selections.back().selectedText, "team");
    EXPECT_EQ(texts.selections.back().range, (TextEditorSelection::Range{3, 4}));

    // Scenery is skipped: the mail's action bar symbols have no name to be found by.
    EXPECT_FALSE(lookup.find(QCoreApplication::applicationPid(), "paperclip"));
}
