#pragma once

#include "shared/RewriteConfig.h"

#include <QString>
#include <QStringList>

namespace quorvane {

// What a slider column shows for one rewrite dimension: its id (the raw value), localized title
// and step labels (default string table) and the name of its symbol in resources/symbols/.
// A plain value; building it looks texts up (main thread).
struct PanelSliderDescriptor {
    QString id;
    QString title;
    QStringList labels;
    QString iconName;

    explicit PanelSliderDescriptor(RewriteSliderDimension dimension);
    PanelSliderDescriptor(QString sliderId, QString sliderTitle, QStringList stepLabels, QString symbol)
        : id(std::move(sliderId)), title(std::move(sliderTitle)), labels(std::move(stepLabels)),
          iconName(std::move(symbol)) {}

    // "arrow.up.and.down.and.sparkles", "graduationcap", "ellipsis.bubble", "brain.head.profile",
    // "face.smiling", "list.bullet.rectangle".
    static QString symbolName(RewriteSliderDimension dimension);

    bool operator==(const PanelSliderDescriptor&) const = default;
};

} // namespace quorvane
