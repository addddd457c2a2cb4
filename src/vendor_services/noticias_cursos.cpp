/*
 * Turns news and courses into one-line text records, each field followed by kSeparadorRegistro,
 * and writes them to files in the modules folder through PastaSemLinks, encoded in ANSI. Courses
 * go through cursoEscrito, which decides which ones reach this client's file. News is merged by
 * record key with the records already in the news file, under a two-line header: the next date,
 * then the new-news and new-version flags. A write that fails is dropped, so the modules keep the
 * previous file.
 */
#include "vendor_services/noticias_cursos.h"

#include <algorithm>
#include <optional>

#include "common/files/file_stream.h"
#include "common/files/file_system.h"
#include "common/files/pasta_sem_links.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"

namespace zyn::vendor_services {

namespace fs = std::filesystem;

namespace {

// Builds a record: every field followed by the separator.
class Registro {
 public:
  // The last field also gets a separator: the fields "a" and "b" give "a<sep>b<sep>".
  Registro& operator<<(std::string_view campo) {
    linha_ += campo;
    linha_ += kSeparadorRegistro;
    return *this;
  }
  Registro& operator<<(const std::string& campo) { return *this << std::string_view(campo); }
  Registro& operator<<(const char* campo) { return *this << std::string_view(campo); }
  // An absent value still takes its place as an empty field, so the positions of the fields after
  // it do not shift.
  Registro& operator<<(const std::optional<std::string>& campo) {
    return *this << std::string_view(campo ? *campo : "");
  }
  Registro& operator<<(int32_t campo) { return *this << std::string_view(std::to_string(campo)); }
  // The text is moved out, so each builder yields one record.
  std::string linha() { return std::move(linha_); }

