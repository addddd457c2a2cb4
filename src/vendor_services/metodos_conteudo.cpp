/*
 * Publishes the content and branding methods on the TZYNMetodos class that is registered
 * elsewhere. One MetodosConteudo holds the VendorServices reference, and the lambdas share it. The
 * image methods ask the image cache (wpWallpaperZYN) for bytes and turn them into byte-array
 * replies whose file names are built from the brand, the type, the coat of arms and a padded size.
 * UploadTVJSon and UpdateFAQ hold the global PID section only while they use its query; their
 * bridge traffic runs outside it. Registration ends by adding the bridge and news methods to the
 * same definition.
 */
#include "vendor_services/metodos_conteudo.h"

#include <fmt/format.h>

#include <functional>

#include "common/files/ini_file.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"
#include "platform/windows_functions.h"
#include "remote_methods/atualizacao_gerenciador.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/product_names.h"
#include "remote_methods/zyn_util.h"
#include "vendor_services/metodos_bridge_noticias.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services {

namespace {

using remote_methods::TZYNMetodos;
using rpc::JsonArray;

// Zero-pads to at least four digits and never cuts a value: 800 gives "0800", 1920 gives "1920"
// and 12345 gives "12345".
std::string quatroDigitos(int32_t valor) { return fmt::format("{:04d}", valor); }

// [bytes as decimal numbers separated by ", ", count, file name]; null
// without an image.
JsonArray respostaBytes(const std::optional<std::string>& imagem, const std::string& nome) {
  // Without an image the reply is a one-element array holding null, not an empty array.
  if (!imagem) return JsonArray{JsonValue()};
  std::string numeros;
  // Each byte takes at most three digits plus the two-character separator, so five characters per
  // byte is enough to avoid reallocation.
  numeros.reserve(imagem->size() * 5);
  for (const char c : *imagem) {
    if (!numeros.empty()) numeros += ", ";
    // The cast to uint8_t makes bytes above 127 print as 128..255 rather than as negative numbers:
    // the bytes 0x89 0x50 give "137, 80".
    numeros += std::to_string(static_cast<uint8_t>(c));
  }
  JsonArray r;
  r.value.append(JsonValue::string(std::move(numeros)));
  // The second element is the byte count, not the length of the decimal text.
  r.value.append(JsonValue::number(static_cast<int64_t>(imagem->size())));
  r.value.append(JsonValue::string(nome));
  return r;
}

// String elements pass as their text and any other element passes as its JSON text, so the number
// 5 becomes "5".
JsonArray textosDe(const JsonValue& lista) {
  JsonArray r;
  for (const JsonValue& e : lista.elements())
    r.value.append(JsonValue::string(e.isString() ? e.text() : e.toJson()));
  return r;
}

// The name of a path without its folder ("\" or "/") and its extension.
std::string telaDoCaminho(std::string_view caminho) {
  // The folder is removed first, so a dot in a folder name does not count:
  // "C:\faq\TFormCliente.pdf" gives "TFormCliente" and "x/a.b.c" gives "a.b".
  const size_t barra = caminho.find_last_of("\\/");
  std::string_view nome = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
  const size_t ponto = nome.rfind('.');
  return std::string(ponto == std::string_view::npos ? nome : nome.substr(0, ponto));
}

class MetodosConteudo {
 public:
  explicit MetodosConteudo(VendorServices& v) : v_(v) {}

  // Picks the brand word that goes into the background image's file name.
  std::string L() const { return v_.nomeSistema().isVezuVeriv() ? "VezuVeriv" : "Nivra"; }
  // Gives 1920 by 1080 as "1920x1080" and 800 by 600 as "0800x0600".
  std::string tamanho(int32_t w, int32_t h) const { return quatroDigitos(w) + "x" + quatroDigitos(h); }
  int32_t V() { return v_.wpWallpaperZYN().getTipoNivra(); }
  int32_t C() { return v_.wpWallpaperZYN().getBrasaoNivra(); }

  // The size a client asked for, once per size, for the synchroniser's
  // upload. One lock for every reader and writer of the file.
  void registraTamanho(int32_t w, int32_t h) {
    // The lock spans the load, the test and the save, so two first requests for one size cannot
    // interleave their writes of the file.
    std::lock_guard lock(v_.lockWSize());
    IniFile ini = IniFile::load(v_.arquivoWSize());
    // The key uses the unpadded numbers ("800x600"), unlike the file names of the replies.
    const std::string chave = std::to_string(w) + "x" + std::to_string(h);
    // A size that is already recorded leaves the file unwritten.
    if (ini.read("WallpaperSize", chave)) return;
    ini.writeInteger("WallpaperSize", chave, 1);
    ini.save();
  }

