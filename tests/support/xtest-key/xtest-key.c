/*
 * quorvane_xtest_key: posts exact X key events through the XTest extension.
 *
 * Desktop tests use it instead of xdotool, whose keysym-based posting may
 * press other keys too (`xdotool key Super_R` also presses Super_L). Every
 * step names one keycode, and only that keycode is pressed or released.
 *
 *   quorvane_xtest_key [--display=NAME] [--hold-ms=N] [--gap-ms=N] STEP...
 *   quorvane_xtest_key [--display=NAME] --keycode KEYSYM...
 *
 * A KEY is a decimal keycode (8..255) or a keysym name (e.g. Super_R, a,
 * Return), which stands for the first keycode the current map gives it.
 * Steps, run in order with --gap-ms (default 10) between them:
 *   KEY          tap: press, wait --hold-ms (default 20), release
 *   +KEY         press only
 *   -KEY         release only
 *   KEY+KEY...   chord: press each in order, wait --hold-ms, release in
 *                reverse order (e.g. 133+54 or Control_L+c)
 *   sleep:MS     wait MS milliseconds
 * --keycode prints the keycode of each keysym, one a line, and posts nothing.
 *
 * Exit status: 0 when every event was posted and the server processed it,
 * 1 when the display or XTest is unavailable or a key is unknown, 2 on a
 * usage error.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kMaxChord = 16 };

static const char* program = "quorvane_xtest_key";

static void usage(void)
{
    fprintf(stderr,
            "usage: %s [--display=NAME] [--hold-ms=N] [--gap-ms=N] STEP...\n"
            "       %s [--display=NAME] --keycode KEYSYM...\n"
            "STEP: KEY | +KEY | -KEY | KEY+KEY... | sleep:MS; KEY: keycode or keysym name\n",
            program, program);
}

static void sleep_ms(long ms)
{
    if (ms <= 0)
        return;
    struct timespec ts = { ms / 1000, (ms % 1000) * 1000000L };
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

/* Parses a non-negative decimal number; returns -1 when text is not one. */
static long parse_number(const char* text)
{
    if (*text == '\0')
        return -1;
    char* end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || text[0] == '+' || text[0] == '-')
        return -1;
    return value;
}

/* Resolves KEY (a keycode or a keysym name) to a keycode; 0 when unknown. */
static unsigned resolve_key(Display* display, const char* key)
{
    long number = parse_number(key);
    if (number >= 0) {
        if (number < 8 || number > 255) {
            fprintf(stderr, "%s: keycode %ld is out of range 8..255\n", program, number);
            return 0;
        }
        return (unsigned)number;
    }
    KeySym sym = XStringToKeysym(key);
    if (sym == NoSymbol) {
        fprintf(stderr, "%s: unknown keysym \"%s\"\n", program, key);
        return 0;
    }
    KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) {
        fprintf(stderr, "%s: keysym \"%s\" has no keycode in the current map\n", program, key);
        return 0;
    }
    return code;
}

static int post(Display* display, unsigned keycode, int press)
{
    if (!XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime)) {
        fprintf(stderr, "%s: XTest refused keycode %u\n", program, keycode);
        return 0;
    }
    /* XSync: the server has handled the event before the next one. */
    XSync(display, False);
    return 1;
}

/* Runs one step; returns 1 on success, 0 on failure. */
static int run_step(Display* display, const char* step, long hold_ms)
{
    if (strncmp(step, "sleep:", 6) == 0) {
        long ms = parse_number(step + 6);
        if (ms < 0) {
            fprintf(stderr, "%s: bad sleep step \"%s\"\n", program, step);
            return 0;
        }
        sleep_ms(ms);
        return 1;
    }
    if ((step[0] == '+' || step[0] == '-') && step[1] != '\0') {
        unsigned code = resolve_key(display, step + 1);
        return code != 0 && post(display, code, step[0] == '+');
    }

    /* A tap is a chord of one key. */
    unsigned codes[kMaxChord];
    int count = 0;
    char buffer[256];
    if (strlen(step) >= sizeof buffer) {
        fprintf(stderr, "%s: step too long\n", program);
        return 0;
    }
    strcpy(buffer, step);
    char* save = NULL;
    for (char* key = strtok_r(buffer, "+", &save); key != NULL; key = strtok_r(NULL, "+", &save)) {
        if (count == kMaxChord) {
            fprintf(stderr, "%s: chord \"%s\" has more than %d keys\n", program, step, kMaxChord);
            return 0;
        }
        unsigned code = resolve_key(display, key);
        if (code == 0)
            return 0;
        codes[count++] = code;
    }
    if (count == 0) {
        fprintf(stderr, "%s: empty step\n", program);
        return 0;
    }
    int ok = 1;
    int pressed = 0;
    for (; pressed < count && ok; ++pressed)
        ok = post(display, codes[pressed], 1);
    if (ok)
        sleep_ms(hold_ms);
    /* Release whatever was pressed, even after a failure. */
    while (pressed > 0)
        ok = post(display, codes[--pressed], 0) && ok;
    return ok;
}

int main(int argc, char** argv)
{
    const char* display_name = NULL;
    long hold_ms = 20;
    long gap_ms = 10;
    int query = 0;
    int first = 1;

    for (; first < argc; ++first) {
        const char* arg = argv[first];
        if (strncmp(arg, "--display=", 10) == 0) {
            display_name = arg + 10;
        } else if (strncmp(arg, "--hold-ms=", 10) == 0) {
            hold_ms = parse_number(arg + 10);
            if (hold_ms < 0) {
                usage();
                return 2;
            }
        } else if (strncmp(arg, "--gap-ms=", 9) == 0) {
            gap_ms = parse_number(arg + 9);
            if (gap_ms < 0) {
                usage();
                return 2;
            }
        } else if (strcmp(arg, "--keycode") == 0) {
            query = 1;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            usage();
            return 0;
        } else if (strcmp(arg, "--") == 0) {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        usage();
        return 2;
    }

    Display* display = XOpenDisplay(display_name);
    if (display == NULL) {
        fprintf(stderr, "%s: cannot open display \"%s\"\n", program,
                display_name ? display_name : (getenv("DISPLAY") ? getenv("DISPLAY") : ""));
        return 1;
    }

    int status = 0;
    if (query) {
        for (int i = first; i < argc; ++i) {
            unsigned code = resolve_key(display, argv[i]);
            if (code == 0) {
                status = 1;
                break;
            }
            printf("%u\n", code);
        }
    } else {
        int event_base, error_base, major, minor;
        if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
            fprintf(stderr, "%s: the X server has no XTest extension\n", program);
            status = 1;
        }
        for (int i = first; i < argc && status == 0; ++i) {
            if (i > first)
                sleep_ms(gap_ms);
            if (!run_step(display, argv[i], hold_ms))
                status = 1;
        }
    }
    XCloseDisplay(display);
    return status;
}
