/*
 * Clears the log's environment setting and state before naming the new file.
 */
#include "tests/support/log_capture.h"

#include "platform/kobl_log.h"

#include <cstdlib>

void test_log_restart(const std::string &path)
{
    unsetenv("KOBL_LOGFILE");
    kobl_log_reset_for_test();
    kobl_log("KOBL_LOGFILE=%s", path.c_str());
}
