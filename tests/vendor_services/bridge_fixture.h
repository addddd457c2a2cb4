#pragma once
// The bridge client against the bridge stand-in on loopback, its clock at
// 05/03/2024 12:00 and its information log kept for the test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/net/http_client.h"
#include "common/text/datetime.h"
#include "support/bridge_stand_in.h"
#include "vendor_services/bridge_client.h"

namespace zyn::vendor_services::test {

class BridgeFixture : public ::testing::Test {
 protected:
  explicit BridgeFixture(std::string hostPadrao = "127.0.0.1")
      : client(TClientMetodosBridge::Dependencies{
            http, clock, std::move(hostPadrao), bridge.port(),
            [this](std::string_view m) { logInformacao.emplace_back(m); }}) {}

  // The single request the stand-in got.
  zyn::test::BridgeRequest unico() {
    const auto pedidos = bridge.requests();
    EXPECT_EQ(pedidos.size(), 1u);
    return pedidos.empty() ? zyn::test::BridgeRequest{} : pedidos.back();
  }

  // The message of a call that must fail.
  template <typename Exc = EExceptionTratadaInformativa_ZYN, typename F>
  std::string falha(F&& f) {
    try {
      f();
    } catch (const Exc& e) {
      return e.what();
    }
    ADD_FAILURE() << "no failure";
    return {};
  }

  zyn::test::BridgeStandIn bridge;
  FakeClock clock{makeDateTime(2024, 3, 5, 12, 0)};
  CurlHttpClient http{
      HttpClientOptions{{}, "/etc/ssl/certs", std::chrono::milliseconds(5000), std::chrono::seconds(10)}};
  std::vector<std::string> logInformacao;
  TClientMetodosBridge client;
};

}  // namespace zyn::vendor_services::test
