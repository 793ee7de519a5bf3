#pragma once

// The three small sections that shape the floating rewrite panel:
// - RememberRewriteConfigurationSection: a switch for remembering the last slider positions
//   (the settings view clears them when it is turned off);
// - RewriteOrderSection: an expandable row (closed each time it is made) holding the slider
//   preview, in which the user reorders and hides the panel's sliders;
// - RewritePanelSizeSection: a size slider from 0.5 to 1.5 with its read-out ("1.00×" in the
//   user's locale); values within 0.02 of 1 snap to exactly 1, and `isAdjusting` is true from
//   the press to the release of the slider.
// The preview itself, RewriteSliderSettingsPreview: the board filled with the panel's own step
// sliders frozen at the positions the panel would start from (the remembered ones while
// remembering is on, else the defaults), hidden ones drawn faint; they take no input.
//
// Main thread only; the settings stores and the look must outlive the sections.

#include "core/Published.h"
#include "shared/RewriteConfig.h"

#include <QSlider>
#include <QWidget>
#include <vector>

class QLabel;

namespace quorvane {

class AppSettings;
class LookAndFeel;
class RewritePanelScaleSettings;
class RewriteSliderReorderBoard;
class SettingsDisclosureSection;
class SettingsSwitch;

class RememberRewriteConfigurationSection final : public QWidget {
    Q_OBJECT
public:
    explicit RememberRewriteConfigurationSection(AppSettings& settings, QWidget* parent = nullptr);
    SettingsSwitch* toggle() const { return m_switch; }

private:
    SettingsSwitch* m_switch = nullptr;
    Subscription m_subscription;
};

class RewriteSliderSettingsPreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewHeight = 260;
    static constexpr double hiddenOpacity = 0.38;

    RewriteSliderSettingsPreview(AppSettings& settings, LookAndFeel& look, QWidget* parent = nullptr);
    ~RewriteSliderSettingsPreview() override;

    RewriteSliderReorderBoard* board() const { return m_board; }
    // The positions the sliders show.
    RewriteConfig startConfiguration() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppSettings& m_settings;
    RewriteSliderReorderBoard* m_board = nullptr;
    Subscription m_subscription;
};

class RewriteOrderSection final : public QWidget {
    Q_OBJECT
public:
    RewriteOrderSection(AppSettings& settings, LookAndFeel& look, QWidget* parent = nullptr);
    SettingsDisclosureSection* disclosure() const { return m_disclosure; }
    RewriteSliderSettingsPreview* preview() const;

private:
    SettingsDisclosureSection* m_disclosure = nullptr;
};

// The size slider, painted in the window's colours: a thin track filled up to the knob and a
// tick at the natural size.
class PanelSizeSlider final : public QSlider {
    Q_OBJECT
public:
    static constexpr int steps = 1000;
    explicit PanelSizeSlider(QWidget* parent = nullptr);
    static int position(double scale);
    static double scale(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int positionAt(double x) const;
};

class RewritePanelSizeSection final : public QWidget {
    Q_OBJECT
public:
    explicit RewritePanelSizeSection(RewritePanelScaleSettings& settings, QWidget* parent = nullptr);
    ~RewritePanelSizeSection() override;

    PanelSizeSlider* slider() const { return m_slider; }
    QLabel* readOut() const { return m_readOut; }
    // What a slider value stores (the snap and clamp), as the slider runs it.
    void applyScale(double value);
    void setAdjusting(bool adjusting);

private:
    void showScale(double scale);

    RewritePanelScaleSettings& m_settings;
    PanelSizeSlider* m_slider = nullptr;
    QLabel* m_readOut = nullptr;
    Subscription m_subscription;
};

} // namespace quorvane
