#include "media/preview.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <semaphore>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vips/vips.h>

#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "media/decoder_pool.hpp"
#include "media/ffmpeg_runner.hpp"
#include "media/jpeg_preview.hpp"

namespace lf::media {

namespace {

constexpr int kVideoWidth = 600;
constexpr uint64_t kMaxImagePixels = 250000000;  // larger pictures are refused, not decoded
constexpr size_t kMaxFfmpegOutput = 64u << 20;
// ffmpeg holds a RAW file whole: a larger one would not fit the decoder's memory bound.
constexpr uint64_t kMaxFfmpegRawFile = 256ull << 20;
// One frame takes well under a second; a run this long is stuck (an unreadable or endless input).
constexpr std::chrono::milliseconds kFfmpegPreviewLimit{30000};

std::string lower_extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = lossy_utf8(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

void init_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("lumenfold")) return;
    vips_cache_set_max(0);  // every call reads the file anew; nothing is kept
    vips_concurrency_set(1);  // the preview slots are the parallelism
  });
}

std::string vips_failure() {
  char* text = vips_error_buffer_copy();
  std::string s = text ? text : "";
  g_free(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (size_t pos; (pos = s.find('\n')) != std::string::npos;) s.replace(pos, 1, ": ");
  return s.empty() ? std::string("The image could not be decoded") : s;
}

struct Img {
  VipsImage* p = nullptr;
  Img() = default;
  explicit Img(VipsImage* i) : p(i) {}
  Img(Img&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  Img& operator=(Img&& o) noexcept {
    if (this != &o) {
      if (p) g_object_unref(p);
      p = std::exchange(o.p, nullptr);
    }
    return *this;
  }
  ~Img() {
    if (p) g_object_unref(p);
  }
};

// 8 bits per sample, one or three bands, alpha dropped.
Result<Img> to_8bit(Img in) {
  VipsImage* out = nullptr;
  const VipsInterpretation interp = vips_image_get_interpretation(in.p);
  if (interp == VIPS_INTERPRETATION_CMYK || interp == VIPS_INTERPRETATION_LAB ||
      interp == VIPS_INTERPRETATION_RGB16 || interp == VIPS_INTERPRETATION_scRGB) {
    if (vips_colourspace(in.p, &out, VIPS_INTERPRETATION_sRGB, nullptr)) return err(vips_failure());
    in = Img(out);
  } else if (interp == VIPS_INTERPRETATION_GREY16) {
    if (vips_colourspace(in.p, &out, VIPS_INTERPRETATION_B_W, nullptr)) return err(vips_failure());
    in = Img(out);
  }
  const int bands = vips_image_get_bands(in.p);
  const int keep = bands >= 3 ? 3 : 1;
  if (bands != keep) {
    if (vips_extract_band(in.p, &out, 0, "n", keep, nullptr)) return err(vips_failure());
    in = Img(out);
  }
  if (vips_image_get_format(in.p) != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(in.p, &out, nullptr)) return err(vips_failure());
    in = Img(out);
  }
  return in;
}

Result<std::string> resize_and_encode(Img in, int box) {
  auto eight = to_8bit(std::move(in));
  if (!eight) return err(eight.error());
  Img img = std::move(eight).value();
  const int w = vips_image_get_width(img.p), h = vips_image_get_height(img.p);
  const auto [tw, th] = fit_box(w, h, box);
  if (tw != w || th != h) {
    VipsImage* out = nullptr;
    if (vips_resize(img.p, &out, double(tw) / w, "vscale", double(th) / h, "kernel", VIPS_KERNEL_LINEAR, nullptr))
      return err(vips_failure());
    img = Img(out);
    // Rounding inside the resize may leave one pixel more; cut to the exact box size.
    const int rw = vips_image_get_width(img.p), rh = vips_image_get_height(img.p);
    if (rw != tw || rh != th) {
      if (vips_extract_area(img.p, &out, 0, 0, std::min(rw, tw), std::min(rh, th), nullptr))
        return err(vips_failure());
      img = Img(out);
      if (rw < tw || rh < th) {
        if (vips_embed(img.p, &out, 0, 0, tw, th, "extend", VIPS_EXTEND_COPY, nullptr)) return err(vips_failure());
        img = Img(out);
      }
    }
  }
  void* buf = nullptr;
  size_t len = 0;
  if (vips_jpegsave_buffer(img.p, &buf, &len, "Q", 75, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, "strip", TRUE,
                           "optimize_coding", FALSE, "interlace", FALSE, nullptr))
    return err(vips_failure());
  std::string jpeg(static_cast<const char*>(buf), len);
  g_free(buf);
  return jpeg;
}

// JPEGs are decoded at the smallest 1/2, 1/4 or 1/8 scale that still covers the box.
int jpeg_shrink(const std::string& path, int box) {
  VipsImage* head = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!head) {
    vips_error_clear();
    return 1;
  }
  const int w = vips_image_get_width(head), h = vips_image_get_height(head);
  g_object_unref(head);
  return jpeg_decode_shrink(w, h, box);
}

