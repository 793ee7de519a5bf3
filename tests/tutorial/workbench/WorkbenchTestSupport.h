#pragma once

// The practice texts and focus flag a workbench is bound to, recording what it writes and
// reports, for workbenches on the hand-stepped look of support/ui/ManualLook.h.

#include "tutorial/PracticeWorkbench.h"
#include "ui/ExactTextEdit.h"

#include "support/ui/ManualLook.h"

#include <QImage>
#include <QTextCursor>
#include <QWidget>
#include <vector>

namespace quorvane::test {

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

// Selects `length` UTF-16 units from `location`, as a drag over the text would.
inline void select(ExactTextEdit& editor, int location, int length) {
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// Renders a widget (and its children) into an image at twice its size.
inline QImage renderWidget(QWidget& widget, const QColor& background) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace quorvane::test
