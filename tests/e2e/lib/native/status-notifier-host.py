#!/usr/bin/python3
"""A StatusNotifier tray host of our own on the test's session bus: owns
org.kde.StatusNotifierWatcher, announces a host, and drives registered items the way a
panel does. Items are announced as JSON lines; commands on stdin get one JSON line each:
  describe            the item's properties and its menu (com.canonical.dbusmenu layout)
  activate | secondary | context    a left, middle or right click on the icon
  click LABEL         choose the menu entry with that label"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = 'org.kde.StatusNotifierWatcher'
ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'
PROPS = 'org.freedesktop.DBus.Properties'


def emit(message):
    print(json.dumps(message, ensure_ascii=False), flush=True)


def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte,)):
        return int(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    return value


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/StatusNotifierWatcher')
        self.items = []

    @dbus.service.method(WATCHER, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Either a bus name (object at /StatusNotifierItem) or an object path on the sender.
        name, path = (sender, service) if service.startswith('/') else (service, '/StatusNotifierItem')
        self.items.append((str(name), str(path)))
        self.StatusNotifierItemRegistered(f'{name}{path}')
        emit({'event': 'registered', 'service': str(name), 'path': str(path)})

    @dbus.service.method(WATCHER, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, service):
        pass

    # Qt reads IsStatusNotifierHostRegistered through an introspected proxy, so the
    # properties must appear in the introspection data, which dbus-python leaves out.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature='', out_signature='s',
                         path_keyword='object_path', connection_keyword='connection')
    def Introspect(self, object_path, connection):
        xml = super().Introspect(object_path, connection)
        props = ('<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
                 '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
                 '<property name="ProtocolVersion" type="i" access="read"/>'
                 '<signal name="StatusNotifierHostRegistered"/>')
        return xml.replace(f'<interface name="{WATCHER}">', f'<interface name="{WATCHER}">{props}', 1)

    def properties(self):
        return {
            'RegisteredStatusNotifierItems': dbus.Array([f'{n}{p}' for n, p in self.items], signature='s'),
            'IsStatusNotifierHostRegistered': dbus.Boolean(True),
            'ProtocolVersion': dbus.Int32(0),
        }

    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.properties()


def menu_entries(layout):
    entries = []
    for child in layout[2]:
        item_id, props, _children = child
        props = plain(props)
        entries.append({'id': int(item_id), **props})
    return entries


def run_command(bus, watcher, line):
    if not watcher.items:
        return {'event': 'error', 'message': 'no item registered'}
    name, path = watcher.items[-1]
    item = bus.get_object(name, path)
    command, _, argument = line.partition(' ')
    if command == 'describe':
        props = plain(item.GetAll(ITEM, dbus_interface=PROPS))
        pixmaps = props.pop('IconPixmap', [])
        props['IconPixmapSizes'] = [[w, h] for w, h, _data in pixmaps]
        for key in ('OverlayIconPixmap', 'AttentionIconPixmap'):
            props.pop(key, None)
        tooltip = props.get('ToolTip')
        if tooltip:
            props['ToolTip'] = {'iconName': tooltip[0], 'title': tooltip[2], 'text': tooltip[3]}
        menu = bus.get_object(name, props['Menu'])
        _revision, layout = menu.GetLayout(0, -1, dbus.Array([], signature='s'), dbus_interface=MENU)
        return {'event': 'describe', 'item': props, 'menu': menu_entries(layout)}
    if command in ('activate', 'secondary', 'context'):
        method = {'activate': 'Activate', 'secondary': 'SecondaryActivate', 'context': 'ContextMenu'}[command]
        getattr(item, method)(dbus.Int32(1900), dbus.Int32(10), dbus_interface=ITEM)
        return {'event': command}
    if command == 'click':
        menu_path = item.Get(ITEM, 'Menu', dbus_interface=PROPS)
        menu = bus.get_object(name, menu_path)
        _revision, layout = menu.GetLayout(0, -1, dbus.Array([], signature='s'), dbus_interface=MENU)
        ids = [e['id'] for e in menu_entries(layout) if e.get('label') == argument]
        if len(ids) != 1:
            return {'event': 'error', 'message': f'{len(ids)} menu entries labelled {argument!r}'}
        menu.Event(dbus.Int32(ids[0]), 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
        return {'event': 'clicked', 'id': ids[0]}
    return {'event': 'error', 'message': f'unknown command {line!r}'}


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            emit(run_command(bus, watcher, line.strip()))
        except dbus.DBusException as error:
            emit({'event': 'error', 'message': str(error)})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    emit({'event': 'ready'})
    loop.run()
    del name


main()