Result<Img> load_by_extension(const std::string& path, const std::string& ext, int box) {
  VipsImage* out = nullptr;
  int rc = -1;
  const char* p = path.c_str();
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif")
    rc = vips_jpegload(p, &out, "access", VIPS_ACCESS_SEQUENTIAL, "shrink", jpeg_shrink(path, box), nullptr);
  else if (ext == "png")
    rc = vips_pngload(p, &out, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  else if (ext == "gif")
    rc = vips_gifload(p, &out, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  else if (ext == "webp")
    rc = vips_webpload(p, &out, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  else if (ext == "tif" || ext == "tiff")
    rc = vips_tiffload(p, &out, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  else if (ext == "heic" || ext == "heif" || ext == "avif")
    rc = vips_heifload(p, &out, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  else
    return err("The image format could not be determined");
  if (rc != 0 || !out) return err(vips_failure());
  Img img(out);
  if (uint64_t(vips_image_get_width(out)) * uint64_t(vips_image_get_height(out)) > kMaxImagePixels)
    return err("The image is too large to preview");
  return img;
}

// Collects an ffmpeg run's picture; nothing when it fails or writes nothing.
Result<ProcessOutput> run_ffmpeg(const std::vector<std::string>& args, bool* init_failed) {
  auto program = ffmpeg_program();
  if (!program) {
    *init_failed = true;
    return err(program.error());
  }
  return run_process(*program, args, kMaxFfmpegOutput, kFfmpegPreviewLimit);
}

std::optional<std::string> read_prefix(const std::string& path, uint64_t max) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), max), '\0');
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

// A half-size RAW decode holds the whole file and LibRaw's buffers (hundreds of MB for a big
// sensor), so only a few run at once whatever the number of preview slots.
std::counting_semaphore<>& raw_decode_slots() {
  static std::counting_semaphore<> slots(std::max(1u, std::thread::hardware_concurrency() / 4));
  return slots;
}

// The scaling and encoding after a RAW decode is split into bands made at once; the decode
// itself leaves the other cores idle, so a few more threads are worth their start.
int raw_encode_bands() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u)); }

struct SlotGuard {
  std::counting_semaphore<>& s;
  explicit SlotGuard(std::counting_semaphore<>& sem) : s(sem) { s.acquire(); }
  ~SlotGuard() { s.release(); }
};

std::counting_semaphore<>& preview_slots() {
  static std::counting_semaphore<> slots(std::max(2u, std::thread::hardware_concurrency()));
  return slots;
}

// Previews run below the window's own priority: a screenful of thumbnails decoding at once took
// the cores the page needs to draw, and the list scrolled at half its rate while they came. On an
// idle machine they take as long as before. On a thread of its own (its helpers and ffmpeg inherit
// the priority), since a thread's priority cannot be raised back once lowered.
constexpr int kPreviewNice = 10;

