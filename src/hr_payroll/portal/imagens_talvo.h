#pragma once
// The conversions of the images a portal record names: GIF and PNG become
// JPEG before they are stored for the desktop HR module, which reads JPEG.

#include <cstdint>
#include <string>

#include "common/core/exceptions.h"

namespace zyn::hr_payroll {

// The bytes are no image of the kind asked for.
ZYN_DECLARE_EXCEPTION(EImagemInvalida, Exception);

// The JPEG quality the conversions of PNG images use: the encoder's
// default of the Windows programs.
inline constexpr int kQualidadeJpegPadrao = 90;

// The first frame of the GIF on a canvas of the GIF's size (white where the
// frame leaves it or is transparent), as JPEG of the quality given (1-100).
// Only the first frame is read. `prArqImgStream` is replaced; on a failure
// it is left as it was.
//
// An image whose decoded bytes (the canvas and the frame; a PNG's pixels)
// would pass `limiteBytes` is refused from its header with EImagemInvalida,
// before they take memory. Without it, the default of
// [SERVER] IMAGEM_LIMITE_MB.
void GetConvertGifToJpeg(std::string& prArqImgStream, int prQualidade, uint64_t limiteBytes);
void GetConvertGifToJpeg(std::string& prArqImgStream, int prQualidade);
// The PNG drawn over white (its transparent pixels become white), as JPEG
// of kQualidadeJpegPadrao. The same replacement and budget rules.
void GetConvertPNGToJPG(std::string& prArqImgStream, uint64_t limiteBytes);
void GetConvertPNGToJPG(std::string& prArqImgStream);

}  // namespace zyn::hr_payroll
