#include "media/video_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <memory>

#include "app/app.hpp"
#include "dispatch/dispatcher.hpp"

namespace lf::media {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Until the stream route is served, every request is answered 404 and closed.
void accept_loop(std::shared_ptr<tcp::acceptor> acceptor) {
  acceptor->async_accept([acceptor](boost::system::error_code ec, tcp::socket socket) {
    if (!ec) {
      auto s = std::make_shared<tcp::socket>(std::move(socket));
      static const std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      asio::async_write(*s, asio::buffer(reply), [s](boost::system::error_code, size_t) {});
    }
    if (acceptor->is_open()) accept_loop(acceptor);
  });
}

}  // namespace

Result<uint16_t> start_server(Runtime& runtime) {
  boost::system::error_code ec;
  auto acceptor = std::make_shared<tcp::acceptor>(runtime.io());
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor->open(ep.protocol(), ec);
  if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(ep, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return err("Failed to bind the video stream server on 127.0.0.1: " + ec.message());
  const auto local = acceptor->local_endpoint(ec);
  if (ec) return err("Failed to read the video stream server's address: " + ec.message());
  accept_loop(acceptor);
  return local.port();
}

void register_video_server_commands(CommandTable& table) {
  table.add({.name = "get_video_server_port",
             .subsystem = 3,
             .mode = Mode::Sync,
             .params = {},
             .body = [](Invocation& inv) {
               auto port = inv.app.state().get<VideoServerPort>();
               if (!port)
                 return Answer::failure(
                     "state not managed for field `port` on command `get_video_server_port`. You must call "
                     "`.manage()` before using this command");
               return Answer::success(port->port);
             }});
}

}  // namespace lf::media
