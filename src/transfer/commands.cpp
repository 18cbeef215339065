#include "transfer/commands.hpp"

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>

#include "context/app.hpp"
#include "common/log.hpp"
#include "dispatch/dispatcher.hpp"
#include "transfer/command_support.hpp"
#include "transfer/connection.hpp"
#include "transfer/drives.hpp"
#include "transfer/listing_parse.hpp"
#include "transfer/progress.hpp"
#include "transfer/remote_ops.hpp"

namespace lf::transfer {

namespace {

struct Watchdog : std::enable_shared_from_this<Watchdog> {
  Watchdog(App& a, FtpState s) : app(a), state(std::move(s)), timer(a.runtime().io()), limit(idle_limit_secs()) {}

  void turn() {
    if (!state.connected->load()) return;
    timer.expires_after(std::chrono::seconds(1));
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec) return;
      self->check();
      self->turn();
    });
  }

  void check() {
    uint64_t now = now_epoch_secs();
    uint64_t last = state.last_activity->load();
    uint64_t idle = now > last ? now - last : 0;
    if (idle <= limit) return;
    std::lock_guard lock(state.connection->mutex);
    if (!state.connection->connection) return;
    state.connection->connection.reset();
    state.connected->store(false);
    std::string span = limit % 60 == 0 ? std::to_string(limit / 60) + " minutes" : std::to_string(limit) + " seconds";
    log_line("⏱️ [Lumenfold] Connection timed out after " + span + " of inactivity");
    try {
      app.emit("logged-out", nullptr);
    } catch (...) {
      // The connection is dropped all the same.
    }
  }

  App& app;
  FtpState state;
  boost::asio::steady_timer timer;
  uint64_t limit;
};

Answer connect_ftp(Invocation& inv) {
  const auto& host = inv.args.text("host");
  uint16_t port = inv.args.u16("port");
  const auto& mode = inv.args.text("tlsMode");
  log_line("🔌 [Lumenfold] Connecting to " + host + ":" + std::to_string(port) + " (" + mode + ")");
  auto conn = perform_connection(host, port, inv.args.text("username"), inv.args.text("password"), mode);
  if (!conn) return Answer::failure(conn.error());
  auto st = shared<FtpState>(inv);
  auto wrapper = std::make_shared<ConnectionWrapper>(std::move(conn).value());
  std::shared_ptr<ConnectionWrapper> previous;
  {
    std::lock_guard lock(st->connection->mutex);
    previous = std::exchange(st->connection->connection, wrapper);
  }
  previous.reset();  // closes when its last holder lets go; no QUIT
  stamp_activity(*st);
  st->connected->store(true);
  start_idle_watchdog(inv.app, *st);
  return Answer::success("Connected successfully");
}

Answer is_connected(Invocation& inv) {
  auto st = shared<FtpState>(inv);
  std::lock_guard lock(st->connection->mutex);
  return Answer::success(st->connection->connection != nullptr);
}

Answer keep_alive(Invocation& inv) {
  stamp_activity(*shared<FtpState>(inv));
  return Answer::success();
}

Answer disconnect_ftp(Invocation& inv) {
  auto st = shared<FtpState>(inv);
  st->connected->store(false);
  std::shared_ptr<ConnectionWrapper> w;
  {
    std::lock_guard lock(st->connection->mutex);
    w = std::move(st->connection->connection);
    st->connection->connection.reset();
  }
  if (w) {
    // Waits for a running operation to finish on it.
    std::lock_guard lock(w->mutex);
    if (w->conn.ftp) w->conn.ftp->quit();
  }
  log_line("🔌 [Lumenfold] Disconnected");
  return Answer::success();
}

