#pragma once
// The statements that empty the SPED export table, in order: the primary key
// is dropped around the delete and added again. Each runs alone and a
// failing one is only logged. TZYNMetodos.RefazTabelaTExportacao_Sped runs
// them under the import locks; the service start runs them before any
// import can run.

#include <string_view>

namespace zyn::remote_methods {

inline constexpr std::string_view kRefazExportacaoSped[] = {
    "ALTER TABLE TEXPORTACAO_SPED DROP CONSTRAINT PK_TEXPORTACAO_SPED;", "delete from TEXPORTACAO_SPED",
    "ALTER TABLE TEXPORTACAO_SPED ADD CONSTRAINT PK_TEXPORTACAO_SPED PRIMARY KEY (BDID, BDCHAVEREG);"};

}  // namespace zyn::remote_methods
