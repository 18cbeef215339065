#!/usr/bin/python3
"""Stand-in desktop services on a private session bus for the platform tests: a notification
server, a file manager and a dock listening for launcher-entry badges. Every call it receives is
appended to LOG as one JSON line, with the caller's unique name as "sender" where a dock or a
notification server would key by it; READY is created once the names are owned."""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

LOG, READY = sys.argv[1], sys.argv[2]


def log(entry):
    with open(LOG, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Notifications(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "test", "1", "1.2")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        # like most desktops' servers: a body may hold markup
        return ["body", "body-markup", "icon-static"]

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u",
                         sender_keyword="sender")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, sender=None):
        log({"call": "Notify", "app": str(app), "summary": str(summary), "body": str(body), "icon": str(icon),
             "hints": {str(k): str(v) for k, v in hints.items()}, "sender": str(sender)})
        return dbus.UInt32(7)


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup):
        log({"call": "ShowItems", "uris": [str(u) for u in uris]})


def on_badge(app_uri, props, sender=None):
    log({"call": "LauncherEntry", "app": str(app_uri), "count": int(props.get("count", -1)),
         "visible": bool(props.get("count-visible", False)), "sender": str(sender)})


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
n1 = dbus.service.BusName("org.freedesktop.Notifications", bus)
n2 = dbus.service.BusName("org.freedesktop.FileManager1", bus)
Notifications(bus, "/org/freedesktop/Notifications")
FileManager(bus, "/org/freedesktop/FileManager1")
bus.add_signal_receiver(on_badge, dbus_interface="com.canonical.Unity.LauncherEntry", signal_name="Update",
                        sender_keyword="sender")
open(READY, "w").close()
GLib.MainLoop().run()
