#pragma once

#include <juce_core/juce_core.h>

namespace velmar
{
/** The optional diagnostic log: one per process, switched on by a "debug.conf" file, one log file per
    process start. Easy to get wrong: it writes only on the message thread, and drops lines from any
    other thread without building them, so a caller on a host or audio thread pays nothing. */
class DebugLog
{
public:
    static DebugLog& getInstance();

    /** Decides from the configs folder and the user's "Velmar 212" folder, as the process-wide log does. */
    DebugLog();
    /** The same with the two folders given (tests). */
    DebugLog (const juce::File& configsFolder, const juce::File& applicationDataFolder);
    ~DebugLog();

    bool isEnabled() const noexcept { return enabled; }

    /** True when a line handed over now would be written: the log is enabled and this is the message thread. */
    bool willWrite() const noexcept;

    void logStartup (const juce::String& text);
    void logParameter (const juce::String& id, float value);
    void writeLine (const juce::String& line);

    /** Builds the startup text only when it will be written. */
    template <typename MakeText>
    void logStartupWith (MakeText&& makeText)
    {
        if (willWrite())
            logStartup (makeText());
    }

    juce::File getLogFile() const { return logFile; }

private:
    static juce::String timestamp();

    const bool enabled;
    juce::File logFile;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (DebugLog)
};

/** Whether "debug.conf" switches the log on: the configs folder's file decides when it says
    "enabled=true" or "enabled=false"; otherwise the per-user file can only switch it on. */
bool isDebugLogEnabled();
bool isDebugLogEnabledIn (const juce::File& configsFolder, const juce::File& applicationDataFolder);
} // namespace velmar
