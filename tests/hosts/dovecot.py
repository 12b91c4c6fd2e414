# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""A private Dovecot for the end-to-end tests: started on a free loopback port with a
configuration, run directory, password file and mail user of its own, and stopped
again; nothing of the machine's own mail set-up is read or touched.

    with Dovecot(mail_location="maildir:/tmp/x/Maildir") as server:
        server.doveadm("save", "-m", "INBOX", input=message_bytes)
        server.doveadm("flags add", "\\Seen $Forwarded", "mailbox", "INBOX", "all")
        print(server.doveadm("fetch", "flags", "mailbox", "INBOX", "all"))
        with server.imap() as imap:           # logged in, an imaplib connection
            imap.select("INBOX")

Run as root, the mail processes run as an unprivileged user (`nobody` unless
`mail_user` names another) and the server's own processes as Dovecot's system users;
run as anyone else, everything runs as that user. The files the mail user must read
or write (a store made by the test, say) are handed to it with `give()`.

Options (keyword arguments of Dovecot()):
    mail_location  Dovecot's mail_location for the one user (required)
    user, password the login (default "ferry" / "ferry-test")
    tls            also serve IMAP over TLS on a second port, with a self-signed
                   certificate made for the run (imaps_port then; imap(tls=True))
    settings       further "name = value" lines, or whole sections, as a string
    mail_user      the system user mail runs as when started as root
    base           a directory to keep everything in (default: a fresh temporary one,
                   removed on stop)

crash() kills the server and every process of it at once, as a machine that goes
down would, and keeps its mail, ports and certificate: start() then brings the same
server back on the same ports.
"""

import contextlib
import imaplib
import os
import pwd
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time

DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"
DOVEADM = shutil.which("doveadm") or "/usr/bin/doveadm"
START_TIMEOUT = 20.0
STOP_TIMEOUT = 20.0


def available():
    """True when the Dovecot programs are installed."""
    return os.access(DOVECOT, os.X_OK) and os.access(DOVEADM, os.X_OK)


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on at the moment of asking."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DovecotError(RuntimeError):
    pass


def wait_for_port(process, host, port, deadline):
    """Waits until `host`:`port` takes connections; False when `process` ended or the
    deadline passed first."""
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection((host, port), timeout=1.0):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def kill_group(process):
    """Kills `process` and every process of its group with SIGKILL and waits for it,
    as a machine that goes down would."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    process.wait(timeout=STOP_TIMEOUT)


class ServerProcess:
    """What the tests' servers share: a child process group in `_process`, its output
    file in `_log_file`, start() and stop()."""

    def crash(self):
        """Kills the server and all its processes with SIGKILL, leaving its files."""
        process, self._process = self._process, None
        if process is not None:
            kill_group(process)
            self._log_file.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


