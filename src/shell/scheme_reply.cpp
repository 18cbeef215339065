#include "shell/scheme_reply.hpp"

#include <malloc.h>

#include "dispatch/dispatcher.hpp"

namespace lf::shell {
namespace {

// Called once the engine has read the answer. A large one (a folder listing of thousands) goes
// back to the worker's malloc arena it was built in, which keeps those pages unless trimmed.
void release_body(gpointer data) {
  auto* body = static_cast<std::string*>(data);
  const bool large = body->size() >= kTrimAfterAnswerBytes;
  if (large) release_text_pages(*body);
  delete body;
  if (large) ::malloc_trim(0);
}

}  // namespace

void finish_request(WebKitURISchemeRequest* req, guint status, const char* reason, std::string body,
                    const std::string& content_type, const HeaderList& headers) {
  const gsize len = body.size();
  // The stream owns the text itself: no second copy of a large answer.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), len, &release_body, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(len));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(res, status, reason);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(res, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(res, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, res);
  g_object_unref(res);
}

}  // namespace lf::shell
