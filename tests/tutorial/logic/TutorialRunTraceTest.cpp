// A scripted tutorial run in each mode, sent through the event centre as the panel, the hot
// keys, voice input and the practice texts send it, traced after every event and every user
// operation (current step, completed steps, pending task, finished, analytics) and compared
// with the golden trace beside this file. QUORVANE_UPDATE_GOLDEN=1 rewrites the golden file.

#include "TutorialLogicSupport.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace quorvane {
namespace {

using Mode = OnboardingTutorialPresentationMode;
using Event = OnboardingTutorialEvent;

// The sidebar's controls.
enum class Operation { continueToPendingTask, next, back };

// Holds either an event, which goes through the centre, or a sidebar operation, which is called on
// the model directly. One list of both keeps their order in a run explicit.
struct ScriptLine {
    std::variant<Event, Operation> action;
};

// Only some kinds carry an attempt id, a configuration or a voice snapshot, so each is
// dereferenced solely under the kinds that have it. A new kind with a payload needs its own case,
// or the trace shows just its name.
QString describe(const Event& event) {
    QString text = rawValue(event.kind);
    switch (event.kind) {
    case Event::Kind::hotKeyPresentationRequested:
    case Event::Kind::hotKeyPresentationSucceeded:
    case Event::Kind::hotKeyPresentationFailed:
        // Attempt ids are fixed in the script; print the last digit only.
        return text + QStringLiteral(" attempt ") + event.attemptID->toString(QUuid::WithoutBraces).right(1);
    case Event::Kind::selectionChanged:
        return text + (event.hasText ? QStringLiteral(" hasText") : QStringLiteral(" noText"));
    case Event::Kind::sliderChanged:
        return text + QStringLiteral(" tone %1").arg(event.configuration->toneIndex);
    // The quotes make an empty language ID visible as "" in the trace, which is how a rewrite
    // differs from a translation.
    case Event::Kind::translateLanguageChanged:
    case Event::Kind::applySucceeded:
        return text + QStringLiteral(" \"%1\"").arg(event.languageID);
    case Event::Kind::voiceConfigurationChanged:
    case Event::Kind::voiceSucceeded:
        return text + QStringLiteral(" %1 tone %2 structure %3 \"%4\"")
                          .arg(rawValue(event.voice->mode))
                          .arg(event.voice->toneIndex)
                          .arg(event.voice->structuredIndex)
                          .arg(event.voice->languageID);
    default:
        return text;
    }
}

QString describe(Operation operation) {
    switch (operation) {
    case Operation::continueToPendingTask:
        return QStringLiteral("[continue]");
    case Operation::next:
        return QStringLiteral("[next]");
    case Operation::back:
        return QStringLiteral("[previous]");
    }
    return QString();
}

// Builds the block printed after each action. It gives the number of completed steps rather than
// their names, and adds each flag only when it is set, so a line without "finished" means false.
// Reports follow on lines of their own, in the order they were made.
QString state(const OnboardingTutorialModel& model, std::vector<QString> analytics) {
    QStringList completed;
    for (const auto step : model.completedSteps()) {
        completed << rawValue(step);
    }
    // The six strings are passed to one arg call, which replaces all places in a single pass, so a
    // percent sign in a value could not be taken for another place.
    QString line =
        QStringLiteral("    step %1 | completed %2 | pending %3%4%5%6")
            .arg(rawValue(model.currentStep()), QString::number(completed.size()),
                 model.pendingNextTaskStep() ? rawValue(*model.pendingNextTaskStep()) : QStringLiteral("-"),
                 model.isFinished() ? QStringLiteral(" | finished") : QString(),
                 model.isAwaitingVoiceResult() ? QStringLiteral(" | awaiting voice") : QString(),
                 model.canGoBack() ? QStringLiteral(" | can go back") : QString());
    for (const QString& report : analytics) {
        line += QStringLiteral("\n    > ") + report;
    }
    return line;
}

// Fixed ids keep the trace the same on every run, which random ones would not. Here n must be a
// single digit, because it fills the last of the twelve places in the final group.
QUuid attempt(int n) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-00000000000%1").arg(n));
}

// Besides the straight path this run holds detours: an attempt that fails, a selection without
// text, slider and language changes between request and success, a voice start in a panel task,
// and a hidden panel after the task is done. Their effect is not asserted here but fixed by the
// golden trace.
std::vector<ScriptLine> rewriteEmail() {
    RewriteConfig friendlier;
    // Tone 3 is the lowest that completes the slider step, while the plain configuration keeps its
    // default tone.
    friendlier.toneIndex = 3;
    RewriteConfig plain;
    return {
        {Event::hotKeyPresentationRequested(attempt(1))},
        {Event::hotKeyPresentationFailed(attempt(1))},
        {Event::selectionChanged(false)},
        {Event::selectionChanged(true)},
        {Event::hotKeyPresentationRequested(attempt(2))},
        {Event::sliderChanged(plain)},
        {Event::translateLanguageChanged(QString())},
        {Event::hotKeyPresentationSucceeded(attempt(2))},
        {Event::voiceStarted()},
        {Event::sliderChanged(friendlier)},
        {Event::applySucceeded(QString())},
        {Event::panelHidden()},
    };
}

