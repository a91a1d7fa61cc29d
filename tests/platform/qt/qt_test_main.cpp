// One QApplication per process: the toolkit is started once, for every test of the program.
#include <cstdlib>

#include "tests/platform/qt/qt_toolkit_fixture.h"

namespace {

QtToolkitPtr theToolkit;
int qtArgc = 1;
char qtProgramName[] = "qt_toolkit_tests";
char* qtArgv[] = {qtProgramName, nullptr};

// Only when tests run, not when they are merely listed.
class QtToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        theToolkit = StartQtToolkit(qtArgc, qtArgv);
        ASSERT_NE(theToolkit, nullptr);
    }
    void TearDown() override { theToolkit.reset(); }
};

}  // namespace

Toolkit* TheQtToolkit()
{
    return theToolkit.get();
}

void QtToolkitTest::SetUp()
{
    ASSERT_NE(toolkit, nullptr);
    window = ToolkitOpenWindow(
        toolkit, 0, 0, 500, 400, u"计量检定登记",
        WINDOW_CENTRED | WINDOW_TITLE_BAR | WINDOW_MINIMIZE_BOX | WINDOW_NO_MAXIMIZE | WINDOW_FIXED_SIZE);
    DrainEvents();
}

void QtToolkitTest::TearDown()
{
    ToolkitSetTimerTicks(toolkit, false);
    ToolkitDestroyControl(toolkit, window);
}

std::vector<SeenEvent> QtToolkitTest::DrainEvents()
{
    std::vector<SeenEvent> seen;
    ToolkitSetTimerTicks(toolkit, true);
    for (ToolkitEvent kind; (kind = ToolkitWaitForEvent(toolkit)) != ToolkitEvent::Timer;)
        seen.push_back({kind, ToolkitEventControl(toolkit), ToolkitEventType(toolkit)});
    ToolkitSetTimerTicks(toolkit, false);
    return seen;
}

int QtToolkitTest::TextChangesOf(const std::vector<SeenEvent>& events, ControlHandle control)
{
    int count = 0;
    for (const SeenEvent& event : events)
        count += event.kind == ToolkitEvent::ControlEvent && event.control == control &&
                 event.type == ControlEventType::TextChange;
    return count;
}

int main(int argc, char** argv)
{
    // Never a real window from a test, whatever display the caller has.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtToolkitEnvironment);
    return RUN_ALL_TESTS();
}
