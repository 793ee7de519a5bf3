#pragma once

// The little pictures the tutorial's demonstrations are made of. Where the product has the
// control, the prop is the real control of the floating panel or the voice capsule (the step
// slider grid, the action row, the translation picker, the reset button, the voice control bar),
// kept off screen, fed constant values and actions that do nothing, and rendered under the
// scene's transform at user scale 1 — so the demonstration looks exactly like the product and
// the user's panel size never changes it. Only the mouse pointer, the I-beam, the selection
// lines, the listening bars, the demo Apply capsule and the capsule surface are drawn here.
//
// Props keep no state of their own: every call paints from its arguments alone, so a scene
// animates a prop by handing it other numbers. They never write a setting: sliders get constant
// bindings and ignore the pointer, buttons have no action, and the settings come in as
// `DemoPropInputs`, read once by the caller.
//
// Main thread. Each prop object owns its hidden widgets; the look-and-feel must outlive it.

#include "panel/ui/PanelLayout.h"
#include "panel/ui/PanelTranslationPicker.h"
#include "platform/FloatingWindowSupport.h"
#include "tutorial/TutorialDemoScenePhases.h"
#include "ui/LookAndFeel.h"

#include <QColor>
#include <QPainter>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class AppSettings;
class PanelActionButtonRow;
class PanelConfigurationGrid;
class PanelResetDefaultsButton;
class VoiceInputControlBar;

// The colours of the scenes, from the onboarding look of the current appearance.
struct DemoPropColors {
    QColor ink;
    QColor secondaryText;
    QColor surface;
    QColor accent;
    QColor success;
    // The panel's primary action fill and text.
    QColor primaryActionFill;
    QColor primaryActionText;
    // The voice capsule's surface: sRGB (227, 228, 231) in the light appearance, the real
    // capsule's dark surface in the dark one; and its hairline.
    QColor capsuleGrey;
    QColor capsuleEdge;

    static DemoPropColors from(const LookAndFeel& look);
};

// What the props read of the settings, once, by whoever builds the scenes.
struct DemoPropInputs {
    DemoSceneInputs scene;
    // One per favourite translation target, in list order: id, short badge and menu title.
    std::vector<PanelLanguageOption> languageOptions;

    // From `settings` (only read): the visible slider columns, the favourite targets and the
    // tutorial's target language (`targetLanguageID`, supplied by the tutorial's rule).
    static DemoPropInputs from(const AppSettings& settings, QString targetLanguageID);
    bool operator==(const DemoPropInputs&) const = default;
};

// The demo language options for a list of favourite targets (see DemoPropInputs).
std::vector<PanelLanguageOption> demoLanguageOptions(const QStringList& favoriteLanguageIDs);

// --- Drawn props ------------------------------------------------------------------------

// A classic arrow pointer with its tip at `tip`: white outline, black fill, a soft shadow;
// `pressed` 0 ... 1 scales it to 0.85 about the tip. `scale` enlarges it about the tip too.
void paintDemoPointer(QPainter& painter, QPointF tip, double pressed, double opacity, double scale = 1.0);

// An I-beam of `height` whose top centre is at `topCentre`.
void paintDemoIBeam(QPainter& painter, QPointF topCentre, double height, const QColor& ink);

// Two text lines selected from the start of the first to `progress` of the sweep, with the
// I-beam travelling along (opacity `cursorOpacity`). `origin` is the top-left of the two rows
// including their 14-point side padding. Returns the size the rows take.
struct DemoSelectionLines {
    double firstLineWidth = 208;
    double secondLineWidth = 148;
    double rowHeight = 22;
    double rowSpacing = 8;

    QSizeF size() const;
    // The selected width of each row at `progress`.
    std::pair<double, double> selectedWidths(double progress) const;
    // The I-beam's offset from the rows' top-left (inside the padding) at `progress`.
    QPointF cursorOffset(double progress) const;
    void paint(QPainter& painter, QPointF origin, double progress, double cursorOpacity,
               const DemoPropColors& colors) const;
};

// Five accent bars, 3 wide and 3 apart in a 16-point band centred on `centre`: moving with
// time `t` (seconds) while animated, 8 points high and still otherwise.
struct DemoListeningBars {
    static constexpr int count = 5;
    static double barHeight(int bar, double t, bool animated);
    static QSizeF size();
    static void paint(QPainter& painter, QPointF centre, double t, bool animated,
                      const DemoPropColors& colors);
};

// The Apply capsule, 148 x 44, its top-left at `origin`; `pressed` 0 ... 1 dims it, flattens its
// shadow and shrinks it to 0.9 about its centre. The title is "toolbar.tab.rewrite" for either
// action.
struct DemoActionButton {
    static constexpr double width = 148;
    static constexpr double height = 44;
    static QString title(PanelActionID action);
    static void paint(QPainter& painter, QPointF origin, PanelActionID action, double pressed,
                      const DemoPropColors& colors);
};

// --- Props built from the real controls --------------------------------------------------

