// Writing animated GIF files: one global palette of at most 256 colours, LZW-coded frames,
// looping forever.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace artwork {

// Frames of equal size, opaque; each shown for delay_cs hundredths of a second.
bool write_gif(const QString& path, const std::vector<QImage>& frames, int delay_cs);

}  // namespace artwork
