#pragma once

// The content of the floating rewrite panel: its material background with the drag handle (a
// press no control takes moves the window, and we move it ourselves), the row of
// slider columns or, after a generation the target did not take, the result box, the action
// row, and the error overlay (it blurs and disables everything beneath it until closed). It
// binds to the panel's view model (state in, user actions out) and to the user's panel scale;
// a change of scale relayouts at once, never animated.
//
// Texts from the backend and the user (results, errors, language names) are painted as plain
// text. Every control carries its accessible name in the user's language.
//
// Main thread. Owned by the panel window; the view model, scale settings, look-and-feel and
// window support must outlive it.

#include "panel/ui/PanelLayout.h"
#include "panel/ui/SliderValueLabelEvent.h"
#include "shared/RewriteConfig.h"
#include "ui/PaintedWidget.h"

#include <functional>
#include <optional>

namespace quorvane {

class FloatingWindowSupport;
class PanelActionButtonRow;
class PanelCloseButton;
class PanelConfigurationGrid;
class PanelDragHandle;
class PanelTooltipBubble;
class ResultPreviewView;
class RewritePanelScaleSettings;
class RewritePanelViewModel;

class RewritePanelView final : public PaintedWidget {
    Q_OBJECT
public:
    RewritePanelView(RewritePanelViewModel& viewModel, RewritePanelScaleSettings& scaleSettings,
                     LookAndFeel& look, FloatingWindowSupport& windowSupport, QWidget* parent = nullptr);
    ~RewritePanelView() override;

    // Where the sliders' value label events go (the panel controller's label window).
    void setSliderValueLabelHandler(std::function<void(const SliderValueLabelEvent&)> handler);
    // The language menu's "more languages" entry (the shell opens the favourite languages).
    void setMoreLanguagesHandler(std::function<void()> handler);
    // Called when a drag by the panel's background ends (the window stands where it was dropped).
    void setDragEndedHandler(std::function<void()> handler);
    // Puts a text on the clipboard; the toolkit's clipboard when not set.
    void setClipboardWriter(std::function<void(const QString&)> writer);

    PanelLayout panelLayout() const { return m_layout; }
    PanelActionButtonRow& actionRow() const { return *m_row; }
    PanelConfigurationGrid& grid() const { return *m_grid; }
    ResultPreviewView& resultPreview() const { return *m_result; }
    // Null while no error is shown.
    PanelCloseButton* errorCloseButton() const;
    bool isShowingError() const { return m_errorMessage.has_value(); }

    // Reads the view model again (it calls this itself on every change).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyLayout();
    void layoutChildren();
    void rebuildSliderItems();
    // The rest the box shows, or the whole answer, onto the clipboard, and its copied mark.
    void copyUnappliedResult(bool wholeAnswer);
    void showResetTooltip(std::optional<QPointF> anchor);

    RewritePanelViewModel& m_viewModel;
    RewritePanelScaleSettings& m_scaleSettings;
    PanelLayout m_layout;
    PanelDragHandle* m_dragHandle;
    QWidget* m_column;
    PanelConfigurationGrid* m_grid;
    ResultPreviewView* m_result;
    PanelActionButtonRow* m_row;
    QWidget* m_errorOverlay;
    PanelCloseButton* m_errorClose;
    PanelTooltipBubble* m_tooltip;
    std::optional<QString> m_errorMessage;
    std::optional<RewriteConfig> m_shownConfiguration;
    QStringList m_shownLanguageIDs;
    std::function<void(const SliderValueLabelEvent&)> m_valueLabelHandler;
    std::function<void()> m_moreLanguagesHandler;
    std::function<void(const QString&)> m_clipboardWriter;
    Subscription m_scaleSubscription;
    Subscription m_orderSubscription;
    Subscription m_hiddenSubscription;
};

} // namespace quorvane
