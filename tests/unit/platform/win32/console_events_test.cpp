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

TEST_F(ConsoleEvents, CtrlCCancelsAndTheEndingEventsEndTheProgramInTime) {
  const struct {
    DWORD event;
    BOOL handled;
    bool ends;
  } cases[] = {
      {CTRL_C_EVENT, TRUE, false},      {CTRL_BREAK_EVENT, TRUE, false},    {CTRL_CLOSE_EVENT, FALSE, true},
      {CTRL_LOGOFF_EVENT, FALSE, true}, {CTRL_SHUTDOWN_EVENT, FALSE, true}, {99, FALSE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("event " + std::to_string(c.event));
    Reset();
    int readsEnded = 0;
    DWORD waited = 0;
    bool flagsSetBeforeTheWait = false;
    const ConsoleEventCalls calls{[&] { ++readsEnded; },
                                  [&](DWORD ms) {
                                    waited = ms;
                                    flagsSetBeforeTheWait =
                                        CancelFlag().load() && TerminationSignal() == SIGTERM;
                                  }};
    EXPECT_EQ(OnConsoleEvent(c.event, calls), c.handled);
    const bool cancels = c.event != 99;
    EXPECT_EQ(CancelFlag().load(), cancels);
    EXPECT_EQ(readsEnded, cancels ? 1 : 0) << "a waiting read is ended";
    EXPECT_EQ(TerminationSignal(), c.ends ? SIGTERM : 0);
    EXPECT_EQ(waited, c.ends ? kEndGraceMs : 0u);
    EXPECT_LT(waited, 5000u) << "the system ends the process after about five seconds";
    EXPECT_EQ(flagsSetBeforeTheWait, c.ends);
  }
}

TEST(SessionEnd, TheEndOfTheSessionIsALogOffOrAShutDown) {
  EXPECT_EQ(SessionEndEvent(TRUE, ENDSESSION_LOGOFF), DWORD{CTRL_LOGOFF_EVENT});
  EXPECT_EQ(SessionEndEvent(TRUE, 0), DWORD{CTRL_SHUTDOWN_EVENT});
  EXPECT_EQ(SessionEndEvent(TRUE, ENDSESSION_CLOSEAPP), DWORD{CTRL_SHUTDOWN_EVENT});
  EXPECT_EQ(SessionEndEvent(FALSE, ENDSESSION_LOGOFF), 0u) << "a session end that was called off";
}

}  // namespace
}  // namespace kestrune::platform::win32
