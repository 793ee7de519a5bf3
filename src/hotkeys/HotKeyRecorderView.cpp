/*
 * Shows a hot key on a button and records a new one through a capture view stacked with it. A
 * click starts recording and opens a session with the owner; the capture view later reports a
 * value or a cancel, the owner's handler gets the value, and then the session is closed. The
 * recorder does not adopt a captured value itself: the label changes when the owner calls
 * setConfiguration. The recording flag guards both ends, so each start is matched by one end, also
 * when the control is hidden or destroyed.
 */
#include "HotKeyRecorderView.h"

#include "core/Localization.h"
#include "hotkeys/HotKeyDesktopLimits.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>

namespace quorvane {

namespace {
// Gives an empty icon when the resource is missing, so the button then shows text alone. An
// invalid colour returns the file's icon as it is.
QIcon symbol(const QString& name, const QColor& color, const QSize& size, qreal devicePixelRatio) {
    const QString path = QStringLiteral(":/quorvane/symbols/%1.svg").arg(name);
    if (!QFile::exists(path)) {
        return {};
    }
    QIcon icon(path);
    if (!color.isValid()) {
        return icon;
    }
    // The files draw in black: keep their shape, take the colour.
    QPixmap pixmap = icon.pixmap(size, devicePixelRatio);
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha already in the pixmap and replaces its colour, so transparent areas
    // stay transparent and soft edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}
} // namespace

HotKeyRecorderView::HotKeyRecorderView(HotKeyConfiguration configuration, CaptureHandler onCapture,
                                       RecordingChangedHandler onRecordingChanged, std::optional<int> width,
                                       QWidget* parent)
    : QWidget(parent), m_configuration(std::move(configuration)), m_onCapture(std::move(onCapture)),
      m_onRecordingChanged(std::move(onRecordingChanged)) {
    // The capture view stands behind the button, as its background, and takes the keys.
    auto* stack = new QStackedLayout(this);
    // StackAll keeps both widgets visible. In the default mode the capture view would be hidden
    // behind the button and could not take the keyboard focus.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(this);
    m_button->setMinimumWidth(160);
    m_capture = new KeyCaptureView(this);
    stack->addWidget(m_button);
    stack->addWidget(m_capture);
    // The current widget is raised to the top, so the button receives the clicks although the
    // capture view covers the same area.
    stack->setCurrentWidget(m_button);
    if (width) {
        setFixedWidth(*width);
    }
    m_capture->setOnCapture(
        [this](std::optional<HotKeyConfiguration> value) { onCaptured(std::move(value)); });
    connect(m_button, &QPushButton::clicked, this, [this] { startRecording(); });
    updateLabel();
}

HotKeyRecorderView::~HotKeyRecorderView() {
    // Going away mid-recording must still end the session, or the global hot keys would stay
    // silent until the program restarts.
    endRecording();
}

HotKeyRecorderView* HotKeyRecorderView::forService(GlobalHotKeyService& service, bool voiceInput,
                                                   std::optional<int> width, QWidget* parent) {
    // The handlers may run after the service is gone, for example when the view's destructor ends
    // a recording, so they hold a guarded pointer and then do nothing.
    QPointer<GlobalHotKeyService> target(&service);
    const auto current = voiceInput ? service.voiceInputConfiguration.get() : service.configuration.get();
    auto* view = new HotKeyRecorderView(
        current,
        [target, voiceInput](const HotKeyConfiguration& captured) {
            if (target) {
                voiceInput ? target->updateVoiceInputConfiguration(captured)
                           : target->updateConfiguration(captured);
            }
        },
        [target](const HotKeyRecordingSessionID& id, bool recording) {
            if (!target) {
                return;
            }
            recording ? target->beginRecordingSession(id) : target->endRecordingSession(id);
        },
        width, parent);
    view->setDesktopTraits(service.eventSourceTraits());
    // Shows what the service holds, also when it rejected a capture.
    QPointer<HotKeyRecorderView> weakView(view);
    auto& published = voiceInput ? service.voiceInputConfiguration : service.configuration;
    auto subscription =
        std::make_shared<Subscription>(published.subscribe([weakView](const HotKeyConfiguration& c) {
            if (weakView) {
                weakView->setConfiguration(c);
            }
        }));
    // The connection owns the subscription and drops it when the view is destroyed, so the service
    // stops calling a view that no longer exists.
    connect(view, &QObject::destroyed, view, [subscription]() mutable { subscription->reset(); });
    return view;
}

void HotKeyRecorderView::setDesktopTraits(const HotKeyEventSourceTraits& traits) {
    m_traits = traits;
    m_capture->setAcceptsModifierGestures(traits.supportsModifierGestures);
    updateLabel();
}

void HotKeyRecorderView::setSymbolColor(const QColor& color) {
    m_symbolColor = color;
    updateLabel();
}

void HotKeyRecorderView::setConfiguration(const HotKeyConfiguration& configuration) {
    m_configuration = configuration;
    updateLabel();
}

QString HotKeyRecorderView::labelText() const {
    // Only the text loses its side; m_configuration keeps the exact identities, and
    // configuration() still returns them.
    return m_isRecording ? L(QStringLiteral("mac.hotkey.recorder.recording"))
                         : answeredConfiguration(m_configuration, m_traits).displayText();
}

void HotKeyRecorderView::updateLabel() {
    m_button->setText(labelText());
    m_button->setIcon(symbol(m_isRecording ? QStringLiteral("record.circle") : QStringLiteral("keyboard"),
                             m_symbolColor, m_button->iconSize(), devicePixelRatioF()));
}

void HotKeyRecorderView::startRecording() {
    if (m_isRecording) {
        return;
    }
    // Set before the owner is told, so a second click or a nested call during the callback cannot
    // open the session twice.
    m_isRecording = true;
    updateLabel();
    m_capture->setRecording(true);
    if (m_onRecordingChanged) {
        m_onRecordingChanged(m_recordingSessionID, true);
    }
}

void HotKeyRecorderView::endRecording() {
    if (!m_isRecording) {
        return;
    }
    // Cleared first, so a nested call, such as a hide caused by the owner's callback, returns at
    // once and the end is reported a single time.
    m_isRecording = false;
    if (m_capture) {
        // This stops the capture view without a callback, so it does not lead back into
        // onCaptured.
        m_capture->setRecording(false);
    }
    if (m_button) {
        updateLabel();
    }
    if (m_onRecordingChanged) {
        m_onRecordingChanged(m_recordingSessionID, false);
    }
}

void HotKeyRecorderView::onCaptured(std::optional<HotKeyConfiguration> value) {
    // The owner may remove this recorder from inside its capture handler (a row rebuilt around
    // the new hot key): the destructor has then ended the recording, and nothing here may run.
    QPointer<HotKeyRecorderView> self(this);
    if (value && m_onCapture) {
        // Running a copy keeps the handler and what it captured alive if the call destroys this
        // recorder and its m_onCapture member.
        auto handler = m_onCapture;
        handler(*value);
    }
    // The session ends after the handler, so the owner stores the new hot key while global hot
    // keys are still paused. A cancel skips the handler and comes straight here.
    if (self) {
        endRecording();
    }
}

void HotKeyRecorderView::hideEvent(QHideEvent* event) {
    // A hidden control could not show that it is still recording, and the session would hold the
    // global hot keys back.
    endRecording();
    QWidget::hideEvent(event);
}

} // namespace quorvane
