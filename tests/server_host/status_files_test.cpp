/*
 * Tests for the three status files the server host keeps: the live-session list in cdsactive.xml,
 * the message log in logerr.xml and the periodic snapshot in infos.xml. LiveSessions rewrites its
 * file on every add, update and remove. MessageLog appends timestamped records using a fake clock
 * and a fake sleeper, so retries run without real waiting. StatusSnapshot builds one record from
 * LiveSessions' counts and a StatusSources implementation, and it writes only after taking that
 * source's registry lock.
 */
#include "server_host/status_files.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/diagnostics/query_log.h"
#include "support/temp_dir.h"

namespace zyn::server_host {
namespace {

using namespace std::chrono_literals;
using zyn::test::readFile;
using zyn::test::TempDir;

// Flattens each METADATA FIELD to "attrname:fieldtype:WIDTH"; a field with no WIDTH gets an empty
// value, so integer fields end in a colon, e.g. "ID:i4:".
std::vector<std::string> nomesDosCampos(const pugi::xml_document& doc) {
  std::vector<std::string> out;
  for (auto f : doc.child("DATAPACKET").child("METADATA").child("FIELDS").children("FIELD"))
    out.push_back(std::string(f.attribute("attrname").value()) + ":" + f.attribute("fieldtype").value() +
                  ":" + f.attribute("WIDTH").value());
  return out;
}

TEST(LiveSessionsTest, MirrorsEveryChangeInCdsActiveXml) {
  TempDir dir;
  LiveSessions sessions(dir / "cdsactive.xml");
  // The nine values follow the field order checked below; a's last two give user_nivra "ADMIN" and
  // user_nivra_zyn 1.
  LiveSessionRow a{1, "José", "PC-1", "", "Nivra.exe;77", 0, 0, "ADMIN", 1};
  LiveSessionRow b{2, "ana", "PC-2", "", "GerenciadorZYN.exe;78", 0, 0, "", 0};
  sessions.addRow(a);
  sessions.addRow(b);
  // Only the local copy changes; updateRow must find the stored row by its ID, 1, for 4242 to
  // reach the file.
  a.attachmentID = 4242;
  EXPECT_TRUE(sessions.updateRow(a));
  // ID 9 matches no row, so updateRow returns false instead of adding one.
  EXPECT_FALSE(sessions.updateRow(LiveSessionRow{9}));
  EXPECT_TRUE(sessions.removeRow(2));
  // The second removal of ID 2 finds nothing and returns false, leaving one row.
  EXPECT_FALSE(sessions.removeRow(2));
  EXPECT_EQ(sessions.count(), 1);

  // The file is read from disk, so every change must already have been written by the calls above.
  const std::string bytes = readFile(dir / "cdsactive.xml");
  // Plain single-byte form: "é" is one Windows-1252 byte.
  EXPECT_NE(bytes.find("Jos\xE9"), std::string::npos);
  EXPECT_EQ(bytes.find("encoding"), std::string::npos);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(bytes.c_str()));
  EXPECT_EQ(nomesDosCampos(doc),
            (std::vector<std::string>{"ID:i4:", "User_Windows:string:100", "Pc_Name:string:100",
                                      "IP_Client:string:100", "procNamePID:string:100",
                                      "attachmentID:i4:", "threadIDFirebird:i4:", "user_nivra:string:100",
                                      "user_nivra_zyn:i2:"}));
  auto rows = doc.child("DATAPACKET").child("ROWDATA").children("ROW");
  // Only row 1 is left after row 2 was removed.
  ASSERT_EQ(std::distance(rows.begin(), rows.end()), 1);
  auto row = *rows.begin();
  EXPECT_EQ(row.attribute("ID").as_int(), 1);
  EXPECT_STREQ(row.attribute("procNamePID").value(), "Nivra.exe;77");
  EXPECT_EQ(row.attribute("attachmentID").as_int(), 4242);
  EXPECT_EQ(row.attribute("user_nivra_zyn").as_int(), 1);
}

TEST(LiveSessionsTest, ActiveCountLeavesOutTheUpdatePrograms) {
  TempDir dir;
  LiveSessions sessions(dir / "cdsactive.xml");
  // Unlisted members keep their defaults. Only the Nivra.exe row counts as active; the manager and
  // update executables are left out even in lower case.
  sessions.addRow({1, "", "", "", "Nivra.exe;1"});
  sessions.addRow({2, "", "", "", "gerenciadorzyn.exe;2"});
  sessions.addRow({3, "", "", "", "UpdateZyn.exe;3"});
  EXPECT_EQ(sessions.count(), 3);
  EXPECT_EQ(sessions.countActive(), 1);
}

class MessageLogTest : public ::testing::Test {
 protected:
  TempDir dir;
  // A fixed start with milliseconds lets bdDATAHORA be compared exactly with clock.now().
  FakeClock clock{makeDateTime(2026, 3, 4, 5, 6, 7, 890)};
  FakeSleeper sleeper{&clock};
  MessageLog log{dir / "logerr.xml", clock, sleeper};