// The first snapshot falls short on tone and structure, and the second meets both. The first
// dictation ends without a result, so a second start and stop come before the success.
std::vector<ScriptLine> voiceNote() {
    return {
        {Event::voiceStarted()},
        {Event::voiceConfigurationChanged(test::rewriteSnapshot(2, 1))},
        {Event::voiceConfigurationChanged(test::rewriteSnapshot(3, 2))},
        {Event::voiceStopped()},
        {Event::voiceEnded()},
        {Event::voiceStarted()},
        {Event::voiceStopped()},
        {Event::voiceSucceeded(test::rewriteSnapshot(3, 2))},
    };
}

// Both language IDs have to equal the model's target. With another target the language step would
// stay current and the apply event would complete nothing.
std::vector<ScriptLine> translateChat() {
    return {
        {Event::selectionChanged(true)},
        {Event::hotKeyPresentationRequested(attempt(3))},
        {Event::hotKeyPresentationSucceeded(attempt(3))},
        {Event::translateLanguageChanged(QStringLiteral("es-ES"))},
        {Event::applySucceeded(QStringLiteral("es-ES"))},
    };
}

// The rewrite snapshot comes first, so the trace shows the model before and after the switch to a
// translation into Spanish.
std::vector<ScriptLine> voiceTranslateChat() {
    return {
        {Event::voiceStarted()},
        {Event::voiceConfigurationChanged(test::rewriteSnapshot(2, 1))},
        {Event::voiceConfigurationChanged(test::translateSnapshot(QStringLiteral("es-ES")))},
        {Event::voiceStopped()},
        {Event::voiceSucceeded(test::translateSnapshot(QStringLiteral("es-ES")))},
    };
}

// Puts the task scripts in order and joins them with the sidebar operations. Changing a line here
// changes the trace, so the golden file has to be rewritten with it.
std::vector<ScriptLine> script(Mode mode) {
    std::vector<ScriptLine> lines;
    auto add = [&lines](std::vector<ScriptLine> more) {
        lines.insert(lines.end(), more.begin(), more.end());
    };
    add(rewriteEmail());
    add({{Operation::continueToPendingTask}});
    if (mode == Mode::onboarding) {
        add(voiceNote());
        add({{Operation::continueToPendingTask}});
        add(translateChat());
        add({{Operation::continueToPendingTask}});
        add(voiceTranslateChat());
        // Back is also tried in onboarding mode, where canGoBack is false, so the trace fixes what
        // the model does with it there.
        add({{Operation::continueToPendingTask}, {Operation::back}});
        return lines;
    }
    // Practice: Next past the note, the chat, Previous back to the note, then on to the end
    // and back from the finished screen.
    add({{Operation::next}});
    add(translateChat());
    // Back is pressed while the finished chat waits for the user, so the run returns to the note
    // that Next had passed over.
    add({{Operation::back}});
    add(voiceNote());
    // Continue leads from the note to the chat again. Its events have already been run once, so
    // Next passes it this time.
    add({{Operation::continueToPendingTask}, {Operation::next}});
    add(voiceTranslateChat());
    add({{Operation::back}, {Operation::next}});
    return lines;
}

// Writes the name of each action before carrying it out and the state after it. Taking the
// analytics each time empties the record, so a block lists only the reports its own action caused.
// The first take holds what the model reported on starting.
QString trace(Mode mode) {
    test::TutorialModelFixture f(mode);
    QString out = QStringLiteral("# mode %1\nstart\n").arg(rawValue(mode));
    out += state(*f.model, f.analytics.take()) + QLatin1Char('\n');
    for (const ScriptLine& line : script(mode)) {
        // get_if returns null when the line holds an operation, so the std::get in the other
        // branch cannot throw.
        if (const auto* event = std::get_if<Event>(&line.action)) {
            out += describe(*event) + QLatin1Char('\n');
            f.send(*event);
        } else {
            const Operation operation = std::get<Operation>(line.action);
            out += describe(operation) + QLatin1Char('\n');
            switch (operation) {
            case Operation::continueToPendingTask:
                f.model->continueToPendingTask();
                break;
            case Operation::next:
                f.model->goToNextTask();
                break;
            case Operation::back:
                f.model->goBack();
                break;
            }
        }
        out += state(*f.model, f.analytics.take()) + QLatin1Char('\n');
    }
    return out;
}

// Both modes share one file, with the onboarding trace first and an empty line between the two.
TEST(TutorialRunTrace, BothModesFollowTheGoldenTrace) {
    const QString actual = trace(Mode::onboarding) + QLatin1Char('\n') + trace(Mode::practice);
    const QString path = QStringLiteral(QUORVANE_TUTORIAL_GOLDEN_DIR "/tutorial-run.golden");
    // An unset variable or one that is no number reads as 0, so only the value 1 rewrites the
    // file. That run returns without comparing anything and needs a second run without the
    // variable to check the trace.
    if (qEnvironmentVariableIntValue("QUORVANE_UPDATE_GOLDEN") == 1) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(actual.toUtf8());
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString expected = QString::fromUtf8(file.readAll());
    const QStringList expectedLines = expected.split(QLatin1Char('\n'));
    const QStringList actualLines = actual.split(QLatin1Char('\n'));
    // Stops at the first line that differs, since later lines would mostly differ as a result of
    // it. The shorter list sets the bound, so neither index can run past its end.
    for (qsizetype i = 0; i < std::min(expectedLines.size(), actualLines.size()); ++i) {
        ASSERT_EQ(actualLines[i].toStdString(), expectedLines[i].toStdString()) << "line " << i + 1;
    }
    // Needed when one trace is just the beginning of the other: with 100 lines against 103, the
    // loop above finds no difference.
    EXPECT_EQ(actualLines.size(), expectedLines.size());
}

} // namespace
} // namespace quorvane
