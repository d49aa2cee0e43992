// Tests of the closing of a status file by a termination signal, on status texts as the
// context writes them: before the first item, inside an item, with a finished item before it
// and values that continue on further lines. (Real signals to real runs: tests/faults.)
#include "framework/ConvTermination.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConvTerminationTest, StatusTextIsClosedAsAFailedRun) {
  struct Case {
    const char* name;
    std::string text;
    std::string closed;
  };
  const Case cases[] = {
      {"before the first item", "status=1\r\nsdate=20260101090000\r\nedate=\r\n",
       "status=3\r\nsdate=20260101090000\r\nedate=S\r\ndispmsg=A\r\n"},
      {"inside an item",
       "status=1\r\nsdate=T0\r\nedate=\r\nimg_dispmsg=copying\r\nimg_status=1\r\nimg_sdate=T1\r\ndispmsg=copying\r\n",
       "status=3\r\nsdate=T0\r\nedate=S\r\nimg_dispmsg=A\r\nimg_status=3\r\nimg_sdate=T1\r\nimg_edate=S\r\n"
       "dispmsg=A\r\n"},
      {"a finished item, then one whose texts continue on further lines",
       "status=1\r\nsdate=T0\r\nedate=\r\nimg_dispmsg=done\r\nimg_status=2\r\nimg_sdate=T1\r\nimg_edate=T2\r\n"
       "db_dispmsg=two\r\n\tlines\r\ndb_status=1\r\ndb_sdate=T3\r\ndb_edate=\r\ndispmsg=two\r\n\tlines\r\n",
       "status=3\r\nsdate=T0\r\nedate=S\r\nimg_dispmsg=done\r\nimg_status=2\r\nimg_sdate=T1\r\nimg_edate=T2\r\n"
       "db_dispmsg=A\r\ndb_status=3\r\ndb_sdate=T3\r\ndb_edate=S\r\ndispmsg=A\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[1024];
    const size_t length = ConvTermination::CloseStatusText(c.text.data(), c.text.size(), "S", "A", out, sizeof out);
    EXPECT_EQ(std::string(out, length), c.closed);
    // A closed text that does not fit is not written at all.
    EXPECT_EQ(ConvTermination::CloseStatusText(c.text.data(), c.text.size(), "S", "A", out, c.closed.size() - 1), 0u);
  }
}

}  // namespace
