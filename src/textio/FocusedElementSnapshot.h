#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace quorvane {

// A position in a text in UTF-16 code units.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// The text around a selection (or the caret) that goes with it to the model, in UTF-16 units
// on each side.
inline constexpr int selectionContextLength = 1000;

// What the user had selected when they acted: the text every later step works on. When
// `selectedRange` is present, `fullText` is too, the range lies inside it and `selectedText`
// is exactly that part of it. `fullText` is the element's text around the selection: all of
// it, or (read from another application) at least `selectionContextLength` on each side
// where the element has that much.
struct FocusedElementSnapshot {
    std::optional<QString> appBundleIdentifier;
    std::optional<QString> windowTitle;
    QString selectedText;
    std::optional<QString> fullText;
    std::optional<TextRange> selectedRange;
    std::optional<std::int64_t> targetProcessIdentifier;
    // The window the selection was read from: the answer is pasted into it and no other.
    // Absent when it was not known; the answer then goes into the window in front when it
    // arrives, as a dictation does.
    std::optional<std::uint64_t> targetWindowIdentifier;

    bool operator==(const FocusedElementSnapshot&) const = default;
};

// An application the text services act on (the panel's target), with its window in front
// when it was chosen, where known.
struct RunningApplication {
    std::int64_t processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<std::uint64_t> windowIdentifier = std::nullopt;
    bool operator==(const RunningApplication&) const = default;
};

// True when `text` holds nothing but white space and line breaks.
bool isBlankText(const QString& text);

} // namespace quorvane
