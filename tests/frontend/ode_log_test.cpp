// ODE's handlers write into the game's log: a message from a real ODE check, an
// internal error and an error, each with its text, before ODE ends the process.
#include "frontend/ode_log.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <ode/ode.h>

#include <string>

namespace {

std::string log_path;

class OdeLog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        log_path = test_temp_dir("odelog") + "/log.txt";
        test_log_restart(log_path);
        dInitODE2(0);
        main_ode_handlers_install();
    }
    static void TearDownTestSuite() { dCloseODE(); }
};

} // namespace

TEST_F(OdeLog, MessageReachesTheLogAndReturns)
{
    dMass m;
    dMassSetZero(&m);
    m.mass = -1;
    EXPECT_EQ(dMassCheck(&m), 0);
    EXPECT_NE(test_read_file(log_path).find("ODE Message 2: mass must be > 0 in dMassCheck()"), std::string::npos)
        << test_read_file(log_path);
}

TEST_F(OdeLog, ErrorsAreLoggedBeforeOdeEndsTheProcess)
{
    struct Case {
        const char *what;
        void (*run)();
        const char *logged;
    };
    const Case cases[] = {
        {"internal error (abort)",
         [] {
             dWorldID w = dWorldCreate();
             dBodyID b = dBodyCreate(w);
             dMass m;
             dMassSetZero(&m);
             m.mass = -1;
             dBodySetMass(b, &m);
         },
         "ODE INTERNAL ERROR 1: assertion \"dMassCheck(mass)\" failed in dBodySetMass()"},
        {"error (exit 1)", [] { dError(7, "bad %s at %d\n", "joint", 3); }, "ODE Error 7: bad joint at 3\n"},
    };
    for (const Case &c : cases) {
        // The child's handler writes the log, then ODE aborts or exits.
        EXPECT_DEATH(c.run(), "") << c.what;
        std::string log = test_read_file(log_path);
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
    }
}
