#pragma once

namespace velmar::test
{
/** A bare X server (Xvfb with no window manager) lacks atoms the framework's window code takes for
    granted: it looks them up only if they exist, and with "WM_PROTOCOLS" missing it sets property 0
    and Xlib's default handler ends the process. This interns them from a connection of its own,
    held open for the rest of the process so the server keeps them. Returns false without a display. */
bool internWindowManagerAtoms();
} // namespace velmar::test
