/*
 * Checks that LinuxSystemFacts takes the system's name from the first readable os-release file of
 * its list and the processor from a cpuinfo file, falling back to "Desconhecido" for each, and
 * that a default instance describes the running machine.
 */
#include "platform/system_facts.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zyn::platform {
namespace {

using zyn::test::TempDir;

// PRETTY_NAME wins over NAME; otherwise NAME and VERSION are joined with a space after quotes and
// escapes are removed and comment lines skipped. Only the first "model name" counts, and a file
// with neither name gives "Desconhecido".
TEST(LinuxSystemFacts, TheSystemAndProcessorComeFromOsReleaseAndCpuInfo) {
  TempDir dir;
  const auto cpu = dir.write("cpuinfo",
                             "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                             "model name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\n\n"
                             "processor\t: 1\nmodel name\t: other\n");
  struct Case {
    std::string osRelease;
    std::string expected;
  };
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"# comment\nNAME='Ubuntu'\nVERSION=\"22.04 \\\"LTS\\\"\"\n", "Ubuntu 22.04 \"LTS\""},
      {"NAME=Alpine\n", "Alpine"},
      {"ID=debian\n", "Desconhecido"},
  };
  for (const auto& c : cases) {
    const auto release = dir.write("os-release", c.osRelease);
    const auto description = LinuxSystemFacts({release}, cpu).describe();
    EXPECT_EQ(description.sistemaOperacional, c.expected) << c.osRelease;
    EXPECT_EQ(description.processador, "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz");
  }

  // The first readable file counts; nothing readable is "Desconhecido".
  const auto release = dir.write("os-release", "PRETTY_NAME=Segundo\n");
  EXPECT_EQ(LinuxSystemFacts({dir / "missing", release}, cpu).describe().sistemaOperacional, "Segundo");
  const auto unknown = LinuxSystemFacts({dir / "missing"}, dir / "missing").describe();
  EXPECT_EQ(unknown.sistemaOperacional, "Desconhecido");
  EXPECT_EQ(unknown.processador, "Desconhecido");
}

// Runs against the real machine, so only non-empty or positive values are checked.
TEST(LinuxSystemFacts, TheMachineAndProcessAreThisOnes) {
  const auto description = LinuxSystemFacts().describe();
  EXPECT_FALSE(description.nomeMicro.empty());
  EXPECT_FALSE(description.usuarioWindows.empty());
  EXPECT_GT(description.memoriaUtilizada, 0);
  EXPECT_NE(description.sistemaOperacional, "");
}

}  // namespace
}  // namespace zyn::platform
