#pragma once
// The HR web portal and its two sibling web services on one HTTPS loopback
// server, its certificate signed by a test CA (trust pki().caFile, the CA-file
// setting of the server). Every path answers as scripted; requests are
// recorded whole. Header-only.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace zyn::test {

class PortalPeer {
 public:
  // The paths the five base addresses of zyn.env point at.
  static constexpr std::string_view kApi = "/api";
  static constexpr std::string_view kSite = "/site";
  static constexpr std::string_view kZynWeb = "/zynweb";
  static constexpr std::string_view kReportWs = "/report";
  static constexpr std::string_view kReportImp = "/reportimp";

  PortalPeer() : pki_(makeTestPki(pkiDir_)), server_(pki_.serverCert, pki_.serverKey) { server_.start(); }

  LoopbackServer& server() { return server_; }
  const TestPki& pki() const { return pki_; }
  std::string url() const { return server_.url(); }

  void script(const std::string& path, ScriptedReply reply) { server_.script(path, std::move(reply)); }
  void script(const std::string& path, std::string body) {
    server_.script(path, ScriptedReply{200, std::move(body)});
  }
  std::vector<RecordedRequest> recorded() const { return server_.recorded(); }

  // zyn.env with the five bases at this peer (Windows-1252, CR LF).
  std::string zynEnv() const {
    return "[TALVO]\r\nURL_TALVO=" + url() + std::string(kApi) + "/\r\nURL_TALVO_SemAPI=" + url() +
           std::string(kSite) + "\r\nURL_ZYNWEB=" + url() + std::string(kZynWeb) +
           "\r\nURL_ZYNREPORT_WS=" + url() + std::string(kReportWs) + "\r\nURL_ZYNREPORT_IMP=" + url() +
           std::string(kReportImp) + "\r\n";
  }
  void writeZynEnv(const std::filesystem::path& file) const {
    std::ofstream(file, std::ios::binary) << zynEnv();
  }

 private:
  TempDir pkiDir_;
  TestPki pki_;
  LoopbackServer server_;
};

}  // namespace zyn::test
