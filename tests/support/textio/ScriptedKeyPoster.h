#pragma once

#include "platform/KeyEventPoster.h"

#include <functional>
#include <vector>

namespace quorvane::test {

// Records the chords it is asked to post and plays the target's answer through `onPost`.
class ScriptedKeyPoster final : public KeyEventPoster {
public:
    bool postChord(const KeyChord& chord) override {
        posted.push_back(chord);
        if (!succeeds) {
            return false;
        }
        if (onPost) {
            onPost(chord);
        }
        return true;
    }
    std::vector<KeyChord> posted;
    bool succeeds = true;
    std::function<void(const KeyChord&)> onPost;
};

} // namespace quorvane::test
