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

namespace zyn::hr_payroll {

namespace {

// Rows top to bottom, 3 bytes a pixel.
struct ImagemRGB {
  int largura = 0;
  int altura = 0;
  std::vector<uint8_t> pixels;
};

// libjpeg reports errors through a callback that must not return.
struct ErroJpeg {
  jpeg_error_mgr padrao;
  std::jmp_buf salto;
  char mensagem[JMSG_LENGTH_MAX];
};

std::string codificaJpeg(const ImagemRGB& imagem, int qualidade) {
  if (imagem.largura <= 0 || imagem.altura <= 0) throw EImagemInvalida("Imagem sem pixels");
  jpeg_compress_struct cinfo{};
  ErroJpeg erro{};
  cinfo.err = jpeg_std_error(&erro.padrao);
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
  jpeg_mem_dest(&cinfo, &saida, &tamanho);
  cinfo.image_width = static_cast<JDIMENSION>(imagem.largura);
  cinfo.image_height = static_cast<JDIMENSION>(imagem.altura);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(qualidade, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t linha = static_cast<size_t>(imagem.largura) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* ponteiro = const_cast<JSAMPLE*>(imagem.pixels.data() + cinfo.next_scanline * linha);
    jpeg_write_scanlines(&cinfo, &ponteiro, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(saida), tamanho);
  std::free(saida);
  return bytes;
}

ImagemRGB decodificaPngSobreBranco(std::string_view bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  const auto falha = [&png]() {
    const std::string mensagem = png.message;
    png_image_free(&png);
    return EImagemInvalida("Não foi possível ler a imagem PNG: " + mensagem);
  };
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) throw falha();
  // Without an alpha channel in the output, libpng composes over the
  // background colour given.
  png.format = PNG_FORMAT_RGB;
  ImagemRGB imagem;
  imagem.largura = static_cast<int>(png.width);
  imagem.altura = static_cast<int>(png.height);
  imagem.pixels.resize(PNG_IMAGE_SIZE(png));
  const png_color branco{255, 255, 255};
  if (!png_image_finish_read(&png, &branco, imagem.pixels.data(), 0, nullptr)) throw falha();
  return imagem;
}

struct LeituraGif {
  std::string_view bytes;
  size_t posicao = 0;
};

int leGif(GifFileType* gif, GifByteType* destino, int quantos) {
  auto* leitura = static_cast<LeituraGif*>(gif->UserData);
  const size_t n =
      std::min(static_cast<size_t>(std::max(quantos, 0)), leitura->bytes.size() - leitura->posicao);
  std::memcpy(destino, leitura->bytes.data() + leitura->posicao, n);
  leitura->posicao += n;
  return static_cast<int>(n);
}

std::string erroGif(int codigo) {
  const char* texto = GifErrorString(codigo);
  return std::string("Não foi possível ler a imagem GIF: ") +
         (texto ? texto : std::to_string(codigo).c_str());
}

ImagemRGB decodificaPrimeiroQuadroGif(std::string_view bytes) {
  LeituraGif leitura{bytes};
  int erro = 0;
  const auto fecha = [](GifFileType* g) {
    int ignorado = 0;
    DGifCloseFile(g, &ignorado);
  };
  std::unique_ptr<GifFileType, decltype(fecha)> gif(DGifOpen(&leitura, leGif, &erro), fecha);
  if (!gif) throw EImagemInvalida(erroGif(erro));
  // A damaged later frame does not spoil the first one.
  if (DGifSlurp(gif.get()) != GIF_OK && gif->ImageCount < 1) throw EImagemInvalida(erroGif(gif->Error));
  if (gif->ImageCount < 1 || gif->SWidth <= 0 || gif->SHeight <= 0)
    throw EImagemInvalida("Imagem GIF sem quadros");
  const SavedImage& quadro = gif->SavedImages[0];
  const ColorMapObject* cores = quadro.ImageDesc.ColorMap ? quadro.ImageDesc.ColorMap : gif->SColorMap;
  if (cores == nullptr) throw EImagemInvalida("Imagem GIF sem tabela de cores");
  GraphicsControlBlock controle{};
  controle.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif.get(), 0, &controle);

  ImagemRGB imagem;
  imagem.largura = gif->SWidth;
  imagem.altura = gif->SHeight;
  imagem.pixels.assign(static_cast<size_t>(imagem.largura) * static_cast<size_t>(imagem.altura) * 3, 255);
  const GifImageDesc& d = quadro.ImageDesc;
  for (int y = 0; y < d.Height; ++y) {
    const int yCanvas = d.Top + y;
    if (yCanvas < 0 || yCanvas >= imagem.altura) continue;
    for (int x = 0; x < d.Width; ++x) {
      const int xCanvas = d.Left + x;
      if (xCanvas < 0 || xCanvas >= imagem.largura) continue;
      const int indice = quadro.RasterBits[static_cast<size_t>(y) * static_cast<size_t>(d.Width) + x];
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

}  // namespace

void GetConvertGifToJpeg(std::string& prArqImgStream, int prQualidade) {
  prArqImgStream = codificaJpeg(decodificaPrimeiroQuadroGif(prArqImgStream), prQualidade);
}

void GetConvertPNGToJPG(std::string& prArqImgStream) {
  prArqImgStream = codificaJpeg(decodificaPngSobreBranco(prArqImgStream), kQualidadeJpegPadrao);
}

}  // namespace zyn::hr_payroll
