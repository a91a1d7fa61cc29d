// Starts a program and prints how many milliseconds pass until the X server maps a top-level
// window with the given title: the moment the window is on screen, as the display sees it. The
// program is ended then. Runs on any display (Xvfb in bench/window-timing.sh); no window manager
// is assumed, so top-level windows are children of the root window.
//
// Usage: window_map_timer TITLE PROGRAM [ARGUMENTS...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr int GIVE_UP_MS = 20000;

// The window's title as UTF-8: _NET_WM_NAME, else WM_NAME.
std::string TitleOf(Display* display, Window window)
{
    const Atom utf8Name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    const std::pair<Atom, Atom> names[] = {{utf8Name, utf8String}, {XA_WM_NAME, AnyPropertyType}};
    for (const auto& [property, type] : names) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                               &data) == Success &&
            data) {
            std::string title(reinterpret_cast<char*>(data), count);
            XFree(data);
            if (!title.empty()) return title;
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_map_timer: no display\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    const auto elapsedMs = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    int result = 1;
    while (elapsedMs() < GIVE_UP_MS) {
        if (!XPending(display)) {
            pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
            poll(&descriptor, 1, 50);
            if (waitpid(child, nullptr, WNOHANG) == child) {
                std::fprintf(stderr, "window_map_timer: the program ended without mapping the window\n");
                return 1;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify) continue;
        const double mappedMs = elapsedMs();
        if (TitleOf(display, event.xmap.window) != argv[1]) continue;
        std::printf("%.1f\n", mappedMs);
        result = 0;
        break;
    }
    if (result != 0) std::fprintf(stderr, "window_map_timer: no window \"%s\" within %d ms\n", argv[1], GIVE_UP_MS);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return result;
}
