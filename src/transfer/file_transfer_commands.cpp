/*
 * Turns a command's arguments into one transfer and its result into an answer. Both handlers first
 * set the shared speed limit and clear the shared cancel flag, then build the progress settings,
 * take the connection and run the transfer to its end. A download also moves the session
 * generation, which an upload leaves alone.
 */
#include "transfer/file_transfer_commands.hpp"

#include <algorithm>
#include <cstdio>

#include "context/app.hpp"
#include "common/log.hpp"
#include "dispatch/dispatcher.hpp"
#include "transfer/command_support.hpp"
#include "transfer/connection.hpp"
#include "transfer/download.hpp"
#include "transfer/progress.hpp"
#include "transfer/upload_batch.hpp"

namespace lf::transfer {

namespace {

Answer upload_file_ftp(Invocation& inv) {
  UploadRequest req{inv.args.text("localPath"),  inv.args.text("remoteTarget"), inv.args.boolean("isDirectory"),
                    inv.args.text("conflictAction"), inv.args.text("host"),     inv.args.u16("port"),
                    inv.args.text("username"),   inv.args.text("password"),     inv.args.text("tlsMode")};
  // The page sends its setting (4 unless changed); a caller that names none gets one file at a time.
  const auto lanes = inv.args.opt_i64("simultaneousTransfers").value_or(1);
  // Clamped while still signed: -3 becomes 1 here, where a direct cast to unsigned would give a
  // huge count.
  req.simultaneous = static_cast<unsigned>(std::clamp<int64_t>(lanes, 1, kMaxSimultaneous));
  double mbps = inv.args.f64("speedLimitMbps");
  log_line("📤 [Lumenfold] Upload of " + req.local_path + " to " + req.remote_target + " (" + req.conflict_action +
           ", " + mbps_text(mbps) + " Mbps)");
  auto up = shared<UploadState>(inv);
  auto st = shared<FtpState>(inv);
  up->upload_limit->store(limit_from_mbps(mbps));
  // A Stop left over from an earlier transfer would otherwise end this one too.
  up->cancel->store(false);
  // The generation is read, not moved: an upload supersedes nothing.
  auto settings = upload_settings(*up, *st, upload_progress_emitter(inv.app));
  auto w = take_connection(*st);
  if (!w) return Answer::failure(w.error());
  App& app = inv.app;
  // Events raised during the batch reach the page through this callback, before the command itself
  // answers.
  auto result = run_upload_batch(req, **w, settings, [&app](const std::string& name, const Json& payload) {
    app.emit(name, payload);
  });
  // Comes before the result is checked, so a failed batch is stamped as activity too.
  stamp_activity(*st);
  if (!result) return Answer::failure(result.error());
  log_line("✅ [Lumenfold] Upload batch complete");
  return Answer::success(nullptr);
}

Answer ftp_download(Invocation& inv) {
  auto up = shared<UploadState>(inv);
  auto st = shared<FtpState>(inv);
  up->download_limit->store(limit_from_mbps(inv.args.f64("speedLimitMbps")));
  up->cancel->store(false);
  // A new generation: a transfer still running stops at its next read and lets go.
  up->session->fetch_add(1);
  // Must follow the increment: the download stops once the generation differs from the one in its
  // settings. Moving from 7 to 8 afterwards would make it supersede itself.
  auto settings = download_settings(*up, *st, upload_progress_emitter(inv.app));
  auto w = take_connection(*st);
  if (!w) return Answer::failure(w.error());
  auto r = run_download(**w, inv.args.text("remotePath"), inv.args.text("localTargetDir"), inv.args.boolean("isDir"),
                        settings);
  // Unlike an upload, a failed download returns before the activity stamp.
  if (!r) return Answer::failure(r.error());
  stamp_activity(*st);
  return Answer::success(*r);
}

}  // namespace

// Ties each command name to its handler and argument list; the keys here must match those the
// handler reads.
void register_file_transfer_commands(CommandTable& t) {
  using K = Kind;
  t.add({"upload_file_ftp", Mode::TaskPool,
         {{"localPath", K::Path},
          {"remoteTarget", K::Path},
          {"isDirectory", K::Bool},
          {"conflictAction", K::Text},
          {"host", K::Text},
          {"port", K::U16},
          {"username", K::Text},
          {"password", K::Text},
          {"tlsMode", K::Text},
          {"speedLimitMbps", K::F64},
          {"simultaneousTransfers", K::OptI64}},
         upload_file_ftp, "Thread join error: "});
  t.add({"ftp_download", Mode::TaskPool,
         {{"remotePath", K::Path}, {"localTargetDir", K::Path}, {"isDir", K::Bool}, {"speedLimitMbps", K::F64}},
         ftp_download, "Thread join error: "});
}

}  // namespace lf::transfer
