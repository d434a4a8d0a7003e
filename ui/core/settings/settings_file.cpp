/*
 * Reads and writes the small binary settings file: a marker line, then three 32-bit little-endian
 * numbers. settings_bytes builds the exact bytes that write_settings stores, and read_settings
 * takes them apart again, falling back to the defaults of Settings whenever the marker line or the
 * twelve number bytes are missing.
 */
#include "ui/core/settings/settings_file.h"

#include <fstream>
#include <iterator>

namespace qv::ui {
namespace {

constexpr char kMarker[] = "quaverly";

// Writes the lowest byte first: 258 (0x102) becomes the bytes 2, 1, 0, 0; a negative value goes in
// as its two's-complement bits.
void append_le32(std::string& out, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

// Reads the four bytes from at, highest first, so the bytes 2, 1, 0, 0 give 258 again; the caller
// must make sure at + 4 lies within bytes.
int32_t le32_at(const std::string& bytes, size_t at) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[at + i]);
  return static_cast<int32_t>(bits);
}

}  // namespace

Settings read_settings(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The first line ends at the line feed; a carriage return before it belongs to the ending.
  const size_t feed = bytes.find('\n');
  if (feed == std::string::npos) return {};
  std::string line = bytes.substr(0, feed);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line != kMarker) return {};
  const size_t numbers = feed + 1;
  // The three numbers take twelve bytes after the line feed; any bytes beyond them are ignored.
  if (bytes.size() < numbers + 12) return {};
  Settings settings;
  settings.read = true;
  settings.left = le32_at(bytes, numbers);
  settings.top = le32_at(bytes, numbers + 4);
  // Any nonzero flag counts as on.
  settings.autostart = le32_at(bytes, numbers + 8) != 0;
  return settings;
}

std::string settings_bytes(int32_t left, int32_t top, bool autostart) {
  // The CR LF ending is what read_settings strips off again, so a written file reads back as the
  // marker line.
  std::string bytes = std::string(kMarker) + "\r\n";
  append_le32(bytes, left);
  append_le32(bytes, top);
  append_le32(bytes, autostart ? 1 : 0);
  return bytes;
}

bool write_settings(const std::string& path, int32_t left, int32_t top, bool autostart) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  const std::string bytes = settings_bytes(left, top, autostart);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream's state after flushing also carries a failed write, so false means the bytes may
  // not all have been stored.
  return static_cast<bool>(file.flush());
}

}  // namespace qv::ui
