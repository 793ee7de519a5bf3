#pragma once

// Installs a test's own instance as the program's instance of T (what T::shared() and its
// kin return) for the life of this object, then uninstalls it. For tests of code that still
// reaches a service through its shared() accessor, without building the composition root.
// Main thread; one at a time per T.

#include "core/InstalledInstance.h"

namespace quorvane::test {

template <typename T> class InstalledForTest {
public:
    explicit InstalledForTest(T& instance) {
        InstalledInstance<T>::install([&instance]() -> T& { return instance; });
    }
    ~InstalledForTest() { InstalledInstance<T>::uninstall(); }
    InstalledForTest(const InstalledForTest&) = delete;
    InstalledForTest& operator=(const InstalledForTest&) = delete;
};

} // namespace quorvane::test