  JsonArray Wallpaper(int32_t w, int32_t h, bool brasao) {
    // The size is recorded before the cache is asked, so it is kept even when the cache has no
    // image for it.
    registraTamanho(w, h);
    const std::optional<std::string> imagem = v_.wpWallpaperZYN().getWallpaperStream(w, h);
    if (!imagem) return JsonArray{JsonValue()};
    // Both branches send the cache's background image; Brasao only chooses the name. With V()=3,
    // C()=7 and 1920x1080, Brasao gives "iSelo_3_7_1920x1080.png"; without it, under VezuVeriv,
    // the name is "iFundoVezuVeriv_1920x1080.png".
    return respostaBytes(imagem, brasao ? fmt::format("iSelo_{}_{}_{}.png", V(), C(), tamanho(w, h))
                                        : "iFundo" + L() + "_" + tamanho(w, h) + ".png");
  }

  JsonArray WallpaperStream(int32_t w, int32_t h, bool brasao) {
    // Unlike Wallpaper, this method sends the seal's own stream when Brasao is set, and it records
    // no size.
    if (brasao) {
      const std::optional<std::string> selo = v_.wpWallpaperZYN().getBrasaoStream(w, h);
      if (!selo) return JsonArray{JsonValue()};
      return respostaBytes(selo, fmt::format("iBrasao_{}_{}_{}.png", V(), C(), tamanho(w, h)));
    }
    // No test is needed here: respostaBytes already answers null when the cache has no background
    // image.
    return respostaBytes(v_.wpWallpaperZYN().getWallpaperStream(w, h),
                         "iFundo" + L() + "_" + tamanho(w, h) + ".png");
  }

  JsonArray SplashScreen() {
    const std::optional<std::string> imagem = v_.wpWallpaperZYN().getSplashScreen();
    if (!imagem) return JsonArray{JsonValue()};
    return respostaBytes(imagem, fmt::format("iSplashScreen_{}_{}.jpg", V(), C()));
  }

  JsonArray SplashScreenSelo() {
    // The splash seal is always asked for at 450 by 200, whatever the client's screen.
    const std::optional<std::string> imagem = v_.wpWallpaperZYN().getBrasaoStream(450, 200);
    if (!imagem) return JsonArray{JsonValue()};
    return respostaBytes(imagem, fmt::format("iSelo_{}_{}.jpg", V(), C()));
  }

  // The catalogue is read inside the global section and sent outside it:
  // the section would otherwise stop every key allocation for as long as
  // the bridge takes.
  void UploadTVJSon(TZYNMetodos& self) {
    JsonValue videos = JsonValue::array();
    {
      // The section lasts until the block's closing brace, so the upload below runs after it is
      // released.
      remote_methods::SecaoPID secao(self.util(), "TZYNMetodos.UploadTVJSon");
      TSQLQueryZYN& q = self.util().FPIDSQLQuery();
      // CloseOnExit closes the shared query even when a read throws. The Close before setSQLLines
      // drops any result a previous user left open.
      CloseOnExit fecha(q);
      q.Close();
      // The left outer join keeps videos that have no form, with an empty class. A video with
      // several forms yields one row, and so one object, per form.
      q.setSQLLines(
          {"select rozir.sistemaid, rozir.descricao, rozir.data, rozir.arquivo, rozir.linkacs, "
           "rozir.linkazure, rozir.oculto, rozir_forms.form from rozir",
           "left outer join rozir_forms on (rozir_forms.linkacs=rozir.linkacs)"});
      q.openOrRaise();
      for (; !q.Eof(); q.Next()) {
        auto texto = [&q](std::string_view campo) {
          return JsonValue::string(q.FieldByName(campo).asString().value_or(""));
        };
        JsonValue video = JsonValue::object();
        video.add("sistemaId", texto("SISTEMAID"));
        video.add("descricao", texto("DESCRICAO"));
        // A null DATA is sent as an empty string; any other value uses the Brazilian date format.
        const std::optional<LocalDateTime> data = q.FieldByName("DATA").asDateTime();
        video.add("data", JsonValue::string(data ? br::formatDate(*data) : std::string()));
        video.add("arquivo", texto("ARQUIVO"));
        video.add("linkACS", texto("LINKACS"));
        video.add("linkAzure", texto("LINKAZURE"));
        video.add("oculto", texto("OCULTO"));
        JsonValue form = JsonValue::object();
        form.add("class", texto("FORM"));
        // Each video carries a "form" array holding exactly the one object of its row.
        video.add("form", JsonValue::array()).append(std::move(form));
        videos.append(std::move(video));
      }
    }
    // An empty catalogue is not sent, but the synchroniser's download request below is still
    // raised.
    if (!videos.elements().empty()) v_.bridge().UploadROZIR(videos);
    v_.wpTThreadBridgeZYN_Download() = true;
  }