  // A file that fails to parse is flagged here and yields an empty list, so the calling test goes
  // on to its own checks.
  std::vector<MessageLogRecord> registros() {
    auto r = lerLogErr(dir / "logerr.xml");
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::vector<MessageLogRecord>{});
  }
};

TEST_F(MessageLogTest, TranslatesNetworkErrorsOnly) {
  // The suffix appended after each translated message; its lines are split by bare \r.
  const std::string lista =
      "\r\rVerifique os seguintes itens:\r- Conexão de rede e internet;\r- Configuração de "
      "proxy;\r- Firewall e seus parâmetros (verifique as portas listadas no menu "
      "Ajuda/Firewall).";
  struct Caso {
    std::string mensagem;
    bool traduz;
  };
  // Error numbers 10061, 11001, 10060 and 10065 after "socket error" in any letter case are
  // translated, as is "A Port Is Required"; 10054, or a number without those words, passes through
  // unchanged.
  for (const Caso& c : std::vector<Caso>{{"Socket Error # 10061\nConnection refused.", true},
                                         {"SOCKET ERROR # 11001 Host not found.", true},
                                         {"socket error # 10060", true},
                                         {"Socket Error # 10065", true},
                                         {"Socket Error # 10054", false},
                                         {"erro 10061 sem as palavras", false},
                                         {"A Port Is Required", true}}) {
    const std::string esperado = c.traduz ? TraduzErro(c.mensagem) + lista : c.mensagem;
    EXPECT_EQ(MessageLog::textoRegistrado(c.mensagem), esperado) << c.mensagem;
  }

  log.MeuLogMessage("socket error # 10061");
  const auto r = registros();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bdMENSAGEM, MessageLog::textoRegistrado("socket error # 10061"));
  // The stored timestamp is the fake clock's time, to the millisecond.
  EXPECT_EQ(r[0].bdDATAHORA, clock.now());
  // Unlike cdsactive.xml, this file declares UTF-8.
  EXPECT_NE(readFile(dir / "logerr.xml").find("encoding=\"UTF-8\""), std::string::npos);
}

TEST_F(MessageLogTest, CutsAt1024CharactersAndAppendsInOrder) {
  std::string longa;
  // 1030 two-byte characters are 2060 bytes; a cut at 1024 characters leaves 2048 bytes, so the
  // limit counts characters, not bytes.
  for (int i = 0; i < 1030; ++i) longa += "ç";
  log.MeuLogMessage(longa);
  clock.advance(1s);
  log.MeuLogMessage("segunda");
  // A false fifth argument keeps this message out of the file, so only two records remain.
  log.MeuLogMessage("não gravada", MessageLog::kErro, 0, 0, false);
  const auto r = registros();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].bdMENSAGEM.size(), 1024u * 2);  // two bytes per "ç"
  EXPECT_EQ(r[1].bdMENSAGEM, "segunda");
}

