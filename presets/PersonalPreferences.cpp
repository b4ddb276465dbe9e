/*
 * Keeps personal preferences out of preset state and carries them across a load. One path removes
 * their PARAM nodes from a tree, the other copies their current values into a tree that is about
 * to replace the current one. Both edit the tree in place without an undo manager.
 */
#include "presets/PersonalPreferences.h"

namespace velmar::presets
{
namespace
{
    const char* const personalPreferenceIds[] = { "output-oversampling" };

    const juce::Identifier paramType ("PARAM");
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");

    // A "PARAM" node answers for itself and is never searched further.
    bool setParamValue (juce::ValueTree node, const juce::String& id, const juce::var& value)
    {
        if (node.hasType (paramType))
        {
            if (node.getProperty (idProperty).toString() != id)
                return false;
            node.setProperty (valueProperty, value, nullptr);
            return true;
        }
        for (int i = 0; i < node.getNumChildren(); ++i)
            if (setParamValue (node.getChild (i), id, value))
                return true;
        return false;
    }
} // namespace

bool isPersonalPreference (const juce::String& parameterId) noexcept
{
    // Has to name the same ids as personalPreferenceIds: stripping goes by this test, patching by
    // that array.
    return parameterId == "output-oversampling";
}

void stripPersonalPreferences (juce::ValueTree& state)
{
    if (! state.isValid())
        return;

    // Runs backwards because removeChild shifts the later siblings down; a forward loop would skip
    // the node after a removed one.
    for (int i = state.getNumChildren(); --i >= 0;)
    {
        auto child = state.getChild (i);
        if (child.hasType (paramType))
        {
            if (isPersonalPreference (child.getProperty (idProperty).toString()))
                state.removeChild (i, nullptr);
        }
        else
        {
            stripPersonalPreferences (child);
        }
    }
}

void patchPersonalPreferences (juce::ValueTree& newState, const juce::ValueTree& currentState)
{
    if (! newState.isValid() || ! currentState.isValid())
        return;

    for (auto* id : personalPreferenceIds)
    {
        juce::var value;
        for (const auto& child : currentState)
            if (child.hasType (paramType) && child.getProperty (idProperty).toString() == id)
            {
                value = child.getProperty (valueProperty);
                break;
            }

        // With no current value there is nothing to carry over, so newState keeps what it has.
        if (value.isVoid())
            continue;

        // Updates the first match in depth-first order, which may sit in a nested node; the step
        // below then covers the root's own child.
        setParamValue (newState, id, value);

        // The parameter tree reads the root's first child carrying the id, whatever its type: a value
        // set only deeper down (a hand-edited file) would leave the preference at its default.
        if (auto read = newState.getChildWithProperty (idProperty, id); read.isValid())
        {
            read.setProperty (valueProperty, value, nullptr);
        }
        else
        {
            juce::ValueTree param (paramType);
            param.setProperty (idProperty, id, nullptr);
            param.setProperty (valueProperty, value, nullptr);
            newState.appendChild (param, nullptr);
        }
    }
}
} // namespace velmar::presets
