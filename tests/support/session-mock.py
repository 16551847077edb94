#!/usr/bin/python3
"""Changes the faked logind session and screensaver of scripts/with-session-mocks.sh.

  session-mock.py setup            waits for the mocks, adds the session (active, unlocked)
  session-mock.py locked BOOL      the session's LockedHint
  session-mock.py active BOOL      the session's Active
  session-mock.py lock | unlock    the session's Lock / Unlock signals
  session-mock.py sleep BOOL       the manager's PrepareForSleep
  session-mock.py saver BOOL       the screensaver's ActiveChanged
"""
import os
import sys
import time

import dbus

MOCK = 'org.freedesktop.DBus.Mock'
LOGIND = 'org.freedesktop.login1'
SESSION_IFACE = 'org.freedesktop.login1.Session'
SAVER = 'org.freedesktop.ScreenSaver'
SESSION = '/org/freedesktop/login1/session/' + os.environ.get('XDG_SESSION_ID', 'c1')


def system():
    return dbus.bus.BusConnection(os.environ['DBUS_SYSTEM_BUS_ADDRESS'])


def session():
    return dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])


def mock(bus, name, path):
    return dbus.Interface(bus.get_object(name, path), MOCK)


def wait_for(bus, name):
    for _ in range(200):
        if bus.name_has_owner(name):
            return
        time.sleep(0.05)
    sys.exit(f'session-mock: {name} did not appear')


def flag(text):
    return dbus.Boolean(text == 'true')


def main(argv):
    what = argv[1]
    if what == 'setup':
        sys_bus, ses_bus = system(), session()
        wait_for(sys_bus, LOGIND)
        wait_for(ses_bus, SAVER)
        mock(sys_bus, LOGIND, '/org/freedesktop/login1').AddSession(
            SESSION.rsplit('/', 1)[1], 'seat0', dbus.UInt32(os.getuid()), 'player', True)
        mock(ses_bus, SAVER, '/org/freedesktop/ScreenSaver').AddMethod(SAVER, 'GetActive', '', 'b', 'ret = False')
    elif what in ('locked', 'active'):
        name = 'LockedHint' if what == 'locked' else 'Active'
        mock(system(), LOGIND, SESSION).UpdateProperties(SESSION_IFACE, {name: flag(argv[2])})
    elif what in ('lock', 'unlock'):
        mock(system(), LOGIND, SESSION).EmitSignal(SESSION_IFACE, what.capitalize(), '', [])
    elif what == 'sleep':
        mock(system(), LOGIND, '/org/freedesktop/login1').EmitSignal(
            'org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', [flag(argv[2])])
    elif what == 'saver':
        mock(session(), SAVER, '/org/freedesktop/ScreenSaver').EmitSignal(SAVER, 'ActiveChanged', 'b',
                                                                          [flag(argv[2])])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
