#include "presets/PersonalPreferences.h"

namespace velmar::presets
{
bool isPersonalPreference (const juce::String& parameterId) noexcept
{
    return parameterId == "output-oversampling";
}
} // namespace velmar::presets
