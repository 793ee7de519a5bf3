#include "ui/CornerWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace quorvane::cornerWindows {

namespace {

constexpr int screenMargin = 24;
constexpr int spacing = 12;
const char* const marker = "quorvane.cornerWindow";

} // namespace

void place(QWidget& window) {
    window.setProperty(marker, true);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    std::vector<QWidget*> stack;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (candidate != &window && candidate->isVisible() && candidate->property(marker).toBool()) {
            stack.push_back(candidate);
        }
    }
    std::stable_sort(stack.begin(), stack.end(), [](const QWidget* a, const QWidget* b) {
        return a->frameGeometry().top() < b->frameGeometry().top();
    });
    // A window showing already keeps its place in the order; a new one comes last.
    const auto at = std::find_if(stack.begin(), stack.end(), [&window](const QWidget* other) {
        return window.isVisible() && other->frameGeometry().top() > window.frameGeometry().top();
    });
    stack.insert(at, &window);

    // The frame (the window manager's title bar and border) is known once the window was
    // mapped: it counts for the height, while the right edge goes by the content's width, so a
    // window placed again after its first showing does not jump sideways by its border.
    const QRect area = screen->availableGeometry();
    int top = area.top() + screenMargin;
    for (QWidget* member : stack) {
        member->move(area.right() - member->width() - screenMargin, top);
        top += member->frameGeometry().height() + spacing;
    }
}

} // namespace quorvane::cornerWindows