Answer list_ftp_files(Invocation& inv) {
  const auto& path = inv.args.text("path");
  log_line("📂 [Lumenfold] Listing remote folder " + path);
  auto st = shared<FtpState>(inv);
  auto w = take_connection(*st);
  if (!w) return Answer::failure(w.error());
  auto entries = list_remote(**w, path);
  if (!entries) return Answer::failure(entries.error());
  stamp_activity(*st);
  std::string out;
  append_entries_json(out, *entries);
  return Answer::success_text(std::move(out));
}

template <class Op>
Answer remote_op(Invocation& inv, Op op) {
  auto st = shared<FtpState>(inv);
  auto w = take_connection(*st);
  if (!w) return Answer::failure(w.error());
  auto r = op(**w);
  stamp_activity(*st);
  return Answer::from(std::move(r));
}

Answer cancel_upload(Invocation& inv) {
  auto up = shared<UploadState>(inv);
  log_line("🛑 [Lumenfold] Cancel requested for the running transfer");
  up->cancel->store(true);
  up->session->fetch_add(1);
  return Answer::success();
}

Answer update_live_speed_limit(Invocation& inv) {
  auto up = shared<UploadState>(inv);
  const auto& type = inv.args.text("limitType");
  double mbps = inv.args.f64("speedLimitMbps");
  if (type == "download") {
    up->download_limit->store(limit_from_mbps(mbps));
    log_line("🚦 [Lumenfold] Live download limit updated to " + mbps_text(mbps) + " Mbps");
  } else if (type == "upload") {
    up->upload_limit->store(limit_from_mbps(mbps));
    log_line("🚦 [Lumenfold] Live upload limit updated to " + mbps_text(mbps) + " Mbps");
  }
  return Answer::success();
}

Answer local_drives(Invocation&) {
  Json out = Json::array();
  for (const auto& d : get_local_drives()) out.push_back(to_json(d));
  return Answer::success(std::move(out));
}

}  // namespace

void start_idle_watchdog(App& app, const FtpState& state) {
  std::make_shared<Watchdog>(app, state)->turn();
}

void register_transfer_commands(CommandTable& t) {
  using K = Kind;
  t.add({"connect_ftp", Mode::TaskPool,
         {{"host", K::Text}, {"port", K::U16}, {"username", K::Text}, {"password", K::Text}, {"tlsMode", K::Text}},
         connect_ftp});
  t.add({"is_connected", Mode::Task, {}, is_connected});
  t.add({"keep_alive", Mode::Task, {}, keep_alive});
  t.add({"disconnect_ftp", Mode::Task, {}, disconnect_ftp});
  t.add({"list_ftp_files", Mode::TaskPool, {{"path", K::Path}}, list_ftp_files, "Thread join error: "});
  t.add({"ftp_delete", Mode::TaskPool, {{"path", K::Path}, {"isDir", K::Bool}}, [](Invocation& inv) {
           return remote_op(inv, [&](ConnectionWrapper& w) {
             return remote_delete(w, inv.args.text("path"), inv.args.boolean("isDir"));
           });
         }});
  t.add({"ftp_rename", Mode::TaskPool, {{"oldPath", K::Path}, {"newPath", K::Path}},
         [](Invocation& inv) {
           return remote_op(inv, [&](ConnectionWrapper& w) {
             return remote_rename(w, inv.args.text("oldPath"), inv.args.text("newPath"));
           });
         }});
  t.add({"ftp_make_directory", Mode::TaskPool, {{"path", K::Path}}, [](Invocation& inv) {
           const auto& path = inv.args.text("path");
           auto [parent, name] = split_remote_path(path);
           return remote_op(inv, [&](ConnectionWrapper& w) { return remote_make_directory(w, parent, name, path); });
         }});
  t.add({"cancel_upload", Mode::Sync, {}, cancel_upload});
  t.add({"update_live_speed_limit", Mode::Sync, {{"limitType", K::Text}, {"speedLimitMbps", K::F64}},
         update_live_speed_limit});
  t.add({"get_local_drives", Mode::Sync, {}, local_drives});
}

}  // namespace lf::transfer