 private:
  std::string linha_;
};

// A record's key: its text up to and including the first separator; empty
// when it has none.
std::string_view chave(std::string_view registro) {
  // "12<sep>Title<sep>" has the key "12<sep>". Lines without a separator all have an empty key and
  // so match one another.
  const size_t pos = registro.find(kSeparadorRegistro);
  return pos == std::string_view::npos ? std::string_view()
                                       : registro.substr(0, pos + kSeparadorRegistro.size());
}

void salvaIgnorandoFalha(const std::vector<std::string>& linhas, const fs::path& pastaModulos,
                         std::string_view nome) {
  try {
    // Made new and renamed into place within the folder: a link left at
    // the name is replaced, its target untouched.
    PastaSemLinks::abre(pastaModulos)
        .grava(nome, TStringListHelper::encodedText(linhas, TextEncoding::kAnsi));
  } catch (const std::exception&) {
    // The modules keep the previous file; the next pass writes it again.
  }
}

// The lines of the news file; none when it is absent. A link at its name
// is refused: the file would copy another file's lines into the share. One
// past the bound is removed and raises (kLimiteNoticias).
std::optional<std::vector<std::string>> leNoticias(const fs::path& pastaModulos) {
  // Without the modules folder there is nothing to read, and the write
  // after it fails quietly as any other write of the file does.
  std::error_code erro;
  // An error while checking counts as absent, like a missing folder.
  if (!fs::exists(pastaModulos, erro)) return std::nullopt;
  const auto bytes = PastaSemLinks::abre(pastaModulos).leOuRemove(kArquivoNoticias, kLimiteNoticias);
  if (!bytes) return std::nullopt;
  return splitLines(fromWin1252(*bytes));
}

bool cursoEscrito(const Cursos& c, std::string_view cidadeCli, int32_t ddd) {
  const std::string cidades = fRetornaStrSoLetras(c.cidades.value_or(""));
  // The tipo test ignores letter case. A course that is not presencial, or has no cities, is
  // always written.
  if (upperLatin(c.tipo.value_or("")) != "PRESENCIAL" || cidades.empty()) return true;

  std::vector<std::string> lista;
  if (std::string cidade = fRetornaStrSoLetras(c.cidadeCurso.value_or("")); !cidade.empty())
    lista.push_back(std::move(cidade));
  // The cities are split on ";", with the quote character "\"" passed to fExplode. The course's
  // own city is listed first.
  for (std::string& parte : fExplode(cidades, ";", "\"")) lista.push_back(std::move(parte));
  const std::string cliente = upperLatin(cidadeCli);
  const bool naLista = std::any_of(lista.begin(), lista.end(),
                                   [&](const std::string& cidade) { return upperLatin(cidade) == cliente; });

  // A course is excluded when its sistemaId is positive and not 50, or when the client's city is
  // not listed. Each later test can lift the exclusion: a matching representative (tested only
  // when one is set), an equal DDD, or an equal state. For example, with sistemaId 50 and the
  // cities "SAO PAULO;CAMPINAS", a client in SANTOS is still written if its DDD equals the
  // course's.
  bool excluido = (c.sistemaId > 0 && c.sistemaId != 50) || !naLista;
  if (excluido && (c.representanteId1 != 0 || c.representanteId2 != 0 || c.representanteId3 != 0))
    excluido = c.MeuRepresentante != c.representanteId1 && c.MeuRepresentante != c.representanteId2 &&
               c.MeuRepresentante != c.representanteId3;
  if (excluido) excluido = ddd != c.DDD;
  if (excluido) excluido = upperLatin(c.estado.value_or("")) != upperLatin(c.MeuUF.value_or(""));
  return !excluido;
}

}  // namespace

// The same call encodes and decodes. Text holding a CR or LF has CR turned into "{|" and LF into
// "]_", so "a\r\nb" gives "a{|]_b". Text without either has those pairs turned back into CR and
// LF.
std::string fStrGrava(std::string_view texto) {
  if (texto.find_first_of("\r\n") != std::string_view::npos)
    return replaceAll(replaceAll(texto, "\r", "{|"), "\n", "]_");
  return replaceAll(replaceAll(texto, "{|", "\r"), "]_", "\n");
}

std::string textoDoRegistro(std::string_view texto) {
  // Text without line breaks is returned as it is rather than passed to fStrGrava, which would
  // turn a literal "{|" or "]_" into a line break.
  if (texto.find_first_of("\r\n") == std::string_view::npos) return std::string(texto);
  return fStrGrava(texto);
}

std::string fRetornaStrSoLetras(std::string_view texto) {
  // Uppercases the text with upperLatin, passes it through fTiraAcentos and trims it, so city
  // names can be compared.
  return std::string(trim(fTiraAcentos(upperLatin(texto))));
}

std::vector<std::string> linhasNoticias(const std::vector<NewsValues>& noticias) {
  std::vector<std::string> linhas;
  for (const NewsValues& n : noticias) {
    // The fifth field is always "0". Integra is escaped so that the record stays on one line.
    linhas.push_back((Registro() << n.KeyNotice << n.Title << n.Call
                                 << textoDoRegistro(n.Integra.value_or("")) << "0" << n.Date << n.Sistema)
                         .linha());
  }
  return linhas;
}

void pGravaAtuNews(const fs::path& pastaModulos, std::vector<std::string>& linhasNoticias,
                   LocalDateTime proximaData, bool novaVersao) {
  std::optional<std::vector<std::string>> antigas = leNoticias(pastaModulos);
  const bool existe = antigas.has_value();
  bool novasNoticias = false;

  // With no new lines, the old records are rewritten under a new header: the first two lines are
  // dropped, and a file of fewer than three lines leaves no records.
  if (linhasNoticias.empty() && existe) {
    // The old records go back under a new header.
    linhasNoticias = std::move(*antigas);
    if (linhasNoticias.size() >= 3)
      linhasNoticias.erase(linhasNoticias.begin(), linhasNoticias.begin() + 2);
    else
      linhasNoticias.clear();
  } else if (linhasNoticias.empty()) {
    // With neither new lines nor an old file, the file gets only a header, with the new-news flag
    // set.
    novasNoticias = true;
  } else if (existe) {
    // The merge runs only when the old file holds more than three lines.
    if (antigas->size() > 3) {
      antigas->erase(antigas->begin(), antigas->begin() + 2);
      for (const std::string& nova : linhasNoticias) {
        // An old record with the key of a new one is dropped, and the new one takes its place. A
        // new record with no match raises the flag. Old keys 1 and 2 with new keys 2 and 3 give
        // new 2, new 3, then old 1, and the flag is 1.
        const auto igual = std::find_if(antigas->begin(), antigas->end(), [&](const std::string& antiga) {
          return chave(antiga) == chave(nova);
        });
        if (igual != antigas->end())
          antigas->erase(igual);
        else
          novasNoticias = true;
      }
      linhasNoticias.insert(linhasNoticias.end(), antigas->begin(), antigas->end());
    }
  } else {
    novasNoticias = true;
  }

  // The header is the next date in Brazilian format, then "N,V": N marks new news and V a new
  // version, so "1,0" means new news and no new version.
  std::vector<std::string> arquivoNovo{br::formatDate(proximaData),
                                       std::string(novasNoticias ? "1," : "0,") + (novaVersao ? "1" : "0")};
  arquivoNovo.insert(arquivoNovo.end(), linhasNoticias.begin(), linhasNoticias.end());
  salvaIgnorandoFalha(arquivoNovo, pastaModulos, kArquivoNoticias);
}

std::vector<std::string> linhasCursos(const std::vector<Cursos>& cursos, std::string_view cidadeCli,
                                      int32_t ddd) {
  // The client's city is normalised once, the same way as the course cities it is compared with.
  const std::string cliente = fRetornaStrSoLetras(cidadeCli);
  std::vector<std::string> linhas;
  for (const Cursos& c : cursos) {
    if (!cursoEscrito(c, cliente, ddd)) continue;
    // The field order is fixed for the reading modules. valor is written with br::floatToStr and
    // conteudo is escaped onto one line.
    linhas.push_back((Registro() << c.cursoId << c.sistemaId << c.representanteId1 << c.representanteId2
                                 << c.representanteId3 << c.vagas << c.vagasPorCliente << c.publico
                                 << c.descricao << c.dataIni << c.dataFim << c.horaIni << c.horaFim
                                 << c.local_ << c.endereco << c.cidadeCurso
                                 << textoDoRegistro(c.conteudo.value_or("")) << c.dataFinalInscricao
                                 << br::floatToStr(c.valor) << c.doacao << c.dataPublicarIni
                                 << c.dataPublicarFim << c.cidade1 << c.cidade2 << c.cidade3 << c.cidade4
                                 << c.cidade5 << c.cidade6 << c.loginLog << c.cidades << c.tipo << c.estado
                                 << c.DDD << c.MeuRepresentante << c.MeuUF)
                         .linha());
  }
  return linhas;
}

void gravaAtuCursos(const fs::path& pastaModulos, const std::vector<std::string>& linhas) {
  // The lines are written as given, with no header; a failed write leaves the previous file.
  salvaIgnorandoFalha(linhas, pastaModulos, kArquivoCursos);
}

}  // namespace zyn::vendor_services