// The picture of one control, kept while what it shows stays the same. The panel's controls
// paint soft glass shadows and blurs, which are costly to paint 60 times a second (and more so
// zoomed in): a control whose inputs have not changed for a moment — its own short animations
// have ended — is drawn from a picture rendered once at the next power of two of the device
// scale, so zooming does not render it anew; a control that just changed is rendered live.
class DemoControlPicture {
public:
    static constexpr double settleTime = 0.6;

    // `inputs` names what the control shows now; `now` is the look-and-feel's time.
    void paint(QPainter& painter, QWidget& widget, QPointF origin, const QString& inputs, double now);
    // The same for a drawing of our own inside `bounds` (it may draw nothing outside).
    void paint(QPainter& painter, const QRectF& bounds, const QString& inputs, double now,
               const std::function<void(QPainter&)>& draw);
    bool isCached() const { return !m_image.isNull(); }

private:
    QString m_inputs;
    double m_changedAt = -1e300;
    QImage m_image;
    qreal m_imageScale = 0;
};

// The voice capsule's rounded surface behind `content`: capsule grey, the content clipped to
// the shape, a 0.5-point hairline and a soft shadow (kept in `bodyPicture`, when given, while
// the capsule's size stays).
void paintDemoCapsuleSurface(QPainter& painter, const QRectF& rect, double radius,
                             const DemoPropColors& colors, const std::function<void(QPainter&)>& content,
                             DemoControlPicture* bodyPicture = nullptr, double now = 0);

// Where each slider's thumb is drawn: the configuration's steps, with any slider shown at a
// fractional step (a drag in progress, a thumb settling), and the slider held by the pointer.
struct DemoSliderPositions {
    RewriteConfig configuration;
    std::optional<double> tone;
    std::optional<double> structure;
    std::optional<RewriteSliderDimension> held;

    double value(RewriteSliderDimension dimension) const;
};

// A row of the panel's real step sliders, one per visible dimension, at a scale, in a frame of
// a width, bottom-aligned: the tracks' top edge at the top of the frame.
class DemoSliderGridProp {
public:
    DemoSliderGridProp(LookAndFeel& look, const DemoPropInputs& inputs, double scale, double width);
    ~DemoSliderGridProp();

    // Paints with the frame's top-left at `origin`.
    void paint(QPainter& painter, QPointF origin, const DemoSliderPositions& positions);
    double height() const;
    PanelConfigurationGrid& grid() { return *m_grid; }

private:
    std::unique_ptr<PanelConfigurationGrid> m_grid;
    std::vector<DemoControlPicture> m_pictures;
    double m_width;
};

// The panel's real action row (picker, Apply, reset) in a 264 x 30 frame at user scale 1.
class DemoActionRowProp {
public:
    static constexpr double width = 264;
    static constexpr double height = 30;

    DemoActionRowProp(LookAndFeel& look, const DemoPropInputs& inputs);
    ~DemoActionRowProp();

    void paint(QPainter& painter, QPointF origin, const QString& languageID,
               std::optional<PanelActionID> pendingAction);
    PanelActionButtonRow& row() { return *m_row; }

private:
    ToolkitFloatingWindowSupport m_windowSupport;
    std::unique_ptr<PanelActionButtonRow> m_row;
    DemoControlPicture m_picture;
};

// The voice capsule: compact (the control bar in a 96 x 36 capsule of radius 18) growing into
// the 300 x 186 voice panel of radius 24 (the sliders, the picker, the bar and the reset
// button). `expansion` 0 ... 1 drives the size, the radius and the fade of the expanded parts.
class DemoMiniVoicePanelProp {
public:
    // `isProcessing`: how the control bar starts (it moves between its phases as the real one
    // does when a later paint asks for the other).
    DemoMiniVoicePanelProp(LookAndFeel& look, const DemoPropInputs& inputs, bool isProcessing = false);
    ~DemoMiniVoicePanelProp();

    // The capsule's rectangle inside the 300 x 186 frame at `expansion`, bottom-centred.
    static QRectF capsuleRect(double expansion);
    static double cornerRadius(double width);

    // Paints with the 300 x 186 frame's top-left at `origin`.
    void paint(QPainter& painter, QPointF origin, double expansion, bool isProcessing,
               const DemoSliderPositions& positions, const QString& languageID, const DemoPropColors& colors);

    DemoSliderGridProp& sliders() { return m_sliders; }
    PanelTranslationPicker& picker() { return *m_picker; }
    PanelResetDefaultsButton& resetButton() { return *m_reset; }
    VoiceInputControlBar& controlBar() { return *m_bar; }

private:
    ToolkitFloatingWindowSupport m_windowSupport;
    DemoSliderGridProp m_sliders;
    std::unique_ptr<PanelTranslationPicker> m_picker;
    std::unique_ptr<PanelResetDefaultsButton> m_reset;
    std::unique_ptr<VoiceInputControlBar> m_bar;
    bool m_processing;
    DemoControlPicture m_pickerPicture;
    DemoControlPicture m_resetPicture;
    DemoControlPicture m_surfacePicture;
};

// Renders a hidden control into `painter` at `origin`, under the painter's transform and
// opacity.
void renderDemoWidget(QPainter& painter, QWidget& widget, QPointF origin);

} // namespace quorvane
