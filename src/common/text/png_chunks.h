#pragma once
// The chunks of a PNG told from its bytes, before libpng reads them.
//
// libpng inflates every text and profile chunk (tEXt, zTXt, iTXt, iCCP) it
// meets, up to a thousand of 8 MB each, before its caller sees the header,
// and its simplified API offers no switch for it: a few megabytes of such
// chunks cost a minute of CPU and gigabytes of memory. No decoder here wants
// that text, so each hands libpng a copy that holds only what the pixels
// and their colours need, and takes the size for its budget from IHDR.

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

}  // namespace zyn
