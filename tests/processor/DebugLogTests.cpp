// Checks the optional debug log: its switch files, its file name and lines, and that it writes (and
// builds) lines only on the message thread.
#include "processor/DebugLog.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <unistd.h>

using namespace velmar::test;

namespace
{
// Gives a test its own pair of folders, one for the installed switch file and one for the personal
// one, under a temporary root that is deleted afterwards. Most tests write debug.conf into one or
// both, build a DebugLog over the pair and then look at the disk or at what the log reports. The
// last test goes through HOME instead, since the process-wide query takes no folders.
struct LogFolders
{
    // getChildFile only names a path, so both folders have to be made before a switch file can go
    // in. The "debug" folder is left out on purpose: its presence later shows that a log was
    // enabled.
    LogFolders()
    {
        configs.createDirectory();
        appData.createDirectory();
    }

    void write (const juce::File& folder, const juce::String& text) const { folder.getChildFile ("debug.conf").replaceWithText (text); }

    // Declared before the two paths, which are initialised from it in declaration order.
    TempFolder root;
    juce::File configs = root.folder.getChildFile ("configs"), appData = root.folder.getChildFile ("Velmar 212");
};

// Splits at "\n" only, so each line of a CRLF file keeps its "\r" and the tests can check for it.
// With false, a line holding just "\r" is not dropped as blank.
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addTokens (file.loadFileAsString(), "\n", "");
    lines.removeEmptyStrings (false); // after the last line ending
    return lines;
}
} // namespace

TEST (DebugLog, TheSwitchFilesDecideAsDocumented)
{
    // A null text means that the file is not written at all, which differs from a file that says
    // nothing about the switch.
    struct Case { const char* installed; const char* personal; bool enabled; };
    const Case cases[] = {
        { nullptr, nullptr, false },
        { nullptr, "enabled=true", true },
        { nullptr, "enabled=false", false },
        { "  ENABLED=False \n", "enabled=true", false }, // the installed file can switch it off for everyone
        { "Enabled=TRUE", nullptr, true },
        { "# nothing said here", "enabled=true", true },
        { "# nothing said here", nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.installed == nullptr ? "-" : c.installed) + " / " + (c.personal == nullptr ? "-" : c.personal));
        LogFolders f;
        if (c.installed != nullptr)
            f.write (f.configs, c.installed);
        if (c.personal != nullptr)
            f.write (f.appData, c.personal);
        EXPECT_EQ (velmar::isDebugLogEnabledIn (f.configs, f.appData), c.enabled);
        EXPECT_EQ (velmar::DebugLog (f.configs, f.appData).isEnabled(), c.enabled);
        // Has to follow the construction of a DebugLog above, since that is what would create the
        // folder.
        EXPECT_EQ (f.appData.getChildFile ("debug").exists(), c.enabled) << "a disabled log touches no disk";
    }
    EXPECT_FALSE (velmar::isDebugLogEnabledIn (juce::File(), juce::File()));
}

TEST (DebugLog, AnEnabledLogWritesItsHeaderTaggedLinesAndShutdownInCrLfLines)
{
    LogFolders f;
    f.write (f.appData, "enabled=true");
    juce::File file;
    {
        // The inner block ends the log's life, which writes the shutdown line; the path is copied
        // out first so that the finished file can be read.
        velmar::DebugLog log (f.configs, f.appData);
        file = log.getLogFile();
        log.logStartup ("prepareToPlay sampleRate=48000.0");
        log.logParameter ("input-gain", 0.5f);
    }

    EXPECT_EQ (file.getParentDirectory(), f.appData.getChildFile ("debug"));
    const std::regex name ("instance_" + std::to_string (getpid()) + "_[0-9]+\\.txt");
    EXPECT_TRUE (std::regex_match (file.getFileName().toStdString(), name)) << file.getFileName();

    const auto text = file.loadFileAsString();
    // The header has 28 characters, so "\r\n" is found at 28 and "\n" at 29. Without any line
    // ending the sides would be -1 and 0, and the check would fail too.
    EXPECT_EQ (text.indexOf ("\n"), text.indexOf ("\r\n") + 1);
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (juce::String (text.toRawUTF8(), 3).startsWith ("\xEF\xBB\xBF"));

    const auto lines = linesOf (file);
    ASSERT_EQ (lines.size(), 6);
    EXPECT_EQ (lines[0], "=== Velmar 212 debug log ===\r");
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
    EXPECT_TRUE (std::regex_match (lines[1].toStdString(), std::regex ("bootTime=" + stamp + "\r"))) << lines[1];
    EXPECT_EQ (lines[2], "pid=" + juce::String (getpid()) + "\r");
    EXPECT_TRUE (std::regex_match (lines[3].toStdString(), std::regex (stamp + " \\[startup\\] prepareToPlay sampleRate=48000\\.0\r"))) << lines[3];
    // Three spaces follow "[param]" and one follows "[startup]", so both texts start ten
    // characters after the tag opens. The value 0.5 is written with four decimals.
    EXPECT_TRUE (std::regex_match (lines[4].toStdString(), std::regex (stamp + " \\[param\\]   input-gain=0\\.5000\r"))) << lines[4];
    EXPECT_EQ (lines[5], "=== shutdown ===\r");
}

TEST (DebugLog, LinesFromOtherThreadsAreDroppedWithoutBeingBuilt)
{
    LogFolders f;
    f.write (f.appData, "enabled=true");
    velmar::DebugLog log (f.configs, f.appData);
    // Taken after construction, so the header is already part of the size.
    const auto before = log.getLogFile().getSize();

    int built = 0;
    std::thread other ([&]
    {
        EXPECT_FALSE (log.willWrite());
        log.logStartupWith ([&] { ++built; return juce::String ("from a host thread"); });
        log.logParameter ("input-gain", 1.0f);
        log.writeLine ("raw line");
    });
    // The join must come before the count and the file size are read, or the checks would race
    // with the thread.
    other.join();
    EXPECT_EQ (built, 0);
    EXPECT_EQ (log.getLogFile().getSize(), before);

    // The same call from the test's own thread is written, so it was the calling thread and not a
    // broken log that stopped the earlier lines.
    log.logStartupWith ([&] { ++built; return juce::String ("from the message thread"); });
    EXPECT_EQ (built, 1);
    EXPECT_TRUE (log.getLogFile().loadFileAsString().contains ("[startup] from the message thread"));
}

TEST (DebugLog, ADisabledLogBuildsNothing)
{
    LogFolders f;
    // No switch file was written, so the log is off although the calls come from the message
    // thread.
    velmar::DebugLog log (f.configs, f.appData);
    int built = 0;
    log.logStartupWith ([&] { ++built; return juce::String ("never"); });
    EXPECT_EQ (built, 0);
    EXPECT_FALSE (log.willWrite());
    EXPECT_EQ (log.getLogFile(), juce::File());
}

TEST (DebugLog, TheProcessLogFindsThePersonalSwitchInTheApplicationDataFolder)
{
    ScopedHome home;
    // The answer changes within one process once the file exists, so it must not be cached from
    // this first call.
    EXPECT_FALSE (velmar::isDebugLogEnabled());
    home.appData().createDirectory();
    home.appData().getChildFile ("debug.conf").replaceWithText ("enabled=true");
    EXPECT_TRUE (velmar::isDebugLogEnabled());
}
