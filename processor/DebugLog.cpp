/*
 * Settles once, at construction, whether to log, and if so creates a file named after the process
 * and the start time. Callers' lines pass through willWrite before their text is built, then
 * through writeLine, which opens the file, appends and closes it again. Nothing is held open
 * between lines, so earlier ones are already in the file if the process dies.
 */
#include "processor/DebugLog.h"

#include "presets/ConfigsFolder.h"
#include "presets/PresetFolders.h"

#include <juce_events/juce_events.h>

#if JUCE_WINDOWS
 #include <process.h>
#else
 #include <unistd.h>
#endif

namespace velmar
{
namespace
{
    int processId() noexcept
    {
       #if JUCE_WINDOWS
        return _getpid();
       #else
        return (int) getpid();
       #endif
    }

    bool onMessageThread() noexcept
    {
        // Asking must not create a message manager; while none exists the answer is false and
        // lines are dropped.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    juce::String switchText (const juce::File& file)
    {
        // Case is ignored, but spaces inside the text are kept: "Enabled=True" matches, "enabled =
        // true" does not.
        return file.loadFileAsString().trim().toLowerCase();
    }
} // namespace

bool isDebugLogEnabledIn (const juce::File& configsFolder, const juce::File& applicationDataFolder)
{
    if (configsFolder != juce::File())
    {
        const auto installed = configsFolder.getChildFile ("debug.conf");
        if (installed.existsAsFile())
        {
            const auto text = switchText (installed);
            // Tested first, so a file holding both settings switches the log on.
            if (text.contains ("enabled=true"))
                return true;
            if (text.contains ("enabled=false"))
                return false;
        }
    }

    const auto personal = applicationDataFolder.getChildFile ("debug.conf");
    return personal.existsAsFile() && switchText (personal).contains ("enabled=true");
}

bool isDebugLogEnabled()
{
    return isDebugLogEnabledIn (gui::findConfigsFolder(), presets::getApplicationDataFolder());
}

DebugLog& DebugLog::getInstance()
{
    static DebugLog log;
    return log;
}

DebugLog::DebugLog() : DebugLog (gui::findConfigsFolder(), presets::getApplicationDataFolder()) {}

DebugLog::DebugLog (const juce::File& configsFolder, const juce::File& applicationDataFolder)
    : enabled (isDebugLogEnabledIn (configsFolder, applicationDataFolder))
{
    // When off, logFile stays empty and nothing is created on disk.
    if (! enabled)
        return;

    const auto folder = applicationDataFolder.getChildFile ("debug");
    folder.createDirectory();
    logFile = folder.getChildFile ("instance_" + juce::String (processId()) + "_"
                                   + juce::String (juce::Time::currentTimeMillis()) + ".txt");
    logFile.create();

    // A first getInstance call from another thread leaves the file without these header lines.
    if (willWrite())
    {
        writeLine ("=== Velmar 212 debug log ===");
        writeLine ("bootTime=" + timestamp());
        writeLine ("pid=" + juce::String (processId()));
    }
}

DebugLog::~DebugLog()
{
    if (willWrite())
        writeLine ("=== shutdown ===");
}

bool DebugLog::willWrite() const noexcept
{
    return enabled && onMessageThread();
}

juce::String DebugLog::timestamp()
{
    const auto now = juce::Time::currentTimeMillis();
    // Both parts use the same clock reading, so seconds and milliseconds cannot disagree; a
    // remainder of 7 is padded to "007".
    return juce::Time (now).formatted ("%Y-%m-%d %H:%M:%S.") + juce::String ((int) (now % 1000)).paddedLeft ('0', 3);
}

void DebugLog::logStartup (const juce::String& text)
{
    if (willWrite())
        writeLine (timestamp() + " [startup] " + text);
}

void DebugLog::logParameter (const juce::String& id, float value)
{
    if (willWrite())
        writeLine (timestamp() + " [param]   " + id + "=" + juce::String (value, 4));
}

void DebugLog::writeLine (const juce::String& line)
{
    if (! willWrite())
        return;

    const juce::ScopedLock sl (lock);
    // Opening an existing file places the stream at its end, so this appends.
    juce::FileOutputStream out (logFile);
    if (out.openedOk())
        out.writeText (line + "\n", false, false, "\r\n");
}
} // namespace velmar