Result<std::string> at_low_priority(const std::function<Result<std::string>()>& make) {
  std::optional<Result<std::string>> out;
  std::exception_ptr failed;
  try {
    std::thread t([&] {
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPreviewNice);
      try {
        out.emplace(make());
      } catch (...) {
        failed = std::current_exception();
      }
    });
    t.join();
  } catch (const std::system_error&) {
    return make();  // no thread to be had: here, as before
  }
  if (failed) std::rethrow_exception(failed);
  return std::move(*out);
}

}  // namespace

PreviewKind preview_kind(const std::string& path) {
  const std::string ext = lower_extension(path);
  for (const char* v : {"mp4", "mov", "avi", "mkv", "webm"})
    if (ext == v) return PreviewKind::Video;
  for (const char* r : {"arw", "cr2", "cr3", "nef", "dng"})
    if (ext == r) return PreviewKind::Raw;
  return PreviewKind::Image;
}

// Base64 here rather than OpenSSL's: a preview is the only thing many processes do, and loading
// libcrypto for it costs more than the encode.
std::string jpeg_data_url(std::string_view jpeg) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:image/jpeg;base64,";
  const size_t prefix = out.size();
  out.resize(prefix + 4 * ((jpeg.size() + 2) / 3));
  const auto* in = reinterpret_cast<const unsigned char*>(jpeg.data());
  char* o = out.data() + prefix;
  size_t i = 0;
  for (; i + 3 <= jpeg.size(); i += 3, o += 4) {
    const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
    o[0] = kDigits[v >> 18], o[1] = kDigits[(v >> 12) & 63], o[2] = kDigits[(v >> 6) & 63], o[3] = kDigits[v & 63];
  }
  if (const size_t rest = jpeg.size() - i; rest > 0) {
    const unsigned v = unsigned(in[i]) << 16 | (rest == 2 ? unsigned(in[i + 1]) << 8 : 0u);
    o[0] = kDigits[v >> 18], o[1] = kDigits[(v >> 12) & 63];
    o[2] = rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

std::pair<int, int> fit_box(int width, int height, int box) {
  if (width <= 0 || height <= 0) return {1, 1};
  const double f = std::min(double(box) / width, double(box) / height);
  const int w = std::max(1, static_cast<int>(std::round(width * f)));
  const int h = std::max(1, static_cast<int>(std::round(height * f)));
  return {w, h};
}

int jpeg_decode_shrink(int width, int height, int box) {
  const auto [tw, th] = fit_box(width, height, box);
  // libvips sizes a shrunk JPEG by whole divisions: a side shorter than the scale would be 0
  // pixels, which it asserts on and aborts.
  for (int s : {8, 4, 2})
    if (width / s >= 1 && height / s >= 1 && (width + s - 1) / s >= tw && (height + s - 1) / s >= th) return s;
  return 1;
}

Result<std::string> image_preview(const std::string& path, bool high_res) {
  const int box = high_res ? 1200 : 300;
  const std::string ext = lower_extension(path);
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif")
    if (auto fast = direct_jpeg_preview(path, box, kMaxImagePixels)) return std::move(*fast);
  // Only now: libvips loads its modules (and their libraries) on start, which a plain JPEG
  // never needs.
  init_vips();
  auto img = load_by_extension(path, ext, box);
  if (!img) return err(img.error());
  return resize_and_encode(std::move(img).value(), box);
}

Result<std::string> raw_preview(const std::string& path, bool high_res) {
  bool ffmpeg_may_read = false;
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return err(last_os_error());
    std::optional<std::string> embedded;
    if (!high_res) embedded = embedded_jpeg(fd);
    struct stat st;
    const bool sized = ::fstat(fd, &st) == 0;
    const bool readable_size = sized && static_cast<uint64_t>(st.st_size) <= kMaxRawFile;
    ffmpeg_may_read = sized && static_cast<uint64_t>(st.st_size) <= kMaxFfmpegRawFile;
    ::close(fd);
    if (embedded) return std::move(*embedded);

    if (readable_size) {
      SlotGuard heavy(raw_decode_slots());
      std::optional<std::string> jpeg;
      if (auto rows = libraw_rows(path))
        jpeg = scale_and_encode_bands(
            rows->width, rows->height, 3, high_res ? 1920 : 600,
            [&rows](int y, unsigned char* scratch) { return rows->row(y, scratch); }, raw_encode_bands());
      // The decode's buffers are large and freed in whichever thread arena held them: hand
      // them back, or a burst of RAW previews leaves the process hundreds of MB larger.
      ::malloc_trim(0);
      if (jpeg) return std::move(*jpeg);
    }
  }
  if (ffmpeg_may_read) {
    // One thread each: ffmpeg's per-thread stacks and arenas would not fit the decoder's bound.
    bool init_failed = false;
    auto run = run_ffmpeg({"-v", "error", "-hide_banner", "-y", "-threads", "1", "-protocol_whitelist", "file", "-i",
                           ffmpeg_file_arg(path), "-filter_threads", "1", "-vf",
                           high_res ? "scale=1920:-1" : "scale=600:-1", "-frames:v", "1", "-threads", "1", "-f",
                           "image2pipe", "-c:v", "mjpeg", "-q:v", "2", "pipe:1"},
                          &init_failed);
    if (run && run->exit_code == 0 && !run->out.empty()) return std::move(run->out);
  }

  if (auto window = read_prefix(path, kScanWindow))
    if (auto found = largest_embedded_jpeg(*window)) return std::move(*found);
  return err("Could not render RAW file");
}

