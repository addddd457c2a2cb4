/*
 * Keeps the decoded branding PNGs and their bytes in memory and answers lookups by screen size
 * from the file names. Every load goes through carrega, which checks the cache budget against the
 * file size and then the PNG header before decoding, and reuses a decoded image whose bytes are
 * unchanged. Lookups build the expected name from the size, the product line and the BDTPUN
 * variant and crest, trying an exact match before a fallback. After a full load setUpdate
 * recolours backgrounds by swapping shared images instead of editing them.
 */
#include "vendor_services/wallpaper.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "common/text/hashes.h"
#include "common/text/text.h"
#include "database/admin/firebird_conf.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/product_names.h"
#include "vendor_services/bridge_util.h"

namespace zyn::vendor_services {

namespace fs = std::filesystem;

namespace {

// Accepts only a whole decimal number: "0800" gives 800 and "-3" gives -3, while "", "12a" or "x"
// give none because from_chars must consume every character.
std::optional<int32_t> inteiroEstrito(std::string_view texto) {
  int32_t valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return valor;
}

// Reads the whole file in binary; a file that cannot be opened, or a stream gone bad while
// reading, raises EInOutError.
std::string lerArquivo(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  if (!in) throw EInOutError("Não foi possível abrir o arquivo \"" + arquivo.string() + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EInOutError("Não foi possível ler o arquivo \"" + arquivo.string() + "\"");
  return bytes;
}

std::string nomeSemPasta(const TWallpaperFile& f) { return fs::path(f.FileName).filename().string(); }

std::string quatroDigitos(int32_t valor) { return fmt::format("{:04d}", valor); }

}  // namespace

TWallpaperZYN::TWallpaperZYN(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// Worked cases: "iFundoNivra_1920x1080_3.png" leaves "1920x1080_3" after the first underscore, the
// four characters on each side of the x give 1920 and 1080, and the last character gives position
// 3. "iSelo_2_5_0800x0600" gives 800, 600 and position 0. "iBanner_1920" has no x, so width and
// height both read "1920". The "iSplashScreen" test runs on the full path.
std::optional<TWallpaperZYN::Medidas> TWallpaperZYN::medidasDoNome(const fs::path& arquivo) {
  if (arquivo.string().find("iSplashScreen") != std::string::npos) return std::nullopt;
  const std::string nome = arquivo.stem().string();
  const size_t sublinhado = nome.find('_');
  const std::string_view resto = sublinhado == std::string::npos
                                     ? std::string_view(nome)
                                     : std::string_view(nome).substr(sublinhado + 1);
  if (resto.empty()) return std::nullopt;
  const size_t x = resto.find('x');
  const std::string_view largura =
      x != std::string_view::npos && x >= 4 ? resto.substr(x - 4, 4) : resto.substr(0, 4);
  const std::string_view altura = x != std::string_view::npos ? resto.substr(x + 1, 4) : resto.substr(0, 4);
  const auto l = inteiroEstrito(largura);
  const auto a = inteiroEstrito(altura);
  const auto p = inteiroEstrito(resto.substr(resto.size() - 1));
  if (!l || !a || !p) return std::nullopt;
  return Medidas{*l, *a, *p};
}

void TWallpaperZYN::CarregarOqueJaTem() {
  std::lock_guard lock(lock_);
  const fs::path pasta = deps_.baseDir / "Wallpaper";
  std::error_code ec;
  if (!fs::is_directory(pasta, ec)) return;
  std::vector<fs::path> arquivos;
  for (const auto& entrada : fs::directory_iterator(pasta, ec))
    if (entrada.is_regular_file(ec) && equalsIgnoreCase(entrada.path().extension().string(), ".png"))
      arquivos.push_back(entrada.path());
  // Name order fixes the load order, so when the budget fills it is always the later names that
  // are refused.
  std::sort(arquivos.begin(), arquivos.end());
  for (const fs::path& arquivo : arquivos) {
    try {
      Add(arquivo);
    } catch (const std::exception& e) {
      // One broken or refused image leaves the others in place; the next
      // refresh brings a good copy.
      if (deps_.log) deps_.log("Papel de parede não carregado (" + arquivo.string() + "): " + e.what());
    }
  }
  // Reached only when the folder exists; a missing folder leaves the refresh time unset and
  // nothing recoloured.
  setUpdate(deps_.clock.now());
}

void TWallpaperZYN::Add(const fs::path& Value) {
  std::lock_guard lock(lock_);
  if (upperAscii(Value.extension().string()) != ".PNG") return;
  // ocupado and the append share one hold of the lock, so two concurrent Adds cannot both pass the
  // budget against the same total; the lock is recursive because CarregarOqueJaTem already holds
  // it.
  FFile.push_back(carrega(Value, ocupado()));
}

uint64_t TWallpaperZYN::ocupado() const {
  uint64_t total = 0;
  for (const TWallpaperFile& f : FFile)
    total += (f.FFileStrem ? f.FFileStrem->size() : 0) + (f.PNG ? f.PNG->pixels.size() : 0);
  return total;
}

TWallpaperFile TWallpaperZYN::carrega(const fs::path& arquivo, uint64_t ocupadoAntes,
                                      const std::vector<TWallpaperFile>& anteriores) const {
  const auto cacheCheio = [&] {
    return EInvalidGraphic("Imagem PNG recusada: o cache de papéis de parede passaria de " +
                           std::to_string(deps_.limiteCache >> 20) + " MiB ([" +
                           std::string(settings::kCacheImagensLimiteMb.section) + "] " +
                           std::string(settings::kCacheImagensLimiteMb.key) + ")");
  };
  std::error_code ec;
  // The cheap file-size test comes first: with a 64 MiB cache, 60 MiB held and a 5 MiB file, the
  // image is refused before being read. If the size cannot be read this test is skipped and the
  // header test still applies.
  const uintmax_t tamanho = fs::file_size(arquivo, ec);
  if (!ec && ocupadoAntes + tamanho > deps_.limiteCache) throw cacheCheio();
  auto bytes = std::make_shared<const std::string>(lerArquivo(arquivo));
  // The header first, from IHDR's bytes (libpng reads the file once, in
  // the decoder): an image past its own budget is refused by the decoder,
  // one that fits it but not the cache here, both before the pixels take
  // memory.
  const CabecalhoPng cabecalho = lePngCabecalho(*bytes);
  // An image whose decoded size passes limiteImagem skips this test and is refused by
  // decodificaPng with that budget. Otherwise file bytes plus pixels must fit: 50 MiB held, a 2
  // MiB file and 8 MiB of pixels against a 56 MiB cache gives 60 and is refused.
  if (cabecalho.bytesRGBA <= deps_.limiteImagem &&
      ocupadoAntes + bytes->size() + cabecalho.bytesRGBA > deps_.limiteCache)
    throw cacheCheio();
  std::shared_ptr<const ImagemRGBA> imagem;
  // A record with the same path and byte-for-byte equal contents lends its decoded image and
  // bytes, so Recarrega neither decodes nor keeps a second copy of an unchanged file; the budget
  // still counts it in full.
  for (const TWallpaperFile& anterior : anteriores)
    if (anterior.FileName == arquivo.string() && anterior.PNG && anterior.FFileStrem &&
        *anterior.FFileStrem == *bytes) {
      imagem = anterior.PNG;
      bytes = anterior.FFileStrem;
      break;
    }
  if (!imagem) imagem = std::make_shared<const ImagemRGBA>(decodificaPng(*bytes, deps_.limiteImagem));
  TWallpaperFile f;
  f.FileName = arquivo.string();
  f.PNG = imagem;
  f.FFileStrem = bytes;
  if (const auto medidas = medidasDoNome(arquivo)) {
    f.Width = medidas->largura;
    f.Height = medidas->altura;
    f.Position = medidas->posicao;
  } else {
    f.Width = imagem->largura;
    f.Height = imagem->altura;
  }
  f.Hash = TBridgeZYN_Util::hashMD5Bytes(*bytes);
  return f;
}

void TWallpaperZYN::Clear() {
  std::lock_guard lock(lock_);
  FFile.clear();
}

void TWallpaperZYN::Recarrega(const std::vector<fs::path>& arquivos) {
  std::vector<TWallpaperFile> anteriores;
  {
    std::lock_guard lock(lock_);
    // The old records are copied under the lock and the reading and decoding run without it, so
    // lookups keep serving the old set until troca swaps the vector in one step.
    anteriores = FFile;
  }
  std::vector<TWallpaperFile> novos;
  const auto troca = [&] {
    std::lock_guard lock(lock_);
    FFile = std::move(novos);
  };
  uint64_t total = 0;
  try {
    for (const fs::path& arquivo : arquivos) {
      if (upperAscii(arquivo.extension().string()) != ".PNG") continue;
      novos.push_back(carrega(arquivo, total, anteriores));
      // total counts only the new set, the same bytes-plus-pixels measure as ocupado, since the
      // old set is dropped at the swap.
      total += novos.back().FFileStrem->size() + novos.back().PNG->pixels.size();
    }
  } catch (...) {
    troca();
    throw;
  }
  troca();
}

int32_t TWallpaperZYN::Count() const {
  std::lock_guard lock(lock_);
  return static_cast<int32_t>(FFile.size());
}

TWallpaperFile TWallpaperZYN::Item(int32_t Index) const {
  std::lock_guard lock(lock_);
  // Returns a copy; its image and bytes are shared pointers, so they outlive a later Clear or
  // Recarrega.
  if (Index < 0 || static_cast<size_t>(Index) >= FFile.size())
    throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FFile[static_cast<size_t>(Index)];
}

void TWallpaperZYN::setUpdate(LocalDateTime Value) {
  {
    std::lock_guard lock(lock_);
    FUpdate = Value;
  }
  SetWallpaperColor();
}

std::optional<LocalDateTime> TWallpaperZYN::getUpdate() const {
  std::lock_guard lock(lock_);
  return FUpdate;
}

void TWallpaperZYN::leTpun() {
  std::optional<std::string> valor;
  std::unique_ptr<TSQLConnectionZYN> conexao = deps_.abreConexao();
  try {
    TSQLQueryZYN query(conexao.get());
    query.setSQL("select first 1 BDTPUN from TPERSONALIZACAO");
    query.openOrRaise();
    if (!query.IsEmpty()) valor = query.FieldByName("BDTPUN").asString();
  } catch (const std::exception&) {
    // a database without the column holds no variant
  }
  // Worked cases of BDTPUN: "3;7" gives variant 3 and crest 7; "5" has no separator, so variant 0
  // becomes 2 and the crest is 5; "0;4" also gives variant 2; an empty value, no row or a failed
  // query gives variant 2 and crest 0.
  const std::string texto = valor.value_or("");
  const size_t separador = texto.find(';');
  const int32_t tipo = separador == std::string::npos
                           ? 0
                           : inteiroEstrito(trim(std::string_view(texto).substr(0, separador))).value_or(0);
  const std::string_view brasao = separador == std::string::npos
                                      ? std::string_view(texto)
                                      : std::string_view(texto).substr(separador + 1);
  FBrasaoNivra = inteiroEstrito(trim(brasao)).value_or(0);
  FTipoNivra = tipo == 0 ? 2 : tipo;
}

int32_t TWallpaperZYN::getTipoNivra() {
  std::lock_guard lock(lockTpun_);
  // The first caller reads BDTPUN under lockTpun_; later calls return the stored values,
  // re-reading only while the variant is still -1.
  if (FTipoNivra == -1) leTpun();
  return FTipoNivra;
}

int32_t TWallpaperZYN::getBrasaoNivra() {
  std::lock_guard lock(lockTpun_);
  if (FTipoNivra == -1) leTpun();
  return FBrasaoNivra;
}

std::string TWallpaperZYN::L() const { return deps_.nomeSistema.isVezuVeriv() ? "VezuVeriv" : "Nivra"; }

// First pass: a record of exactly the asked size whose name starts with the full expected name.
// Second: the first, in cache order, at least as large in both dimensions whose name shares the
// prefix. For seals the prefix is seven characters, "iSelo_2" for variant 2, so any crest of that
// variant may serve; for backgrounds it is the text before the first underscore, e.g.
// "iFundoNivra".
const TWallpaperFile* TWallpaperZYN::procura(std::string_view nome, int32_t largura, int32_t altura) const {
  for (const TWallpaperFile& f : FFile)
    if (f.isAssigned() && f.Width == largura && f.Height == altura &&
        startsWithIgnoreCase(nomeSemPasta(f), nome))
      return &f;
  const std::string_view prefixo =
      startsWithIgnoreCase(nome, "ISELO") ? nome.substr(0, 7) : nome.substr(0, nome.find('_'));
  for (const TWallpaperFile& f : FFile)
    if (f.isAssigned() && f.Width >= largura && f.Height >= altura &&
        startsWithIgnoreCase(nomeSemPasta(f), prefixo))
      return &f;
  return nullptr;
}

// An exact width wins; otherwise the last banner not wider than asked is kept, which after a load
// in name order is the widest that fits, since the widths are four zero-padded digits.
const TWallpaperFile* TWallpaperZYN::procuraBanner(std::string_view nome, int32_t largura) const {
  for (const TWallpaperFile& f : FFile)
    if (f.isAssigned() && f.Width == largura && startsWithIgnoreCase(nomeSemPasta(f), nome)) return &f;
  const std::string_view prefixo = nome.substr(0, nome.find('_'));
  const TWallpaperFile* ultimo = nullptr;
  for (const TWallpaperFile& f : FFile)
    if (f.isAssigned() && f.Width <= largura && startsWithIgnoreCase(nomeSemPasta(f), prefixo)) ultimo = &f;
  return ultimo;
}

const TWallpaperFile* TWallpaperZYN::selo(int32_t largura, int32_t altura) {
  // Variant 2, crest 5 at 800x600 looks for "iSelo_2_5_0800x0600".
  const std::string nome = fmt::format("iSelo_{}_{}_{}x{}", getTipoNivra(), getBrasaoNivra(),
                                       quatroDigitos(largura), quatroDigitos(altura));
  return procura(nome, largura, altura);
}

const TWallpaperFile* TWallpaperZYN::fundo(int32_t largura, int32_t altura) {
  return procura(fmt::format("iFundo{}_{}x{}", L(), quatroDigitos(largura), quatroDigitos(altura)), largura,
                 altura);
}

std::shared_ptr<const ImagemRGBA> TWallpaperZYN::getBrasao(int32_t Width, int32_t Height) {
  std::lock_guard lock(lock_);
  const TWallpaperFile* f = selo(Width, Height);
  return f ? f->PNG : nullptr;
}

std::optional<std::string> TWallpaperZYN::getBrasaoStream(int32_t Width, int32_t Height) {
  std::lock_guard lock(lock_);
  const TWallpaperFile* f = selo(Width, Height);
  if (!f) return std::nullopt;
  return *f->FFileStrem;
}

std::string TWallpaperZYN::getSeloHash(int32_t Width, int32_t Height) {
  std::lock_guard lock(lock_);
  const TWallpaperFile* f = selo(Width, Height);
  return f ? f->Hash : std::string();
}

int32_t TWallpaperZYN::getSeloPos(int32_t Width, int32_t Height) {
  std::lock_guard lock(lock_);
  // A window of at most 450x200 takes its seal position from the 1920x1080 background, e.g.
  // 400x150 is looked up as a 1920x1080 background.
  if (Width <= 450 && Height <= 200) {
    Width = 1920;
    Height = 1080;
  }
  const TWallpaperFile* f = fundo(Width, Height);
  return f ? f->Position : 0;
}

std::shared_ptr<const ImagemRGBA> TWallpaperZYN::getWallpaper(int32_t Width, int32_t Height) {
  std::lock_guard lock(lock_);
  const TWallpaperFile* f = fundo(Width, Height);
  return f ? f->PNG : nullptr;
}

std::string TWallpaperZYN::getWallpaperHash(int32_t Width, int32_t Height) {
  std::lock_guard lock(lock_);
  const TWallpaperFile* f = fundo(Width, Height);
  return f ? f->Hash : std::string();
}

std::optional<std::string> TWallpaperZYN::getWallpaperStream(int32_t Width, int32_t) {
  std::lock_guard lock(lock_);
  const TWallpaperFile* f = procuraBanner("iBanner_" + quatroDigitos(Width), Width);
  if (!f) return std::nullopt;
  return *f->FFileStrem;
}

std::optional<std::string> TWallpaperZYN::getSplashScreen() {
  std::lock_guard lock(lock_);
  // getTipoNivra turns a stored 0 into 2, so only a negative variant hides the splash screen.
  if (getTipoNivra() < 1) return std::nullopt;
  for (const TWallpaperFile& f : FFile)
    if (startsWithIgnoreCase(nomeSemPasta(f), "iSplashScreen")) return *f.FFileStrem;
  return std::nullopt;
}

ImagemRGBA TWallpaperZYN::ReplaceColor(const ImagemRGBA& Value, uint32_t Color, uint32_t ColorSub) {
  ImagemRGBA copia = Value;
  if (ColorSub == 0) return copia;
  // Pixels are four bytes R, G, B, A; the first three pack as R | G << 8 | B << 16, so bytes 0x10,
  // 0x20, 0x30 compare as 0x302010, and alpha is never written.
  for (size_t i = 0; i + 3 < copia.pixels.size(); i += 4) {
    const uint32_t cor = static_cast<uint32_t>(copia.pixels[i]) |
                         static_cast<uint32_t>(copia.pixels[i + 1]) << 8 |
                         static_cast<uint32_t>(copia.pixels[i + 2]) << 16;
    if (cor != Color) continue;
    copia.pixels[i] = static_cast<uint8_t>(ColorSub & 0xFF);
    copia.pixels[i + 1] = static_cast<uint8_t>(ColorSub >> 8 & 0xFF);
    copia.pixels[i + 2] = static_cast<uint8_t>(ColorSub >> 16 & 0xFF);
  }
  return copia;
}

// Each background whose corner differs from its seal's takes the seal's
// colour. The work runs on a snapshot; a record's image and bytes are
// swapped under the lock, only while the record still holds the image the
// work started from (a refill in between wins).
void TWallpaperZYN::SetWallpaperColor() {
  struct Fundo {
    std::string arquivo;
    int32_t largura, altura;
    std::shared_ptr<const ImagemRGBA> imagem;
  };
  std::vector<Fundo> fundos;
  {
    std::lock_guard lock(lock_);
    const std::string marca = "IFUNDO" + upperAscii(L()) + "_";
    for (const TWallpaperFile& f : FFile)
      if (f.PNG && upperAscii(f.FileName).find(marca) != std::string::npos)
        fundos.push_back({f.FileName, f.Width, f.Height, f.PNG});
  }
  for (const Fundo& f : fundos) {
    try {
      const std::shared_ptr<const ImagemRGBA> seloImagem = getBrasao(f.largura, f.altura);
      if (!seloImagem) continue;
      // The pixel at (8, 8) stands for each image's corner colour; a black seal corner (0) is
      // skipped since ReplaceColor would change nothing.
      const uint32_t cor = f.imagem->corRGB(8, 8);
      const uint32_t corSelo = seloImagem->corRGB(8, 8);
      if (cor == corSelo || corSelo == 0) continue;
      auto nova = std::make_shared<const ImagemRGBA>(ReplaceColor(*f.imagem, cor, corSelo));
      auto bytes = std::make_shared<const std::string>(codificaPng(*nova));
      // A reader of the folder never sees half an image.
      replaceFileContent(f.arquivo, *bytes);
      std::lock_guard lock(lock_);
      for (TWallpaperFile& registro : FFile) {
        // Every record with this path is updated only while it still holds the snapshotted image;
        // one reloaded meanwhile keeps its new image.
        if (registro.FileName != f.arquivo || registro.PNG != f.imagem) continue;
        registro.PNG = nova;
        registro.FFileStrem = bytes;
      }
    } catch (const std::exception&) {
      // this background stays as it was; the others are still handled
    }
  }
}

}  // namespace zyn::vendor_services
