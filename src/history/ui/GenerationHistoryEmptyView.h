#pragma once

#include <QWidget>

namespace quorvane {

// Shown in place of the list when there is nothing to show (signed out, or no records).
class GenerationHistoryEmptyView final : public QWidget {
    Q_OBJECT
public:
    explicit GenerationHistoryEmptyView(QWidget* parent = nullptr);
};

} // namespace quorvane
