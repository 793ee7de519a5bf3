// The platform layer is mostly interfaces; this unit gives the library an object file of its
// own so it links even before any interface has out-of-line code.
namespace quorvane::platform {
int layerVersion() { return 1; }
} // namespace quorvane::platform
