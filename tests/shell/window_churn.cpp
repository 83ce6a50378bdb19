// Test tool for shell_probe: keeps making and destroying windows, some under a window of its
// own and some at the top level, so that a walk of the window tree keeps meeting windows that
// are gone by the time it asks about them. A window titled TITLE stands above the first ones:
// a walk reaches it only past them. Prints "ready" once TITLE is there.
//   window_churn TITLE
#include <X11/Xlib.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_churn TITLE\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "window_churn: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  const Window holder = XCreateSimpleWindow(dpy, root, 0, 0, 200, 200, 0, 0, 0);
  const Window target = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
  XStoreName(dpy, target, argv[1]);
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);

  // Each has a child of its own, so that the walk also asks a gone window for its children.
  Window made[64];
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      made[i] = XCreateSimpleWindow(dpy, i % 2 ? root : holder, 0, 0, 10, 10, 0, 0, 0);
      XCreateSimpleWindow(dpy, made[i], 0, 0, 5, 5, 0, 0, 0);
    }
    XSync(dpy, False);
    for (Window w : made) XDestroyWindow(dpy, w);
    XSync(dpy, False);
  }
}
