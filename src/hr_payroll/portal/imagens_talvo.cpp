/*
 * Converts GIF and PNG bytes to JPEG in memory. A decoder turns the input into an ImagemRGB of
 * packed RGB rows, and codificaJpeg compresses that with libjpeg. Each decoder checks the decoded
 * size, known from the image's header, against a byte budget before allocating pixels, and throws
 * EImagemInvalida through acimaDoLimite when the budget is passed. The overloads without a budget
 * use the setting's default value times one MiB, not a configured value.
 */
#include "hr_payroll/portal/imagens_talvo.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/config/settings.h"
#include "common/text/png_chunks.h"

namespace zyn::hr_payroll {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The refusal of an image whose decoded bytes pass the budget.
EImagemInvalida acimaDoLimite(const std::string& tipo, const std::string& medidas, uint64_t bytes,
                              uint64_t limite) {
  // Bytes round up and the limit rounds down to whole MiB: 1.5 MiB decoded against a 1 MiB limit
  // reads "2 MiB decodificados, acima do limite de 1 MiB".
  return EImagemInvalida("Imagem " + tipo + " recusada: " + medidas + " " +
                         std::to_string((bytes + kMiB - 1) / kMiB) +
                         " MiB decodificados, acima do limite de " + std::to_string(limite / kMiB) +
                         " MiB ([" + std::string(settings::kImagemLimiteMb.section) + "] " +
                         std::string(settings::kImagemLimiteMb.key) + ")");
}

std::string dimensoes(uint64_t largura, uint64_t altura) {
  return std::to_string(largura) + " x " + std::to_string(altura);
}

// Rows top to bottom, 3 bytes a pixel.
struct ImagemRGB {
  int largura = 0;
  int altura = 0;
  // Holds largura * altura * 3 bytes, with row y starting at y * largura * 3.
  std::vector<uint8_t> pixels;
};

// libjpeg reports errors through a callback that must not return.
struct ErroJpeg {
  // Must stay the first member, because the callback reaches the whole struct by casting libjpeg's
  // error pointer, which points at this member.
  jpeg_error_mgr padrao;
  std::jmp_buf salto;
  // Filled by the callback before it jumps, because the text is read only after setjmp returns.
  char mensagem[JMSG_LENGTH_MAX];
};

std::string codificaJpeg(const ImagemRGB& imagem, int qualidade) {
  if (imagem.largura <= 0 || imagem.altura <= 0) throw EImagemInvalida("Imagem sem pixels");
  jpeg_compress_struct cinfo{};
  ErroJpeg erro{};
  cinfo.err = jpeg_std_error(&erro.padrao);
  // A lambda without captures converts to the plain function pointer libjpeg needs; it formats the
  // message and jumps back instead of returning.
  erro.padrao.error_exit = [](j_common_ptr c) {
    auto* e = reinterpret_cast<ErroJpeg*>(c->err);
    (*c->err->format_message)(c, e->mensagem);
    std::longjmp(e->salto, 1);
  };
  unsigned char* saida = nullptr;
  unsigned long tamanho = 0;
  // Nothing with a destructor lives between here and the compression's end.
  if (setjmp(erro.salto) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(saida);
    throw EImagemInvalida(std::string("Não foi possível gravar a imagem JPEG: ") + erro.mensagem);
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates and grows the output buffer itself and writes its address and size back into
  // saida and tamanho; the buffer is released with free.
  jpeg_mem_dest(&cinfo, &saida, &tamanho);
  cinfo.image_width = static_cast<JDIMENSION>(imagem.largura);
  cinfo.image_height = static_cast<JDIMENSION>(imagem.altura);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Out-of-range qualities are clamped, so 0 becomes 1 and 150 becomes 100.
  jpeg_set_quality(&cinfo, std::clamp(qualidade, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t linha = static_cast<size_t>(imagem.largura) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The compressor only reads the row, so the const cast does not let it change the image.
    auto* ponteiro = const_cast<JSAMPLE*>(imagem.pixels.data() + cinfo.next_scanline * linha);
    jpeg_write_scanlines(&cinfo, &ponteiro, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Copied into a string before the libjpeg buffer is freed.
  std::string bytes(reinterpret_cast<const char*>(saida), tamanho);
  std::free(saida);
  return bytes;
}

ImagemRGB decodificaPngSobreBranco(std::string_view bytes, uint64_t limite) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // Copies libpng's message before freeing, because the message lives in the png_image being
  // released.
  const auto falha = [&png]() {
    const std::string mensagem = png.message;
    png_image_free(&png);
    return EImagemInvalida("Não foi possível ler a imagem PNG: " + mensagem);
  };
  // Only the chunks of the pixels and their colours reach libpng; the copy
  // lives until libpng has read it to its end.
  const std::string legivel = pngParaDecodificar(bytes);
  if (!png_image_begin_read_from_memory(&png, legivel.data(), legivel.size())) throw falha();
  // In 64 bits: libpng's own size macro computes in 32.
  const uint64_t tamanho = uint64_t{png.width} * uint64_t{png.height} * 3;
  if (tamanho > limite) {
    png_image_free(&png);
    throw acimaDoLimite("PNG", dimensoes(png.width, png.height) + " pixels ocupariam", tamanho, limite);
  }
  // libpng would inflate the rest of the stream after the rows, however
  // long: the count before it bounds that to the rows.
  if (const std::string recusa = recusaDosDadosPng(legivel); !recusa.empty()) {
    png_image_free(&png);
    throw EImagemInvalida(recusa);
  }
  // Without an alpha channel in the output, libpng composes over the
  // background colour given.
  png.format = PNG_FORMAT_RGB;
  ImagemRGB imagem;
  imagem.largura = static_cast<int>(png.width);
  imagem.altura = static_cast<int>(png.height);
  // The buffer gets exactly the product that was checked against the budget.
  imagem.pixels.resize(static_cast<size_t>(tamanho));
  const png_color branco{255, 255, 255};
  // A row stride of 0 lets libpng use the packed row width, which matches the layout of ImagemRGB.
  if (!png_image_finish_read(&png, &branco, imagem.pixels.data(), 0, nullptr)) throw falha();
  return imagem;
}

struct LeituraGif {
  std::string_view bytes;
  size_t posicao = 0;
};

// giflib's read callback copies at most what remains of the input, so near the end it returns
// fewer bytes than asked, and a negative request reads nothing.
int leGif(GifFileType* gif, GifByteType* destino, int quantos) {
  auto* leitura = static_cast<LeituraGif*>(gif->UserData);
  const size_t n =
      std::min(static_cast<size_t>(std::max(quantos, 0)), leitura->bytes.size() - leitura->posicao);
  std::memcpy(destino, leitura->bytes.data() + leitura->posicao, n);
  leitura->posicao += n;
  return static_cast<int>(n);
}

std::string erroGif(int codigo) {
  // GifErrorString may return null for an unknown code, and then the number is shown instead.
  const char* texto = GifErrorString(codigo);
  return std::string("Não foi possível ler a imagem GIF: ") +
         (texto ? texto : std::to_string(codigo).c_str());
}

// Reads the records up to the first image only: the frames after it are
// never read, and the screen and the frame are checked against the budget
// before their pixels take memory.
ImagemRGB decodificaPrimeiroQuadroGif(std::string_view bytes, uint64_t limite) {
  LeituraGif leitura{bytes};
  int erro = 0;
  const auto fecha = [](GifFileType* g) {
    int ignorado = 0;
    DGifCloseFile(g, &ignorado);
  };
  // The deleter closes the file on every exit, including the exceptions below; the close's own
  // error code is ignored.
  std::unique_ptr<GifFileType, decltype(fecha)> gif(DGifOpen(&leitura, leGif, &erro), fecha);
  if (!gif) throw EImagemInvalida(erroGif(erro));
  if (gif->SWidth <= 0 || gif->SHeight <= 0) throw EImagemInvalida("Imagem GIF sem quadros");
  // The canvas in RGB: a 100 x 50 screen needs 15,000 bytes.
  const uint64_t tela = uint64_t(gif->SWidth) * uint64_t(gif->SHeight) * 3;
  if (tela > limite)
    throw acimaDoLimite("GIF", "tela de " + dimensoes(gif->SWidth, gif->SHeight) + " pixels ocuparia", tela,
                        limite);

  GraphicsControlBlock controle{};
  // Without a control block the frame has no transparent index.
  controle.TransparentColor = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType tipo = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &tipo) != GIF_OK) throw EImagemInvalida(erroGif(gif->Error));
    if (tipo == TERMINATE_RECORD_TYPE) throw EImagemInvalida("Imagem GIF sem quadros");
    if (tipo == EXTENSION_RECORD_TYPE) {
      int codigo = 0;
      GifByteType* bloco = nullptr;
      if (DGifGetExtension(gif.get(), &codigo, &bloco) != GIF_OK) throw EImagemInvalida(erroGif(gif->Error));
      // The control block before the first image gives its transparency.
      if (codigo == GRAPHICS_EXT_FUNC_CODE && bloco != nullptr)
        DGifExtensionToGCB(bloco[0], bloco + 1, &controle);
      // Every sub-block of the extension must be consumed before the next record type can be read.
      while (bloco != nullptr)
        if (DGifGetExtensionNext(gif.get(), &bloco) != GIF_OK) throw EImagemInvalida(erroGif(gif->Error));
      continue;
    }
    if (tipo == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif.get()) != GIF_OK) throw EImagemInvalida(erroGif(gif->Error));
  const GifImageDesc d = gif->Image;
  if (d.Width <= 0 || d.Height <= 0) throw EImagemInvalida("Imagem GIF sem quadros");
  // One palette-index byte per frame pixel, counted on top of the canvas because both buffers are
  // alive at once.
  const uint64_t quadro = uint64_t(d.Width) * uint64_t(d.Height);
  if (tela + quadro > limite)
    throw acimaDoLimite("GIF",
                        "tela de " + dimensoes(gif->SWidth, gif->SHeight) + " e quadro de " +
                            dimensoes(d.Width, d.Height) + " pixels ocupariam",
                        tela + quadro, limite);
  // A frame's own colour table takes precedence over the screen's global one.
  const ColorMapObject* cores = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (cores == nullptr) throw EImagemInvalida("Imagem GIF sem tabela de cores");

  std::vector<GifPixelType> raster(static_cast<size_t>(quadro));
  const auto linha = [&](int y) {
    if (DGifGetLine(gif.get(), raster.data() + static_cast<size_t>(y) * static_cast<size_t>(d.Width),
                    d.Width) != GIF_OK)
      throw EImagemInvalida(erroGif(gif->Error));
  };
  if (d.Interlace) {
    // The four passes of an interlaced image, each a set of rows.
    constexpr int kInicio[] = {0, 4, 2, 1};
    constexpr int kPasso[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = kInicio[p]; y < d.Height; y += kPasso[p]) linha(y);
  } else {
    for (int y = 0; y < d.Height; ++y) linha(y);
  }

  ImagemRGB imagem;
  imagem.largura = gif->SWidth;
  imagem.altura = gif->SHeight;
  // The canvas starts white, and that white is what shows wherever the frame does not cover it.
  imagem.pixels.assign(static_cast<size_t>(tela), 255);
  for (int y = 0; y < d.Height; ++y) {
    const int yCanvas = d.Top + y;
    // Frame rows and columns that fall outside the screen are dropped, so a frame offset past the
    // canvas edge is clipped.
    if (yCanvas < 0 || yCanvas >= imagem.altura) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int xCanvas = d.Left + x;
      if (xCanvas < 0 || xCanvas >= imagem.largura) continue;
      const int indice = raster[static_cast<size_t>(y) * static_cast<size_t>(d.Width) + x];
      // Transparent indices and indices past the end of the colour table keep the canvas's white.
      if (indice == controle.TransparentColor || indice >= cores->ColorCount) continue;
      const GifColorType& cor = cores->Colors[indice];
      uint8_t* p = &imagem.pixels[(static_cast<size_t>(yCanvas) * imagem.largura + xCanvas) * 3];
      p[0] = cor.Red;
      p[1] = cor.Green;
      p[2] = cor.Blue;
    }
  }
  return imagem;
}

uint64_t limitePadrao() { return static_cast<uint64_t>(settings::kImagemLimiteMb.defaultValue) * kMiB; }

}  // namespace

void GetConvertGifToJpeg(std::string& prArqImgStream, int prQualidade, uint64_t limiteBytes) {
  // The string is assigned only after decoding and encoding have both returned.
  prArqImgStream = codificaJpeg(decodificaPrimeiroQuadroGif(prArqImgStream, limiteBytes), prQualidade);
}

void GetConvertGifToJpeg(std::string& prArqImgStream, int prQualidade) {
  GetConvertGifToJpeg(prArqImgStream, prQualidade, limitePadrao());
}

void GetConvertPNGToJPG(std::string& prArqImgStream, uint64_t limiteBytes) {
  prArqImgStream = codificaJpeg(decodificaPngSobreBranco(prArqImgStream, limiteBytes), kQualidadeJpegPadrao);
}

void GetConvertPNGToJPG(std::string& prArqImgStream) { GetConvertPNGToJPG(prArqImgStream, limitePadrao()); }

}  // namespace zyn::hr_payroll
