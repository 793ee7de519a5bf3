#pragma once

// The session's real keyring (the gnome-keyring of scripts/with-test-services), driven over the
// Secret Service as a user's desktop would: its default collection locked, and unlocked again
// with its password through gnome-keyring's own unlock call (what its settings tool uses), or
// by the user typing it into the keyring's unlock prompt. Main thread; calls block briefly.

#include <QString>
#include <cstdint>
#include <optional>

namespace quorvane::test {

class TestKeyring {
public:
    // Locks the default collection; true when it is locked afterwards.
    static bool lock();
    // Unlocks it with $QUORVANE_TEST_KEYRING_PASSWORD; true when it is unlocked afterwards.
    static bool unlock();
    // Whether the default collection is locked; none when the keyring cannot be asked.
    static std::optional<bool> isLocked();
    // The process showing the keyring's unlock prompt (gcr-prompter), or 0 while none runs.
    static std::int64_t promptPid();
    static QString password();
};

} // namespace quorvane::test
