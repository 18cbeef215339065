"""End-to-end: the Upload tab when things go wrong, in the real window against sshd (SFTP) and
vsftpd (FTPS) on loopback (the set-up of test_upload_tab). A Stop in the middle of a throttled
upload leaves no partial file on the server, logs the cancel once and keeps the session; after
browsing a folder over SFTP a new FTPS connection opens at its own root; a remembered folder the
server lacks says so; the delete question names the one file it deletes."""
import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lfdriver import wait_for  # noqa: E402
import test_upload_tab as base  # noqa: E402
from test_upload_tab import LOCAL, REMOTE, SHOOT, USER  # noqa: E402


class UploadMishapsTest(base.UploadTabTest):
    # the parent's own runs are not repeated here
    test_explicit_tls_dark_then_automatic_connection_light = None
    test_plain_ftp_light_with_the_limit_lifted_mid_transfer = None
    test_sftp_dark = None
    test_the_header_follows_a_server_lost_mid_upload = None
    test_sftp_into_a_folder_the_account_may_not_write = None
    test_a_folder_removed_on_the_server_says_so_and_an_upload_into_the_folder_shown_fills_it = None

    def remote_path(self, app):
        return app.execute("return document.querySelector(arguments[0] + ' .file-pane-path').textContent.replace(/\\u200e/g, '')", REMOTE)

    def stop_mid_upload(self, app, served, label):
        """Uploads the shoot folder under the settings' 0.4 Mbps limit and presses Stop in the middle."""
        seen = len(self.logs(app))
        self.select(app, LOCAL, SHOOT)
        self.click_text(app, "button", "Upload (1)")
        wait_for(lambda: app.execute("return !!document.querySelector('.upload-progress .upload-bar')"), timeout=30,
                 what="the upload to run")
        main = os.path.join(served, SHOOT, "Main")
        wait_for(lambda: os.path.isdir(main) and any(os.path.getsize(os.path.join(main, n)) > 0 for n in os.listdir(main)),
                 timeout=30, what="bytes on the server")
        app.click(app.find_css('.upload-progress button[aria-label="Stop"]'))
        wait_for(lambda: "Session restored." in self.logs(app)[seen:], timeout=60, what="the session to be restored")
        # the stopped batch ends on its own connection, after the tab has reconnected or before
        wait_for(lambda: "Upload cancelled by user" in self.logs(app)[seen:]
                 and any(m.startswith("Removed the incomplete ") for m in self.logs(app)[seen:]), timeout=60,
                 what="the stopped batch's end")
        logs = self.logs(app)[seen:]
        removed = [m for m in logs if m.startswith("Removed the incomplete ")]
        # each file in flight (up to the four simultaneous transfers) is removed once
        self.assertTrue(1 <= len(removed) <= 4 and len(set(removed)) == len(removed), logs)
        self.assertEqual(logs.count("Upload cancelled by user"), 1, logs)
        # On the server only whole files are left.
        for name in os.listdir(main):
            with open(os.path.join(main, name), "rb") as f:
                self.assertEqual(f.read(), self.contents[name], name)
        wait_for(lambda: self.header(app) == "127.0.0.1", timeout=30, what="the header to name the host")
        self.assertTrue(app.invoke_in_page("is_connected")["value"])
        self.shot(app, "upload-stopped-%s.png" % label)
        shutil.rmtree(os.path.join(served, SHOOT))

    def test_stop_switching_servers_and_the_delete_question(self):
        app = self.start(dark=False, remote_start=self.ssh.root, settings={"uploadSpeedLimit": 0.4})
        try:
            # SFTP: browse into a folder of its own, then Stop an upload.
            os.makedirs(os.path.join(self.ssh.root, "only-on-sftp"))
            shutil.chown(os.path.join(self.ssh.root, "only-on-sftp"), USER)
            self.connect(app, "sftp", self.ssh.port)
            wait_for(lambda: self.remote_path(app) == self.ssh.root, what="the SFTP folder")
            self.stop_mid_upload(app, self.ssh.root, "sftp")
            self.open_row(app, REMOTE, "only-on-sftp")
            wait_for(lambda: self.remote_path(app) == self.ssh.root + "/only-on-sftp", what="the SFTP sub-folder")
            self.disconnect(app)

            # FTPS: its own root, not the SFTP folder.
            with open(os.path.join(self.ftp.root, "IMG_1001.jpg"), "wb") as f:
                f.write(b"x" * 1000)
            shutil.chown(os.path.join(self.ftp.root, "IMG_1001.jpg"), USER)
            self.connect(app, "explicit", self.ftp.port)
            wait_for(lambda: self.remote_path(app) == "/", what="the FTPS root")
            wait_for(lambda: "IMG_1001.jpg" in self.names(app, REMOTE), what="the FTPS listing")
            self.assertFalse([m for m in self.logs(app) if "no such folder" in m])

            # A remembered folder this server does not have: said, and the root instead.
            self.disconnect(app)
            app.execute("localStorage.setItem('uploadTab_lastRemotePath', '/gone-away');")
            self.connect(app, "explicit", self.ftp.port)
            wait_for(lambda: "Remote Error: /gone-away: no such folder on this server" in self.logs(app), what="the folder's error")
            wait_for(lambda: self.remote_path(app) == "/", what="the root after the error")

            self.stop_mid_upload(app, self.ftp.root, "ftps")

            # The delete question names the one file.
            wait_for(lambda: "IMG_1001.jpg" in self.names(app, REMOTE), what="the file to delete")
            self.select(app, REMOTE, "IMG_1001.jpg")
            self.click_text(app, "button", "Delete", REMOTE)
            wait_for(lambda: app.execute("var h = document.querySelector('.upload-dialog h3'); return h ? h.textContent : null")
                     == "Delete IMG_1001.jpg?", what="the delete question")
            self.shot(app, "upload-delete-named.png")
            self.click_text(app, ".upload-dialog button", "Delete")
            wait_for(lambda: not os.path.exists(os.path.join(self.ftp.root, "IMG_1001.jpg")), what="the delete")
            print(json.dumps([m for m in self.logs(app) if "incomplete" in m or "cancel" in m.lower()]))
        finally:
            self.quit(app)


if __name__ == "__main__":
    unittest.main()
