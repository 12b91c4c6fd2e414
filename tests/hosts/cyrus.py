# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""A private Cyrus IMAP server for the end-to-end tests, the second server beside
Dovecot (dovecot.py): started on a free loopback port with a configuration, spool,
password database and admin of its own, and stopped again; nothing of the machine's own
mail set-up is read or touched.

    with Cyrus() as server:
        with server.imap() as imap:           # the user, logged in, an imaplib connection
            imap.select("INBOX")
        with server.imap(admin=True) as imap:  # the server's admin
            imap.setquota("user.ferry", "(STORAGE 100)")

The user's folders live below INBOX with "." between levels (the server's default
namespace). Run as root, the server runs as the `cyrus` user that Debian's
cyrus-common makes, and its files are handed to it; run as anyone else, it runs as that
user.

Options (keyword arguments of Cyrus()):
    user, password the login (default "ferry" / "ferry-test")
    tls            also serve IMAP over TLS on a second port, with a self-signed
                   certificate made for the run (imaps_port then; imap(tls=True));
                   STARTTLS is offered on the first port either way when tls is set
    settings       further "name: value" lines of imapd.conf
    base           a directory to keep everything in (default: a fresh temporary one,
                   removed on stop)

crash() kills the server and every process of it at once and keeps its files and
ports: start() then brings the same server back.
"""

import contextlib
import imaplib
import os
import pwd
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot import ServerProcess, free_port, kill_group, wait_for_port  # noqa: E402

CYRUS_BIN = "/usr/lib/cyrus/bin"
# Cyrus's IMAP daemon conflicts, as a package, with Dovecot's: tools/install-deps.sh
# unpacks it here when the machine's IMAP server is Dovecot.
IMAPD_PLACES = [os.environ.get("FERRY_CYRUS_IMAPD", ""), os.path.join(CYRUS_BIN, "imapd"),
                "/usr/local/lib/ferry-tests/cyrus-imapd/usr/lib/cyrus/bin/imapd"]
SASLPASSWD = shutil.which("saslpasswd2") or "/usr/sbin/saslpasswd2"
START_TIMEOUT = 30.0
STOP_TIMEOUT = 20.0
SERVERNAME = "ferrytest"
ADMIN = "cyrusadmin"


def imapd():
    for place in IMAPD_PLACES:
        if place and os.access(place, os.X_OK):
            return place
    return None


def available():
    """True when Cyrus's master, its IMAP daemon and saslpasswd2 are installed."""
    return os.access(os.path.join(CYRUS_BIN, "master"), os.X_OK) and imapd() is not None and \
        os.access(SASLPASSWD, os.X_OK)


class CyrusError(RuntimeError):
    pass


