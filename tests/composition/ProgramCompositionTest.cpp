// The program's composition in the unit-test mode (no display, bus or keyring): what it makes
// there, that the parts reach the root's services, and that it is torn down completely, so that
// the next one can be made (run under the address sanitizer with the unit tests).
#include "composition/parts/ProgramComposition.h"
#include "composition/CompositionRoot.h"
#include "session/AuthSessionModel.h"
#include "shell/ShellApplication.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(ProgramCompositionTest, TheUnitTestModeMakesTheShellOverTheRootAndNoPanels) {
    const auto before = QApplication::topLevelWidgets().size();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ProgramComposition program(ApplicationRuntimeMode::unitTest);
        EXPECT_FALSE(program.flags().wiring);
        EXPECT_EQ(program.rewritePanel(), nullptr);
        EXPECT_EQ(program.voicePanels(), nullptr);
        EXPECT_EQ(program.onboarding(), nullptr);
        EXPECT_EQ(&program.root().authSessionModel().sessionManager(), &program.root().sessionManager());
        program.start();
        QCoreApplication::processEvents();
        EXPECT_EQ(program.shell().onboardingWindow().window(), nullptr);
        EXPECT_EQ(program.shell().settingsWindow().window(), nullptr);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

} // namespace
} // namespace quorvane
