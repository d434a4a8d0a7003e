// A small catalog for the media tests: few audio formats, so the building blocks are quick to
// make, and each kind of media once.
#pragma once

#include <string>

namespace qv::web {

// pbv1 (co, ta, os): 3:45, 128 kb/s stereo; pbv2 (ke, ta): 4:12, 96 kb/s mono, VP6 in FLV;
// pbv3pe: not media; pbv4wr: 10:00, 128 kb/s stereo. The corvan video adds 64 kb/s stereo.
inline std::string media_catalog_text() {
  return "song|pb|Probe Band|Probe Song|3:45\n"
         "video|official|Probe Band - Probe Song|3:45|100|90|128|stereo|corvan tarvik osprel|\n"
         "video|live|Probe Band - Probe Song (Live)|4:12|100|80|96|mono|kestane tarvik|vp6\n"
         "video|cover|Probe Band - Probe Song (Cover)|2:00|100|70|64|stereo|pelvar|notmedia\n"
         "video|extended|Probe Band - Probe Song (Extended)|10:00|100|60|128|stereo|wrenlo|\n";
}

}  // namespace qv::web
