// How FtpClient reads a failed exchange: whether the data connection failed, and the words.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

#include "transfer/ftp_client.hpp"
#include "transfer/ftp_tls.hpp"

namespace lf::transfer {

std::string FtpClient::in_words(int code, const std::string& text) const {
  const bool broke = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
  if (tls_ && (broke || code == CURLE_SSL_CONNECT_ERROR))
    if (auto words = tls_->failure_in_words(code == CURLE_SSL_CONNECT_ERROR)) return *words;
  if (code == CURLE_OPERATION_TIMEDOUT && bound_.count() > 0) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", static_cast<double>(bound_.count()) / 1000.0);
    return std::string("the server did not answer within ") + secs + " s";
  }
  // A connection that broke under a command or a transfer says so before the library's words.
  if (broke) return "the connection was lost (" + text + ")";
  return text;
}

std::string FtpClient::failure_text(int code, const std::string& text) const {
  std::string line;
  for (auto it = reply_lines_.rbegin(); it != reply_lines_.rend() && line.empty(); ++it)
    if (is_final_reply(*it) && (*it)[0] >= '4') line = *it;
  std::string out = text;
  if (!line.empty()) {
    const std::string tail = " " + line.substr(0, 3);
    // libcurl read the refusal of the transfer command in the place of PASV's answer, named
    // its code after words of its own ("Failed FTP upload: 550"), or took PASV's 421 for a
    // timeout: the server's line says it.
    if (code == CURLE_FTP_WEIRD_PASV_REPLY || passive_refused_ ||
        (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0))
      out = line;
    else
      out = text + " (" + line + ")";
  }
  return data_failed_ ? "the data connection failed (" + out + ")" : out;
}

namespace {

// Whether a failed transfer failed while setting up its data connection: PASV or EPSV refused
// (421 among them, which libcurl reports as a timeout), 425, or one of libcurl's codes of that
// step. A refusal of any other command (STOR of the user's name) is the server's own answer to
// the path, whatever code libcurl gives it (7.88 can read it in the place of PASV's).
bool data_setup_failed(CURLcode code, int passive_reply, int refusal, bool passive_refused) {
  if (passive_refused || refusal == 425) return true;
  if (refusal >= 400) return false;
  switch (code) {
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
      return true;
    case CURLE_COULDNT_CONNECT:
      // After a passive reply it is the data port that could not be reached.
      return passive_reply == 227 || passive_reply == 229;
    default:
      return false;
  }
}

}  // namespace

void FtpClient::note_data_failure(int code) {
  data_failed_ = false;
  if (code == CURLE_OK) return;
  if (data_setup_failed(static_cast<CURLcode>(code), passive_reply_, refusal_, passive_refused_)) {
    data_failed_ = true;
    return;
  }
  if (code == CURLE_OPERATION_TIMEDOUT) return;
  // Not a byte went over it (a 150 may have come: the server's side of the race).
  curl_off_t up = 0, down = 0;
  curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_SIZE_DOWNLOAD_T, &down);
  if (up > 0 || down > 0) return;
  bool pasv = false;
  for (const auto& l : reply_lines_) {
    if (!is_final_reply(l)) continue;
    const int c = std::atoi(l.substr(0, 3).c_str());
    if (c == 227 || c == 229) pasv = true;
    if (c >= 400 && c != 425 && c != 426) return;  // refused
  }
  data_failed_ = pasv;
}

int FtpClient::last_reply_code() const {
  for (auto it = reply_lines_.rbegin(); it != reply_lines_.rend(); ++it)
    if (is_final_reply(*it)) return std::atoi(it->substr(0, 3).c_str());
  return 0;
}

}  // namespace lf::transfer
