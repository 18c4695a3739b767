/* A second X client for the tests, built at test time against libX11.
 *   x11-probe modifiers          prints the pointer's modifier mask (which locks are on)
 *   x11-probe grab ctrl+shift+t  holds that global key grab, prints "grabbed", then one
 *                                "pressed" line per press it receives, until stdin closes */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Set by on_error and read once in main, after the XSync that follows the grab. */
static int grab_failed;

/* Replaces Xlib's default handler, which would end the process. BadAccess is the server's answer
   when another client already holds the same grab. */
static int on_error(Display *display, XErrorEvent *error)
{
    (void)display;
    if (error->error_code == BadAccess)
        grab_failed = 1;
    return 0;
}

/* Splits combo in place, so the caller's string is modified. "ctrl+shift+t" gives
   ControlMask|ShiftMask (4|1 = 5) and the keysym for t. With several non-modifier parts the last
   wins; modifiers alone or an unknown final key name return 0. */
static int parse_combo(char *combo, unsigned *mods, KeySym *sym)
{
    *mods = 0;
    *sym = NoSymbol;
    for (char *part = strtok(combo, "+"); part; part = strtok(NULL, "+")) {
        if (!strcmp(part, "ctrl"))
            *mods |= ControlMask;
        else if (!strcmp(part, "shift"))
            *mods |= ShiftMask;
        else if (!strcmp(part, "alt"))
            *mods |= Mod1Mask;
        else if (!strcmp(part, "super"))
            *mods |= Mod4Mask;
        else
            *sym = XStringToKeysym(part);
    }
    return *sym != NoSymbol;
}

int main(int argc, char **argv)
{
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11-probe: cannot open the display\n");
        return 2;
    }
    Window root = DefaultRootWindow(display);
    if (argc == 2 && !strcmp(argv[1], "modifiers")) {
        Window r, c;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(display, root, &r, &c, &rx, &ry, &wx, &wy, &mask);
        /* Decimal bit mask: Caps Lock alone prints 2. */
        printf("%u\n", mask);
        return 0;
    }
    unsigned mods;
    KeySym sym;
    if (argc != 3 || strcmp(argv[1], "grab") || !parse_combo(argv[2], &mods, &sym)) {
        fprintf(stderr, "usage: x11-probe modifiers | x11-probe grab ctrl+shift+t\n");
        return 2;
    }
    XSetErrorHandler(on_error);
    KeyCode code = XKeysymToKeycode(display, sym);
    XGrabKey(display, code, mods, root, True, GrabModeAsync, GrabModeAsync);
    /* XGrabKey only queues a request, so wait for the server to process it; otherwise grab_failed
       could be tested before the error arrives. */
    XSync(display, False);
    if (grab_failed) {
        printf("taken\n");
        return 1;
    }
    printf("grabbed\n");
    /* Piped stdout is block-buffered, so without a flush the reader would not see the line. */
    fflush(stdout);
    struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        /* Drain Xlib's own queue before sleeping, since poll sees only the socket, not events
           already read from it. */
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress) {
                printf("pressed\n");
                fflush(stdout);
            }
        }
        /* Input on stdin ends the loop as well as its closing; exiting drops the connection, which
           releases the grab. */
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & (POLLIN | POLLHUP)))
            return 0;
    }
}
