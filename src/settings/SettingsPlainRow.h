#pragma once

// One row of a settings group: an optional symbol, the title on one line (cut at the end when
// the row is narrow, but keeping its room ahead of the accessory down to a 24-pixel gap), and
// the accessory control at the trailing edge. At least 48 pixels high. Main thread only; the
// row owns the accessory it is given.

#include <QString>
#include <QWidget>
#include <optional>

namespace quorvane {

class ElidedText;
class SymbolView;

class SettingsPlainRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumRowHeight = 48;

    SettingsPlainRow(const QString& title, std::optional<QString> systemImage, QWidget* accessory,
                     QWidget* parent = nullptr);

    ElidedText* titleText() const { return m_title; }
    SymbolView* symbol() const { return m_symbol; }
    QWidget* accessory() const { return m_accessory; }
    void setAccessory(QWidget* accessory);

private:
    ElidedText* m_title = nullptr;
    SymbolView* m_symbol = nullptr;
    QWidget* m_accessory = nullptr;
};

} // namespace quorvane
