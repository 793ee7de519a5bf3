#pragma once

// The AAC encoder module (libquorvane-aac.so, AacEncoderModuleApi.h) found and loaded when the
// first upload file is written. It links the codec libraries, so a program that never takes
// the upload fallback never maps them.
//
// Where it is looked for, in order: next to the executable; the library folder beside the
// executable's folder as installed ("<bin>/../lib/quorvane"); the installed library folder; the
// build tree's module folder, in builds with tests only (tests and benchmarks run from their
// own folders; a package never loads code from outside its installation).
//
// Threads: a loaded module's functions may be called from any thread; so may the loader's
// module() (the first call loads, the others wait for it). Errors: none thrown; a module that
// cannot be found or does not match reports why through failure(). Ownership: a module unloads
// its library when destroyed; the program's loader is made by the composition root and shared
// with every write, so the library stays loaded while any encoding runs.

#include "ai/aacmodule/AacEncoderModuleApi.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace quorvane {

class AacEncoderModule final {
public:
    static constexpr const char* fileName = "libquorvane-aac.so";

    static QStringList defaultFolders();

    // Loads the first module found in `folders`.
    explicit AacEncoderModule(const QStringList& folders);
    ~AacEncoderModule();
    AacEncoderModule(const AacEncoderModule&) = delete;
    AacEncoderModule& operator=(const AacEncoderModule&) = delete;

    // The module's functions, or null when it could not be loaded.
    const QuorvaneAacModule* functions() const { return m_functions; }
    // The path of the loaded module; empty when none.
    const QString& path() const { return m_path; }
    // Why no module is loaded: the places looked at and the loader's own reason.
    const QString& failure() const { return m_failure; }

private:
    void* m_handle = nullptr;
    const QuorvaneAacModule* m_functions = nullptr;
    QString m_path;
    QString m_failure;
};

// The program's encoder: the module of `folders`, looked for and loaded by the first module()
// call, so that a program that never writes an upload file never maps the codec libraries.
class AacEncoderModuleLoader final {
public:
    explicit AacEncoderModuleLoader(QStringList folders = AacEncoderModule::defaultFolders());

    const AacEncoderModule& module() const;

private:
    const QStringList m_folders;
    mutable std::once_flag m_loaded;
    mutable std::unique_ptr<const AacEncoderModule> m_module;
};

// How the writers of upload files hold the loader: shared, so a write on a worker thread keeps it.
using UploadAudioEncoder = std::shared_ptr<const AacEncoderModuleLoader>;

} // namespace quorvane
