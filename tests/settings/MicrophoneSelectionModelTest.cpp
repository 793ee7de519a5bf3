/*
 * Checks how the microphone choice is stored, labelled and kept while devices come and go, using
 * an in-memory defaults store and an editable device list. The model reads the stored id, looks it
 * up among the listed devices and derives the label from the result. It lists devices only on
 * refresh() or while observing, so each test edits the list first and then refreshes, announces or
 * starts observing. A missing device changes the label, never the stored id.
 */
#include "FakeMicrophoneDevices.h"

#include "settings/logic/MicrophoneSelectionModel.h"
#include "support/defaults/InMemoryDefaultsDatabase.h"

#include "core/Localization.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;

namespace {
const QString key = QStringLiteral("mac.settings.microphoneDeviceUID");
QString settingsText(const char* k) {
    return LT(QStringLiteral("MacSettings"), QString::fromLatin1(k));
}
} // namespace

TEST(MicrophoneSelection, LabelsFollowTheChoiceAndTheDevicesPresent) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::vector<MicrophoneDevice> devices;
        std::optional<QString> defaultUID;
        QString label;
        bool missing;
    };
    // The ampersand in the name must come through currentLabel() unchanged, as the "chosen and
    // present" row expects.
    const auto usb = device(4, "usb-1", "USB Mic & Stand");
    const auto built = device(2, "builtin", "Built-in");
    const Case cases[] = {
        {"fresh install, no default",
         std::nullopt,
         {},
         std::nullopt,
         settingsText("mac.settings.microphone.system_default"),
         false},
        {"fresh install, a default",
         std::nullopt,
         {built, usb},
         QStringLiteral("builtin"),
         Localization::format(QStringLiteral("mac.settings.microphone.system_default_format"),
                              {QStringLiteral("Built-in")}, QStringLiteral("MacSettings")),
         false},
        {"chosen and present",
         QStringLiteral("usb-1"),
         {built, usb},
         QStringLiteral("builtin"),
         QStringLiteral("USB Mic & Stand"),
         false},
        {"chosen and unplugged",
         QStringLiteral("usb-1"),
         {built},
         QStringLiteral("builtin"),
         settingsText("mac.settings.microphone.disconnected"),
         true},
        {"stored empty reads as default",
         QString(),
         {built},
         std::nullopt,
         settingsText("mac.settings.microphone.system_default"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryDefaultsDatabase defaults;
        // An absent choice leaves the key unset, while the last row stores an empty string; both
        // must read as the system default.
        if (c.stored) {
            defaults.setObject(*c.stored, key);
        }
        FakeMicrophoneDevices list;
        list.devices = c.devices;
        list.defaultUID = c.defaultUID;
        MicrophoneSelectionModel model(list, defaults);
        EXPECT_EQ(list.reads, 0); // nothing is listed before the row is shown
        model.refresh();
        EXPECT_EQ(model.currentLabel(), c.label);
        EXPECT_EQ(model.isSelectionMissing(), c.missing);
    }
}

TEST(MicrophoneSelection, ChoosingStoresTheIdAndTheSystemEntryRemovesTheKey) {
    InMemoryDefaultsDatabase defaults;
    FakeMicrophoneDevices list;
    list.devices = {device(1, "a", "A"), device(2, "b", "B")};
    MicrophoneSelectionModel model(list, defaults);
    model.select(QStringLiteral("b"));
    EXPECT_EQ(defaults.object(key).toString(), QStringLiteral("b"));
    // An empty id stands for the system entry. The key must then be gone altogether, not left
    // holding an empty string.
    model.select(QString());
    EXPECT_TRUE(defaults.object(key).isUndefined());
    EXPECT_FALSE(defaults.dictionaryRepresentation().contains(key));
    EXPECT_EQ(model.selectedUID.get(), QString());
}

TEST(MicrophoneSelection, FollowsChangesOnlyWhileObservingAndNeverRewritesTheChoice) {
    InMemoryDefaultsDatabase defaults;
    defaults.setObject(QStringLiteral("usb"), key);
    FakeMicrophoneDevices list;
    list.devices = {device(1, "usb", "USB")};
    MicrophoneSelectionModel model(list, defaults);
    model.startObserving();
    model.startObserving(); // a second appearance adds no second listener
    EXPECT_EQ(list.listenerCount(), 1u);
    EXPECT_EQ(model.currentLabel(), QStringLiteral("USB"));

    // Editing the list alone is silent; announce() is what makes the observing model read it
    // again.
    list.devices = {};
    list.announce();
    EXPECT_TRUE(model.isSelectionMissing());
    EXPECT_EQ(model.selectedUID.get(), QStringLiteral("usb"));
    EXPECT_EQ(defaults.object(key).toString(), QStringLiteral("usb"));

    // The device returns with number 7 instead of 1 and is still recognised, because the choice is
    // matched by its uid.
    list.devices = {device(7, "usb", "USB")};
    list.announce();
    EXPECT_EQ(model.currentLabel(), QStringLiteral("USB"));

    model.stopObserving();
    EXPECT_EQ(list.listenerCount(), 0u);
    list.devices = {};
    list.announce();
    // The list is already empty, but without a listener the model still holds its last reading, in
    // which the microphone was present.
    EXPECT_FALSE(model.isSelectionMissing()); // not refreshed while hidden
    model.startObserving();
    EXPECT_TRUE(model.isSelectionMissing()); // and refreshed at once when shown again
}
