/*
 * Builds the answer messages by writing the fixed header and then each field, each one followed by
 * code 3, and closing with code 7.
 */
#include "agent/messages.h"

#include <initializer_list>

namespace qv::agent {
namespace {

std::u16string frame(std::initializer_list<std::u16string_view> fields) {
  std::u16string message;
  for (std::u16string_view field : fields) {
    message.append(field);
    message.push_back(kMessageSeparator);
  }
  // song_message(u"9", u"x") gives "SONG 1.0" 3 "9" 3 "x" 3 7: the last field also gets a
  // separator before the end code.
  message.push_back(kMessageEnd);
  return message;
}

}  // namespace

std::u16string info_message(std::u16string_view answer_id, std::u16string_view echo_a,
                            std::u16string_view echo_b, std::u16string_view payload) {
  return frame({u"INFO 1.0", answer_id, echo_a, echo_b, payload});
}

std::u16string song_message(std::u16string_view answer_id, std::u16string_view payload) {
  return frame({u"SONG 1.0", answer_id, payload});
}

}  // namespace qv::agent
