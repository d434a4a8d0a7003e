/*
 * Encodes a list of frames as an endlessly looping GIF89a animation and writes it to a file.
 * palette_of builds one global palette from every distinct colour in all frames, or from a
 * 216-colour cube when there are more than 256. write_gif maps each pixel of each frame to a
 * palette index, and lzw compresses those indexes, with BitWriter packing the variable-width codes
 * into bytes. The stream is then cut into length-prefixed sub-blocks. All frames are written at
 * the first frame's size, at position 0,0, with the same delay.
 */
#include "gif_writer.h"

#include <QFile>
#include <map>
#include <unordered_map>

namespace artwork {
namespace {

// The palette of the frames' colours; more than 256 of them are rounded to the 6x6x6 cube.
std::vector<QRgb> palette_of(const std::vector<QImage>& frames, bool* cube) {
  std::map<QRgb, int> seen;
  for (const QImage& frame : frames) {
    for (int y = 0; y < frame.height(); ++y) {
      // Alpha is forced to opaque, so colours that differ only in alpha count once; the std::map
      // also leaves the palette in ascending QRgb order.
      for (int x = 0; x < frame.width(); ++x) seen[frame.pixel(x, y) | 0xFF000000u] = 0;
    }
  }
  std::vector<QRgb> palette;
  *cube = seen.size() > 256;
  if (*cube) {
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) palette.push_back(qRgb(r * 51, g * 51, b * 51));
  } else {
    for (const auto& [colour, unused] : seen) palette.push_back(colour);
  }
  // The palette is padded with black to exactly 256 entries, the size the header declares. A
  // padded black can duplicate a real black; emplace at write_gif keeps the first index for it.
  palette.resize(256, qRgb(0, 0, 0));
  return palette;
}

class BitWriter {
 public:
  void write(uint32_t code, int size) {
    // Codes are packed least significant bit first. count_ is below 8 after every write, and codes
    // are at most 12 bits, so the shifted code fits in 32 bits.
    bits_ |= code << count_;
    count_ += size;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<char>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  QByteArray finish() {
    // The last partial byte is flushed with its unused high bits zero.
    if (count_ > 0) bytes_.push_back(static_cast<char>(bits_ & 0xFF));
    return bytes_;
  }

 private:
  uint32_t bits_ = 0;
  int count_ = 0;
  QByteArray bytes_;
};

// The LZW code stream of the palette indexes, minimum code size 8.
QByteArray lzw(const std::vector<uint8_t>& indexes) {
  constexpr uint32_t kClear = 256;
  constexpr int kMinCodeSize = 8;
  BitWriter out;
  std::unordered_map<uint32_t, uint32_t> dictionary;  // (prefix << 8 | byte) -> code
  // Codes start at 9 bits: 256 is the clear code and 257 the end code, so the first dictionary
  // code is 258.
  int code_size = kMinCodeSize + 1;
  uint32_t max_code = kClear + 1;
  out.write(kClear, code_size);
  int64_t current = -1;
  for (uint8_t index : indexes) {
    if (current < 0) {
      current = index;
      continue;
    }
    // The dictionary key packs the code of the current string with the next index.
    const uint32_t key = static_cast<uint32_t>(current) << 8 | index;
    if (auto found = dictionary.find(key); found != dictionary.end()) {
      current = found->second;
      continue;
    }
    out.write(static_cast<uint32_t>(current), code_size);
    dictionary[key] = ++max_code;
    // The width grows once the newest code reaches 2^width, for example to 10 bits when code 512
    // is added.
    if (max_code >= (1u << code_size)) ++code_size;
    // At code 4095 the 12-bit table is full. A clear code is sent, and the dictionary and width
    // start over.
    if (max_code == 4095) {
      out.write(kClear, code_size);
      dictionary.clear();
      code_size = kMinCodeSize + 1;
      max_code = kClear + 1;
    }
    current = index;
  }
  out.write(static_cast<uint32_t>(current), code_size);
  out.write(kClear, code_size);
  // After the clear code the width is back at 9 bits, so the end code is written at 9 bits.
  out.write(kClear + 1, kMinCodeSize + 1);
  return out.finish();
}

// Little-endian 16-bit field; bits above 16 are dropped.
void put16(QByteArray& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

bool write_gif(const QString& path, const std::vector<QImage>& frames, int delay_cs) {
  if (frames.empty()) return false;
  bool cube = false;
  const std::vector<QRgb> palette = palette_of(frames, &cube);
  std::unordered_map<QRgb, uint8_t> index_of;
  for (size_t i = 0; i < palette.size(); ++i) index_of.emplace(palette[i], static_cast<uint8_t>(i));

  const int width = frames[0].width();
  const int height = frames[0].height();
  QByteArray gif("GIF89a");
  put16(gif, width);
  put16(gif, height);
  // 0xF7 sets the global-table flag, a colour resolution of 8 bits and a table size field of 7,
  // which means 2^(7+1) = 256 entries.
  gif.push_back(static_cast<char>(0xF7));  // global palette of 256 colours
  // Background colour index 0, then pixel aspect ratio 0 (none given).
  gif.push_back('\0');
  gif.push_back('\0');
  for (QRgb colour : palette) {
    gif.push_back(static_cast<char>(qRed(colour)));
    gif.push_back(static_cast<char>(qGreen(colour)));
    gif.push_back(static_cast<char>(qBlue(colour)));
  }
  // Application extension with loop count 0, which means repeat forever; the 19 bytes include the
  // block terminator.
  gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop forever
  for (const QImage& frame : frames) {
    // Packed byte 0x04 means disposal method 1 (leave the frame in place) with no transparency
    // flag.
    gif.append("\x21\xF9\x04\x04", 4);  // graphic control: keep the frame, no transparency
    put16(gif, delay_cs);
    // Transparent index 0, unused, then the extension's terminator.
    gif.append("\x00\x00", 2);
    gif.push_back(',');
    put16(gif, 0);
    put16(gif, 0);
    put16(gif, width);
    put16(gif, height);
    // No local colour table and no interlacing.
    gif.push_back('\0');
    std::vector<uint8_t> indexes;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        QRgb c = frame.pixel(x, y) | 0xFF000000u;
        if (cube)
          c = qRgb((qRed(c) + 25) / 51 * 51, (qGreen(c) + 25) / 51 * 51, (qBlue(c) + 25) / 51 * 51);
        indexes.push_back(index_of.at(c));
      }
    }
    // LZW minimum code size, matching kMinCodeSize in lzw.
    gif.push_back('\x08');
    const QByteArray data = lzw(indexes);
    // Image data goes out in sub-blocks of at most 255 bytes, each preceded by its length; a
    // zero-length block ends the frame.
    for (qsizetype at = 0; at < data.size(); at += 255) {
      const qsizetype n = std::min<qsizetype>(255, data.size() - at);
      gif.push_back(static_cast<char>(n));
      gif.append(data.constData() + at, n);
    }
    gif.push_back('\0');
  }
  // GIF trailer.
  gif.push_back(';');
  QFile file(path);
  // True only when the file opens and every byte is written.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(gif) == gif.size();
}

}  // namespace artwork
