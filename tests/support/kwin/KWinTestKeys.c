// Posts evdev key events into a KWin session through fake input. Reads lines on stdin:
//   "<evdev code> <1 press | 0 release>"   post one key event
//   "sync"                                 answer "ok" once KWin has taken everything before
// Prints "ready" once authenticated, or "absent" and exits 3 when KWin does not offer fake
// input to this program. Stays alive until stdin closes: a keyboard that comes and goes makes
// the seat change and the focused window see a focus change.
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input* fake_input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 2;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        printf("absent\n");
        fflush(stdout);
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "quorvane tests", "the user's keyboard in tests");
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        unsigned code = 0;
        unsigned pressed = 0;
        if (strncmp(line, "sync", 4) == 0) {
            wl_display_roundtrip(display);
            printf("ok\n");
            fflush(stdout);
        } else if (sscanf(line, "%u %u", &code, &pressed) == 2) {
            org_kde_kwin_fake_input_keyboard_key(fake_input, code, pressed ? 1 : 0);
            wl_display_flush(display);
        }
    }
    wl_display_disconnect(display);
    return 0;
}
