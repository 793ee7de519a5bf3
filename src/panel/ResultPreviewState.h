#pragma once

#include <QString>
#include <optional>

namespace quorvane {

// A text a panel shows in its result box: a generated text the target did not take (with the
// mark that it was just copied), or an error text. `notice`, when present, is a line above the
// text saying what happened (the user's original words after an answer broke off mid-paste, the
// target that was no longer in front, the start of the answer already in the document).
struct ResultPreviewState {
    enum class Kind { result, error };
    QString text;
    Kind kind = Kind::result;
    bool isCopied = false;
    std::optional<QString> notice = std::nullopt;
    // Present when `text` is only the end of an answer whose start is in the document: the
    // whole answer, offered as the second thing to copy, with its own copied mark.
    std::optional<QString> wholeText = std::nullopt;
    bool isWholeCopied = false;
    bool operator==(const ResultPreviewState&) const = default;
};

} // namespace quorvane
