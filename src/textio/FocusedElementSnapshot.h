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

// What the user had selected when they acted: the text every later step works on. When
// `selectedRange` is present, `fullText` is too, the range lies inside it and `selectedText`
// is exactly that part of it.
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
