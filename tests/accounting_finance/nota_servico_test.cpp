// Service-invoice numbering over TCP: the highest final number of the
// company's service entries, then the process-wide list; the tax-book
// entries are seeded and changed through isql-fb.

#include <gmock/gmock.h>

#include <mutex>

#include "accounting_finance_fixture.h"

namespace zyn::accounting_finance::test {
namespace {

using ::testing::HasSubstr;

// Seeds company 3's service entries through the database tool and keeps, through the connection's
// statement observer, each read of the highest stored number.
class NotaServicoTest : public AccountingFinanceFixture {
 protected:
  void SetUp() override {
    AccountingFinanceFixture::SetUp();
    // Kind 0, species NFS in any letter case and series 1 hold 98, ' 120', 7 and null; the
    // expected 122 for a count of 2 shows ' 120' was taken as the highest, above 98, so values
    // compare as numbers.
    inst.db().isql(
        "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
        "values (3, 1, 0, 'nfs', '1', '98');\n"
        "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
        "values (3, 2, 0, 'NFS', '1', ' 120');\n"
        "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
        "values (3, 3, 0, 'Nfs', '1', '7');\n"
        "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
        "values (3, 4, 0, 'NFS', '1', null);\n"
        // not counted: another launch kind, species, series or company
        "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
        "values (3, 5, 1, 'NFS', '1', '900');\n"
        "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
        "values (3, 6, 0, 'NFE', '1', '800');\n"
        "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
        "values (3, 7, 0, 'NFS', '2', '700');\n"
        "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
        "values (5, 8, 0, 'NFS', '1', '600');\n"
        "commit;\n");
    // Only statements naming bdmaxnumdoc are kept, so leituras() counts table reads; both the
    // observer and leituras() lock mutex_.
    globais.secao()._FPIDConnection()->setStatementObserver([this](std::string_view sql) {
      std::lock_guard lock(mutex_);
      if (sql.find("bdmaxnumdoc") != std::string_view::npos) leituras_.emplace_back(sql);
    });
  }
  // Returns the number after reserving quantos: with 120 stored, asking for 2 gives 122.
  int32_t numero(int32_t empresa, const std::string& especie, const std::string& serie, int32_t quantos) {
    return fin("GetNumDocNotaServicoEmitida", {n(empresa), s(especie), s(serie), n(quantos)});
  }
  std::vector<std::string> leituras() {
    std::lock_guard lock(mutex_);
    return leituras_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> leituras_;
};

TEST_F(NotaServicoTest, NumbersContinueFromTheHighestStoredOneAndThenFromTheList) {
  EXPECT_EQ(numero(3, "nfs", "1", 2), 122);
  ASSERT_EQ(leituras().size(), 1u);
  EXPECT_EQ(
      leituras()[0],
      "select cast(max(bdnumdocfim) as Integer) bdmaxnumdoc from  (   select (SELECT bdretorno FROM "
      "preenche_esquerda(TRIM(COALESCE(mov.bdnumdocfim,'0')),9,'0')) bdnumdocfim    from VEF_EMP_TMOVSER "
      "mov    where (BDCODEMP = 3) and (BDTIPLAN = 0) and    (upper(BDESPECIE) = 'NFS') and    "
      "(upper(BDSERIE) = '1'))");

  inst.db().isql(
      "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
      "values (3, 9, 0, 'NFS', '1', '500');\ncommit;\n");
  // The list now holds 122 for this company, species and series, so the new 500 is ignored and one
  // more gives 123.
  EXPECT_EQ(numero(3, "NFS", "1", 1), 123) << "the list, not the table";
  // A count of 0 returns the current number without reserving; the species' letter case makes no
  // new entry.
  EXPECT_EQ(numero(3, "Nfs", "1", 0), 123);
  EXPECT_EQ(numero(3, "NFS", "1", -1), 123) << "a negative count reserves nothing and lowers nothing";
  EXPECT_EQ(numero(3, "NFS", "1", 1), 124);
  // Four calls, one table read: nfs, NFS and Nfs share one entry.
  EXPECT_EQ(leituras().size(), 1u);

  EXPECT_EQ(numero(3, "NFS", "9", 1), 1) << "a series without entries starts from 0";
  EXPECT_EQ(numero(3, "N'S", "1", 1), 1) << "a quote in the species stays inside its literal";
  // The doubled quote shows the species escaped inside the read's literal.
  EXPECT_THAT(leituras().back(), HasSubstr("(upper(BDESPECIE) = 'N''S')"));
}

TEST_F(NotaServicoTest, AFailingReadRaisesKeepsNothingAndLeavesTheSection) {
  // Company 4 holds 7 and 12A; the message shows 12A padded to nine characters before the integer
  // cast fails.
  inst.db().isql(
      "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
      "values (4, 1, 0, 'NFS', '1', '7');\n"
      "insert into VEF_EMP_TMOVSER (BDCODEMP, BDCHAVE, BDTIPLAN, BDESPECIE, BDSERIE, BDNUMDOCFIM) "
      "values (4, 2, 0, 'NFS', '1', '12A');\n"
      "commit;\n");
  const auto [classe, mensagem] =
      erro("TFinanceiroMetodos", "GetNumDocNotaServicoEmitida", {n(4), s("NFS"), s("1"), n(1)});
  // The database error reaches the caller with its class.
  EXPECT_EQ(classe, "EDatabaseError");
  EXPECT_THAT(mensagem, HasSubstr("conversion error from string \"00000012A\""));

  inst.db().isql(
      "update VEF_EMP_TMOVSER set BDNUMDOCFIM = '12' where BDCODEMP = 4 and BDCHAVE = 2;\ncommit;\n");
  // Another session takes the section the failed call left.
  client_.reset();
  // Highest of 7 and the corrected 12, plus 1.
  EXPECT_EQ(numero(4, "NFS", "1", 1), 13);
  EXPECT_EQ(leituras().size(), 2u) << "the failed read kept nothing: the table is read again";
}

}  // namespace
}  // namespace zyn::accounting_finance::test
