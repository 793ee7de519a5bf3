/*
 * quorvane_test_clipboard_owner: owns CLIPBOARD with exactly the given targets, the way an
 * application the user copied from does, and answers every request with the bytes of a file.
 *
 *   quorvane_test_clipboard_owner [--hang] TARGET=FILE...
 *
 * Prints "ready" once it owns the clipboard. With --hang it owns the clipboard but never
 * answers (a hung application). Runs until killed.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Bounds the target table; the TARGETS reply needs two more slots, for TARGETS and TIMESTAMP
   themselves. */
enum { kMaxTargets = 32 };

struct target {
    Atom atom;
    unsigned char* data;
    long size;
};

/* Returns a malloc'ed buffer, or NULL when the file cannot be opened or yields fewer bytes than
   its measured size. main keeps the buffers for as long as it serves requests. */
static unsigned char* read_file(const char* path, long* size) {
    FILE* file = fopen(path, "rb");
    if (!file)
        return NULL;
    fseek(file, 0, SEEK_END);
    *size = ftell(file);
    fseek(file, 0, SEEK_SET);
    /* An empty file still gets one byte, so its result differs from the NULL that means failure;
       its size stays 0. */
    unsigned char* data = malloc(*size > 0 ? (size_t)*size : 1);
    if (data && *size > 0 && fread(data, 1, (size_t)*size, file) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(file);
    return data;
}

int main(int argc, char** argv) {
    int hang = 0;
    struct target targets[kMaxTargets];
    int count = 0;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--hang") == 0) {
            hang = 1;
            continue;
        }
        /* Splits at the first '=', so a file path may contain further ones but a target name may
           not. */
        char* split = strchr(argv[i], '=');
        if (!split || count == kMaxTargets) {
            fprintf(stderr, "bad argument %s\n", argv[i]);
            return 2;
        }
        *split = '\0';
        targets[count].atom = XInternAtom(display, argv[i], False);
        targets[count].data = read_file(split + 1, &targets[count].size);
        if (!targets[count].data) {
            fprintf(stderr, "cannot read %s\n", split + 1);
            return 2;
        }
        ++count;
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets_atom = XInternAtom(display, "TARGETS", False);
    const Atom timestamp_atom = XInternAtom(display, "TIMESTAMP", False);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    /* Must come before the property change below, or no PropertyNotify would arrive and the loop
       after it would wait forever. */
    XSelectInput(display, window, PropertyChangeMask);
    /* A real timestamp: a property change tells the server's time. */
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, (const unsigned char*)"owner",
                    5);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != PropertyNotify);
    const Time owned_at = event.xproperty.time;
    /* The same time is kept to answer TIMESTAMP requests later. */
    XSetSelectionOwner(display, clipboard, window, owned_at);
    /* The server ignores a claim whose time is older than the selection's last change, and
       XSetSelectionOwner does not report that, so the owner is read back. */
    if (XGetSelectionOwner(display, clipboard) != window) {
        fprintf(stderr, "cannot own the clipboard\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    for (;;) {
        XNextEvent(display, &event);
        /* With --hang, requests are still taken off the queue but get no reply, so the requestor
           has to time out by itself. */
        if (event.type != SelectionRequest || hang)
            continue;
        XSelectionRequestEvent* request = &event.xselectionrequest;
        XSelectionEvent reply = {0};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request->requestor;
        reply.selection = request->selection;
        reply.target = request->target;
        reply.time = request->time;
        /* Stays None, which tells the requestor it was refused, unless a branch below stores data. */
        reply.property = None;
        /* Older clients may leave the property unset; the convention is then to use the target's
           atom as the property name. */
        Atom property = request->property != None ? request->property : request->target;
        if (request->target == targets_atom) {
            Atom list[kMaxTargets + 2];
            list[0] = targets_atom;
            list[1] = timestamp_atom;
            for (int i = 0; i < count; ++i)
                list[i + 2] = targets[i].atom;
            /* Format 32 data is passed to Xlib as longs, which Atom matches in size. With two
               targets given, the reply holds four atoms. */
            XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace,
                            (const unsigned char*)list, count + 2);
            reply.property = property;
        } else if (request->target == timestamp_atom) {
            /* A long for the same reason: Xlib reads one whole long per format 32 item. */
            long value = (long)owned_at;
            XChangeProperty(display, request->requestor, property, XA_INTEGER, 32, PropModeReplace,
                            (const unsigned char*)&value, 1);
            reply.property = property;
        } else {
            for (int i = 0; i < count; ++i) {
                /* When a target was given twice, the first entry answers. */
                if (targets[i].atom == request->target) {
                    /* The target doubles as the property's type, and format 8 makes the item count
                       equal the file's size in bytes. */
                    XChangeProperty(display, request->requestor, property, request->target, 8,
                                    PropModeReplace, targets[i].data, (int)targets[i].size);
                    reply.property = property;
                    break;
                }
            }
        }
        /* Sent after the property is written, so the data is in place when the requestor is
           notified. An event mask of 0 addresses the client that created the requestor window. */
        XSendEvent(display, request->requestor, False, 0, (XEvent*)&reply);
        XFlush(display);
    }
}
