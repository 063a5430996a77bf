#pragma once
// A test suite on one private PostgreSQL, started before its first test and stopped after its
// last; its tests skip when the server or its ODBC driver is not installed.
#include <gtest/gtest.h>

#include <memory>

#include "support/pg_server.h"

namespace support {

class PgSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (PgServer::available()) server = std::make_unique<PgServer>();
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        if (!server) GTEST_SKIP() << "PostgreSQL or its ODBC driver is not installed";
        if (!server->running()) server->start();
    }
    static inline std::unique_ptr<PgServer> server;
};

}  // namespace support
