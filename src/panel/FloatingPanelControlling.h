#pragma once

#include "core/CancellationToken.h"
#include "textio/FocusedElementSnapshot.h"

#include <QCoroTask>

namespace quorvane {

// What the rewrite panel's view model needs of the panel controller that owns it. Implemented
// by the floating panel controller. Main thread.
class FloatingPanelControlling {
public:
    virtual ~FloatingPanelControlling() = default;

    // Captures the selection of the application the panel works on. Throws
    // SelectionCaptureError (selectionUnavailable) when no usable application is known or
    // nothing is selected, or CancellationError.
    virtual QCoro::Task<FocusedElementSnapshot> captureSelection(CancellationToken token) = 0;
    // Whether a user is signed in, asked when an action starts.
    virtual bool isSignedIn() const = 0;
    // Hands the user over to sign-in (hides the panel, opens the main window) instead of an action.
    virtual void requestSignIn() = 0;
};

} // namespace quorvane
