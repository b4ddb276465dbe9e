#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

namespace velmar::test
{
bool internWindowManagerAtoms()
{
    static Display* const display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    // What a window manager would have defined, as far as the framework's windows and dialogs ask.
    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" };
    for (const auto* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
    return true;
}
} // namespace velmar::test
