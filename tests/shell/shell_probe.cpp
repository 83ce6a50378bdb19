// Test tool for the desktop tests: finds a top-level X11 window by its title
// (or a dialog shown over it), saves a snapshot of it as PNG, reads one of its
// pixels, or asks it to close the way a window manager does (WM_DELETE_WINDOW).
//   shell_probe wait TITLE SECONDS
//   shell_probe snapshot TITLE OUT.png
//   shell_probe close TITLE
//   shell_probe wait-dialog TITLE SECONDS    a shown window transient for TITLE, at any
//                                            depth (a window manager puts it in a frame)
//   shell_probe wait-no-dialog TITLE SECONDS until no such dialog is shown
//   shell_probe close-dialog TITLE
//   shell_probe pixel TITLE X Y              the colour at (X, Y) in it, as "R G B"
//   shell_probe wait-dark TITLE X Y SECONDS  until (X, Y) in it is dark (each of R, G, B
//                                            under 80): for what shows only briefly, which
//                                            one probe run after another can miss on a
//                                            loaded machine
//   shell_probe ink-extent TITLE Y X1 X2     the first and last column between X1 and X2 with
//                                            ink (a dark pixel) in the band of text lines Y-6
//                                            to Y+6, as "FIRST LAST"
//   shell_probe wait-ink TITLE Y X1 X2 SECONDS [SAY]  until there is ink in that band
//                                            between X1 and X2: text typed into a field has
//                                            landed there. It looks every 2 ms and then
//                                            prints SAY at once (a command for an xdotool
//                                            reading its standard output)
// With SHELL_PROBE_COUNT_VANISHED set, it says on standard error how many windows its walks
// met that were gone by the time it asked about them: "shell_probe: vanished N".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

// Windows come and go while the tree is walked (the app's own short-lived ones, a dialog
// closing): asking about one already gone fails with BadWindow, which GDK's handler makes
// fatal. During a walk errors are recorded instead, the failed request returns 0, and the
// window counts as not there.
int walk_error = Success;
// The windows found gone during walks, for SHELL_PROBE_COUNT_VANISHED.
std::set<XID> vanished;

int record_error(Display*, XErrorEvent* ev) {
  if (ev->error_code == BadWindow) vanished.insert(ev->resourceid);
  if (walk_error == Success || walk_error == BadWindow) walk_error = ev->error_code;
  return 0;
}

class WalkErrorTrap {
 public:
  // Synced first, so that errors from requests before the walk still reach GDK's handler.
  explicit WalkErrorTrap(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    walk_error = Success;
    previous_ = XSetErrorHandler(record_error);
  }
  // Synced again, so that an error the walk caused arrives while it is still recorded here.
  ~WalkErrorTrap() {
    XSync(dpy_, False);
    XSetErrorHandler(previous_);
    // A vanished window is expected; anything else is worth a line.
    if (walk_error != Success && walk_error != BadWindow) {
      char text[128];
      XGetErrorText(dpy_, walk_error, text, sizeof text);
      std::fprintf(stderr, "shell_probe: X error during the window walk: %s\n", text);
    }
  }
  WalkErrorTrap(const WalkErrorTrap&) = delete;
  WalkErrorTrap& operator=(const WalkErrorTrap&) = delete;

 private:
  Display* dpy_;
  XErrorHandler previous_;
};

Window find_window_below(Display* dpy, Window root, const std::string& title) {
  Window parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found) found = find_window_below(dpy, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

Window find_window(Display* dpy, Window root, const std::string& title) {
  WalkErrorTrap trap(dpy);
  return find_window_below(dpy, root, title);
}

Window find_dialog_below(Display* dpy, Window root, Window owner) {
  Window parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    Window for_window = 0;
    XWindowAttributes attrs{};
    if (XGetTransientForHint(dpy, children[i], &for_window) && for_window == owner &&
        XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
      found = children[i];
    if (!found) found = find_dialog_below(dpy, children[i], owner);
  }
  if (children) XFree(children);
  return found;
}

// A shown window whose WM_TRANSIENT_FOR is `owner` (a dialog over it): a child of the root
// without a window manager, inside the manager's frame with one.
Window find_dialog(Display* dpy, Window root, Window owner) {
  if (!owner) return 0;
  WalkErrorTrap trap(dpy);
  return find_dialog_below(dpy, root, owner);
}

void send_close(Display* dpy, Window win) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, win, False, NoEventMask, &ev);
  XFlush(dpy);
}

// Text's ink in a band of the window: each of R, G, B under 110.
constexpr int kBandHalf = 6;
bool is_ink(const guchar* p) { return p[0] < 110 && p[1] < 110 && p[2] < 110; }

// The first and last column with ink in [x1, x2] of the band around y; -1 when none.
std::pair<int, int> ink_extent(GdkWindow* gw, int y, int x1, int x2) {
  std::pair<int, int> extent{-1, -1};
  // Outside the window there is nothing to read.
  if (x1 < 0 || y - kBandHalf < 0 || x2 < x1 || x2 >= gdk_window_get_width(gw) ||
      y + kBandHalf >= gdk_window_get_height(gw))
    return extent;
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(gw, x1, y - kBandHalf, x2 - x1 + 1, 2 * kBandHalf + 1);
  if (!pix) return extent;
  const int stride = gdk_pixbuf_get_rowstride(pix), step = gdk_pixbuf_get_n_channels(pix);
  const guchar* pixels = gdk_pixbuf_get_pixels(pix);
  for (int x = 0; x <= x2 - x1; ++x) {
    for (int row = 0; row <= 2 * kBandHalf; ++row) {
      if (!is_ink(pixels + row * stride + x * step)) continue;
      if (extent.first < 0) extent.first = x1 + x;
      extent.second = x1 + x;
      break;
    }
  }
  g_object_unref(pix);
  return extent;
}

