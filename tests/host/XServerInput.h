// The X server seen from a test: its pointer and keyboard driven through the XTest extension, so
// every window on the display gets the events a user's hand would give it, and the screen's pixels
// read back. Kept free of Xlib's types and macros, which clash with the framework's and gtest's names.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace velmar::hosttest
{
class XServerInput
{
public:
    /** Connects to the display named by DISPLAY; `isAvailable` says whether that and XTest worked. */
    XServerInput();
    ~XServerInput();

    bool isAvailable() const noexcept;

    void moveTo (juce::Point<int> screenPosition);
    void pressButton (int button = 1);
    void releaseButton (int button = 1);
    void setShiftHeld (bool held);

    /** What the screen shows in that area (physical pixels). */
    juce::Image grab (juce::Rectangle<int> screenArea);

    /** X protocol errors reported to this process since the connection opened. */
    int errorCount() const noexcept;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace velmar::hosttest
