// The reconnecting libpulse client's lifetime: destroyed, a client stops while
// its own hooks can still run, whether or not its class has a destructor.
#include "platform/pulse/uPulseClient.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

struct TCalls {
    int Detach = 0, Drop = 0, Stopping = 0;
};

// No destructor of its own: the stop must not depend on one.
class TBareClient : public TPulseClient {
public:
    TBareClient(TKey key, TCalls& calls) : TPulseClient(key, "brindlet-test"), FCalls(calls) {}

private:
    void Ready(pa_context*) override {}
    void Detach() override { ++FCalls.Detach; }
    void Drop() override { ++FCalls.Drop; }
    void Stopping() override { ++FCalls.Stopping; }
    TCalls& FCalls;
};

TEST(PulseClient, DestroyedItStopsWhileItsOwnHooksStillRun) {
    // No server: the client keeps trying, and a stop must end that too.
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/brindlet-test/native");
    TCalls calls;
    {
        auto client = TPulseClient::New<TBareClient>(calls);
        ASSERT_TRUE(client->Start());
        EXPECT_FALSE(client->WaitFirstTry(3000));
        EXPECT_FALSE(client->Failure().isEmpty());
    }
    EXPECT_EQ(calls.Stopping, 1) << "the subclass's Stopping did not run at the stop";
    EXPECT_GE(calls.Detach, 1);
    EXPECT_GE(calls.Drop, 1);
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

} // namespace
