#!/usr/bin/python3
"""A desktop-notification service of our own on the test's session bus: owns
org.freedesktop.Notifications, prints one JSON line per Notify call, and answers with an id,
or with --reject TEXT fails every call with that error text."""
import argparse
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'


class Rejected(dbus.DBusException):
    _dbus_error_name = 'org.corvane.Test.Rejected'


class Notifications(dbus.service.Object):
    def __init__(self, bus, reject):
        super().__init__(bus, PATH)
        self.reject = reject
        self.next_id = 1

    @dbus.service.method(NAME, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        print(json.dumps({
            'appName': str(app_name), 'replacesId': int(replaces_id), 'appIcon': str(app_icon),
            'summary': str(summary), 'body': str(body), 'actions': [str(a) for a in actions],
            'expireTimeout': int(expire_timeout),
        }), flush=True)
        if self.reject:
            raise Rejected(self.reject)
        self.next_id += 1
        return self.next_id - 1

    @dbus.service.method(NAME, out_signature='as')
    def GetCapabilities(self):
        return ['body']

    @dbus.service.method(NAME, out_signature='ssss')
    def GetServerInformation(self):
        return ('corvane-e2e', 'corvane', '1', '1.2')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--reject')
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    service = Notifications(bus, args.reject)
    print('ready', flush=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *_: loop.quit())
    loop.run()
    del name, service


main()
