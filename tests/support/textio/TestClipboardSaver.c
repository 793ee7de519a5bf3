/*
 * quorvane_test_clipboard_saver: a clipboard manager as freedesktop.org's clipboard manager
 * convention describes it. It owns the CLIPBOARD_MANAGER selection; when a client that owns
 * CLIPBOARD asks it to convert CLIPBOARD_MANAGER to SAVE_TARGETS (on its way out), it fetches
 * the targets the client names in the request's property (every target of TARGETS when the
 * property is empty), answers the SelectionNotify, then owns CLIPBOARD itself and hands the
 * saved data out, byte for byte. Prints
 *   ready                       once it owns CLIPBOARD_MANAGER
 *   saved TARGET BYTES          per target it kept
 *   owner                       once it owns CLIPBOARD with the saved data
 * With --hang it owns CLIPBOARD_MANAGER and never answers (a hung manager).
 * Data is read in one piece (no INCR): enough for the small contents the tests use.
 * Runs until killed.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_SAVED 64

struct saved {
    Atom target;
    Atom type;
    int format;
    unsigned char* data;
    unsigned long items;
};

static struct saved saved[MAX_SAVED];
static int saved_count = 0;

/* Waits up to `ms` for the SelectionNotify answering our request, serving nothing meanwhile. */
static int wait_notify(Display* display, Window window, XEvent* event, int ms) {
    for (int waited = 0; waited <= ms; waited += 10) {
        while (XPending(display)) {
            XNextEvent(display, event);
            if (event->type == SelectionNotify && event->xselection.requestor == window)
                return 1;
        }
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 10);
    }
    return 0;
}

static int is_protocol(Display* display, Atom target) {
    char* name = XGetAtomName(display, target);
    int protocol = !name || !strcmp(name, "TARGETS") || !strcmp(name, "MULTIPLE") ||
                   !strcmp(name, "TIMESTAMP") || !strcmp(name, "SAVE_TARGETS") || !strcmp(name, "DELETE");
    if (name)
        XFree(name);
    return protocol;
}

static void save_target(Display* display, Window window, Atom clipboard, Atom target, Atom property) {
    XEvent event;
    XDeleteProperty(display, window, property);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    if (!wait_notify(display, window, &event, 2000) || event.xselection.property == None)
        return;
    struct saved entry = {target, None, 8, NULL, 0};
    unsigned long after = 0;
    XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &entry.type,
                       &entry.format, &entry.items, &after, &entry.data);
    if (saved_count < MAX_SAVED) {
        saved[saved_count++] = entry;
        char* name = XGetAtomName(display, target);
        const long unit = entry.format == 32 ? 4 : entry.format / 8;
        printf("saved %s %ld\n", name ? name : "?", (long)entry.items * unit);
        fflush(stdout);
        if (name)
            XFree(name);
    }
}

static void answer(Display* display, const XSelectionRequestEvent* request, Atom property) {
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.property = property;
    reply.xselection.time = request->time;
    XSendEvent(display, request->requestor, False, 0, &reply);
    XFlush(display);
}

int main(int argc, char** argv) {
    const int hang = argc > 1 && !strcmp(argv[1], "--hang");
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom save_targets = XInternAtom(display, "SAVE_TARGETS", False);
    const Atom targets_atom = XInternAtom(display, "TARGETS", False);
    const Atom property = XInternAtom(display, "SAVER_DATA", False);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    XSync(display, False);
    if (XGetSelectionOwner(display, manager) != window)
        return 1;
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest || hang)
            continue;
        const XSelectionRequestEvent request = event.xselectionrequest;
        if (request.selection == manager && request.target == save_targets) {
            /* The targets to keep: the request's property, else everything the owner lists. */
            Atom* wanted = NULL;
            unsigned long count = 0;
            unsigned char* list = NULL;
            Atom type;
            int format = 0;
            unsigned long after = 0;
            if (request.property != None &&
                XGetWindowProperty(display, request.requestor, request.property, 0, 4096, False, XA_ATOM,
                                   &type, &format, &count, &after, &list) == Success &&
                count > 0 && format == 32) {
                wanted = (Atom*)list;
            } else {
                if (list)
                    XFree(list);
                list = NULL;
                count = 0;
                XEvent notify;
                XConvertSelection(display, clipboard, targets_atom, property, window, CurrentTime);
                XFlush(display);
                if (wait_notify(display, window, &notify, 2000) && notify.xselection.property != None) {
                    XGetWindowProperty(display, window, property, 0, 4096, True, XA_ATOM, &type, &format,
                                       &count, &after, &list);
                    wanted = (Atom*)list;
                }
            }
            for (unsigned long i = 0; i < count; ++i) {
                if (!is_protocol(display, wanted[i]))
                    save_target(display, window, clipboard, wanted[i], property);
            }
            if (list)
                XFree(list);
            answer(display, &request, request.property != None ? request.property : save_targets);
            XSetSelectionOwner(display, clipboard, window, CurrentTime);
            XSync(display, False);
            if (XGetSelectionOwner(display, clipboard) == window) {
                printf("owner\n");
                fflush(stdout);
            }
            continue;
        }
        if (request.selection != clipboard || request.property == None) {
            answer(display, &request, None);
            continue;
        }
        if (request.target == targets_atom) {
            Atom offered[MAX_SAVED + 1];
            offered[0] = targets_atom;
            for (int i = 0; i < saved_count; ++i)
                offered[i + 1] = saved[i].target;
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            (unsigned char*)offered, saved_count + 1);
            answer(display, &request, request.property);
            continue;
        }
        Atom given = None;
        for (int i = 0; i < saved_count; ++i) {
            if (saved[i].target == request.target) {
                XChangeProperty(display, request.requestor, request.property, saved[i].type, saved[i].format,
                                PropModeReplace, saved[i].data, (int)saved[i].items);
                given = request.property;
                break;
            }
        }
        answer(display, &request, given);
    }
}
