/*
 * Posts a form over a connection to port 80 and reads the answer with read_into_record; a failure
 * to connect, to open the request or to send it all end with -2.
 */
#include "common/form_post.h"

#include <string>

#include "platform/inet/inet.h"

namespace qv {

intptr_t post_form(qinet* session, std::u16string_view host, std::u16string_view path,
                   std::string_view form_bytes, DownloadRecord& record, bool terminate) {
  if (!session) return record.length;
  inet::Handle connection = inet::connect(session, host, 80);
  inet::Handle request =
      connection ? inet::open_request(connection.get(), u"POST", path) : inet::Handle();
  bool sent = false;
  if (request) {
    inet::add_headers(request.get(), u"Content-type: application/x-www-form-urlencoded\r\n");
    sent = inet::send(request.get(), form_bytes);
  }
  if (!sent) {
    record.length = kOpenFailed;
    return record.length;
  }
  // The raw pointer is used only while request is still in scope, which lasts through the whole
  // read.
  qinet* answer = request.get();
  read_into_record(
      record,
      [answer](void* buffer, uint32_t size, uint32_t* got) {
        return qinet_read(answer, buffer, size, got) != 0;
      },
      terminate);
  return record.length;
}

}  // namespace qv
