#pragma once
// The chunks of a PNG told from its bytes, before libpng reads them.
//
// libpng inflates every text and profile chunk (tEXt, zTXt, iTXt, iCCP) it
// meets, up to a thousand of 8 MB each, before its caller sees the header,
// and its simplified API offers no switch for it: a few megabytes of such
// chunks cost a minute of CPU and gigabytes of memory. No decoder here wants
// that text, so each hands libpng a copy that holds only what the pixels
// and their colours need, and takes the size for its budget from IHDR.
//
// The image data has the same flaw: once the rows are read, libpng inflates
// whatever else the zlib stream holds, a kilobyte at a time, so a 16 x 16
// image of a few megabytes cost close to a minute of CPU. The decoders count
// what the stream inflates to before libpng reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zyn {

struct MedidasPng {
  uint32_t largura = 0;
  uint32_t altura = 0;
};

// The width and height of IHDR, when the bytes begin with the PNG signature
// and an IHDR chunk of its 13 bytes; none otherwise. Nothing else of the
// header is checked (libpng does that when it decodes).
std::optional<MedidasPng> leMedidasPng(std::string_view bytes);

// A copy of the PNG for libpng: the signature, then, in their order, the
// critical chunks (IHDR, PLTE, IDAT, IEND and any other whose name begins
// upper-case, which libpng refuses as before) and the ancillary ones that
// change the decoded colours (tRNS, gAMA, sRGB, cHRM), up to IEND. Every
// other ancillary chunk (tEXt, zTXt, iTXt, iCCP, sPLT, eXIf, bKGD, pHYs and
// the unknown ones) is left out; the bytes after IEND too. Chunks are copied
// whole, their CRCs as they are. From a chunk that cannot be one (a length
// past the end or past 2^31 - 1, a name not of letters) on, the rest is
// copied as it stands, so libpng fails on it as it did on the original.
// Bytes without the signature come back as they are.
std::string pngParaDecodificar(std::string_view bytes);

// What the rows of an image need once inflated: per row its filter byte and
// ceil(width x channels x bit depth / 8) bytes of samples; an interlaced
// (Adam7) image, the seven passes' rows summed, a pass without pixels
// having none. None for a colour type or bit depth PNG does not have; the
// largest count when the product passes 64 bits.
std::optional<uint64_t> bytesDasLinhasPng(uint32_t largura, uint32_t altura, uint8_t bitsPorAmostra,
                                          uint8_t tipoDeCor, bool entrelacada);

// Inflates the image data of `png` (a copy made by pngParaDecodificar: the
// IDAT chunks in a row from the first, a cut-short last one as far as it
// goes) into a counter, never more than the rows need plus two bytes, and
// answers the refusal when it passes the rows plus one byte; empty when it
// does not. The count stops where the zlib stream ends (bytes after it cost
// nothing and some encoders write them) and where it cannot go on (a
// corrupt or cut-short stream, which libpng then refuses as before). Its
// window is zlib's widest, so no stream inflates further in libpng than
// here. Without the signature and IHDR, or with a header PNG does not
// have, it answers the refusal too.
std::string recusaDosDadosPng(std::string_view png);

}  // namespace zyn
