/*
 * quorvane_test_clipboard_manager: behaves like a clipboard history manager that fetches
 * every new owner's data at once: on each change of the CLIPBOARD owner it asks for TARGETS
 * and then for every target's data. Prints one line per fetch:
 *   fetched TARGET BYTES
 * and "ready" once it watches. Runs until killed.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Polls for about a second at most: 200 rounds with a 5 ms pause after each. Events of other kinds
   read meanwhile are dropped, so main's loop does not see them. */
static int wait_notify(Display* display, Window window, XEvent* event) {
    for (int spins = 0; spins < 200; ++spins) {
        while (XPending(display)) {
            XNextEvent(display, event);
            if (event->type == SelectionNotify && event->xselection.requestor == window)
                return 1;
        }
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return 0;
}

/* Returns the number of items, counted in units of `format`: a TARGETS list of three atoms gives
   3. On refusal or timeout it returns -1 and leaves `out` and `format` as the caller set them.
   Otherwise the caller releases `*out` with XFree. */
static long fetch(Display* display, Window window, Atom clipboard, Atom target, Atom property,
                  unsigned char** out, int* format) {
    XEvent event;
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    if (!wait_notify(display, window, &event) || event.xselection.property == None)
        return -1;
    Atom type;
    unsigned long items, after;
    unsigned char* data = NULL;
    /* The length is in 32-bit units, so 1 << 24 covers 64 MiB. True deletes the property once it
       has been read to its end, which leaves the name free for the next fetch. */
    XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, format, &items,
                       &after, &data);
    *out = data;
    return (long)items;
}

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    int event_base, error_base;
    if (!XFixesQueryExtension(display, &event_base, &error_base))
        return 1;
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets_atom = XInternAtom(display, "TARGETS", False);
    const Atom property = XInternAtom(display, "MANAGER_DATA", False);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
    /* Waits until the server has processed the request above, so an owner change made after
       "ready" is reported. */
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        /* The server assigns extension event numbers at run time, hence the offset from
           event_base. */
        if (event.type != event_base + XFixesSelectionNotify)
            continue;
        XFixesSelectionNotifyEvent* notify = (XFixesSelectionNotifyEvent*)&event;
        if (notify->owner == None || notify->owner == window)
            continue;
        unsigned char* list = NULL;
        int format = 0;
        long count = fetch(display, window, clipboard, targets_atom, property, &list, &format);
        if (count <= 0 || !list)
            continue;
        /* Xlib delivers format 32 data as an array of longs, even where a long has 64 bits, so the
           list can be read as Atoms. */
        Atom* atoms = (Atom*)list;
        for (long i = 0; i < count; ++i) {
            char* name = XGetAtomName(display, atoms[i]);
            if (!name)
                continue;
            /* strcmp is nonzero for different strings, so this holds only for names that are none
               of these four. */
            if (strcmp(name, "TARGETS") && strcmp(name, "MULTIPLE") && strcmp(name, "TIMESTAMP") &&
                strcmp(name, "SAVE_TARGETS")) {
                unsigned char* data = NULL;
                int data_format = 0;
                long bytes = fetch(display, window, clipboard, atoms[i], property, &data, &data_format);
                /* A failed fetch prints -1 here and the loop goes on to the next target. */
                printf("fetched %s %ld\n", name, bytes);
                fflush(stdout);
                if (data)
                    XFree(data);
            }
            XFree(name);
        }
        XFree(list);
    }
}
