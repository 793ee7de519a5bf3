// libpulse, loaded the first time the program speaks to the sound server rather than at start:
// the library and the codec libraries it pulls in (FLAC, Vorbis, Opus, MP3, libsndfile) cost the
// idle tray about a megabyte of resident memory, and most runs never play a cue or open the
// microphone. Each function below stands in for the library's own, as its headers declare it (so
// the compiler checks every signature), and forwards to it. Add a function here when the Pulse
// code starts to call it: the link fails until then.
//
// A missing library, or one that lacks a function, makes pa_threaded_mainloop_new answer null,
// which the connection already takes for "no sound server"; nothing else is reached without a loop.

#include <pulse/pulseaudio.h>

#include <dlfcn.h>

namespace {

// clang-format off
#define QV_PULSE_FUNCTIONS(X) \
    X(pa_channel_map_valid) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_errno) \
    X(pa_context_get_server_info) \
    X(pa_context_get_source_info_by_index) \
    X(pa_context_get_source_info_by_name) \
    X(pa_context_get_source_info_list) \
    X(pa_context_get_state) \
    X(pa_context_new_with_proplist) \
    X(pa_context_set_state_callback) \
    X(pa_context_set_subscribe_callback) \
    X(pa_context_subscribe) \
    X(pa_context_unref) \
    X(pa_cvolume_max) \
    X(pa_cvolume_set) \
    X(pa_frame_size) \
    X(pa_operation_get_state) \
    X(pa_operation_set_state_callback) \
    X(pa_operation_unref) \
    X(pa_proplist_free) \
    X(pa_proplist_gets) \
    X(pa_proplist_iterate) \
    X(pa_proplist_new) \
    X(pa_proplist_sets) \
    X(pa_sample_spec_valid) \
    X(pa_stream_connect_playback) \
    X(pa_stream_connect_record) \
    X(pa_stream_disconnect) \
    X(pa_stream_drain) \
    X(pa_stream_drop) \
    X(pa_stream_get_context) \
    X(pa_stream_get_state) \
    X(pa_stream_new) \
    X(pa_stream_peek) \
    X(pa_stream_readable_size) \
    X(pa_stream_set_read_callback) \
    X(pa_stream_set_state_callback) \
    X(pa_stream_set_write_callback) \
    X(pa_stream_unref) \
    X(pa_stream_write) \
    X(pa_strerror) \
    X(pa_sw_volume_from_linear) \
    X(pa_threaded_mainloop_free) \
    X(pa_threaded_mainloop_get_api) \
    X(pa_threaded_mainloop_lock) \
    X(pa_threaded_mainloop_new) \
    X(pa_threaded_mainloop_set_name) \
    X(pa_threaded_mainloop_signal) \
    X(pa_threaded_mainloop_start) \
    X(pa_threaded_mainloop_stop) \
    X(pa_threaded_mainloop_unlock) \
    X(pa_threaded_mainloop_wait)
// clang-format on

struct Functions {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a name, declared as one.
#define QV_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    // One pointer for each name in the list, for example decltype(&::pa_strerror) pa_strerror =
    // nullptr. The leading :: picks the header's function, not the member of the same name.
    QV_PULSE_FUNCTIONS(QV_PULSE_POINTER)
#undef QV_PULSE_POINTER
};

// Answers the table only when every name was found, so callers need not test single pointers. On
// success the handle stays open on purpose: the pointers lead into the library.
const Functions* load() {
    // RTLD_NOW makes an unresolvable symbol fail here instead of in the middle of a recording.
    // RTLD_LOCAL keeps the library's pa_ names out of the global scope, where ours have the same
    // names.
    void* handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return nullptr;
    }
    // Static because the returned pointer must outlive this call.
    static Functions resolved;
    bool complete = true;
// For pa_strerror this looks up "pa_strerror" through the handle, so it finds the library's
// function and not our forwarder of that name. One missing name turns complete false for good,
// though the remaining ones are still looked up.
#define QV_PULSE_RESOLVE(name)                                                                               \
    resolved.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                             \
    complete = complete && resolved.name;
    QV_PULSE_FUNCTIONS(QV_PULSE_RESOLVE)
#undef QV_PULSE_RESOLVE
    if (!complete) {
        ::dlclose(handle);
        // The table may now hold pointers into a closed library; answering null keeps them out of
        // reach.
        return nullptr;
    }
    return &resolved;
}

// The static makes load() run once, even when several threads come here first together. A failure
// is remembered as well, so a library installed later is found only by the next run.
const Functions* functions() {
    static const Functions* const loaded = load();
    return loaded;
}

} // namespace

