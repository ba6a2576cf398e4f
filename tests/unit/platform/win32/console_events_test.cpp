// Console control events and the session's end: Ctrl+C cancels the work; a closing console, a
// log-off and a shut-down end the program as SIGTERM does, waiting for its way out within the
// system's time. The calls that end a read and wait are stood in for.
#include "platform/win32/console_events.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/console.hpp"

namespace kestrune::platform::win32 {
namespace {

class ConsoleEvents : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    CancelFlag().store(false);
    TerminationSignalStore().store(0);
  }
};

// Every way the system tells the program to stop, through the control handler or the hidden
// window's messages. Each one sets the same cancel Ctrl+C sets and ends a waiting read; the ending
// ones also mark the end and wait for the way out on a replaced clock, within the five seconds the
// system gives.
TEST_F(ConsoleEvents, EveryEndingLeavesByTheWayOutOfCtrlCInTime) {
  enum class Via { Handler, Window };
  const struct {
    const char* name;
    Via via;
    DWORD eventOrMessage;
    WPARAM wParam;
    LPARAM lParam;
    BOOL handled;  // the handler's answer (Handler rows)
    bool cancels, ends;
  } cases[] = {
      {"Ctrl+C", Via::Handler, CTRL_C_EVENT, 0, 0, TRUE, true, false},
      {"Ctrl+Break", Via::Handler, CTRL_BREAK_EVENT, 0, 0, TRUE, true, false},
      {"console closed", Via::Handler, CTRL_CLOSE_EVENT, 0, 0, FALSE, true, true},
      {"log-off", Via::Handler, CTRL_LOGOFF_EVENT, 0, 0, FALSE, true, true},
      {"shut-down", Via::Handler, CTRL_SHUTDOWN_EVENT, 0, 0, FALSE, true, true},
      {"unknown event", Via::Handler, 99, 0, 0, FALSE, false, false},
      {"WM_ENDSESSION log-off", Via::Window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 0, true, true},
      {"WM_ENDSESSION shut-down", Via::Window, WM_ENDSESSION, TRUE, 0, 0, true, true},
      {"WM_ENDSESSION called off", Via::Window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, 0, false, false},
      {"WM_QUERYENDSESSION", Via::Window, WM_QUERYENDSESSION, 0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    int readsEnded = 0;
    DWORD clockMs = 0;  // the replaced clock: the wait advances it instead of sleeping
    bool flagsSetBeforeTheWait = false;
    const ConsoleEventCalls calls{[&] { ++readsEnded; },
                                  [&](DWORD ms) {
                                    flagsSetBeforeTheWait =
                                        CancelFlag().load() && TerminationSignal() == SIGTERM;
                                    clockMs += ms;
                                  }};
    if (c.via == Via::Handler) {
      EXPECT_EQ(OnConsoleEvent(c.eventOrMessage, calls), c.handled);
    } else {
      const std::optional<LRESULT> answer = OnSessionMessage(c.eventOrMessage, c.wParam, c.lParam, calls);
      ASSERT_TRUE(answer.has_value()) << "the window answers the session's messages itself";
      EXPECT_EQ(*answer, c.eventOrMessage == WM_QUERYENDSESSION ? TRUE : 0);
    }
    EXPECT_EQ(CancelFlag().load(), c.cancels) << "the cancel Ctrl+C sets";
    EXPECT_EQ(readsEnded, c.cancels ? 1 : 0) << "a waiting read is ended";
    EXPECT_EQ(TerminationSignal(), c.ends ? SIGTERM : 0);
    EXPECT_EQ(flagsSetBeforeTheWait, c.ends);
    EXPECT_EQ(clockMs, c.ends ? kEndGraceMs : 0u);
    EXPECT_LT(clockMs, 5000u) << "the system ends the process after about five seconds";
  }
  EXPECT_FALSE(OnSessionMessage(WM_PAINT, 0, 0, {}).has_value()) << "other messages go to the default";
}

TEST(SessionEnd, TheEndOfTheSessionIsALogOffOrAShutDown) {
  EXPECT_EQ(SessionEndEvent(TRUE, ENDSESSION_LOGOFF), DWORD{CTRL_LOGOFF_EVENT});
  EXPECT_EQ(SessionEndEvent(TRUE, 0), DWORD{CTRL_SHUTDOWN_EVENT});
  EXPECT_EQ(SessionEndEvent(TRUE, ENDSESSION_CLOSEAPP), DWORD{CTRL_SHUTDOWN_EVENT});
  EXPECT_EQ(SessionEndEvent(FALSE, ENDSESSION_LOGOFF), 0u) << "a session end that was called off";
}

}  // namespace
}  // namespace kestrune::platform::win32
