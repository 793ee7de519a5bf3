// Linux implementations of the platform interfaces live in this folder.
namespace quorvane::platform::linux_impl {
int implementationVersion() { return 1; }
} // namespace quorvane::platform::linux_impl
