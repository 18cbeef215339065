// libjpeg's error handling for the preview route's own decodes and encodes: any error or
// warning jumps back to the caller's setjmp, so a damaged stream never reaches libjpeg's exit().
#pragma once
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace lf::media::jpeg_failure {

// Any error or warning ends the decode: such files go to the general decoder, which has its
// own rules (and texts) for damaged streams.
struct Failure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] inline void give_up(j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); }
inline void on_message(j_common_ptr c, int level) {
  if (level < 0) give_up(c);
}
inline void no_output(j_common_ptr) {}

}  // namespace lf::media::jpeg_failure