TEST_F(MessageLogTest, CorruptFileIsReplacedAndRestartDropsOldRecords) {
  // A truncated file is replaced instead of stopping the write, so only "nova" survives.
  dir.write("logerr.xml", "<DATAPACKET><ROWDATA><ROW");
  log.MeuLogMessage("nova");
  auto r = registros();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bdMENSAGEM, "nova");

  log.MeuLogMessage("outra");
  // A true sixth argument drops both earlier records, leaving only this one.
  log.MeuLogMessage("Inicializando em ", MessageLog::kInformacao, 0, 0, true, true);
  r = registros();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bdMENSAGEM, "Inicializando em ");
}

TEST_F(MessageLogTest, The3000thRecordDeletesTheFile) {
  // A file of 2998 records written the way the log writes it.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET "
      "Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"bdDATAHORA\" "
      "fieldtype=\"dateTime\"/><FIELD attrname=\"bdMENSAGEM\" fieldtype=\"string\" "
      "WIDTH=\"1024\"/></FIELDS><PARAMS/></METADATA><ROWDATA>";
  // 2998 rows: the next write makes 2999, the one after reaches 3000 and deletes the file, and
  // 3001 starts a new file with one record.
  for (int i = 0; i < 2998; ++i) xml += "<ROW bdDATAHORA=\"20260304T05:06:07890\" bdMENSAGEM=\"m\"/>";
  xml += "</ROWDATA></DATAPACKET>";
  dir.write("logerr.xml", xml);

  log.MeuLogMessage("2999");
  EXPECT_EQ(registros().size(), 2999u);
  log.MeuLogMessage("3000");
  EXPECT_FALSE(std::filesystem::exists(dir / "logerr.xml"));
  log.MeuLogMessage("3001");
  const auto r = registros();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bdMENSAGEM, "3001");
}

TEST_F(MessageLogTest, AFileThatCannotBeCreatedIsRetriedWithinABound) {
  // A folder in the file's place, not empty, so it can be neither replaced
  // nor removed.
  dir.write("logerr.xml/x", "x");
  // The write fails, but no exception escapes and the message is lost.
  EXPECT_NO_THROW(log.MeuLogMessage("perdida"));
  // Each pair of attempts is separated by one sleep, so N attempts give N - 1 sleeps of kIntervalo
  // each.
  EXPECT_EQ(sleeper.sleeps(), MessageLog::kTentativasCriar - 1);
  EXPECT_EQ(sleeper.slept(), MessageLog::kIntervalo * (MessageLog::kTentativasCriar - 1));
}

// When ocupado is set, the registry lock cannot be taken; travado shows whether a snapshot still
// holds it. Every other source returns a fixed value.
class FakeSources final : public StatusSources {
 public:
  bool ocupado = false;
  bool travado = false;
  int slots = 0;
  int64_t criados = 0;
  bool tryTravaControleAcessoBanco() override {
    if (ocupado) return false;
    travado = true;
    return true;
  }
  void destravaControleAcessoBanco() override { travado = false; }
  int totalSlots() override { return slots; }
  int getPorta() override { return 211; }
  int getPortaGerenciador() override { return 8090; }
  int64_t providersAtuais() override { return 3; }
  int64_t providersPico() override { return 7; }
  int64_t providersCriados() override { return criados; }
  int64_t asyncAtuais() override { return 1; }
  int64_t asyncPico() override { return 2; }
  int64_t asyncCancelados() override { return 5; }
  bool carregandoTabelasTemporarias() override { return true; }
};

class StatusSnapshotTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The same instant starts the clock and is the snapshot's start time, so the first tick's uptime
  // is zero.
  LocalDateTime inicio = makeDateTime(2026, 1, 31, 23, 0, 0);
  FakeClock clock{inicio};
  FakeSources sources;
  LiveSessions sessions{dir / "cdsactive.xml"};
  StatusSnapshot snapshot{dir.path(), clock, sessions, sources, inicio};

  // The returned node points into the doc member, which must outlive it.
  pugi::xml_node registro() {
    EXPECT_TRUE(doc.load_file((dir / "infos.xml").c_str()));
    return doc.child("DATAPACKET").child("ROWDATA").child("ROW");
  }
  pugi::xml_document doc;
};

