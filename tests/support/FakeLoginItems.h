#pragma once

#include "platform/LoginItems.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace quorvane::test {

class FakeLoginItemsFailure final : public Error {
public:
    explicit FakeLoginItemsFailure(QString text) : m_text(std::move(text)) {}
    QString localizedDescription() const override { return m_text; }

private:
    QString m_text;
};

// Login items whose statuses a test sets; registering makes the main item enabled, removing
// makes an item not registered, unless a failure is scripted. Every call is journaled
// ("register main", "unregister legacy", ...).
class FakeLoginItems final : public LoginItems {
public:
    LoginItemStatus mainStatus = LoginItemStatus::notRegistered;
    LoginItemStatus legacyStatus = LoginItemStatus::notRegistered;
    // The next register / unregister of that item throws this text.
    std::optional<QString> registerFailure;
    std::optional<QString> unregisterMainFailure;
    std::optional<QString> unregisterLegacyFailure;
    // The status a successful registration leaves (a desktop that asks for approval).
    LoginItemStatus statusAfterRegister = LoginItemStatus::enabled;
    mutable QStringList journal;
    // Runs inside every register call, before it succeeds or fails (re-entry tests).
    std::function<void()> duringRegister;

    LoginItemStatus status(LoginItem item) const override {
        return item == LoginItem::mainApplication ? mainStatus : legacyStatus;
    }
    void registerMainApplication() override {
        journal.append(QStringLiteral("register main"));
        if (duringRegister) {
            duringRegister();
        }
        if (registerFailure) {
            throw FakeLoginItemsFailure(*registerFailure);
        }
        mainStatus = statusAfterRegister;
    }
    void unregisterItem(LoginItem item) override {
        const bool main = item == LoginItem::mainApplication;
        journal.append(main ? QStringLiteral("unregister main") : QStringLiteral("unregister legacy"));
        const auto& failure = main ? unregisterMainFailure : unregisterLegacyFailure;
        if (failure) {
            throw FakeLoginItemsFailure(*failure);
        }
        (main ? mainStatus : legacyStatus) = LoginItemStatus::notRegistered;
    }
};

} // namespace quorvane::test