  // The list and the download run outside the global section; only the
  // statements on its query hold it.
  void UpdateFAQ(TZYNMetodos& self, const std::string& AClasse) {
    // The list is fetched before the section is taken, so a slow bridge does not hold other users
    // of the query.
    const JsonValue lista = v_.bridge().getFAQList();
    const std::string classe = upperLatin(AClasse);
    for (const JsonValue& e : lista.elements()) {
      const std::string caminho = e.isString() ? e.text() : e.toJson();
      // Entries are matched by file name without folder or extension, in upper case, so
      // "faq/tformcliente.pdf" matches the class "TFormCliente".
      if (upperLatin(telaDoCaminho(caminho)) != classe) continue;
      const std::string bytes = v_.bridgeUtil().DownloadJSONFile(caminho);
      // The section is taken per matching entry, after its download has finished.
      remote_methods::SecaoPID secao(self.util(), "TZYNMetodos.UpdateFAQ");
      TSQLQueryZYN& q = self.util().FPIDSQLQuery();
      try {
        q.Close();
        // The delete compares upper(bdtela), so it also removes rows whose stored name differs
        // only in case. The "matching (BDTELA)" below compares exactly and would leave those rows.
        q.setSQL("delete from TFAQ where upper(bdtela)=upper(:classe);");
        q.ParamByName("classe").setString(classe);
        q.ExecSQL();
      } catch (const std::exception&) {
        // dropped: the row below replaces it anyway
      }
      try {
        q.Close();
        q.setSQLLines(
            {"update or insert into TFAQ(BDTELA,BDARQUIVO)values", "(:CLASSE,:ARQUIVO) matching (BDTELA);"});
        q.ParamByName("CLASSE").setString(classe);
        q.ParamByName("ARQUIVO").setBytes(bytes);
        q.ExecSQL();
      } catch (const std::exception&) {
        // dropped: the client's next run of the synchroniser brings it
      }
      // Only the first matching entry is written. When no entry matches, nothing happens and no
      // error is raised.
      return;
    }
  }

  // Being static, it is registered straight as a function pointer and needs no MetodosConteudo.
  static int32_t GetBrasaoPersonalizacao(TZYNMetodos& self) {
    const std::string tpun = self.globais().selectsRapidos().exec<std::string>(
        remote_methods::TExecEmSQLConnReturn<std::string>([](TSQLQueryZYN& q) {
          q.setSQL("select first 1 BDTPUN from TPERSONALIZACAO");
          q.openOrRaise();
          return q.IsEmpty() ? std::string() : q.Fields(0).asString().value_or("");
        }));
    // The digit after the first ";" is used, or the first character when there is none. "ABC;5"
    // gives 5 and "7" gives 7. "X;" (nothing after the ";") and "X;0" (outside 1..9) both give 2,
    // as does an empty table.
    const size_t ponto = tpun.find(';');
    const size_t pos = ponto == std::string::npos ? 0 : ponto + 1;
    if (pos >= tpun.size()) return 2;
    const char c = tpun[pos];
    return c >= '1' && c <= '9' ? c - '0' : 2;
  }

  VendorServices& v_;
};

// R and A are given explicitly because a lambda's call signature cannot be deduced into a
// std::function. The wrapper fixes the signature to TZYNMetodos& followed by the method's
// parameters.
template <class R, class... A, class F>
std::function<R(TZYNMetodos&, A...)> fn(F f) {
  return std::function<R(TZYNMetodos&, A...)>(std::move(f));
}

}  // namespace

