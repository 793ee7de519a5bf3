// libswresample and libavutil loaded when the first converter is made, not at start: linked,
// they would map into every start together with the hardware-codec libraries libavutil needs
// (VA-API, VDPAU, OpenCL, ...), although only a recording converts audio. These definitions stand
// in for the few functions Pcm16kConverter calls and forward to the libraries once loaded. Any
// thread may make the first converter: the loading runs once. Never unloaded. Without the
// libraries every call fails as the library's own failure would (no context, an error code), so
// the converter is invalid and a recording reports an unusable format.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version_major.h>
}

#include <cerrno>
#include <dlfcn.h>

namespace {

struct Resampling {
    decltype(&::swr_alloc_set_opts2) allocSetOpts2 = nullptr;
    decltype(&::swr_init) init = nullptr;
    decltype(&::swr_free) free = nullptr;
    decltype(&::swr_convert) convert = nullptr;
    decltype(&::av_channel_layout_default) layoutDefault = nullptr;
    decltype(&::av_channel_layout_uninit) layoutUninit = nullptr;
};

template <typename Function> bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const Resampling* resampling() {
    static const Resampling* const loaded = []() -> const Resampling* {
        // The major versions built against: another major has another interface.
        void* resampler =
            ::dlopen("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* utilities =
            ::dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        static Resampling functions;
        if (resampler && utilities && resolve(resampler, "swr_alloc_set_opts2", functions.allocSetOpts2) &&
            resolve(resampler, "swr_init", functions.init) &&
            resolve(resampler, "swr_free", functions.free) &&
            resolve(resampler, "swr_convert", functions.convert) &&
            resolve(utilities, "av_channel_layout_default", functions.layoutDefault) &&
            resolve(utilities, "av_channel_layout_uninit", functions.layoutUninit)) {
            return &functions;
        }
        return nullptr;
    }();
    return loaded;
}

} // namespace

extern "C" {

int swr_alloc_set_opts2(struct SwrContext** ps, AVChannelLayout* out_ch_layout,
                        enum AVSampleFormat out_sample_fmt, int out_sample_rate,
                        AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate,
                        int log_offset, void* log_ctx) {
    const Resampling* r = resampling();
    if (!r) {
        return AVERROR(ENOSYS);
    }
    return r->allocSetOpts2(ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt,
                            in_sample_rate, log_offset, log_ctx);
}

int swr_init(struct SwrContext* s) {
    const Resampling* r = resampling();
    return r ? r->init(s) : AVERROR(ENOSYS);
}

void swr_free(struct SwrContext** s) {
    // Nothing was made without the library: only a context it made can be freed by it.
    if (s && *s) {
        if (const Resampling* r = resampling()) {
            r->free(s);
        }
    }
}

int swr_convert(struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count) {
    const Resampling* r = resampling();
    return r ? r->convert(s, out, out_count, in, in_count) : AVERROR(ENOSYS);
}

void av_channel_layout_default(AVChannelLayout* ch_layout, int nb_channels) {
    if (const Resampling* r = resampling()) {
        r->layoutDefault(ch_layout, nb_channels);
    } else {
        *ch_layout = AVChannelLayout{};
    }
}

void av_channel_layout_uninit(AVChannelLayout* channel_layout) {
    if (const Resampling* r = resampling()) {
        r->layoutUninit(channel_layout);
    }
}
}
