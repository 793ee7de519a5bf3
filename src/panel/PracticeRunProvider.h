#pragma once

namespace quorvane {

// Tells whether the interactive tutorial's practice session drives the panel right now (the
// session is on and this program is frontmost). A practice run may run for a signed-out user,
// reports the entry point "mac_onboarding" and writes nothing to the history. Implemented by
// the shell over its interaction model. Main thread.
class PracticeRunProvider {
public:
    virtual ~PracticeRunProvider() = default;
    virtual bool isPracticeRunActive() const = 0;
};

} // namespace quorvane