class Dovecot(ServerProcess):
    def __init__(self, mail_location, user="ferry", password="ferry-test", tls=False, settings="",
                 mail_user="nobody", base=None):
        self.mail_location = mail_location
        self.user = user
        self.password = password
        self.tls = tls
        self.extra_settings = settings
        self.host = "127.0.0.1"
        self.port = None
        self.imaps_port = None
        self._own_base = base is None
        self.base = base or tempfile.mkdtemp(prefix="ferry-dovecot-")
        # Dovecot's own users read the password file and the configuration here.
        os.chmod(self.base, 0o755)
        self.config = os.path.join(self.base, "dovecot.conf")
        self.log = os.path.join(self.base, "dovecot.log")
        self.home = os.path.join(self.base, "home")
        self.cafile = None
        self._process = None
        self._log_file = None
        if os.geteuid() != 0:
            self.uid, self.gid = os.geteuid(), os.getegid()
            me = pwd.getpwuid(self.uid).pw_name
            self.internal_user = self.login_user = me
        else:
            account = pwd.getpwnam(mail_user)
            self.uid, self.gid = account.pw_uid, account.pw_gid
            self.internal_user, self.login_user = "dovecot", "dovenull"

    # ---- set-up

    def _write_certificate(self):
        key = os.path.join(self.base, "key.pem")
        cert = os.path.join(self.base, "cert.pem")
        if self.cafile and os.path.exists(key):
            return key, cert  # a server started again keeps its certificate
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                        "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(key, 0o600)
        self.cafile = cert
        return key, cert

    def _write_config(self):
        run_dir = os.path.join(self.base, "run")
        state_dir = os.path.join(self.base, "state")
        for d in (run_dir, state_dir, self.home):
            os.makedirs(d, exist_ok=True)
        os.chown(self.home, self.uid, self.gid)
        passwd = os.path.join(self.base, "passwd")
        with open(passwd, "w") as f:
            # user:password:uid:gid:(gecos):home:(shell):extra fields
            f.write("%s:{PLAIN}%s:%d:%d::%s::\n" % (self.user, self.password, self.uid, self.gid, self.home))
        os.chmod(passwd, 0o644)
        # A server started again after crash() keeps its ports.
        self.port = self.port or free_port()
        ssl_lines = "ssl = no\n"
        imaps = "  inet_listener imaps {\n    port = 0\n  }\n"
        if self.tls:
            key, cert = self._write_certificate()
            self.imaps_port = self.imaps_port or free_port()
            ssl_lines = "ssl = yes\nssl_cert = <%s\nssl_key = <%s\n" % (cert, key)
            imaps = "  inet_listener imaps {\n    address = %s\n    port = %d\n  }\n" % (self.host, self.imaps_port)
        text = (
            "base_dir = %(run)s\n"
            "state_dir = %(state)s\n"
            "log_path = %(log)s\n"
            "instance_name = ferry-test-%(pid)d\n"
            "listen = %(host)s\n"
            "protocols = imap\n"
            "default_internal_user = %(internal)s\n"
            "default_login_user = %(login)s\n"
            "first_valid_uid = %(uid)d\n"
            "last_valid_uid = %(uid)d\n"
            "first_valid_gid = %(gid)d\n"
            "last_valid_gid = %(gid)d\n"
            "mail_location = %(location)s\n"
            "auth_mechanisms = plain login\n"
            "disable_plaintext_auth = no\n"
            "%(ssl)s"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%%u %(passwd)s\n}\n"
            "userdb {\n  driver = passwd-file\n  args = username_format=%%u %(passwd)s\n}\n"
            "service imap-login {\n"
            "  inet_listener imap {\n    address = %(host)s\n    port = %(port)d\n  }\n"
            "%(imaps)s"
            "}\n"
            "service pop3-login {\n  inet_listener pop3 {\n    port = 0\n  }\n"
            "  inet_listener pop3s {\n    port = 0\n  }\n}\n"
            "service submission-login {\n  inet_listener submission {\n    port = 0\n  }\n}\n"
            "service lmtp {\n  unix_listener lmtp {\n    mode = 0600\n  }\n}\n"
            "service doveadm {\n  unix_listener doveadm-server {\n    mode = 0600\n  }\n}\n"
            "%(extra)s\n"
        ) % {
            "run": run_dir, "state": state_dir, "log": self.log, "pid": os.getpid(), "host": self.host,
            "internal": self.internal_user, "login": self.login_user, "uid": self.uid, "gid": self.gid,
            "location": self.mail_location, "ssl": ssl_lines, "passwd": passwd, "port": self.port,
            "imaps": imaps, "extra": self.extra_settings,
        }
        with open(self.config, "w") as f:
            f.write(text)

    def give(self, *paths):
        """Hands each of `paths`, and everything below it, to the mail user."""
        for top in paths:
            for root, dirs, files in os.walk(top):
                for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                    os.lchown(name, self.uid, self.gid)

    def _log_tail(self):
        text = ""
        for path in (self.log, os.path.join(self.base, "dovecot.stderr")):
            try:
                with open(path, errors="replace") as f:
                    text += f.read()[-4000:]
            except OSError:
                pass
        return text

    def _wait_for_port(self, port, deadline):
        if wait_for_port(self._process, self.host, port, deadline):
            return
        raise DovecotError("Dovecot did not listen on %s:%d:\n%s" % (self.host, port, self._log_tail()))

    # ---- start and stop

    def start(self):
        self._write_config()
        # In the foreground, as a child of this process: its pid is ours to stop, and it
        # cannot outlive a test that forgets to.
        self._log_file = open(os.path.join(self.base, "dovecot.stderr"), "wb")
        # A process group of its own, so that crash() reaches every process of it.
        self._process = subprocess.Popen([DOVECOT, "-F", "-c", self.config], stdin=subprocess.DEVNULL,
                                         stdout=self._log_file, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + START_TIMEOUT
        try:
            self._wait_for_port(self.port, deadline)
            if self.imaps_port:
                self._wait_for_port(self.imaps_port, deadline)
        except Exception:
            self.stop()
            raise
        return self

    def stop(self):
        process, self._process = self._process, None
        if process is not None:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=STOP_TIMEOUT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=STOP_TIMEOUT)
            self._log_file.close()
        if self._own_base:
            shutil.rmtree(self.base, ignore_errors=True)

    # ---- using it

    def doveadm(self, *args, input=None, check=True, formatter=None):
        """Runs a doveadm mail command for the user and returns its standard output as
        bytes. The first argument is the command, of one or two words ("fetch",
        "flags add"); "-u USER" goes after it. `formatter` ("tab", "json", ...) chooses
        doveadm's output format."""
        options = ["-f", formatter] if formatter else []
        command = [DOVEADM, "-c", self.config] + options + args[0].split() + ["-u", self.user] + list(args[1:])
        done = subprocess.run(command, input=input, capture_output=True, timeout=60)
        if check and done.returncode != 0:
            raise DovecotError("%s failed (%d): %s" % (" ".join(command), done.returncode,
                                                       done.stderr.decode(errors="replace")))
        return done.stdout

    def doveadm_plain(self, *args, check=True):
        """Runs a doveadm command that takes no user (doveadm stop, doveadm log find...)."""
        command = [DOVEADM, "-c", self.config] + list(args)
        done = subprocess.run(command, capture_output=True, timeout=60)
        if check and done.returncode != 0:
            raise DovecotError("%s failed (%d): %s" % (" ".join(command), done.returncode,
                                                       done.stderr.decode(errors="replace")))
        return done.stdout

    @contextlib.contextmanager
    def imap(self, tls=False, timeout=30):
        """A logged-in imaplib connection over the loopback port (IMAPS with `tls`),
        logged out at the end; `timeout` seconds for each answer."""
        if tls:
            if not self.imaps_port:
                raise DovecotError("started without tls=True")
            context = ssl.create_default_context(cafile=self.cafile)
            connection = imaplib.IMAP4_SSL(self.host, self.imaps_port, ssl_context=context, timeout=timeout)
        else:
            connection = imaplib.IMAP4(self.host, self.port, timeout=timeout)
        try:
            connection.login(self.user, self.password)
            yield connection
        finally:
            with contextlib.suppress(Exception):
                connection.logout()
