#pragma once

// The table of functions the AAC encoder module exports: the upload fallback's encoder lives in
// a shared module of its own, loaded when the first upload file is written, so that the codec
// libraries it needs are never mapped into a program that does not take that road.
//
// Plain C types only: the module and the program may be built at different times, and nothing
// (no exception, no Qt type, no allocation) crosses the boundary. The program checks `version`
// and `size` before it calls anything.

#include <stddef.h>
#include <stdint.h>

extern "C" {

// The one symbol the module exports, of type QuorvaneAacModuleEntry.
#define QUORVANE_AAC_MODULE_ENTRY "quorvane_aac_module"
#define QUORVANE_AAC_MODULE_VERSION 1u

enum QuorvaneAacStatus : int32_t {
    QUORVANE_AAC_OK = 0,
    // `is_cancelled` answered non-zero before a frame.
    QUORVANE_AAC_CANCELLED = 1,
    // The encoder or muxer refused; `reason` says which step and why.
    QUORVANE_AAC_ENCODER_FAILED = 2,
    // Writing to the file failed; `file_errno` holds the errno.
    QUORVANE_AAC_FILE_FAILED = 3,
};

struct QuorvaneAacRequest {
    // An open, empty, seekable file the module writes to; it neither closes nor truncates it.
    int fd;
    // 16-bit little-endian mono samples; an even, non-zero byte count.
    const unsigned char* pcm;
    size_t pcm_bytes;
    int32_t sample_rate;
    int32_t bit_rate;
    // Asked before every frame (may be null).
    int32_t (*is_cancelled)(void* context);
    void* context;
};

struct QuorvaneAacResult {
    int32_t file_errno;
    // NUL-terminated, for diagnostics only.
    char reason[256];
};

struct QuorvaneAacModule {
    uint32_t version;
    // sizeof(QuorvaneAacModule) as the module was built.
    uint32_t size;
    // Encodes AAC-LC in an MPEG-4 audio container. Blocking; may run on any thread, and several
    // calls may run at once.
    QuorvaneAacStatus (*encode)(const QuorvaneAacRequest* request, QuorvaneAacResult* result);
};

typedef const QuorvaneAacModule* (*QuorvaneAacModuleEntry)(void);
}
