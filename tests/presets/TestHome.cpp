// Keeps every test of this binary out of the real user folders: HOME points at a temporary folder.
#include "tests/presets/PresetTestSupport.h"

#include "processor/ChangeSuppression.h"

namespace velmar::test
{
void waitForSuppressionToEnd()
{
    while (isSuppressingChangeNotifications())
        juce::Thread::sleep (10);
}

namespace
{
    class TemporaryHome : public ::testing::Environment
    {
    public:
        void SetUp() override { home = std::make_unique<ScopedHome>(); }
        void TearDown() override { home.reset(); }

    private:
        std::unique_ptr<ScopedHome> home;
    };

    [[maybe_unused]] auto* const temporaryHome = ::testing::AddGlobalTestEnvironment (new TemporaryHome);
} // namespace
} // namespace velmar::test
