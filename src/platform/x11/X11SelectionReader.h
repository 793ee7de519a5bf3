#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace quorvane {

// Reads a selection from its owner on a display connection of its own, blocking the calling
// thread (never the GUI thread) for at most the given time. Large data arrives in INCR steps.
class X11SelectionReader {
public:
    struct Options {
        std::chrono::milliseconds conversionTimeout{800};
        std::chrono::milliseconds totalTimeout{3000};
        PasteboardReadLimits limits;
    };

    // Every useful target of the selection with its data; no item when nobody owns it. Contents
    // a password manager marked secret give their mark alone: the secret is never read.
    // Throws PasteboardError.
    static std::vector<PasteboardItem> readAll(PasteboardSelection selection, Options options);
    // The selection's text (UTF8_STRING, else text/plain;charset=utf-8, else STRING).
    static std::optional<QString> readText(PasteboardSelection selection, Options options);

    // Whether a target is left out of a saved copy: protocol targets, server-side resources,
    // GTK's private buffer format, image conversions the owner makes from its PNG, and the text
    // aliases a restore never puts back (text/plain beside UTF8_STRING; STRING and TEXT beside
    // either): the text goes back from the first of them and Qt offers the aliases again.
    static bool isSkippedTarget(const QString& target, const std::vector<QString>& allTargets);
};

} // namespace quorvane
