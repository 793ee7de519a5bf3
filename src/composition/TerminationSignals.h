#pragma once

// SIGINT and SIGTERM end the event loop normally, so that the composition is torn down in its
// order (the hot-key grabs released, the instance socket removed). Call once, on the main
// thread, after the application object is made.

class QCoreApplication;

namespace quorvane {

void quitOnTerminationSignals(QCoreApplication& application);

} // namespace quorvane