void registerVendorServices(rpc::ClassRegistry& registry,
                            remote_methods::TServidorMetodosGlobais& /*globais*/, VendorServices& vendor) {
  // The shared_ptr keeps one MetodosConteudo alive for as long as any registered lambda holds a
  // copy. The raw pointer v relies on vendor outliving the server.
  auto m = std::make_shared<MetodosConteudo>(vendor);
  VendorServices* v = &vendor;
  auto definicao = registry.extend<TZYNMetodos>("TZYNMetodos");

  definicao
      .method("DownloadAvisoDir",
              fn<JsonArray>([v](TZYNMetodos&) { return textosDe(v->bridge().AvisoDirectories()); }), {})
      .method("ListAvisos",
              fn<JsonArray, std::string, LocalDateTime, std::string, std::string>(
                  [v](TZYNMetodos&, std::string AVersao, LocalDateTime, std::string, std::string) {
                    return textosDe(v->bridge().getAvisoList(AVersao));
                  }),
              {"AVersao", "AData", "AClassName", "AUsuario"})
      .method("UploadAviso",
              fn<void, std::string, std::string, LocalDateTime, std::string, std::string>(
                  [v](TZYNMetodos&, std::string AFile, std::string AVersao, LocalDateTime AData,
                      std::string AClassName, std::string AUsuario) {
                    // After the upload, the synchroniser is asked to download again so that the
                    // new notice comes back to this server.
                    v->bridge().upload("Avisos", AFile, AVersao, AData, AClassName, AUsuario, false);
                    v->wpTThreadBridgeZYN_Download() = true;
                  }),
              {"AFile", "AVersao", "AData", "AClassName", "AUsuario"})
      .method("UploadFAQ",
              fn<void, std::string, std::string, std::string>(
                  [v](TZYNMetodos&, std::string AFile, std::string AClassName, std::string AUsuario) {
                    // A FAQ document has no version; the OLE date zero stands as its date.
                    v->bridge().upload("FAQ", AFile, "", fromOleDate(0), AClassName, AUsuario, true);
                    v->wpTThreadBridgeZYN_Download() = true;
                  }),
              {"AFile", "AClassName", "AUsuario"})
      .method("UploadTVJSon",
              fn<void, std::string>([m](TZYNMetodos& self, std::string) { m->UploadTVJSon(self); }),
              {"AUsuario"})
      .method("UpdateFAQ", fn<void, std::string>([m](TZYNMetodos& self, std::string AClasse) {
                m->UpdateFAQ(self, AClasse);
              }),
              {"AClasse"})
      .method("SplashScreen", fn<JsonArray>([m](TZYNMetodos&) { return m->SplashScreen(); }), {})
      .method("SplashScreenSelo", fn<JsonArray>([m](TZYNMetodos&) { return m->SplashScreenSelo(); }), {})
      .method("Wallpaper",
              fn<JsonArray, int32_t, int32_t, bool>(
                  [m](TZYNMetodos&, int32_t Width, int32_t Height, bool Brasao) {
                    return m->Wallpaper(Width, Height, Brasao);
                  }),
              {"Width", "Height", "Brasao"})
      .method("WallpaperStream",
              fn<JsonArray, int32_t, int32_t, bool>(
                  [m](TZYNMetodos&, int32_t Width, int32_t Height, bool Brasao) {
                    return m->WallpaperStream(Width, Height, Brasao);
                  }),
              {"Width", "Height", "Brasao"})
      .method("WallpaperHash",
              fn<std::string, int32_t, int32_t>([v](TZYNMetodos&, int32_t Width, int32_t Height) {
                return v->wpWallpaperZYN().getWallpaperHash(Width, Height);
              }),
              {"Width", "Height"})
      .method("WallpaperPos", fn<int32_t, int32_t, int32_t>([v](TZYNMetodos&, int32_t Width, int32_t Height) {
                return v->wpWallpaperZYN().getSeloPos(Width, Height);
              }),
              {"Width", "Height"})
      .method("WallpaperUpdate", fn<LocalDateTime>([v](TZYNMetodos&) {
                // A cache without an update time answers with the OLE date zero rather than null.
                return v->wpWallpaperZYN().getUpdate().value_or(fromOleDate(0));
              }),
              {})
      .method("GetBrasaoPersonalizacao", fn<int32_t>(&MetodosConteudo::GetBrasaoPersonalizacao), {})
      .method("UpdateZYN_Atualizar",
              fn<void>([](TZYNMetodos& self) { self.getUpdateZYN_Atualizar_ComOpcoes(""); }), {})
      .method("UpdateZYN_exe_Rodando", fn<bool>([](TZYNMetodos&) {
                // True when at least one process with the updater's executable name is counted.
                return platform::TWindowsFunctions_ZYN::ContaProcessos(
                           remote_methods::CoordenacaoAtualizacao::kExecutavelUpdate) > 0;
              }),
              {});
  // The bridge and news methods are chained onto the same definition after these methods.
  registrarBridgeENoticias(definicao, vendor);
}

}  // namespace zyn::vendor_services