class Cyrus(ServerProcess):
    def __init__(self, user="ferry", password="ferry-test", tls=False, settings="", base=None):
        self.user = user
        self.password = password
        self.admin_password = password + "-admin"
        self.tls = tls
        self.extra_settings = settings
        self.host = "127.0.0.1"
        self.port = None
        self.imaps_port = None
        self.cafile = None
        self._own_base = base is None
        self.base = base or tempfile.mkdtemp(prefix="ferry-cyrus-")
        os.chmod(self.base, 0o755)
        self.config = os.path.join(self.base, "imapd.conf")
        self.services = os.path.join(self.base, "cyrus.conf")
        self._process = None
        self._log_file = None
        self._made = False
        if os.geteuid() != 0:
            self.uid, self.gid = os.geteuid(), os.getegid()
        else:
            account = pwd.getpwnam("cyrus")
            self.uid, self.gid = account.pw_uid, account.pw_gid

    # ---- set-up

    def _write_certificate(self):
        key = os.path.join(self.base, "key.pem")
        cert = os.path.join(self.base, "cert.pem")
        if not os.path.exists(key):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                            "-keyout", key, "-out", cert],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cafile = cert
        return key, cert

    def _write_config(self):
        conf = os.path.join(self.base, "conf")
        spool = os.path.join(self.base, "spool")
        run = os.path.join(self.base, "run")
        for d in [spool, run] + [os.path.join(conf, s) for s in
                                 ("db", "socket", "proc", "log", "msg", "ptclient", "user", "quota", "sieve", "lock")]:
            os.makedirs(d, exist_ok=True)
        self.port = self.port or free_port()
        sasldb = os.path.join(self.base, "sasldb2")
        tls_lines = ""
        if self.tls:
            key, cert = self._write_certificate()
            self.imaps_port = self.imaps_port or free_port()
            tls_lines = "tls_server_cert: %s\ntls_server_key: %s\n" % (cert, key)
        with open(self.config, "w") as f:
            f.write(
                "configdirectory: %(conf)s\n"
                "partition-default: %(spool)s\n"
                "admins: %(admin)s\n"
                "servername: %(servername)s\n"
                "sasl_pwcheck_method: auxprop\n"
                "sasl_auxprop_plugin: sasldb\n"
                "sasl_sasldb_path: %(sasldb)s\n"
                "sasl_mech_list: PLAIN LOGIN\n"
                "allowplaintext: yes\n"
                "altnamespace: no\n"
                "unixhierarchysep: no\n"
                "lmtpsocket: %(run)s/lmtp\n"
                "idlesocket: %(run)s/idle\n"
                "notifysocket: %(run)s/notify\n"
                "syslog_prefix: ferry-test\n"
                "%(tls)s%(extra)s\n" % {
                    "conf": conf, "spool": spool, "admin": ADMIN, "servername": SERVERNAME, "sasldb": sasldb,
                    "run": run, "tls": tls_lines, "extra": self.extra_settings})
        daemon = imapd()
        services = '  imap cmd="%s -C %s" listen="%s:%d" prefork=0 maxchild=20\n' % (
            daemon, self.config, self.host, self.port)
        if self.tls:
            services += '  imaps cmd="%s -s -C %s" listen="%s:%d" prefork=0 maxchild=20\n' % (
                daemon, self.config, self.host, self.imaps_port)
        with open(self.services, "w") as f:
            f.write('START {\n  recover cmd="%s/ctl_cyrusdb -r -C %s"\n}\n'
                    'SERVICES {\n%s}\n'
                    'EVENTS {\n  checkpoint cmd="%s/ctl_cyrusdb -c -C %s" period=30\n}\n'
                    % (CYRUS_BIN, self.config, services, CYRUS_BIN, self.config))
        for who, secret in ((self.user, self.password), (ADMIN, self.admin_password)):
            subprocess.run([SASLPASSWD, "-f", sasldb, "-u", SERVERNAME, "-c", "-p", who],
                           input=secret.encode(), check=True, capture_output=True)
        self._give(self.base)

    def _give(self, top):
        for root, dirs, files in os.walk(top):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.lchown(name, self.uid, self.gid)

    def _wait_for_port(self, port, deadline):
        if wait_for_port(self._process, self.host, port, deadline):
            return
        with open(os.path.join(self.base, "master.out"), errors="replace") as f:
            raise CyrusError("Cyrus did not listen on %s:%d:\n%s" % (self.host, port, f.read()[-4000:]))

    # ---- start and stop

    def start(self):
        if imapd() is None:
            raise CyrusError("Cyrus's imapd is not installed (tools/install-deps.sh puts it in place)")
        self._write_config()
        self._log_file = open(os.path.join(self.base, "master.out"), "wb")
        # In the foreground, a process group of its own: crash() reaches all of it.
        self._process = subprocess.Popen(
            [os.path.join(CYRUS_BIN, "master"), "-D", "-C", self.config, "-M", self.services,
             "-p", os.path.join(self.base, "run", "master.pid")],
            stdin=subprocess.DEVNULL, stdout=self._log_file, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + START_TIMEOUT
        try:
            self._wait_for_port(self.port, deadline)
            if self.imaps_port:
                self._wait_for_port(self.imaps_port, deadline)
            if not self._made:
                with self.imap(admin=True) as imap:
                    typ, data = imap.create("user.%s" % self.user)
                    if typ != "OK":
                        raise CyrusError("could not make the mailbox of %s: %s" % (self.user, data))
                self._made = True
        except Exception:
            self.stop()
            raise
        return self

    def stop(self):
        process, self._process = self._process, None
        if process is not None:
            if process.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=STOP_TIMEOUT)
                except subprocess.TimeoutExpired:
                    kill_group(process)
            self._log_file.close()
        if self._own_base:
            shutil.rmtree(self.base, ignore_errors=True)

    # ---- using it

    @contextlib.contextmanager
    def imap(self, tls=False, admin=False):
        """A logged-in imaplib connection (IMAPS with `tls`), as the user or the admin,
        logged out at the end."""
        if tls:
            if not self.imaps_port:
                raise CyrusError("started without tls=True")
            context = ssl.create_default_context(cafile=self.cafile)
            connection = imaplib.IMAP4_SSL(self.host, self.imaps_port, ssl_context=context, timeout=30)
        else:
            connection = imaplib.IMAP4(self.host, self.port, timeout=30)
        try:
            if admin:
                connection.login(ADMIN, self.admin_password)
            else:
                connection.login(self.user, self.password)
            yield connection
        finally:
            with contextlib.suppress(Exception):
                connection.logout()
