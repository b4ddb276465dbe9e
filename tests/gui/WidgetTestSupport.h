// Helpers of the widget tests: a host-gesture recorder, synthesised mouse and wheel events, a
// non-waiting drain of the message queue, previous-value hooks that log their calls, and drawn
// pointer images whose rendered position shows the angle a widget drew them at.
#pragma once

#include "tests/gui/MessageQueue.h"
#include "tests/gui/Snapshots.h"
#include "processor/EditorHooks.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmar::widgettest
{
using guitest::drainMessageQueue;
using guitest::saveSnapshotIfAsked;

/** What the host sees of some parameters: gesture begins and ends, values sent, and whether a
    gesture ever opened inside another one. */
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    GestureRecorder (juce::AudioProcessorValueTreeState& state, std::initializer_list<const char*> ids)
    {
        for (auto* id : ids)
            if (auto* p = state.getParameter (id))
            {
                p->addListener (this);
                watched[p->getParameterIndex()] = { id, p };
            }
    }

    ~GestureRecorder() override
    {
        for (auto& [index, entry] : watched)
            entry.parameter->removeListener (this);
    }

    struct Counts
    {
        int begins = 0, ends = 0, values = 0, open = 0, deepest = 0;
    };

    const Counts& of (const std::string& id) { return counts[id]; }
    int begins (const std::string& id) { return counts[id].begins; }
    int ends (const std::string& id) { return counts[id].ends; }
    int values (const std::string& id) { return counts[id].values; }
    bool anyOpen() const
    {
        for (const auto& [id, c] : counts)
            if (c.open != 0)
                return true;
        return false;
    }
    bool everNested() const
    {
        for (const auto& [id, c] : counts)
            if (c.deepest > 1)
                return true;
        return false;
    }
    /** Exactly one complete gesture on that parameter. */
    bool oneGesture (const std::string& id) { return begins (id) == 1 && ends (id) == 1 && counts[id].deepest == 1; }
    bool untouched (const std::string& id) { return begins (id) == 0 && ends (id) == 0 && values (id) == 0; }
    void clear() { counts.clear(); }

private:
    struct Entry
    {
        std::string id;
        juce::RangedAudioParameter* parameter;
    };

    void parameterValueChanged (int index, float) override { counts[watched[index].id].values++; }
    void parameterGestureChanged (int index, bool starting) override
    {
        auto& c = counts[watched[index].id];
        if (starting)
        {
            c.begins++;
            c.deepest = std::max (c.deepest, ++c.open);
        }
        else
        {
            c.ends++;
            c.open--;
        }
    }

    std::map<int, Entry> watched;
    std::map<std::string, Counts> counts;
};

/** Previous-value hooks backed by two maps, falling back to the parameter's real value as the
    processor's do, and logging every store. */
struct RecordingHooks
{
    explicit RecordingHooks (juce::AudioProcessorValueTreeState& s) : state (s) {}

    gui::PreviousValueHooks make()
    {
        gui::PreviousValueHooks h;
        h.getPreviousValue = [this] (const juce::String& id) { return lookUp (previous, id); };
        h.setPreviousValue = [this] (const juce::String& id, float v) { previous[id.toStdString()] = v; previousLog.push_back ({ id.toStdString(), v }); };
        h.getBaselineValue = [this] (const juce::String& id) { return lookUp (baseline, id); };
        h.setBaselineValue = [this] (const juce::String& id, float v) { baseline[id.toStdString()] = v; baselineLog.push_back ({ id.toStdString(), v }); };
        return h;
    }

    float lookUp (const std::map<std::string, float>& map, const juce::String& id) const
    {
        if (auto found = map.find (id.toStdString()); found != map.end())
            return found->second;
        auto* p = state.getParameter (id);
        return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
    }

    std::optional<float> previousOf (const std::string& id) const
    {
        if (auto found = previous.find (id); found != previous.end())
            return found->second;
        return std::nullopt;
    }

    juce::AudioProcessorValueTreeState& state;
    std::map<std::string, float> previous, baseline;
    std::vector<std::pair<std::string, float>> previousLog, baselineLog;
};

//==============================================================================
struct Press
{
    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier;
    int clicks = 1;
};

/** An event at a point of `target`'s own coordinates, reported for `target`. */
inline juce::MouseEvent eventAt (juce::Component& target, juce::Point<float> local, Press press = {})
{
    const auto time = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), local, press.mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, time, local, time, press.clicks, false };
}

inline juce::ModifierKeys withShift() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier); }
inline juce::ModifierKeys withAlt() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier); }

inline juce::MouseWheelDetails wheelOf (float deltaY, float deltaX = 0.0f)
{
    juce::MouseWheelDetails w;
    w.deltaX = deltaX;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

inline void setReal (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    auto* p = state.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

inline float realOf (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* p = state.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

//==============================================================================
/** A dial face with a red pointer dot at `pointerDeg` (clockwise from up), as skin art would draw
    its pointer; where the dot lands in a render tells the angle the widget turned it to. */
inline juce::Image pointerImage (int size, float pointerDeg)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const float c = (float) size * 0.5f;
    g.setColour (juce::Colour (60, 60, 66));
    g.fillEllipse (2.0f, 2.0f, (float) size - 4.0f, (float) size - 4.0f);
    g.setColour (juce::Colour (140, 140, 150));
    g.drawEllipse (2.0f, 2.0f, (float) size - 4.0f, (float) size - 4.0f, 2.0f);
    const float r = (float) size * 0.34f;
    const float a = juce::degreesToRadians (pointerDeg);
    g.setColour (juce::Colour (255, 0, 0));
    g.fillEllipse (c + r * std::sin (a) - 4.0f, c - r * std::cos (a) - 4.0f, 8.0f, 8.0f);
    return image;
}

/** The centroid of the strongly red pixels of an image; nothing when there are none. */
inline std::optional<juce::Point<float>> redCentroid (const juce::Image& image)
{
    double sx = 0.0, sy = 0.0;
    int n = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getRed() > 180 && c.getGreen() < 80 && c.getBlue() < 80 && c.getAlpha() > 128)
            {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    if (n == 0)
        return std::nullopt;
    return juce::Point<float> ((float) (sx / n), (float) (sy / n));
}

/** Clockwise angle from straight up of `point` seen from `centre`, degrees in -180..180. */
inline float angleFrom (juce::Point<float> centre, juce::Point<float> point)
{
    return juce::radiansToDegrees (std::atan2 (point.x - centre.x, centre.y - point.y));
}

} // namespace velmar::widgettest