Result<std::string> video_frame(const std::string& path) {
  auto grab = [&](const std::string& filter) {
    bool init_failed = false;
    auto run = run_ffmpeg({"-v", "error", "-hide_banner", "-y", "-protocol_whitelist", "file", "-i",
                           ffmpeg_file_arg(path), "-vf", filter + "scale=" + std::to_string(kVideoWidth) + ":-1",
                           "-frames:v", "1", "-f", "image2pipe", "-c:v", "mjpeg", "pipe:1"},
                          &init_failed);
    if (!run) return Result<ProcessOutput>(err((init_failed ? "Failed to initialize FFmpeg sidecar: " : "Failed to run FFmpeg: ") + run.error()));
    return run;
  };
  auto run = grab("select='gte(n,45)',");
  // Frame 45 skips a clip's lead-in; a clip shorter than that has no such frame and ffmpeg
  // writes nothing, so its first frame stands in.
  if (run && !run->timed_out && run->exit_code == 0 && run->out.empty()) run = grab("");
  if (!run) return err(run.error());
  if (run->timed_out) return err(ErrKind::timeout, "FFmpeg failed: " + ffmpeg_time_limit_text(kFfmpegPreviewLimit));
  if (run->exit_code == 0 && !run->out.empty()) return std::move(run->out);
  return err("FFmpeg failed: " + lossy_utf8(run->err));
}

Result<std::string> decode_preview(const std::string& path, bool high_res) {
  switch (preview_kind(path)) {
    case PreviewKind::Video: return video_frame(path);
    case PreviewKind::Raw: return raw_preview(path, high_res);
    case PreviewKind::Image: break;
  }
  return image_preview(path, high_res);
}

Result<std::string> get_image_preview(const std::string& path, bool high_res) {
  // A FIFO or a device under a photo's name would block every decoder (and ffmpeg) for good.
  if (auto why = not_a_regular_file(path)) return err(ErrKind::invalid, *why);
  SlotGuard slot(preview_slots());
  const PreviewKind kind = preview_kind(path);
  if (kind == PreviewKind::Video) {
    // ffmpeg already runs apart.
    auto jpeg = at_low_priority([&] { return video_frame(path); });
    if (!jpeg) return err(jpeg.error());
    return jpeg_data_url(*jpeg);
  }
  // A worker started later, or the core's folder changed since, must read the same file.
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + path;
  }
  std::optional<SlotGuard> heavy;
  // A RAW file's full decode takes hundreds of MB in its worker: only a few at once.
  if (kind == PreviewKind::Raw && high_res) heavy.emplace(raw_decode_slots());
  auto jpeg = preview_in_worker(absolute, high_res);
  if (!jpeg) return jpeg.err();
  return jpeg_data_url(*jpeg);
}

}  // namespace lf::media