extern "C" {

// The name after the arrow is the table's member, so this and the forwarders below do not call
// themselves.
int pa_channel_map_valid(const pa_channel_map* map) {
    return functions()->pa_channel_map_valid(map);
}

// A negative answer means the attempt could not begin; zero means it is under way, and the state
// callback tells the rest.
int pa_context_connect(pa_context* c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api) {
    return functions()->pa_context_connect(c, server, flags, api);
}

void pa_context_disconnect(pa_context* c) {
    functions()->pa_context_disconnect(c);
}

// The code of the context's most recent error, to be turned into text by pa_strerror.
int pa_context_errno(const pa_context* c) {
    return functions()->pa_context_errno(c);
}

pa_operation* pa_context_get_server_info(pa_context* c, pa_server_info_cb_t cb, void* userdata) {
    return functions()->pa_context_get_server_info(c, cb, userdata);
}

pa_operation* pa_context_get_source_info_by_index(pa_context* c, uint32_t idx, pa_source_info_cb_t cb,
                                                  void* userdata) {
    return functions()->pa_context_get_source_info_by_index(c, idx, cb, userdata);
}

// The answer comes later through cb, so userdata must live until the operation ends. The caller
// owns the returned operation and must release it, as PulseConnection::wait() does.
pa_operation* pa_context_get_source_info_by_name(pa_context* c, const char* name, pa_source_info_cb_t cb,
                                                 void* userdata) {
    return functions()->pa_context_get_source_info_by_name(c, name, cb, userdata);
}

pa_operation* pa_context_get_source_info_list(pa_context* c, pa_source_info_cb_t cb, void* userdata) {
    return functions()->pa_context_get_source_info_list(c, cb, userdata);
}

pa_context_state_t pa_context_get_state(const pa_context* c) {
    return functions()->pa_context_get_state(c);
}

// The properties are copied, which is why startContext() can free its list straight after the
// call.
pa_context* pa_context_new_with_proplist(pa_mainloop_api* mainloop, const char* name,
                                         const pa_proplist* proplist) {
    return functions()->pa_context_new_with_proplist(mainloop, name, proplist);
}

void pa_context_set_state_callback(pa_context* c, pa_context_notify_cb_t cb, void* userdata) {
    functions()->pa_context_set_state_callback(c, cb, userdata);
}

void pa_context_set_subscribe_callback(pa_context* c, pa_context_subscribe_cb_t cb, void* userdata) {
    functions()->pa_context_set_subscribe_callback(c, cb, userdata);
}

// cb only tells whether the subscription was accepted; the events themselves go to the callback
// set with pa_context_set_subscribe_callback.
pa_operation* pa_context_subscribe(pa_context* c, pa_subscription_mask_t m, pa_context_success_cb_t cb,
                                   void* userdata) {
    return functions()->pa_context_subscribe(c, m, cb, userdata);
}

void pa_context_unref(pa_context* c) {
    functions()->pa_context_unref(c);
}

pa_volume_t pa_cvolume_max(const pa_cvolume* a) {
    return functions()->pa_cvolume_max(a);
}

pa_cvolume* pa_cvolume_set(pa_cvolume* a, unsigned channels, pa_volume_t v) {
    return functions()->pa_cvolume_set(a, channels, v);
}

// One sample for each channel: 8 bytes for stereo float, 2 for mono 16-bit. The spec must be
// valid, so start() checks it first.
size_t pa_frame_size(const pa_sample_spec* spec) {
    return functions()->pa_frame_size(spec);
}

pa_operation_state_t pa_operation_get_state(const pa_operation* o) {
    return functions()->pa_operation_get_state(o);
}

void pa_operation_set_state_callback(pa_operation* o, pa_operation_notify_cb_t cb, void* userdata) {
    functions()->pa_operation_set_state_callback(o, cb, userdata);
}

// Gives up the reference only; an operation still running is not cancelled by it.
void pa_operation_unref(pa_operation* o) {
    functions()->pa_operation_unref(o);
}

void pa_proplist_free(pa_proplist* p) {
    functions()->pa_proplist_free(p);
}

// The text belongs to the list and must not be freed; null when the key is absent.
const char* pa_proplist_gets(const pa_proplist* p, const char* key) {
    return functions()->pa_proplist_gets(p, key);
}

// The caller starts with *state null and calls again for each next key, until the answer is null.
const char* pa_proplist_iterate(const pa_proplist* p, void** state) {
    return functions()->pa_proplist_iterate(p, state);
}

pa_proplist* pa_proplist_new() {
    return functions()->pa_proplist_new();
}

int pa_proplist_sets(pa_proplist* p, const char* key, const char* value) {
    return functions()->pa_proplist_sets(p, key, value);
}

int pa_sample_spec_valid(const pa_sample_spec* spec) {
    return functions()->pa_sample_spec_valid(spec);
}

int pa_stream_connect_playback(pa_stream* s, const char* dev, const pa_buffer_attr* attr,
                               pa_stream_flags_t flags, const pa_cvolume* volume, pa_stream* sync_stream) {
    return functions()->pa_stream_connect_playback(s, dev, attr, flags, volume, sync_stream);
}

// Success means only that the request was sent. The stream is usable once its state is
// PA_STREAM_READY, which start() waits for.
int pa_stream_connect_record(pa_stream* s, const char* dev, const pa_buffer_attr* attr,
                             pa_stream_flags_t flags) {
    return functions()->pa_stream_connect_record(s, dev, attr, flags);
}

int pa_stream_disconnect(pa_stream* s) {
    return functions()->pa_stream_disconnect(s);
}

// The operation completes when what was written so far has been played.
pa_operation* pa_stream_drain(pa_stream* s, pa_stream_success_cb_t cb, void* userdata) {
    return functions()->pa_stream_drain(s, cb, userdata);
}

// Removes the fragment last peeked and ends the life of its data pointer, so the bytes must be
// copied before.
int pa_stream_drop(pa_stream* p) {
    return functions()->pa_stream_drop(p);
}

// The context is borrowed from the stream: no reference is added, and none may be released.
pa_context* pa_stream_get_context(const pa_stream* p) {
    return functions()->pa_stream_get_context(p);
}

pa_stream_state_t pa_stream_get_state(const pa_stream* p) {
    return functions()->pa_stream_get_state(p);
}

pa_stream* pa_stream_new(pa_context* c, const char* name, const pa_sample_spec* ss,
                         const pa_channel_map* map) {
    return functions()->pa_stream_new(c, name, ss, map);
}

// Leaves the fragment in place until pa_stream_drop. Null data with zero bytes means an empty
// buffer, which must not be dropped; null data with a byte count is a hole of that length, which
// must be.
int pa_stream_peek(pa_stream* p, const void** data, size_t* nbytes) {
    return functions()->pa_stream_peek(p, data, nbytes);
}

size_t pa_stream_readable_size(const pa_stream* p) {
    return functions()->pa_stream_readable_size(p);
}

void pa_stream_set_read_callback(pa_stream* p, pa_stream_request_cb_t cb, void* userdata) {
    functions()->pa_stream_set_read_callback(p, cb, userdata);
}

void pa_stream_set_state_callback(pa_stream* s, pa_stream_notify_cb_t cb, void* userdata) {
    functions()->pa_stream_set_state_callback(s, cb, userdata);
}

void pa_stream_set_write_callback(pa_stream* p, pa_stream_request_cb_t cb, void* userdata) {
    functions()->pa_stream_set_write_callback(p, cb, userdata);
}

void pa_stream_unref(pa_stream* s) {
    functions()->pa_stream_unref(s);
}

// With a null free_cb the library copies the data; otherwise it keeps the buffer and calls free_cb
// when done with it.
int pa_stream_write(pa_stream* p, const void* data, size_t nbytes, pa_free_cb_t free_cb, int64_t offset,
                    pa_seek_mode_t seek) {
    return functions()->pa_stream_write(p, data, nbytes, free_cb, offset, seek);
}

// Needs no object of the library, so it can also answer when load() failed. The text is not the
// caller's to free.
const char* pa_strerror(int error) {
    const Functions* f = functions();
    return f ? f->pa_strerror(error) : "the sound server library is not installed";
}

// Takes a linear factor: 0.0 is silence and 1.0 the normal, unchanged level.
pa_volume_t pa_sw_volume_from_linear(double v) {
    return functions()->pa_sw_volume_from_linear(v);
}

void pa_threaded_mainloop_free(pa_threaded_mainloop* m) {
    functions()->pa_threaded_mainloop_free(m);
}

// The table belongs to the loop and goes with it, so a context using it must be released before
// the loop is freed.
pa_mainloop_api* pa_threaded_mainloop_get_api(pa_threaded_mainloop* m) {
    return functions()->pa_threaded_mainloop_get_api(m);
}

void pa_threaded_mainloop_lock(pa_threaded_mainloop* m) {
    functions()->pa_threaded_mainloop_lock(m);
}

// The first call on the way to the server, and so the one that normally triggers load(). Null can
// also mean that the library is there but could not make a loop.
pa_threaded_mainloop* pa_threaded_mainloop_new() {
    const Functions* f = functions();
    return f ? f->pa_threaded_mainloop_new() : nullptr;
}

void pa_threaded_mainloop_set_name(pa_threaded_mainloop* m, const char* name) {
    functions()->pa_threaded_mainloop_set_name(m, name);
}

// With wait_for_accept 0, as PulseConnection passes it, the caller goes on at once instead of
// blocking until the woken thread accepts.
void pa_threaded_mainloop_signal(pa_threaded_mainloop* m, int wait_for_accept) {
    functions()->pa_threaded_mainloop_signal(m, wait_for_accept);
}

int pa_threaded_mainloop_start(pa_threaded_mainloop* m) {
    return functions()->pa_threaded_mainloop_start(m);
}

// Waits for the loop's thread to end, so calling it with the lock held would deadlock.
void pa_threaded_mainloop_stop(pa_threaded_mainloop* m) {
    functions()->pa_threaded_mainloop_stop(m);
}

void pa_threaded_mainloop_unlock(pa_threaded_mainloop* m) {
    functions()->pa_threaded_mainloop_unlock(m);
}

// Releases the lock, sleeps until a signal and takes the lock again. The signal does not say what
// changed, so callers test their condition again in a loop.
void pa_threaded_mainloop_wait(pa_threaded_mainloop* m) {
    functions()->pa_threaded_mainloop_wait(m);
}

} // extern "C"