TEST_F(StatusSnapshotTest, TickWritesTheRecord) {
  sessions.addRow({1, "", "", "", "Nivra.exe;1"});
  sessions.addRow({2, "", "", "", "GERENCIADORZYN.EXE;2"});
  sources.slots = 5;
  sources.criados = 10;
  ASSERT_TRUE(snapshot.TimerTimer());
  auto row = registro();
  EXPECT_STREQ(row.attribute("bdSTARTUP").value(), "0:00:00:00");
  // 2 is sessions.count(); the peak shown equals the slots value of 5.
  EXPECT_STREQ(row.attribute("bdNRCONEXOES").value(), "2 (Pico: 5)");
  EXPECT_EQ(row.attribute("bdNRCONEXOESATIVAS").as_int(), 1);
  EXPECT_EQ(row.attribute("bdNRSTANDBY").as_int(), 3);
  EXPECT_EQ(row.attribute("bdPORTATCP").as_int(), 211);
  // The per-second figure is the change in providersCriados since the previous tick: 10 from zero
  // on this first tick, then 14 - 10 = 4 on the next.
  EXPECT_STREQ(row.attribute("bdPROVIDERS").value(), "3 (Pico: 7 - Por seg.: 10)");
  EXPECT_STREQ(row.attribute("bdASYNCNOW").value(), "1 (Pico: 2)");
  EXPECT_EQ(row.attribute("bdASYNCCANC").as_int(), 5);
  EXPECT_EQ(row.attribute("bdLoadingTempTables").as_int(), 1);
  EXPECT_EQ(row.attribute("bdPORTAGERENCIADOR").as_int(), 8090);
  // The lock taken for the write has been released.
  EXPECT_FALSE(sources.travado);

  // 26 hours 3 minutes reads as days:hours:minutes:seconds, giving "1:02:03:00".
  clock.advance(24h + 2h + 3min);
  sources.criados = 14;
  ASSERT_TRUE(snapshot.TimerTimer());
  row = registro();
  EXPECT_STREQ(row.attribute("bdSTARTUP").value(), "1:02:03:00");
  EXPECT_STREQ(row.attribute("bdPROVIDERS").value(), "3 (Pico: 7 - Por seg.: 4)");
  std::vector<std::string> campos;
  for (auto f : doc.child("DATAPACKET").child("METADATA").child("FIELDS").children("FIELD"))
    campos.push_back(f.attribute("attrname").value());
  // The snapshot declares ten fields, in this order.
  EXPECT_EQ(campos, (std::vector<std::string>{"bdNRCONEXOES", "bdNRCONEXOESATIVAS", "bdNRSTANDBY",
                                              "bdPORTATCP", "bdPROVIDERS", "bdASYNCNOW", "bdASYNCCANC",
                                              "bdSTARTUP", "bdLoadingTempTables", "bdPORTAGERENCIADOR"}));
}

TEST_F(StatusSnapshotTest, NothingWrittenWithTimerZynOrWhileTheRegistryIsHeld) {
  // While timer.zyn exists in the folder, the tick writes nothing; removing it restores writing.
  dir.write("timer.zyn", "");
  EXPECT_FALSE(snapshot.TimerTimer());
  EXPECT_FALSE(std::filesystem::exists(dir / "infos.xml"));
  std::filesystem::remove(dir / "timer.zyn");

  // A held lock makes the tick return false immediately without writing; once the lock is free,
  // the tick writes.
  sources.ocupado = true;
  EXPECT_FALSE(snapshot.TimerTimer());
  EXPECT_FALSE(std::filesystem::exists(dir / "infos.xml"));
  sources.ocupado = false;
  EXPECT_TRUE(snapshot.TimerTimer());
  EXPECT_TRUE(std::filesystem::exists(dir / "infos.xml"));
}

}  // namespace
}  // namespace zyn::server_host
