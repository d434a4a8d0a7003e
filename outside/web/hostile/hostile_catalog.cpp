/*
 * Reads the catalog file whole, appends the hostile song lines, and parses the joined text in one
 * pass.
 */
#include "outside/web/hostile/hostile_catalog.h"

#include <fstream>
#include <iterator>

namespace qv::web::hostile {

bool load_catalog_with_hostile_songs(const std::string& path, Catalog& out, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the catalog " + path;
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Starts the appended lines on their own line when the file has no final newline.
  text += "\n";
  text += kHostileSongs;
  return parse_catalog(text, out, error);
}

}  // namespace qv::web::hostile
