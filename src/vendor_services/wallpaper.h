#pragma once
// The branding images of the desktop clients kept in memory: every PNG of
// the folder "Wallpaper" of the base folder, decoded and as bytes with
// their MD5, found by screen size through their file names:
//
//   background  "iFundo" + L + "_" + WWWW + "x" + HHHH + "_" + position digit
//   seal        "iSelo_" + variant + "_" + crest + "_" + WWWW + "x" + HHHH
//   banner      "iBanner_" + WWWW
//   splash      a name beginning "iSplashScreen"
//
// L is "VezuVeriv" for the Novo Orvel line and "Nivra" otherwise; the
// variant and crest are "variant;crest" of TPERSONALIZACAO.BDTPUN.
//
// Decoding is bounded: an image whose pixels would pass the budget of one
// decoded image ([SERVER] IMAGEM_LIMITE_MB) is refused from its header, and
// so is one that would take the cache's total (decoded pixels and file bytes)
// past its own bound ([BRIDGE] CACHE_IMAGENS_LIMITE_MB); either counts as an
// image that does not decode.
//
// One recursive lock makes each operation atomic (not a whole refill). The
// recolouring of setUpdate works on snapshots and swaps a record's image
// and bytes under that lock; images are shared and never changed in place,
// so an image a reader got stays valid.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/settings.h"
#include "common/text/datetime.h"
#include "vendor_services/png_image.h"

namespace zyn {
class TControleNomeSistema;
class TSQLConnectionZYN;
}  // namespace zyn

namespace zyn::vendor_services {

struct TWallpaperFile {
  std::string FileName;  // full path
  int32_t Width = 0;
  int32_t Height = 0;
  std::shared_ptr<const ImagemRGBA> PNG;
  int32_t Position = 0;
  std::shared_ptr<const std::string> FFileStrem;  // the file's bytes
  std::string Hash;

  bool isAssigned() const { return Width != 0 && Height != 0; }
};

class TWallpaperZYN {
 public:
  using AbreConexao = std::function<std::unique_ptr<TSQLConnectionZYN>()>;

  struct Dependencies {
    std::filesystem::path baseDir;  // holds "Wallpaper"
    const TControleNomeSistema& nomeSistema;
    // A new open connection to the main database, for BDTPUN.
    AbreConexao abreConexao;
    const Clock& clock;
    // The service's message log: the images the start leaves out. None: not
    // written.
    std::function<void(std::string_view)> log = {};
    // Bytes one decoded image may take, and the whole cache.
    uint64_t limiteImagem = limiteImagemPadrao();
    uint64_t limiteCache = uint64_t(settings::kCacheImagensLimiteMb.defaultValue) << 20;
  };

  explicit TWallpaperZYN(Dependencies dependencies);
  TWallpaperZYN(const TWallpaperZYN&) = delete;
  TWallpaperZYN& operator=(const TWallpaperZYN&) = delete;

  // Adds every "*.png" of the folder (not of its subfolders), in name
  // order, then setUpdate(now). A file that does not decode or is refused is
  // named in the log and left out, and the others still load. Nothing when
  // the folder is missing.
  void CarregarOqueJaTem();
  // Raises the reading or decoding error (EInvalidGraphic also for an image
  // past a budget); a name not ending ".png" (any case) is ignored.
  void Add(const std::filesystem::path& Value);
  void Clear();
  // The cache becomes the ".png" files given, in order, read and decoded
  // while the old set still serves; an image already held with the same
  // bytes is not decoded again. A file that fails as Add fails ends the
  // rebuild there: the cache holds the images before it, and the failure
  // is raised.
  void Recarrega(const std::vector<std::filesystem::path>& arquivos);
  int32_t Count() const;
  TWallpaperFile Item(int32_t Index) const;
  // Sets the refresh time, then recolours the backgrounds.
  void setUpdate(LocalDateTime Value);
  std::optional<LocalDateTime> getUpdate() const;

  int32_t getTipoNivra();
  int32_t getBrasaoNivra();

  std::shared_ptr<const ImagemRGBA> getBrasao(int32_t Width, int32_t Height);
  std::optional<std::string> getBrasaoStream(int32_t Width, int32_t Height);
  std::string getSeloHash(int32_t Width, int32_t Height);
  int32_t getSeloPos(int32_t Width, int32_t Height);
  std::shared_ptr<const ImagemRGBA> getWallpaper(int32_t Width, int32_t Height);
  std::string getWallpaperHash(int32_t Width, int32_t Height);
  // The banner for the width; the height is not used.
  std::optional<std::string> getWallpaperStream(int32_t Width, int32_t Height);
  std::optional<std::string> getSplashScreen();

  // A copy in which every pixel of colour `Color` (compared on RGB) takes
  // `ColorSub`, alpha kept; a black `ColorSub` changes nothing.
  static ImagemRGBA ReplaceColor(const ImagemRGBA& Value, uint32_t Color, uint32_t ColorSub);

  // Width, height and position by the file-name convention; none when the
  // name does not give them (the decoded size and position 0 then).
  struct Medidas {
    int32_t largura, altura, posicao;
  };
  static std::optional<Medidas> medidasDoNome(const std::filesystem::path& arquivo);

 private:
  const TWallpaperFile* procura(std::string_view nome, int32_t largura, int32_t altura) const;
  const TWallpaperFile* procuraBanner(std::string_view nome, int32_t largura) const;
  const TWallpaperFile* selo(int32_t largura, int32_t altura);
  const TWallpaperFile* fundo(int32_t largura, int32_t altura);
  std::string L() const;
  // The record of one file, checked against both budgets with `ocupado`
  // bytes already in the cache.
  // `anteriores`: records whose decoded image serves again for the same
  // bytes.
  TWallpaperFile carrega(const std::filesystem::path& arquivo, uint64_t ocupado,
                         const std::vector<TWallpaperFile>& anteriores = {}) const;
  uint64_t ocupado() const;
  void leTpun();
  void SetWallpaperColor();

  Dependencies deps_;
  mutable std::recursive_mutex lock_;
  std::vector<TWallpaperFile> FFile;
  std::optional<LocalDateTime> FUpdate;

  std::mutex lockTpun_;
  int32_t FTipoNivra = -1;
  int32_t FBrasaoNivra = -1;
};

}  // namespace zyn::vendor_services
