#pragma once

// A symbol of the program's symbol set drawn in one of the window's text colours, re-tinted
// whenever the window changes between light and dark. Symbols are looked up first in the shared
// set (":/quorvane/symbols/<name>.svg"), then in the few this window adds itself; an unknown name
// draws nothing. Main thread only.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace quorvane {

struct SettingsLook;

class SymbolView final : public QWidget {
    Q_OBJECT
public:
    enum class Tint { primary, secondary, tertiary, accent, warning, destructive };

    // `box`: the widget's fixed size (the symbol is drawn `symbolSize` pixels square, centred).
    SymbolView(QString name, Tint tint, QSize box, int symbolSize, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    void setTint(Tint tint);
    void setRotation(double degrees);
    Tint tint() const { return m_tint; }

    // Whether either set has the symbol.
    static bool exists(const QString& name);
    // The symbol at `size` device-independent pixels, filled with `color`.
    static QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio);
    static QColor color(const SettingsLook& look, Tint tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    Tint m_tint;
    int m_symbolSize;
    double m_rotation = 0.0;
};

} // namespace quorvane
