/*
 * Sends fake input and reads the screen over one display connection, opened in the constructor and
 * closed in the destructor. Each input method ends with XSync, so the server has handled the
 * request before the method returns. While the connection is open, a counting handler replaces the
 * process's X error handler. Callers must check isAvailable first, because the input methods and
 * grab use the display without testing it for null.
 */
#include "XServerInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>

namespace velmar::hosttest
{
namespace
{
    // Kept at file level because Xlib calls the handler as a plain function, with no argument that
    // could carry an object.
    std::atomic<int> errorsSeen { 0 };

    // Xlib's default handler ends the process on any protocol error; counting them lets a test
    // report the fault instead of dying with it.
    int countError (Display*, XErrorEvent*)
    {
        ++errorsSeen;
        return 0;
    }
} // namespace

struct XServerInput::Connection
{
    Display* display = nullptr;
    bool hasXTest = false;
    XErrorHandler previousHandler = nullptr;
};

XServerInput::XServerInput() : connection (std::make_unique<Connection>())
{
    connection->display = XOpenDisplay (nullptr);
    if (connection->display == nullptr)
        return;

    int event = 0, error = 0, major = 0, minor = 0;
    connection->hasXTest = XTestQueryExtension (connection->display, &event, &error, &major, &minor) != 0;
    // The handler belongs to the whole process, so errors on other connections are counted too. It
    // is installed only once a display is open, the same condition under which the destructor puts
    // the old one back.
    connection->previousHandler = XSetErrorHandler (countError);
}

XServerInput::~XServerInput()
{
    if (connection->display != nullptr)
    {
        // Brings in errors still on their way while countError is installed; after the next line
        // they would go to the previous handler.
        XSync (connection->display, False);
        XSetErrorHandler (connection->previousHandler);
        XCloseDisplay (connection->display);
    }
}

bool XServerInput::isAvailable() const noexcept
{
    return connection->display != nullptr && connection->hasXTest;
}

void XServerInput::moveTo (juce::Point<int> p)
{
    // The -1 means the screen the pointer is on, and CurrentTime is 0, which XTest takes as no
    // delay.
    XTestFakeMotionEvent (connection->display, -1, p.x, p.y, CurrentTime);
    XSync (connection->display, False);
}

void XServerInput::pressButton (int button)
{
    XTestFakeButtonEvent (connection->display, (unsigned) button, True, CurrentTime);
    XSync (connection->display, False);
}

void XServerInput::releaseButton (int button)
{
    XTestFakeButtonEvent (connection->display, (unsigned) button, False, CurrentTime);
    XSync (connection->display, False);
}

void XServerInput::setShiftHeld (bool held)
{
    // XTest wants a keycode, so the key symbol is looked up in the server's current keyboard
    // mapping.
    const auto keycode = XKeysymToKeycode (connection->display, XK_Shift_L);
    XTestFakeKeyEvent (connection->display, keycode, held ? True : False, CurrentTime);
    XSync (connection->display, False);
}

juce::Image XServerInput::grab (juce::Rectangle<int> area)
{
    auto* display = connection->display;
    XImage* shot = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                              (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};

    // Moves the mask down to its lowest set bit, then scales the channel to 0-255. With mask
    // 0xF800 the shift is 11 and the mask becomes 31, so a raw 16 gives 16 * 255 / 31 = 131. An
    // empty mask gives 0 without looping forever or dividing by zero.
    auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return (juce::uint8) (((pixel >> shift) & mask) * 255 / juce::jmax (1ul, mask));
    };

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (shot, x, y);
            image.setPixelAt (x, y, juce::Colour (channel (pixel, shot->red_mask), channel (pixel, shot->green_mask),
                                                  channel (pixel, shot->blue_mask)));
        }
    // The image from XGetImage belongs to the caller, and this frees its pixels as well.
    XDestroyImage (shot);
    return image;
}

int XServerInput::errorCount() const noexcept
{
    return errorsSeen.load();
}
} // namespace velmar::hosttest
