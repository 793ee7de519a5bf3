#pragma once

#include <QString>

namespace quorvane {

// A text a panel shows in its result box: a generated text the target did not take (with the
// mark that it was just copied), or an error text.
struct ResultPreviewState {
    enum class Kind { result, error };
    QString text;
    Kind kind = Kind::result;
    bool isCopied = false;
    bool operator==(const ResultPreviewState&) const = default;
};

} // namespace quorvane
