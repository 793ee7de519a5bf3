#pragma once

// A look on a fake clock with a hand-stepped ticker, and the practice texts and focus flag a
// workbench is bound to, recording what it writes and reports.

#include "tutorial/PracticeWorkbench.h"
#include "ui/LookAndFeel.h"

#include "support/FakeAppearance.h"
#include "support/FakeClock.h"

#include <QImage>
#include <QWidget>
#include <cmath>
#include <vector>

namespace quorvane::test {

struct WorkbenchLook {
    FakeAppearance appearance;
    FakeClock clock;
    LookAndFeel look{appearance, clock, FrameTicker::Mode::Manual};

    void advance(double seconds) {
        clock.advance(static_cast<qint64>(std::llround(seconds * 1000.0)));
        look.ticker().step();
    }
    // Steps the ticker in frames of 1/60 s until nothing moves (at most `limit` seconds).
    void settle(double limit = 3.0) {
        for (double t = 0; t < limit && look.ticker().hasPendingWork(); t += 1.0 / 60) {
            advance(1.0 / 60);
        }
    }
};

struct PracticeTexts {
    QString email = QStringLiteral("hi team, the launch moves to next week");
    QString note;
    QString chat = QStringLiteral("Can we meet tomorrow at ten?");
    QString voiceChat;
    bool focused = false;
    std::vector<TextEditorSelection> selections;
    int resets = 0;
    int focusWrites = 0;

    static Binding<QString> bind(QString& field) {
        return {[&field] { return field; }, [&field](QString value) { field = std::move(value); }};
    }
    OnboardingTutorialWorkbench::Bindings bindings() {
        OnboardingTutorialWorkbench::Bindings b;
        b.emailSource = bind(email);
        b.noteSource = bind(note);
        b.chatSource = bind(chat);
        b.voiceChatSource = bind(voiceChat);
        b.isDemoInputFocused = {[this] { return focused; },
                                [this](bool value) {
                                    focused = value;
                                    ++focusWrites;
                                }};
        b.onSelectionChange = [this](const TextEditorSelection& selection) {
            selections.push_back(selection);
        };
        b.onResetText = [this] { ++resets; };
        return b;
    }
};

// Renders a widget (and its children) into an image at twice its size.
inline QImage renderWidget(QWidget& widget, const QColor& background) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace quorvane::test
