#pragma once
// A PostgreSQL server of a test's own (scripts/pg.sh in a folder of its own, on a loopback
// address of its own), for tests that stop or crash the server: the shared test server serves
// every other test meanwhile. Registered as a global environment, it is up before any database
// of a fixture is made, and every test database of the program is made on it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace orv::teste {

class ServidorProprio : public ::testing::Environment {
public:
    explicit ServidorProprio(std::string host) : host_(std::move(host)) {}
    void SetUp() override {
        ASSERT_EQ(pgsh("start"), 0) << "servidor próprio em " << host_;
        setenv("ORVANE_PG_TESTE_HOST", host_.c_str(), 1);
    }
    void TearDown() override { pgsh("stop"); }

    // scripts/pg.sh COMANDO on this server: start, stop, derrubar (an immediate shutdown).
    int pgsh(const std::string& comando) const {
        return std::system(("ORVANE_PG_DIR='/tmp/orvane-pg-" + host_ + "-" +
                            std::to_string(::getpid()) + "' ORVANE_PG_HOST=" + host_ +
                            " bash '" ORVANE_PG_SH "' " + comando + " >/dev/null 2>&1")
                               .c_str());
    }

private:
    std::string host_;
};

// Registers the server of this test program.
inline ServidorProprio* servidorProprio(const std::string& host) {
    static auto* s = static_cast<ServidorProprio*>(
        ::testing::AddGlobalTestEnvironment(new ServidorProprio(host)));
    return s;
}

} // namespace orv::teste