int usage() {
  std::fprintf(stderr,
               "usage: shell_probe wait TITLE SECONDS | snapshot TITLE OUT.png | close TITLE |"
               " wait-dialog TITLE SECONDS | wait-no-dialog TITLE SECONDS | close-dialog TITLE |"
               " pixel TITLE X Y | wait-dark TITLE X Y SECONDS | ink-extent TITLE Y X1 X2 |"
               " wait-ink TITLE Y X1 X2 SECONDS [SAY]\n");
  return 2;
}

int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  const int status = run(argc, argv);
  if (std::getenv("SHELL_PROBE_COUNT_VANISHED")) std::fprintf(stderr, "shell_probe: vanished %zu\n", vanished.size());
  return status;
}

namespace {

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1], title = argv[2];
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "shell_probe: cannot open the display\n");
    return 1;
  }
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Window root = DefaultRootWindow(dpy);

  if (cmd == "wait" && argc == 4) {
    int seconds = std::atoi(argv[3]);
    for (int i = 0; i < seconds * 10; ++i) {
      if (find_window(dpy, root, title)) return 0;
      usleep(100000);
    }
    std::fprintf(stderr, "shell_probe: no window titled \"%s\"\n", title.c_str());
    return 1;
  }

  if (cmd == "wait-dialog" && argc == 4) {
    int seconds = std::atoi(argv[3]);
    for (int i = 0; i < seconds * 10; ++i) {
      if (find_dialog(dpy, root, find_window(dpy, root, title))) return 0;
      usleep(100000);
    }
    std::fprintf(stderr, "shell_probe: no dialog over \"%s\"\n", title.c_str());
    return 1;
  }

  if (cmd == "wait-no-dialog" && argc == 4) {
    int seconds = std::atoi(argv[3]);
    for (int i = 0; i < seconds * 10; ++i) {
      if (!find_dialog(dpy, root, find_window(dpy, root, title))) return 0;
      usleep(100000);
    }
    std::fprintf(stderr, "shell_probe: a dialog is still over \"%s\"\n", title.c_str());
    return 1;
  }

  if (cmd == "close-dialog" && argc == 3) {
    Window dialog = find_dialog(dpy, root, find_window(dpy, root, title));
    if (!dialog) {
      std::fprintf(stderr, "shell_probe: no dialog over \"%s\"\n", title.c_str());
      return 1;
    }
    send_close(dpy, dialog);
    return 0;
  }

  Window win = find_window(dpy, root, title);
  if (!win) {
    std::fprintf(stderr, "shell_probe: no window titled \"%s\"\n", title.c_str());
    return 1;
  }

  if (cmd == "snapshot" && argc == 4) {
    GdkWindow* gw = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), win);
    int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(gw, 0, 0, w, h);
    if (!pix) {
      std::fprintf(stderr, "shell_probe: could not read the window's pixels\n");
      return 1;
    }
    GError* err = nullptr;
    if (!gdk_pixbuf_save(pix, argv[3], "png", &err, nullptr)) {
      std::fprintf(stderr, "shell_probe: %s\n", err ? err->message : "save failed");
      return 1;
    }
    std::printf("%dx%d\n", w, h);
    return 0;
  }

  if (cmd == "pixel" && argc == 5) {
    GdkWindow* gw = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), win);
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(gw, std::atoi(argv[3]), std::atoi(argv[4]), 1, 1);
    if (!pix) {
      std::fprintf(stderr, "shell_probe: could not read the window's pixel\n");
      return 1;
    }
    const guchar* rgb = gdk_pixbuf_get_pixels(pix);
    std::printf("%d %d %d\n", rgb[0], rgb[1], rgb[2]);
    return 0;
  }

  if (cmd == "wait-dark" && argc == 6) {
    GdkWindow* gw = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), win);
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), seconds = std::atoi(argv[5]);
    for (int i = 0; i < seconds * 100; ++i) {
      if (GdkPixbuf* pix = gdk_pixbuf_get_from_window(gw, x, y, 1, 1)) {
        const guchar* rgb = gdk_pixbuf_get_pixels(pix);
        const bool dark = rgb[0] < 80 && rgb[1] < 80 && rgb[2] < 80;
        g_object_unref(pix);
        if (dark) return 0;
      }
      usleep(10000);
    }
    std::fprintf(stderr, "shell_probe: (%d, %d) in \"%s\" was never dark\n", x, y, title.c_str());
    return 1;
  }

  if (cmd == "ink-extent" && argc == 6) {
    GdkWindow* gw = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), win);
    const auto [first, last] = ink_extent(gw, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    std::printf("%d %d\n", first, last);
    return first < 0 ? 1 : 0;
  }

  if (cmd == "wait-ink" && (argc == 7 || argc == 8)) {
    GdkWindow* gw = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), win);
    const int y = std::atoi(argv[3]), x1 = std::atoi(argv[4]), x2 = std::atoi(argv[5]), seconds = std::atoi(argv[6]);
    for (int i = 0; i < seconds * 500; ++i) {
      if (ink_extent(gw, y, x1, x2).first >= 0) {
        if (argc == 8) {
          std::printf("%s\n", argv[7]);
          std::fflush(stdout);
        }
        return 0;
      }
      usleep(2000);
    }
    std::fprintf(stderr, "shell_probe: no ink between %d and %d at %d in \"%s\"\n", x1, x2, y, title.c_str());
    return 1;
  }

  if (cmd == "close" && argc == 3) {
    send_close(dpy, win);
    return 0;
  }
  return usage();
}

}  // namespace
